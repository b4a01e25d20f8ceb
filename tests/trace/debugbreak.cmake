# The debugger-break switches read "QALDebugBreakOff" and "QALDebugBreakOn" once per
# process: one process per case. The default case clears both itself before the first read.
vek_add_env_target(trace_debugbreak_env SOURCES ${CMAKE_CURRENT_TEST_DIR}/debugbreak_env.cpp)
vek_add_env_case(trace_debugbreak_env QALDebugBreak.DefaultBreaksForKindOneOnly)
vek_add_env_case(trace_debugbreak_env QALDebugBreak.OffSilencesKindOne ENV "QALDebugBreakOff=1")
vek_add_env_case(trace_debugbreak_env QALDebugBreak.OnAddsTheOtherKinds ENV "QALDebugBreakOn=1")
vek_add_env_case(trace_debugbreak_env QALDebugBreak.OffAndOnTogether
  ENV "QALDebugBreakOff=1" "QALDebugBreakOn=1")
