// BSTR: UTF-16 text preceded by its length in bytes (32 bits) and followed by a NUL unit,
// all in one block. A null BSTR is an empty text. Texts handed out by the library as a
// BSTR (VEKUnicodeString::ConvertToBSTR) are freed with SysFreeString.
#pragma once

#include "VEKTypes.h"

// Copies len units of src (leaves them unset when src is null) and a NUL; null when memory
// runs out or 2 * len does not fit the 32-bit prefix.
[[nodiscard]] VEK_EXPORT BSTR SysAllocStringLen(const OLECHAR* src, UINT len);
// Units in the text (0 for null); embedded NUL units count.
VEK_EXPORT UINT SysStringLen(BSTR text);
// Frees a BSTR from SysAllocStringLen; null does nothing.
VEK_EXPORT void SysFreeString(BSTR text);
