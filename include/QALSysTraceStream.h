// Trace streams: the outputs of the trace manager (QALSysTrace.h), and the text helpers
// they are built with.
//
// A stream named "STDOUT" or "STDOUT_COMMON" writes to standard output, "STDERR" to
// standard error; any other name is a file of that name (a plain file name: a name with
// "\" or "/", or "." or "..", is refused) in a directory of its own process and start
// time, "<root>\QALSysTrace\D<yyyymmdd>_T<hhmmss>_P<pid, 8 digits>_I", made owner-only
// on the stream's first open. The root is the first of: "VEKTraceDir", "VEKTemp" (each
// when it names an existing path), the per-user temporary directory, the current
// directory. A file that cannot be opened makes the stream write to standard output.
// A stream with a ring size writes into a file of that many bytes mapped in memory,
// shared with other processes that read the file: raw text, no header, the oldest text
// overwritten when the position wraps; a ring on a console stream never opens.
// Closing a stream removes its file when the stream created it and it is still empty, and
// then the directory when it is left empty.
//
// Option codes (QALSysTraceManagerAddOptionToTrace and the configuration syntaxes):
//   4  enabled = (value != 0): copied into the active flag of traces that attach later
//   8  maximum level, exclusive, at most 1024     9  minimum level, inclusive, at least 0
//   10 ring of value bytes, 1 to 8192 (at most 8192; 0 or less is refused)
//   11 active = (value != 0): lines need it      12 local time in prefixes and directory names
//   13 rotation size in bytes                    14 rotation file count
//   other codes are ignored (0).
#pragma once

#include "VEKTypes.h"

// Option codes.
constexpr int QALSysTraceOptionEnabled = 4;
constexpr int QALSysTraceOptionMaxLevel = 8;
constexpr int QALSysTraceOptionMinLevel = 9;
constexpr int QALSysTraceOptionRing = 10;
constexpr int QALSysTraceOptionActive = 11;
constexpr int QALSysTraceOptionLocalTime = 12;
constexpr int QALSysTraceOptionRotationSize = 13;
constexpr int QALSysTraceOptionRotationCount = 14;

// The trace root with "\QALSysTrace" appended, created when missing: 0, or -1 when no
// root fits the buffer, the whole path does not fit or the directory cannot be made.
VEK_EXPORT int QALSysTraceGetDestinationDirectoryA(char* buffer, unsigned int size);
// 0 when the digits between the first "P" of the name and the next "_" (1 to 63
// characters) read as pid, else -1 (also for a null name or a missing "P" or "_"): it
// recognises the per-process directories of one process.
VEK_EXPORT int QALSysTraceFilterNameByPid(const char* name, unsigned int pid);
// Appends at most size - 1 - strlen(dst) characters of src and terminates: 0, or -1 for a
// null argument. Nothing is written when dst has no room (or is not terminated within
// size).
VEK_EXPORT int QALSysStrCat(char* dst, unsigned int size, const char* src);
VEK_EXPORT int QALSysTraceStrCat(char* dst, unsigned int size, const char* src);
// Appends while the total stays below size - 1, terminates and returns the new end; null
// for a null argument, a size of 0 or a dst not terminated within size.
VEK_EXPORT char* QALSysTraceStrFastCat(char* dst, unsigned int size, const char* src);
