# A component library whose static registration objects fill the dictionary at load.
vek_add_test_module(TstFillDico SOURCES ${CMAKE_CURRENT_TEST_DIR}/modules/TstFillDico.cpp
  FOR objectmodel_registration_test)
