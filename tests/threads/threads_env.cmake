# VEKThreads with the thread-debug channel and "VEKSysMultiThreading", both read once per
# process: one process per case.
vek_add_env_target(threads_threads_env SOURCES ${CMAKE_CURRENT_TEST_DIR}/threads_env.cpp)
vek_add_env_case(threads_threads_env VEKThreadsLines.LinesOfAThreadsLife ENV "VEKThrDebug=STDOUT")
vek_add_env_case(threads_threads_env VEKThreadsLines.JoinWithoutHandleSaysSoOnce
  ENV "VEKThrDebug=STDOUT")
vek_add_env_case(threads_threads_env VEKThreadsLines.JoinWithoutHandleSaysSoWithTheSwitchOff
  ENV "VEKSocketDebug=STDOUT")
vek_add_env_case(threads_threads_env VEKThreadsLines.EmitTraceMessageIsNeverAFormat
  ENV "VEKThrDebug=STDOUT")
vek_add_env_case(threads_threads_env VEKThreadsMultiThreading.FalseMeansOneProcessor
  ENV "VEKSysMultiThreading=FALSE")
vek_add_env_case(threads_threads_env VEKThreadsMultiThreading.OnlyTheExactWordSwitchesOff
  ENV "VEKSysMultiThreading=false")
