# Message queues: the event lines of the thread-debug channel and the report of a missing
# main-thread queue; the channel reads its variables once per process.
vek_add_env_target(threads_msgqueue_env SOURCES ${CMAKE_CURRENT_TEST_DIR}/msgqueue_env.cpp)
vek_add_env_case(threads_msgqueue_env MsgQueueEvtLines.PutMsgAndReact ENV "VEKThrDebug=STDOUT")
vek_add_env_case(threads_msgqueue_env MsgQueueEvtLines.NoneWhileTheSwitchIsOff
  ENV "VEKSocketDebug=STDOUT")
vek_add_env_case(threads_msgqueue_env MainThreadQueue.MissingIsReportedOnce
  ENV "VEKSocketDebug=STDOUT")
