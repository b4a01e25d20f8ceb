// National-language queries: the settings that the language core chose for the process.
#pragma once

#include "VEKTypes.h"

// Room for a Windows locale name and its NUL.
constexpr int QALSysNLSLocaleNameSize = 85;

// Copies the Windows locale name of the process's language settings (for example
// "en-US"; at most 84 characters and the NUL, so buffer holds 85 units) and returns
// buffer. Today the name comes from the user's environment ("LC_ALL", else "LANG"),
// "en-US" when that names no language.
VEK_EXPORT const VEKUC2Bytes* QALGetUserDefaultLocaleName(VEKUC2Bytes* buffer);

// Bytes of one multibyte character of the environment code page at most (4 for UTF-8).
VEK_EXPORT int QALGetMultiByteCharMaxSize();
