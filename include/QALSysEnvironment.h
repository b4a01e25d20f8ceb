// Environment look-ups, the main installation path, argument vectors built from command
// lines, the option parser of the trace syntaxes, text replacement and the probe for the
// development-phase module. Narrow texts are byte strings (the environment code page); no
// conversion is made unless a function says so. Every function may run on any thread.
//
// Where a value is looked up by QALGetEnvInt:
//   1. the process environment (read as UTF-16; an empty value counts as unset);
//   2. the application-level values of the sibling library VEKSysTS;
//   3. for "VEKInstallPath" only: the main installation path.
#pragma once

#include "VEKTypes.h"

class VEKUnicodeString;

// The value in the process environment, pointing into that environment (not a copy),
// or null.
VEK_EXPORT char* VEKGetEnv(const char* name);
// Unset: *value null (when value is given) and -1. Set: *value a new copy (the library's
// allocation function; null when memory is exhausted) and 0; a null value only reports
// presence (0).
VEK_EXPORT int VEKGetEnvValue(const char* name, char** value);
// true when one of the sources above knows the name; the value is stored when value is
// not null. false leaves value as it was.
VEK_EXPORT bool QALGetEnvInt(const char* name, VEKUnicodeString* value);
// Computed once: the real file name of the loaded module VEKSysTS (of the executable when
// it is not loaded) without its last three components (the file name and two
// directories), in UTF-8; "" when no file name can be had. Host path form ("/" separates).
VEK_EXPORT const char* QALGetMainInstallPath();
// Always -1; reads nothing.
VEK_EXPORT int QALSysGetEnvA(unsigned int* size, char* buffer, unsigned int capacity,
                             const char* name);

// ---- Argument vectors ---------------------------------------------------------------------

// Splits a command line into a new array of *argc heap strings: runs of blanks and tabs
// count as one blank, backslashes before a double quote are halved (a single one dropped),
// a blank outside a quoted group separates arguments (a leading or trailing blank gives an
// empty argument), and a double quote with a later one starts a quoted group up to the
// first blank after a later quote. 0, or -1 for a null argument or exhausted memory.
VEK_EXPORT int QALSysEnvironBuildArgumentFromCommandLine(const char* line, char*** argv, int* argc);
// Frees argc strings and the array and sets *argv to null; always 0.
VEK_EXPORT int QALSysEnvironDeleteArgumentArrayA(char*** argv, int argc);

// One row of a long-option table; the table ends with a row whose name is null. A row
// whose count pointer is null is never matched.
struct QALSysEnvironCommandLongOptionStructA {
  const char* name;  // matched against the text after "--"
  int kind;          // 1 flag without value, 2 at least one value, else any number
  char*** firstValue;  // receives the address of the argv slot of the first value
  int* count;          // 1 for the option plus 1 per value
};
// One row of a short-option table; the table ends at a row whose count pointer is null or
// whose letter is 0.
struct QALSysEnvironCommandShortOptionStruct {
  int letter;
  int* count;
};
// 0 when argv[1] to argv[argc - 1] fit the tables, else -1 with the offending index in
// *badIndex (also -1 for argc below 1 or a null badIndex). Either table may be null.
VEK_EXPORT int QALSysEnvironParseCommandOptionA(int argc, char** argv,
                                                QALSysEnvironCommandLongOptionStructA* longOptions,
                                                QALSysEnvironCommandShortOptionStruct* shortOptions,
                                                int* badIndex);

// Every occurrence of search replaced, left to right, resuming after each replacement.
// With at least one replacement the input (a heap string of the library's allocation
// function) is freed and a new heap string returned; otherwise the input comes back. A
// null argument or an empty search returns the input. When memory is exhausted the
// result is null and the input is left as it was (not freed).
VEK_EXPORT char* QALSysEnvironStringReplaceA(char* text, const char* search, const char* replacement);

// ---- Development phase ------------------------------------------------------------------

// Probes once (again after QALSysDevelopmentStageClear): the flag value 2 when the module
// "RT0DevPhase" loads through the life cycle and exports "InDevPhase" (not called), else
// 0; the module is unloaded again. 0 with the flags in *flags, -1 for null.
VEK_EXPORT int QALSysDevelopmentStage(int* flags);
VEK_EXPORT void QALSysDevelopmentStageClear();
