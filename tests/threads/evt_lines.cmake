# The "evt=" lines of events, waiting points and the waiting-point reader/writer lock: the
# thread-debug channel reads its variables once per process.
vek_add_env_target(threads_evt_lines SOURCES ${CMAKE_CURRENT_TEST_DIR}/evt_lines_env.cpp)
vek_add_env_case(threads_evt_lines EvtLines.WaitingPointAndEventLines ENV "VEKThrDebug=STDOUT")
vek_add_env_case(threads_evt_lines EvtLines.ResourceLockLines ENV "VEKThrDebug=STDOUT")
vek_add_env_case(threads_evt_lines EvtLines.NoneWhileTheSwitchIsOff ENV "VEKSocketDebug=STDOUT")
