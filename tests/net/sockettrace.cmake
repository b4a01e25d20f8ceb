# The socket and HTTP traces read their switches once per process: one process per case.
vek_add_env_target(net_trace_env SOURCES ${CMAKE_CURRENT_TEST_DIR}/trace_env.cpp)
target_compile_definitions(net_trace_env PRIVATE VEKTEST_PYTHON="python3")
vek_add_env_case(net_trace_env VEKSocketTrace.LinesOnStandardOutput ENV "VEKSocketTrace=1")
vek_add_env_case(net_trace_env VEKSocketTrace.AnEmptyValueSwitchesItOn ENV "VEKSocketTrace=")
vek_add_env_case(net_trace_env VEKSocketTrace.NothingWithoutTheVariable)
vek_add_env_case(net_trace_env VEKSysHTTPtrace.ReceiveDiagnostics ENV "VEKSysHTTPtrace=1")
vek_add_env_case(net_trace_env VEKSysHTTPtrace.NothingWithoutTheVariable)
