# The sibling library's own test calls it directly; its file of application-level values
# is read once per process.
target_link_libraries(system_sibling_test PRIVATE VEKSysTS)
vek_add_env_target(system_sibling_env SOURCES ${CMAKE_CURRENT_TEST_DIR}/sibling_env.cpp
  LIBS VEKSysTS)
vek_add_env_case(system_sibling_env VEKSysTSAppFile.LinesOfTheFileGiveTheValues
  ENV "VEKTARNEL_APPENV=${CMAKE_CURRENT_TEST_DIR}/fixtures/appenv.txt")
vek_add_env_case(system_sibling_env VEKSysTSAppFile.MissingFileGivesNoValues
  ENV "VEKTARNEL_APPENV=${CMAKE_CURRENT_TEST_DIR}/fixtures/no-such-file.txt")
