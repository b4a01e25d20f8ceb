// The configuration syntaxes of the trace manager. They only define streams, list trace
// names on them and apply option codes (QALSysTraceStream.h), through two callbacks, so a
// host can run them against its own callbacks. A non-zero callback result is a failure.
// The manager is configured once, from the first source that works: the host's option
// line, the variable "QALSysTrace", then the option files of the directory "VEKTraDecDir".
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
//
// Command token: a small command line of long options (split as command lines are).
//   -o / -e              destination standard output / standard error
//   --file <name>        destination: the stream <name> (exactly one value)
//   --name <trace>...    the trace names to list (at least one; required)
//   -n                   the stream starts disabled (option 4 with 0)
//   --local-time         option 12 with 1
//   --rotate-file-count <n>, --rotate-file-size <n>   options 14 and 13, when n > 0
//   Rejected: an unknown or repeated option, a word before the first long option, a
//   missing value, no --name, no destination, or --file with other than one value.
//
// Option files: the entries of the directory whose names begin with "OPFILE." or ".option"
// (any case) and whose full path ends in a digit 1 to 9. Each line is an option line: it
// loses only its line end (LF, or CR LF); a line longer than 511 characters is refused
// whole. Paths are at most 512 characters.
#pragma once

#include <cstdio>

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
// One command token against the manager: 0, or -1 when it is rejected (nothing is defined
// then) or a null argument.
VEK_EXPORT int QALSysTraceParseCommandToken(const char* token, QALSysTraceManager* manager);
// The environment variable "QALSysTrace" (non-empty, at most 510 characters), split at
// ",", ";", ":" and "|" (empty pieces disappear); each piece is a command token or, when
// rejected as one, an option line: 0, or -1 when the variable is unusable or a piece is
// rejected by both (the streams of earlier pieces stay).
VEK_EXPORT int QALSysTraceParseEnvironment(QALSysTraceManager* manager);

// Reads the option file (a Windows path) into the manager: 0, or -1 for a null argument, a
// path longer than 512 bytes in UTF-8, a file that cannot be opened, or a rejected line
// (the other lines are still read).
VEK_EXPORT int QALSysTraceReadOptionFile(const VEKUC2Bytes* path, QALSysTraceManager* manager);
// When a manager exists, reads the open file as an option file and parses each line with
// the given callbacks, handing them the manager as context (context and flag are not
// used). Always 0.
VEK_EXPORT int QALSysTraceOpFileParser(FILE* file, QALSysTraceStreamCallback onStream,
                                       QALSysTraceOptionCallback onOption, void* context, bool* flag);
// "VEKTraDecDir" into the buffer: -1 for a null buffer. With size 0: 0 when the variable
// is set, else -1. Otherwise its value when set and it fits, else "\" when size is at
// least 2 (0), else -1.
VEK_EXPORT int QALSysTraceGetConfigDirectory(char* buffer, unsigned int size);
// Receives the full path (UTF-16, NUL-terminated) of one option file; non-zero fails.
using QALSysTraceOpFileCallback = int (*)(const VEKUC2Bytes* path, void* context);
// Calls the callback for every option file of the directory (a Windows path), in the
// directory's order: 0, or -1 for a null argument, a directory that cannot be read, a
// path longer than 512 characters, or a failed callback (the others are still called).
VEK_EXPORT int QALSysTraceGetOpFileInDirectory(const char* directory, QALSysTraceOpFileCallback callback,
                                               void* context);
