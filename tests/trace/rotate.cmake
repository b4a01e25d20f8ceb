# The report of a failed rotation goes to the thread-debug channel, set up once per process.
vek_add_env_target(trace_rotate_env SOURCES ${CMAKE_CURRENT_TEST_DIR}/rotate_env.cpp)
vek_add_env_case(trace_rotate_env QALSysTraceRotateReport.FailedMoveIsReportedOnceUntilARotationSucceeds
  ENV "VEKThrDebug=STDERR")
