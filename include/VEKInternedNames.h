// Interned names, interned identifiers and GUID text.
// Class, interface and library names and GUIDs are stored once per process; the stored
// copies never move and are never freed, so tables keep their addresses and compare them
// by pointer. There is no lock: interning is expected on one thread at a time (library
// loading and first queries).
#pragma once

#include "VEKTypes.h"

// Texts of this many bytes or more (without the NUL) are never interned.
constexpr int VEKInternedTextLimit = 5000;

// With `intern` 0 returns `text` itself and stores nothing; otherwise the interned copy,
// or null for a null text, a text of VEKInternedTextLimit bytes or more, or when memory
// runs out. Equal texts give the same pointer.
VEK_EXPORT const char* AddStringInDico(const char* text, short intern);
// Always interns; the integer is not used.
VEK_EXPORT const char* VEKSysAddStringInDico(const char* text, int unused);
// Bucket index of `text` in the string pool and its length in bytes (0 for null).
VEK_EXPORT int ComputeStringKey(const char* text, int& length);

// The pooled copy of a GUID (equal values give the same pointer); null for null or when
// memory runs out.
VEK_EXPORT const GUID* InternGUID(const GUID* guid);

// GUID text "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper-case hex, Data4 as bytes) in
// a new 39-byte array stored through `out`; the caller releases it with delete[].
// Returns 0; 1 when `out` is null or the buffer cannot be allocated (then *out is null).
VEK_EXPORT int ConvertGUIDToString(GUID value, char** out);
// The same without braces, in a 41-byte array.
VEK_EXPORT int ConvertGUIDToPlainString(GUID value, char** out);
// Parses a braced GUID text: 1 unless the text is exactly 38 characters with "{" first
// and "}" last (then `out` is unchanged); otherwise fills `out` and returns 0. The four
// separator positions are not examined and a non-hex digit counts as 0.
VEK_EXPORT int ConvertStringToGUID(const char* text, GUID& out);
