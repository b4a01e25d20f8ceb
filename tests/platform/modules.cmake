# The component library that the module tests load by name.
vek_add_test_module(TstModA SOURCES ${CMAKE_CURRENT_TEST_DIR}/modules/TstModA.cpp
  FOR platform_modules_test)
