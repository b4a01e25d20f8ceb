# The thread-debug channel reads its environment once per process: one process per case.
vek_add_env_target(trace_thrdebug_env SOURCES ${CMAKE_CURRENT_TEST_DIR}/thrdebug_env.cpp)
vek_add_env_case(trace_thrdebug_env VEKThrDebugChannel.StdoutCarriesEventLines
  ENV "VEKThrDebug=STDOUT")
vek_add_env_case(trace_thrdebug_env VEKThrDebugChannel.StderrCarriesEventLines
  ENV "VEKThrDebug=STDERR")
vek_add_env_case(trace_thrdebug_env VEKThrDebugChannel.OtherWordSwitchesOnWithoutOutput
  ENV "VEKThrDebug=VERBOSE")
vek_add_env_case(trace_thrdebug_env VEKThrDebugChannel.SocketDebugAloneLeavesEventLinesOff
  ENV "VEKSocketDebug=1")
vek_add_env_case(trace_thrdebug_env VEKThrDebugChannel.SocketDebugChoosesStdout
  ENV "VEKSocketDebug=STDOUT")
vek_add_env_case(trace_thrdebug_env VEKThrDebugChannel.ThreadDebugTakesPrecedenceOverSocketDebug
  ENV "VEKThrDebug=STDOUT" "VEKSocketDebug=PORT:1")
# Sets its own VEKThrDebug=PORT:<refusing port> before the first set-up.
vek_add_env_case(trace_thrdebug_env VEKThrDebugChannel.PortWithoutListenerFallsBackToStderr)
# Sets its own VEKSocketDebug=PORT:<listening port> before the first set-up.
vek_add_env_case(trace_thrdebug_env VEKThrDebugChannel.SocketDebugPortSendsPrintfLines)
vek_add_env_case(trace_thrdebug_env VEKThrDebugChannel.MessagesAreNeverFormatsAndAreCut
  ENV "VEKThrDebug=STDOUT")
vek_add_env_case(trace_thrdebug_env VEKThrDebugChannel.LinesOfThreadsNeverInterleave
  ENV "VEKThrDebug=STDOUT")

# A Python listener on a loopback port receives the lines with their NUL bytes.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME VEKThrDebugChannel.PortListenerReceivesLinesWithNul
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_TEST_DIR}/debug_listener.py
      $<TARGET_FILE:trace_thrdebug_env> VEKThrDebugChannel.PortListenerReceivesLinesWithNul)
endif()
