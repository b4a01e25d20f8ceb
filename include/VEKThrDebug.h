// The thread-debug channel: the event lines ("evt=...") of the threading layer, written as
// "| tid=<thread id> | <text>" to standard output, standard error or a TCP listener.
//
// Set up once per process by the first VEKThrDebugInit, from the environment:
//   "VEKThrDebug"       present: the channel is on. "STDOUT" writes to standard output,
//                       "STDERR" to standard error, "PORT:<n>" sends to TCP port n of
//                       "VEKThrDebug_Host" (127.0.0.1 without it), or to standard error
//                       when the connection fails; any other value writes nothing.
//   "VEKSocketDebug"    without "VEKThrDebug": the channel stays off for VEKThrDebugTrace,
//                       but VEKThrDebugPrintf and VEKThrDebugWrite write to standard error,
//                       or as its value "STDOUT" or "PORT:<n>" says.
// Before the set-up nothing is written. Lines of all threads are serialised, never
// interleaved. Messages are formatted here; a text of the caller is passed as an argument
// to "%s", never as the format. Sends never raise SIGPIPE.
#pragma once

#include "VEKExport.h"
#include "VEKTypes.h"

// Sets the channel up on the first call; every call returns non-zero when the
// thread-debug switch is on.
VEK_EXPORT int VEKThrDebugInit();

// When the switch is on: formats the message (at most 1023 bytes) and writes it with
// VEKThrDebugWrite.
VEK_EXPORT void VEKThrDebugTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same whether or not the switch is on.
VEK_EXPORT void VEKThrDebugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Sets the channel up on the first call; non-zero when VEKThrDebugPrintf writes anywhere,
// so that a caller can skip formatting lines that would go nowhere.
VEK_EXPORT int VEKThrDebugHasOutput();
// Formats the message (at most 999 bytes) and writes "| tid=%d | %s" (at most 1499 bytes)
// to the channel's output under the channel mutex.
VEK_EXPORT void VEKThrDebugWrite(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Sends the text and its terminating NUL, repeating until every byte is gone or a send
// fails for another reason than an interruption.
VEK_EXPORT void VEKThrDebugSend(SOCKET socket, const char* text);

// Connects the channel's socket to host:port (127.0.0.1 for a null host) and keeps the
// connection for the channel, closing one it had before. A connection that is not made
// within 3 seconds (a listener that never accepts) fails. 0 when connected; 1 when the
// socket, the look-up or the connection fails; -1 when the connection record cannot be
// allocated. Each failure is
// reported on standard error ("thread_cnx socket", "thread_cnx  gethostbyname",
// "thread_cnx connect", "thread_cnx malloc", with the system's error text).
VEK_EXPORT int VEKThrDebugConnect(const char* host, unsigned int port);
