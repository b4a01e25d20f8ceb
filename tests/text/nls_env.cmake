# The NLS printer reads "QALSysNLSCoreTrace" once per process: one process per case.
vek_add_env_target(text_nls_env SOURCES ${CMAKE_CURRENT_TEST_DIR}/nls_env_cases.cpp)
foreach(case IN ITEMS PrinterWritesTheProcessAndOneLine CoreTellsWhatItChose
    OpenFailureIsToldOnce FileWarnings ResolutionAndMatchingMessages RuntimeLocaleWarnings)
  vek_add_env_case(text_nls_env NLSTrace.${case} ENV "QALSysNLSCoreTrace=1")
endforeach()
vek_add_env_case(text_nls_env NLSTrace.TovbEnvironmentSilencesTheOpenFailure
  ENV "QALSysNLSCoreTrace=1" "VEKDefaultEnvironment=TovbEnvironment")
# The switch must be absent here.
vek_add_env_case(text_nls_env NLSTrace.SilentWithoutTheSwitch)
set_tests_properties(NLSTrace.SilentWithoutTheSwitch PROPERTIES
  ENVIRONMENT_MODIFICATION "QALSysNLSCoreTrace=unset:")
