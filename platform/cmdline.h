// Platform layer, command line: the process command line as one Windows command line and
// its split into arguments by the Windows rules.
//
// GetCommandLineW quotes the arguments of /proc/self/cmdline into one line that
// CommandLineToArgvW splits back into exactly those arguments (each argument is UTF-8,
// decoded to UTF-16; what is not UTF-8 becomes U+FFFD). Splitting rules, the program name
// first:
//   - the program name is the text up to the first blank or tab; when it begins with a
//     double quote, the text up to the next double quote (which is dropped), with no
//     escapes;
//   - then arguments are separated by runs of blanks and tabs outside double quotes;
//   - a double quote switches quoted mode on or off and is dropped; in quoted mode two
//     double quotes give one double quote and end quoted mode;
//   - 2n backslashes before a double quote give n backslashes (the quote acts as above),
//     2n + 1 give n backslashes and a literal double quote; other backslashes are literal;
//   - "" is an empty argument; an empty line gives the executable's file name alone.
// Every function is thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "VEKTypes.h"
#include "platform/TestExport.h"

namespace vekplat {

using HLOCAL = void*;

// The command line of the process, built once and kept for its life. "" when the
// process has no arguments at all, or (not kept, so that a later call tries again) when
// memory ran out.
VEK_TEST_EXPORT const VEKUC2Bytes* GetCommandLineW();

// Splits commandLine (null counts as empty) by the rules above. Returns one block holding
// *numArgs + 1 pointers (the last null) and the texts, to be released with LocalFree; null
// with ERROR_INVALID_PARAMETER for a null numArgs, ERROR_NOT_ENOUGH_MEMORY when memory ran
// out (*numArgs untouched then).
[[nodiscard]] VEK_TEST_EXPORT VEKUC2Bytes** CommandLineToArgvW(const VEKUC2Bytes* commandLine,
                                                         int* numArgs);
// Releases a block of CommandLineToArgvW; null for success.
VEK_TEST_EXPORT HLOCAL LocalFree(HLOCAL block);

// Appends one argument to line, after a blank unless line is empty, quoted so that
// CommandLineToArgvW gives it back: an argument that is empty or holds a blank or a tab is
// put in double quotes; a double quote and the backslashes before it, and the backslashes
// before a closing quote, are escaped (as Python's subprocess.list2cmdline writes).
// With programName the program-name rule applies instead: double quotes around a name
// that is empty, begins with a double quote or holds a blank or a tab, nothing escaped; a
// double quote cannot be carried inside such a name and is left out.
// false when memory ran out (line is then unspecified).
VEK_TEST_EXPORT bool AppendCommandLineArgument(std::u16string& line, std::u16string_view argument,
                                          bool programName) noexcept;

}  // namespace vekplat
