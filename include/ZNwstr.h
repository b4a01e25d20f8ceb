// New UTF-16 texts from narrow and UTF-16 texts: copies, conversions from and to the
// environment code page (VEKSysTSCodePage) and concatenations. Each result is a new,
// NUL-terminated array that the caller releases with delete[]; no function releases or
// changes its inputs. When memory runs out the result is null (and the count 0). No state;
// every function is reentrant.
#pragma once

#include "VEKTypes.h"

// out: strlen(s) + 1 zeroed units holding s converted from the environment code page;
// returns the units written. A null s, or no memory: out null and 0.
VEK_EXPORT unsigned int ZNstrTowstr(const char* s, VEKUC2Bytes*& out);
// out: (maximum character size of the environment code page x units of w) + 1 zeroed
// bytes holding w converted to that page; returns the bytes written (0 when the converter
// reports a negative count). A null w, or no memory: out null and 0.
VEK_EXPORT unsigned int ZNwstrTostr(const VEKUC2Bytes* w, char*& out);
// A new text: the units of a, then b converted from the environment code page. A null
// input counts as empty.
VEK_EXPORT VEKUC2Bytes* ZNwstrappend(const VEKUC2Bytes* a, const char* b);
// A new text: the units of a, then those of b. A null input counts as empty.
VEK_EXPORT VEKUC2Bytes* ZNwstrappend(const VEKUC2Bytes* a, const VEKUC2Bytes* b);
// A copy of s with its NUL unit; null for a null s or when memory runs out.
VEK_EXPORT VEKUC2Bytes* ZNwstrdup(const VEKUC2Bytes* s);
