// Test hooks of QALSysNLSCore: not part of the interface, never installed.
#pragma once

#include "QALSysNLSCore.h"
#include "platform/TestExport.h"

namespace vek::test {
// Replaces the code page and, when not null, the language string of the state, as an
// applied language change does (the state then counts as chosen), and calls every
// listener with the new record. The maximum character size follows the code page unless
// maxCharSize is above 0 (the C runtime may report another one).
VEK_TEST_EXPORT void SetNLSEnvironment(const char* codePage, const char* languageString,
                                  int maxCharSize = 0);
// Registers a listener in the room kept for the library's own listeners (as the library
// does for its converter), with the results of QALSysNLSRegisterCallback.
[[nodiscard]] VEK_TEST_EXPORT HRESULT RegisterLibraryNLSListener(QALSysNLSCallback listener);
// Removes a registered listener of either kind (nothing happens for an unknown one).
VEK_TEST_EXPORT void RemoveNLSListener(QALSysNLSCallback listener);
// The code page that a POSIX locale value ("ll_CC.codeset@modifier") gives the state:
// "UTF-8" for a UTF-8 code set, no code set or an unknown one, else the number of a
// number or "CP" and a number.
VEK_TEST_EXPORT std::string CodePageOfLocaleName(const std::string& locale);
}  // namespace vek::test
