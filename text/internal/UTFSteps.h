// The single-character steps shared by the Unicode conversions, the validator, the
// hashes and the code-page converter. Header-only so that the bulk loops inline them.
//
// Status of the checked UTF-8 steps:
//   0 well-formed sequence        3 a byte that should be a trail byte is not one
//   1 input ends inside it        4 overlong form
//   2 invalid lead byte           5 surrogate or above U+10FFFF
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "VEKTypes.h"

namespace QAL::UCS::internal {

// Whether the 16 bytes at p, or the 8 units at p, are all below 0x80: the test before a run
// of ASCII is handed to the bulk steps (text/internal/TextKernels.h).
inline bool ASCIIBlock(const char* p) {
  return _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))) == 0;
}
inline bool ASCIIBlock(const VEKUC2Bytes* p) {
  const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(u, _mm_set1_epi16(static_cast<short>(0xFF80))),
                                           _mm_setzero_si128())) == 0xFFFF;
}
// Elements that one ASCII block holds.
template <class T>
constexpr long kASCIIBlock = sizeof(T) == 1 ? 16 : 8;

enum UTF8Status : int {
  kUTF8Ok = 0,
  kUTF8Truncated = 1,
  kUTF8BadLead = 2,
  kUTF8BadTrail = 3,
  kUTF8Overlong = 4,
  kUTF8OutOfRange = 5,
};

inline bool IsHighSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool IsLowSurrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
inline bool IsTrailByte(unsigned char b) { return (b & 0xC0) == 0x80; }

// Combines a high surrogate with the unit that follows it, whatever that unit is.
inline uint32_t CombineSurrogates(uint32_t high, uint32_t low) {
  return (high << 10) + low - 0x35FDC00u;
}

// Bytes of the sequence that the lead byte starts: 1 to 4, and 1 for an invalid lead.
inline int UTF8SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}
// Same as above, but 0 for an invalid lead.
inline int UTF8LeadClass(unsigned char lead) {
  int n = UTF8SequenceLength(lead);
  return (n == 1 && lead >= 0x80) ? 0 : n;
}

// Writes cp as 1 to 4 bytes (no upper limit: every value above 0xFFFF takes 4 bytes).
inline char* EncodeUTF8(uint32_t cp, char* out) {
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | (cp >> 6));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (cp >> 12));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (cp >> 18));
    *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// Assembles the code point of the lead's sequence without looking at the following bytes.
// An invalid lead is a 1-byte sequence whose value is the byte. The caller guarantees
// that the sequence lies within its input (at least 4 bytes left is always enough).
inline uint32_t DecodeUTF8(const char*& p) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(p);
  uint32_t cp;
  switch (UTF8LeadClass(s[0])) {
    case 2:
      cp = ((s[0] & 0x1Fu) << 6) | (s[1] & 0x3Fu);
      p += 2;
      break;
    case 3:
      cp = ((s[0] & 0x0Fu) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu);
      p += 3;
      break;
    case 4:
      cp = ((s[0] & 0x07u) << 18) | ((s[1] & 0x3Fu) << 12) | ((s[2] & 0x3Fu) << 6) |
           (s[3] & 0x3Fu);
      p += 4;
      break;
    default:  // 1-byte sequence or invalid lead
      cp = s[0];
      p += 1;
      break;
  }
  return cp;
}

// Reads one sequence within [p, end): lead class, length and trail bytes are checked,
// form and range are not. On failure p stays at the start of the sequence.
inline int QALSysUTF8DecodeNext(const char*& p, const char* end, uint32_t& cp) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(p);
  int n = UTF8LeadClass(s[0]);
  if (n == 0) return kUTF8BadLead;
  if (end - p < n) return kUTF8Truncated;
  uint32_t v;
  switch (n) {
    case 1: v = s[0]; break;
    case 2: v = s[0] & 0x1Fu; break;
    case 3: v = s[0] & 0x0Fu; break;
    default: v = s[0] & 0x07u; break;
  }
  for (int i = 1; i < n; ++i) {
    if (!IsTrailByte(s[i])) return kUTF8BadTrail;
    v = (v << 6) | (s[i] & 0x3Fu);
  }
  cp = v;
  p += n;
  return kUTF8Ok;
}

// QALSysUTF8DecodeNext plus the range check (surrogates, above U+10FFFF) and then the
// overlong check. On failure p stays at the start of the sequence and cp is untouched.
inline int QALSysUTF8ValidateNext(const char*& p, const char* end, uint32_t& cp) {
  const char* q = p;
  uint32_t v = 0;
  int st = QALSysUTF8DecodeNext(q, end, v);
  if (st != kUTF8Ok) return st;
  if (v >= 0x110000 || (v >= 0xD800 && v <= 0xDFFF)) return kUTF8OutOfRange;
  long n = q - p;
  if ((v < 0x80 && n > 1) || (v < 0x800 && n > 2) || (v < 0x10000 && n > 3))
    return kUTF8Overlong;
  cp = v;
  p = q;
  return kUTF8Ok;
}

// Reads one code point from [p, end), p < end. A high surrogate with a unit after it
// takes that unit as its low half whatever it is; a final unit is taken alone.
inline uint32_t DecodeUTF16(const VEKUC2Bytes*& p, const VEKUC2Bytes* end) {
  uint32_t u = *p++;
  if (IsHighSurrogate(u) && p < end) return CombineSurrogates(u, *p++);
  return u;
}

// Units that EncodeUTF32ToUTF16 writes for cp.
inline int UTF16Units(uint32_t cp) { return cp > 0xFFFF ? 2 : 1; }

// Writes cp as one unit, or as a surrogate pair above 0xFFFF; no checks.
inline VEKUC2Bytes* EncodeUTF32ToUTF16(uint32_t cp, VEKUC2Bytes* out) {
  if (cp > 0xFFFF) {
    *out++ = static_cast<VEKUC2Bytes>(0xD7C0u + (cp >> 10));
    *out++ = static_cast<VEKUC2Bytes>(0xDC00u + (cp & 0x3FFu));
  } else {
    *out++ = static_cast<VEKUC2Bytes>(cp);
  }
  return out;
}

// Reads one character of UTF-8 text within [p, end), p < end, as the bulk conversions
// do: the unchecked decoder while 4 bytes or more remain, the checked one for the last
// bytes. A failing final step yields false and leaves p alone; the caller moves on by one
// byte.
inline bool ReadUTF8(const char*& p, const char* end, uint32_t& cp) {
  if (end - p >= 4) {
    cp = DecodeUTF8(p);
    return true;
  }
  return QALSysUTF8DecodeNext(p, end, cp) == kUTF8Ok;
}

}  // namespace QAL::UCS::internal
