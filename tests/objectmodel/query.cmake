# The query and creation tests, their component libraries (loaded on demand, never
# linked), the failure-report cases that need their own environment, and the loader check
# that a component library is opened exactly at the first query that needs it.
vek_add_env_target(objectmodel_query_env SOURCES ${CMAKE_CURRENT_TEST_DIR}/query_env.cpp)
vek_add_env_case(objectmodel_query_env QueryFailureReport.PrintedOnceThenTheMissIsCached
  ENV "OmDebugTraces=1")
vek_add_env_case(objectmodel_query_env QueryFailureReport.NotPrintedAtLevelFour ENV "OmDebugTraces=4")
vek_add_env_case(objectmodel_query_env QueryFailureReport.MisnamedComponentOfVEKInstantiateComponent
  ENV "OmDebugTraces=3")

set(objectmodel_query_users objectmodel_query_test objectmodel_creation_test objectmodel_query_env
  objectmodel_libraryshortage_test)
foreach(module TstQComp TstQCond TstQEmpty TstQExt TstQLazy)
  vek_add_test_module(${module} SOURCES ${CMAKE_CURRENT_TEST_DIR}/modules/${module}.cpp
    FOR ${objectmodel_query_users})
endforeach()
foreach(twin IN ITEMS A=1 B=2)
  string(REPLACE "=" ";" parts ${twin})
  list(GET parts 0 letter)
  list(GET parts 1 value)
  vek_add_test_module(TstQTwin${letter} SOURCES ${CMAKE_CURRENT_TEST_DIR}/modules/TstQTwin.cpp
    FOR ${objectmodel_query_users})
  target_compile_definitions(TstQTwin${letter} PRIVATE TSTQ_TWIN=${value})
endforeach()

add_test(NAME QueryLoadOnDemand.LoaderOpensTheLibraryAtTheFirstQuery
  COMMAND sh ${CMAKE_CURRENT_TEST_DIR}/scripts/check_lazy_load.sh
          $<TARGET_FILE:objectmodel_query_test>
          QueryLoadOnDemand.LibraryLoadsAtTheFirstQueryThatNeedsIt libTstQLazy.so)
set_tests_properties(QueryLoadOnDemand.LoaderOpensTheLibraryAtTheFirstQuery PROPERTIES
  ENVIRONMENT "VEK_TEST_DATA=${CMAKE_CURRENT_TEST_DIR}")
