// The conversions of a code-page converter as the string representation and the hashes use
// them: the UTF-16 form that the library builds from multibyte text (the unbounded
// conversion), its way back, and the version-3 hash over exactly that form. Unlike the
// public members they report a shortage (the conversion tables of a page, or the process
// converter, could not be allocated) instead of giving an empty result.
#pragma once

#include <cstdint>

#include "VEKTypes.h"

class QALSysCodePage;

namespace vek::text {

// The len bytes of src as UTF-16 into dst (room for len + 1 units): the units written, or
// -1 when memory ran out (dst then holds nothing of use).
int MBCSToUTF16(const QALSysCodePage& cp, const char* src, int len, VEKUC2Bytes* dst);
// The len units of src as multibyte text into dst (room for GetMaxCharSize() * len + 1
// bytes), NUL-terminated: the bytes written, or -1 when memory ran out.
int UTF16ToMBCS(const QALSysCodePage& cp, const VEKUC2Bytes* src, int len, char* dst);
// h = h * 37 + unit over the units MBCSToUTF16 gives for the len bytes of s, starting from
// h as passed; false when memory ran out (h is then of no use).
bool HashUTF16Form(const QALSysCodePage& cp, const char* s, unsigned int len, uint32_t& h);

}  // namespace vek::text
