# Component libraries that the object-model tests load on demand, and the tests that need
# their own environment.
set(objectmodel_component_users objectmodel_librarytable_test objectmodel_librarymanager_test
  objectmodel_libraryshortage_test)

vek_add_env_target(objectmodel_libraryload_env
  SOURCES ${CMAKE_CURRENT_TEST_DIR}/libraryload_env.cpp)
foreach(test LibraryLoadBreak.TableBreaksOncePerAttempt
             LibraryLoadBreak.ManagerBreaksOnlyOnFirstAttempt)
  vek_add_env_case(objectmodel_libraryload_env ${test} ENV "QALDebugBreakOn=1")
endforeach()

vek_add_test_module(TstCompA SOURCES ${CMAKE_CURRENT_TEST_DIR}/modules/TstCompA.cpp
  FOR ${objectmodel_component_users} objectmodel_libraryload_env)
vek_add_test_module(TstNestedLoad SOURCES ${CMAKE_CURRENT_TEST_DIR}/modules/TstNestedLoad.cpp
  FOR objectmodel_librarytable_test)
vek_add_test_module(libTstPre SOURCES ${CMAKE_CURRENT_TEST_DIR}/modules/TstPre.cpp
  FOR ${objectmodel_component_users})
foreach(pair IN ITEMS A=B B=A)
  string(REPLACE "=" ";" parts ${pair})
  list(GET parts 0 self)
  list(GET parts 1 other)
  vek_add_test_module(TstMutual${self} SOURCES ${CMAKE_CURRENT_TEST_DIR}/modules/TstMutual.cpp
    FOR objectmodel_librarytable_test)
  target_compile_definitions(TstMutual${self} PRIVATE TST_MUTUAL_OTHER="TstMutual${other}")
endforeach()
