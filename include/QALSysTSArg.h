// The process-wide table of command-line options, and the two splits of the process
// command line. Every function may run on any thread: the table is guarded by one
// reader/writer lock (readers share it; setting, adding and removing hold it alone).
//
// QALSysTSSetArg rebuilds the table from argv[1] to argv[argc - 1]. For each argument the
// first rule that applies decides ("last": the argument is argv[argc - 1]); the first
// occurrence of a name wins.
//
//   argument                          condition              entry                  consumes
//   "-help" "-admin" "-batch"         exact                  help admin batch (flag)   1
//   "/regserver" "/unregserver"       exact                  regserver unregserver     1
//   "-object" "-file"                 exact, not last        object / file = next      2
//   "-workbench"                      first 10 chars, not last  workbench = next       2
//   "-e"                              exact, not last        e = next, then " " and     2
//                                                            each following argument
//                                                            up to one that begins with
//                                                            "-" or "\" (those are then
//                                                            examined on their own)
//   "-env" / "-direnv"                first 4 / 7 chars,     env / direnv = next       2
//                                     not last
//   "-Url" "-Sli" "-Cas" "-Ctx"       exact, not last        Url Sli Cas Ctx = next    2
//   "-maintenance"                    exact, argv[2] of 3    maintenance, value without the walk ends
//                                                            text
//   "-render="                        first 8 chars          render = the rest          1
//   other "-..." with "="             after 1 or 2 dashes    name = text after "="      1
//   other "-..."                      after 1 or 2 dashes    flag                       1
//   anything else                                            none                       1
// An option that takes the next argument but stands last falls through to the rules
// below it ("-object" last is the flag object).
//
// The table holds its values as UTF-8: values from the command line are taken as text of
// the environment code page and converted; QALSysTSAddArg stores the UTF-8 form of its
// string; QALSysTSGetArg decodes UTF-8. Names are bytes, compared byte for byte.
#pragma once

#include "VEKTypes.h"

class VEKUnicodeString;
class VEKSysTSUnicodeString;

// Rebuilds the table (see above); always 0. A null argv records nothing; memory shortage
// skips the entry concerned.
VEK_EXPORT HRESULT QALSysTSSetArg(int argc, char** argv);

// The entry of that name: hasValue, setByProgram and, when the entry has a value text,
// value are set; S_OK. 0x80070002 when no entry has that name; E_FAIL without table;
// E_OUTOFMEMORY when the value cannot be built. The outputs are untouched on failure, and
// value also for an entry without value text.
VEK_EXPORT HRESULT QALSysTSGetArg(const char* name, int& hasValue, int& setByProgram,
                                  VEKUnicodeString& value);
VEK_EXPORT HRESULT QALSysTSGetArg(const char* name, int& hasValue, VEKUnicodeString& value);
VEK_EXPORT HRESULT QALSysTSGetArg(const char* name, int& hasValue, VEKSysTSUnicodeString& value);
VEK_EXPORT HRESULT QALSysTSGetArg(const char* name, int& hasValue, int& setByProgram,
                                  VEKSysTSUnicodeString& value);

// Replaces any entry of that name by one set by the program: with the value's UTF-8 form,
// or without value for a null value. S_OK, or E_FAIL for a null name, when the table or
// the entry cannot be made (the old entry then stays).
VEK_EXPORT HRESULT QALSysTSAddArg(const char* name, const VEKUnicodeString* value);
VEK_EXPORT HRESULT QALSysTSAddArg(const char* name, VEKSysTSUnicodeString* value);

// Removes the entry of that name: S_OK, or E_FAIL when there was none.
VEK_EXPORT HRESULT QALSysTSResetArg(const char* name);

// Splits commandLine by the Windows rules into a new array of argc + 1 entries, the last
// null, each argument converted to the environment code page in a new string; the caller
// releases each string and the array with delete[]. When the split fails, finds nothing
// or memory runs out, argc receives 0 and argv null.
VEK_EXPORT void QALSysParseCmdLineArgs(const VEKUC2Bytes* commandLine, int& argc, char**& argv);

// The arguments of the process: the first call that succeeds splits the process command
// line with QALSysParseCmdLineArgs, keeps the result for the life of the process and fills
// the table from it with QALSysTSSetArg. Every call gives the kept count and array, which
// the caller does not free (0 and null while they cannot be made).
VEK_EXPORT void QALSysGetCmdLineArgs(int& argc, char**& argv);
// The arguments of the process as a new array of argc strings (released with delete[]);
// null, with argc untouched, when the split fails, finds nothing or memory runs out.
VEK_EXPORT VEKUnicodeString* QALSysGetCmdLineArgs(int& argc);
