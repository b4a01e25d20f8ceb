// Base64 (RFC 4648: the standard alphabet, "=" padding, no line breaks) between byte runs
// and NUL-terminated text. Both functions set the output pointer to null first; on
// success it receives a new array that the caller releases with delete[]. Reentrant.
#pragma once

#include "VEKTypes.h"

namespace QALSysConverter {

// E_FAIL for null data; E_OUTOFMEMORY when the text cannot be allocated; else S_OK and
// text holds 4 * ceil(length / 3) characters and a NUL (length 0: the empty string).
[[nodiscard]] VEK_EXPORT HRESULT ConvertToBase64(const unsigned char* data, unsigned int length,
                                                 char*& text);

// E_FAIL for null text, a length that is not a multiple of 4, a byte outside the alphabet
// or a misplaced "=" (only the last one or two characters of the text may be "=");
// E_OUTOFMEMORY when the bytes cannot be allocated. On failure data is null and length 0;
// the empty text succeeds with null data and length 0.
[[nodiscard]] VEK_EXPORT HRESULT ConvertFromBase64(const char* text, unsigned char*& data,
                                                   unsigned int& length);

}  // namespace QALSysConverter
