# The network tests talk to the Python loopback peer (net_peer.py beside them).
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  set(VEK_NET_PYTHON ${Python3_EXECUTABLE})
else()
  set(VEK_NET_PYTHON python3)  # then the tests that need it fail
endif()
file(GLOB net_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_TEST_DIR}/*_test.cpp)
foreach(src IN LISTS net_tests)
  get_filename_component(name ${src} NAME_WE)
  target_compile_definitions(net_${name} PRIVATE VEKTEST_PYTHON="${VEK_NET_PYTHON}")
endforeach()
