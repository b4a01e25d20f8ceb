// Stateless Unicode algorithms: UTF-8/UTF-16/UTF-32 conversions (bounded and resumable,
// legacy table-driven, unchecked over ranges), UTF-8 validation and the string hashes.
// Every function is reentrant and takes no lock. No function writes a terminating NUL
// unless its comment says so.
#pragma once

#include <cstdint>

#include "VEKTypes.h"

class QALSysCodePage;

namespace QALSysUCAlgorithm {

// Bounded, resumable conversions. They return the units (bytes) written, or counted when
// dst is null (no capacity applies then); 0xFFFFFFFF when src is null or len is negative.
// src and len advance past what was consumed; src becomes null once len reaches 0, and
// that is the only sign that everything was converted. Nothing is written beyond cap and
// a character is never split. Near the end of the output (less than 2 units, or 4 bytes,
// of room) a call takes at most one more character and returns, so filling a buffer of
// exactly the counted size may take a few calls: call again until src is null. A
// sequence that fails within the last 3 bytes of UTF-8 input becomes U+0000 and
// consumes one byte; a lone UTF-16 surrogate becomes a 3-byte sequence.
VEK_EXPORT unsigned int ConvertUTF8ToUTF16(const char*& src, int& len, VEKUC2Bytes* dst,
                                           unsigned int cap);
VEK_EXPORT unsigned int ConvertUTF8ToUCS2(const char*& src, unsigned int& len, VEKUC2Bytes* dst,
                                          unsigned int cap);
VEK_EXPORT unsigned int ConvertUTF16ToUTF8(const VEKUC2Bytes*& src, int& len, char* dst,
                                           unsigned int cap);
VEK_EXPORT unsigned int ConvertUCS2ToUTF8(const VEKUC2Bytes*& src, unsigned int& len, char* dst,
                                          unsigned int cap);

// 0 success, -1 dst null (count untouched), -2 a sequence runs past the end, -3 output
// full (the output holds at most len units). *count = units written except for -1.
VEK_EXPORT int ConvertUTF8ToUCS2Legacy(const char* src, unsigned int len, VEKUC2Bytes* dst,
                                       int* count);

// 0 when every sequence of the len bytes is well-formed (also for len 0), else -1.
VEK_EXPORT int IsUTF8(const char*& src, unsigned int len);
// -1 for a null s or an ill-formed first sequence, 0 when the first byte is NUL, else the
// length 1 to 4 of the first sequence (within len bytes).
VEK_EXPORT int CharUTF8Len(const char* s, unsigned int len);

// Version 2: 31-bit sampling hashes. Version 3: h = h * 37 + unit over UTF-16 units.
// HashV3FromUTF8 reads code points as the unchecked decoder does: the lead byte gives the
// length, the following bytes are not examined, an invalid lead is a 1-byte sequence
// whose code point is the byte; a lead whose sequence len cuts short counts as an invalid
// lead. It equals HashV3FromUCS2 over the UTF-16 form of well-formed text. Null text
// hashes as empty text.
VEK_EXPORT unsigned int HashV2MBCS(const char* s, unsigned int len);
VEK_EXPORT unsigned int HashV2UCS2(const VEKUC2Bytes* s, unsigned int len);
VEK_EXPORT unsigned int HashV3FromUCS2(const VEKUC2Bytes* s, unsigned int len, unsigned int seed);
VEK_EXPORT unsigned int HashV3FromUTF8(const char* s, unsigned int len, unsigned int seed);
// The same value as HashV3FromUCS2 over the UTF-16 form that the converter's unbounded
// conversion gives (the form the string classes build), for any bytes; a NUL byte counts
// as the unit 0 under every converter. cp null: the environment converter. When memory
// for a code page's tables runs out, the value covers the text read so far and the last
// error is ERROR_NOT_ENOUGH_MEMORY.
VEK_EXPORT unsigned int HashV3FromMBCS(const char* s, unsigned int len, unsigned int seed,
                                       const QALSysCodePage* cp = nullptr);
VEK_EXPORT unsigned int HashV3FromMBCSOptimistic(const char* s, unsigned int len,
                                                 unsigned int seed,
                                                 const QALSysCodePage* cp = nullptr);

// Unchecked conversions over [begin, end): they never read past end and return the
// output position after the last unit written.
namespace unchecked {
VEK_EXPORT VEKUC2Bytes* utf8to16(const char* begin, const char* end, VEKUC2Bytes* out);
VEK_EXPORT uint32_t* utf8to32(const char* begin, const char* end, uint32_t* out);
VEK_EXPORT char* utf16to8(const VEKUC2Bytes* begin, const VEKUC2Bytes* end, char* out);
VEK_EXPORT uint32_t* utf16to32(const VEKUC2Bytes* begin, const VEKUC2Bytes* end, uint32_t* out);
VEK_EXPORT char* utf32to8(const uint32_t* begin, const uint32_t* end, char* out);
VEK_EXPORT VEKUC2Bytes* utf32to16(const uint32_t* begin, const uint32_t* end, VEKUC2Bytes* out);
}  // namespace unchecked

}  // namespace QALSysUCAlgorithm

// One-character readers. A UTF-8 out buffer holds 5 bytes, a UTF-16 one 3 units; the
// output is NUL-terminated. They never step past a NUL: a high surrogate before the
// terminator, or a UTF-8 sequence cut short by it, is read up to the terminator only.
namespace QAL::internal {
VEK_EXPORT int _GetNext(unsigned int& cp, const VEKUC2Bytes* p);
VEK_EXPORT int _GetNext(char* out, const char* p);
VEK_EXPORT int _GetNext(char* out, const VEKUC2Bytes* p);
VEK_EXPORT int _GetNext(VEKUC2Bytes* out, const VEKUC2Bytes* p);
// Multibyte text of the environment code page; 1 when nothing could be read.
VEK_EXPORT int _GetNextMbcs(unsigned int& cp, const char* p);
VEK_EXPORT int _GetNextMbcs(char* out, const char* p);
VEK_EXPORT int _GetNextMbcs(VEKUC2Bytes* out, const char* p);
}  // namespace QAL::internal
