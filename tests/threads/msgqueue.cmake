# Message queues: the event lines of the thread-debug channel and the report of a missing
# main-thread queue; the channel reads its variables once per process.
vek_add_env_target(threads_msgqueue_env SOURCES ${CMAKE_CURRENT_TEST_DIR}/msgqueue_env.cpp)
vek_add_env_case(threads_msgqueue_env MsgQueueEvtLines.PutMsgAndReact ENV "VEKThrDebug=STDOUT")
vek_add_env_case(threads_msgqueue_env MsgQueueEvtLines.NoneWhileTheSwitchIsOff
  ENV "VEKSocketDebug=STDOUT")
vek_add_env_case(threads_msgqueue_env MainThreadQueue.MissingIsReportedOnce
  ENV "VEKSocketDebug=STDOUT")

# Stand-ins for the sibling libraries "VEKSrvMainInfra" and "VEKSysMainThreadMQ", in a
# directory of their own that only these cases search (LD_LIBRARY_PATH), so that no other
# test finds them.
set(VEK_MQ_SIBLINGS_DIR ${CMAKE_CURRENT_BINARY_DIR}/msgqueue_siblings)
foreach(pair "TstMqServer;VEKSrvMainInfra" "TstMqMainThread;VEKSysMainThreadMQ")
  list(GET pair 0 source)
  list(GET pair 1 library)
  add_library(tst_mq_${source} MODULE ${CMAKE_CURRENT_TEST_DIR}/modules/${source}.cpp)
  target_link_libraries(tst_mq_${source} PRIVATE VEKTarnel)
  target_compile_options(tst_mq_${source} PRIVATE -fno-gnu-unique)
  set_target_properties(tst_mq_${source} PROPERTIES PREFIX "lib" OUTPUT_NAME ${library}
    LIBRARY_OUTPUT_DIRECTORY ${VEK_MQ_SIBLINGS_DIR})
  list(APPEND VEK_MQ_SIBLINGS tst_mq_${source})
endforeach()
vek_add_env_target(threads_msgqueue_siblings
  SOURCES ${CMAKE_CURRENT_TEST_DIR}/msgqueue_siblings_env.cpp)
add_dependencies(threads_msgqueue_siblings ${VEK_MQ_SIBLINGS})
foreach(test ServerMode.PutMsgAnnouncesTheQueue ServerMode.NotWithoutDeclaringItFirst
        MainThreadQueue.FoundOnce)
  vek_add_env_case(threads_msgqueue_siblings ${test} ENV "LD_LIBRARY_PATH=${VEK_MQ_SIBLINGS_DIR}")
endforeach()
