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
# Sets its own VEKThrDebug=PORT:<port of a listener whose queue is full>.
vek_add_env_case(trace_thrdebug_env VEKThrDebugChannel.PortOfAListenerThatNeverAcceptsFallsBackToStderr)
# Sets its own VEKSocketDebug=PORT:<listening port> before the first set-up.
vek_add_env_case(trace_thrdebug_env VEKThrDebugChannel.SocketDebugPortSendsPrintfLines)
vek_add_env_case(trace_thrdebug_env VEKThrDebugChannel.MessagesAreNeverFormatsAndAreCut
  ENV "VEKThrDebug=STDOUT")
vek_add_env_case(trace_thrdebug_env VEKThrDebugChannel.LinesOfThreadsNeverInterleave
  ENV "VEKThrDebug=STDOUT")

# How the "PORT:" value is read: the number follows the colon directly and ends at the
# first non-digit; one that no port can hold, or a missing one, fails the connection.
# One process per row: <name> <variable> <value> <where the lines go> [<message>].
set(VEK_THRDEBUG_PORT_ROWS
  "DigitsThenText|VEKThrDebug|PORT:{p}xyz|connected"
  "LeadingZeros|VEKThrDebug|PORT:000{p}|connected"
  "NoDigits|VEKThrDebug|PORT:|stderr|thread_cnx connect: "
  "LeadingBlank|VEKThrDebug|PORT: {p}|stderr|thread_cnx connect: "
  "Sign|VEKThrDebug|PORT:+{p}|stderr|thread_cnx connect: "
  "AboveTheLastPort|VEKThrDebug|PORT:{p+65536}|stderr|thread_cnx connect: "
  "BeyondUnsigned|VEKThrDebug|PORT:99999999999999999999{p}|stderr|thread_cnx connect: "
  "SocketDebugConnects|VEKSocketDebug|PORT:{p}|connected"
  "SocketDebugNoDigits|VEKSocketDebug|PORT:x|stderr|thread_cnx connect: ")
foreach(row IN LISTS VEK_THRDEBUG_PORT_ROWS)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 name)
  list(GET fields 1 variable)
  list(GET fields 2 form)
  list(GET fields 3 expect)
  set(env "VEKTEST_VARIABLE=${variable}" "VEKTEST_FORM=${form}" "VEKTEST_EXPECT=${expect}")
  list(LENGTH fields n)
  if(n GREATER 4)
    list(GET fields 4 message)
    list(APPEND env "VEKTEST_MESSAGE=${message}")
  endif()
  add_test(NAME VEKThrDebugChannel.PortValueAsParsed.${name}
    COMMAND trace_thrdebug_env --gtest_filter=VEKThrDebugChannel.PortValueAsParsed)
  set_tests_properties(VEKThrDebugChannel.PortValueAsParsed.${name} PROPERTIES
    ENVIRONMENT "VEK_TEST_DATA=${CMAKE_CURRENT_TEST_DIR};${env}")
endforeach()
# The host comes from "VEKThrDebug_Host".
set(VEK_THRDEBUG_LONG_LABEL "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa")
add_test(NAME VEKThrDebugChannel.PortValueAsParsed.HostByName
  COMMAND trace_thrdebug_env --gtest_filter=VEKThrDebugChannel.PortValueAsParsed)
set_tests_properties(VEKThrDebugChannel.PortValueAsParsed.HostByName PROPERTIES ENVIRONMENT
  "VEK_TEST_DATA=${CMAKE_CURRENT_TEST_DIR};VEKThrDebug_Host=localhost;VEKTEST_FORM=PORT:{p};VEKTEST_EXPECT=connected")
add_test(NAME VEKThrDebugChannel.PortValueAsParsed.UnknownHost
  COMMAND trace_thrdebug_env --gtest_filter=VEKThrDebugChannel.PortValueAsParsed)
set_tests_properties(VEKThrDebugChannel.PortValueAsParsed.UnknownHost PROPERTIES ENVIRONMENT
  "VEK_TEST_DATA=${CMAKE_CURRENT_TEST_DIR};VEKThrDebug_Host=${VEK_THRDEBUG_LONG_LABEL}.invalid;VEKTEST_FORM=PORT:{p};VEKTEST_EXPECT=stderr;VEKTEST_MESSAGE=thread_cnx  gethostbyname: ")

# A Python listener on a loopback port receives the lines with their NUL bytes.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME VEKThrDebugChannel.PortListenerReceivesLinesWithNul
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_TEST_DIR}/debug_listener.py
      $<TARGET_FILE:trace_thrdebug_env> VEKThrDebugChannel.PortListenerReceivesLinesWithNul)
endif()
