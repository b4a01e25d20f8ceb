// The configuration syntaxes of the trace manager. They only define streams, list trace
// names on them and apply option codes (QALSysTraceStream.h), through two callbacks, so a
// host can run them against its own callbacks. A non-zero callback result is a failure.
//
// Option line: single-dash options glued to their values, other words trace names.
//   Destination (the first "-" followed by one of these letters, anywhere in the line,
//   also inside a word): "-e" standard error, "-o" standard output, "-f<name>" or
//   "-s<name>" the stream <name> (up to the next white space, at most 63 characters).
//   Without destination the line is rejected.
//   Words (separated by " ,;:|"):
//     --local-time   option 12 with 1 (a failure is ignored)
//     -i<n> -l<n> -m<n>  minimum level (9), maximum level (8), ring size (10), when n != 0
//     -n             the stream starts disabled (option 4 with 0)
//     -<other>       ignored (the destination among them)
//     <word>         a trace name, 1 to 63 characters (a longer word is skipped)
//   Letters are taken in either case.
#pragma once

#include "VEKTypes.h"

class QALSysTraceManager;

// Defines stream (and lists trace on it when not null); kind is 2 for "-s", else 0.
using QALSysTraceStreamCallback = int (*)(int kind, const char* stream, const char* trace,
                                          void* context);
// Applies one option code to stream.
using QALSysTraceOptionCallback = int (*)(const char* stream, int code, int value,
                                          void* context);

// 0, or -1 when the line is rejected (null line or callback, no destination) or a
// callback failed; the words after a failure are still processed.
VEK_EXPORT int QALSysTraceParseOptionLine(const char* line, QALSysTraceStreamCallback onStream,
                                          QALSysTraceOptionCallback onOption, void* context);
// The environment variable "QALSysTrace" (non-empty, at most 510 characters), split at
// ",", ";", ":" and "|", each piece an option line: 0, or -1 when the variable is unusable
// or a piece is rejected (the streams of earlier pieces stay).
VEK_EXPORT int QALSysTraceParseEnvironment(QALSysTraceManager* manager);
