# The environment code page is chosen once per process.
vek_add_env_target(system_envmanager_env SOURCES ${CMAKE_CURRENT_TEST_DIR}/envmanager_env.cpp)
vek_add_env_case(system_envmanager_env QALSysEnvironmentManagerCodePage.WideTextIsConvertedOrRefused
  ENV "LANG=en_US.1252" "LC_ALL=en_US.1252")
