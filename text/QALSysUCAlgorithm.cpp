#include "QALSysUCAlgorithm.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "QALSysCodePage.h"
#include "platform/base.h"
#include "text/internal/CodePageForms.h"
#include "text/internal/TextKernels.h"
#include "text/internal/UTFSteps.h"

using namespace QAL::UCS::internal;
using vek::text::CurrentKernelLevel;
using vek::text::kKernelPlain;

namespace {

constexpr unsigned int kFailed = 0xFFFFFFFFu;

// ---- the character loops -------------------------------------------------------------
// They convert [p, end) into o, character for character as the rules read and write them,
// with shortcuts that give the same elements: a run of ASCII (a byte below 0x80 is a
// character of its own in UTF-8, as is a unit below 0x80 in UTF-16) goes to the bulk
// step, and the common sequences are decoded in place. Bounded: only while o <= last, so
// that every character there is written whole (the caller sets last to leave room for
// the longest one); unbounded: to the end.

inline unsigned ASCIIMask(const char* p) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
}
inline unsigned ASCIIMask(const VEKUC2Bytes* p) {
  const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(
             _mm_and_si128(u, _mm_set1_epi16(static_cast<short>(0xFF80))), _mm_setzero_si128()))) ^
         0xFFFFu;
}

// A run of ASCII at p (p[0] below 0x80): copies it, at most up to last when bounded, and
// returns how many elements it took (at least 1). Short runs, as in most European text,
// are copied one by one; a run longer than four goes to the bulk step.
template <bool kBounded, class Src, class Dst>
inline size_t CopyASCII(const Src* p, const Src* end, Dst* o, const Dst* last, bool bulk) {
  constexpr long kBlock = kASCIIBlock<Src>;
  long k = 0;
  const long n = end - p;
  while (k < 4 && k < n && static_cast<uint32_t>(p[k]) < 0x80 && (!kBounded || o + k <= last)) {
    o[k] = static_cast<Dst>(p[k]);
    ++k;
  }
  if (k < 4 || !bulk) return static_cast<size_t>(k);
  p += 4;
  o += 4;
  if (n - 4 >= kBlock && (!kBounded || last - o >= kBlock - 1)) {
    const unsigned mask = ASCIIMask(p);
    if (mask == 0) {
      size_t room = static_cast<size_t>(n - 4);
      if (kBounded) room = std::min(room, static_cast<size_t>(last - o) + 1);
      if constexpr (sizeof(Src) == 1)
        return 4 + vek::text::WidenASCII(p, room, o);
      else
        return 4 + vek::text::NarrowASCII(p, room, o);
    }
    const size_t m = __builtin_ctz(mask) / sizeof(Src);  // below kBlock, and room for them
    for (size_t j = 0; j < m; ++j) o[j] = static_cast<Dst>(p[j]);
    return 4 + m;
  }
  return 4;
}

// UTF-8 to UTF-16. A failing step in the last three bytes skips one byte and writes U+0000
// (kBounded, as ConvertUTF8ToUTF16) or nothing (as unchecked::utf8to16).
template <bool kBounded>
VEKUC2Bytes* UTF8ToUTF16Loop(const char*& from, const char* end, VEKUC2Bytes* o, const VEKUC2Bytes* last,
                             bool bulk) {
  const char* p = from;  // in a register, whatever the caller does with its own
  while (p < end && (!kBounded || o <= last)) {
    const unsigned char b = static_cast<unsigned char>(*p);
    if (b < 0x80) {
      const size_t k = CopyASCII<kBounded>(p, end, o, last, bulk);
      p += k;
      o += k;
      continue;
    }
    uint32_t cp;
    if (end - p >= 4) {
      if ((b & 0xE0) == 0xC0) {  // the commonest outside ASCII, as DecodeUTF8 reads it
        *o++ = static_cast<VEKUC2Bytes>(((b & 0x1Fu) << 6) | (static_cast<unsigned char>(p[1]) & 0x3Fu));
        p += 2;
        continue;
      }
      cp = DecodeUTF8(p);
    } else if (QALSysUTF8DecodeNext(p, end, cp) != kUTF8Ok) {
      ++p;
      if (kBounded) *o++ = 0;
      continue;
    }
    o = EncodeUTF32ToUTF16(cp, o);
  }
  from = p;
  return o;
}

// UTF-16 to UTF-8: a high surrogate takes the next unit whatever it is, a final unit
// stands alone; every value is written in 1 to 4 bytes.
template <bool kBounded>
char* UTF16ToUTF8Loop(const VEKUC2Bytes*& from, const VEKUC2Bytes* end, char* o, const char* last,
                      bool bulk) {
  const VEKUC2Bytes* p = from;
  while (p < end && (!kBounded || o <= last)) {
    const uint32_t u = *p;
    if (u < 0x80) {
      const size_t k = CopyASCII<kBounded>(p, end, o, last, bulk);
      p += k;
      o += k;
    } else if (u < 0x800) {
      o[0] = static_cast<char>(0xC0 | (u >> 6));
      o[1] = static_cast<char>(0x80 | (u & 0x3F));
      o += 2;
      ++p;
    } else if (!IsHighSurrogate(u) || end - p < 2) {
      o[0] = static_cast<char>(0xE0 | (u >> 12));
      o[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      o[2] = static_cast<char>(0x80 | (u & 0x3F));
      o += 3;
      ++p;
    } else {
      o = EncodeUTF8(CombineSurrogates(u, p[1]), o);
      p += 2;
    }
  }
  from = p;
  return o;
}

inline VEKUC2Bytes* DirectLoop(const char*& p, const char* end, VEKUC2Bytes* o, const VEKUC2Bytes* last,
                               bool bulk) {
  return UTF8ToUTF16Loop<true>(p, end, o, last, bulk);
}
inline char* DirectLoop(const VEKUC2Bytes*& p, const VEKUC2Bytes* end, char* o, const char* last, bool bulk) {
  return UTF16ToUTF8Loop<true>(p, end, o, last, bulk);
}

// The frame shared by the bounded conversions: characters are read by Read, which
// returns false for a step that failed (the character becomes U+0000 and one source
// element is skipped), and written by Encode into at most kMaxOut elements; while a
// character of any size fits, the character loops above write them directly.
template <class Src, class Dst, int kMaxOut, class Len, class Read, class Encode>
unsigned int ConvertBounded(const Src*& src, Len& len, Dst* dst, unsigned int cap, Read read,
                            Encode encode) {
  if (!src) return kFailed;
  if constexpr (std::is_signed_v<Len>) {
    if (len < 0) return kFailed;
  }
  const Src* p = src;
  const Src* const end = src + len;
  auto next = [&]() -> uint32_t {
    uint32_t cp;
    if (!read(p, end, cp)) {
      cp = 0;
      ++p;
    }
    return cp;
  };
  constexpr long kBlock = kASCIIBlock<Src>;
  const bool bulk = CurrentKernelLevel() != kKernelPlain;
  unsigned int written = 0;
  if (!dst) {
    Dst scratch[kMaxOut];
    while (p < end) {
      if (bulk && end - p >= kBlock && ASCIIBlock(p)) {
        const size_t k = sizeof(Src) == 1 ? vek::text::ASCIIPrefix(reinterpret_cast<const char*>(p),
                                                                    static_cast<size_t>(end - p))
                                          : static_cast<size_t>(kBlock);
        p += k;
        written += static_cast<unsigned int>(k);
        continue;
      }
      written += static_cast<unsigned int>(encode(next(), scratch) - scratch);
    }
  } else {
    // Direct writes while a whole character of any size fits.
    Dst* o = dst;
    if (cap >= static_cast<unsigned int>(kMaxOut)) {
      Dst* const last = dst + (cap - kMaxOut);
      o = DirectLoop(p, end, o, last, bulk);
    }
    written = static_cast<unsigned int>(o - dst);
    // Near the end of the output: one more character, whole or not at all.
    if (p < end) {
      const Src* start = p;
      Dst scratch[kMaxOut];
      unsigned int n = static_cast<unsigned int>(encode(next(), scratch) - scratch);
      if (n > cap - written) {
        p = start;
      } else {
        std::memcpy(o, scratch, n * sizeof(Dst));
        written += n;
      }
    }
  }
  len = static_cast<Len>(end - p);
  src = (len == 0) ? nullptr : p;
  return written;
}

// The character steps as function objects, so that the loops inline them.
constexpr auto kReadUTF8 = [](const char*& p, const char* end, uint32_t& cp) {
  return ReadUTF8(p, end, cp);
};
constexpr auto kReadUTF16 = [](const VEKUC2Bytes*& p, const VEKUC2Bytes* end, uint32_t& cp) {
  cp = DecodeUTF16(p, end);
  return true;
};
constexpr auto kToUTF16 = [](uint32_t cp, VEKUC2Bytes* out) { return EncodeUTF32ToUTF16(cp, out); };
constexpr auto kToUTF8 = [](uint32_t cp, char* out) { return EncodeUTF8(cp, out); };
constexpr auto kToUTF32 = [](uint32_t cp, uint32_t* out) {
  *out = cp;
  return out + 1;
};

template <class Len>
unsigned int UTF8ToUTF16(const char*& src, Len& len, VEKUC2Bytes* dst, unsigned int cap) {
  return ConvertBounded<char, VEKUC2Bytes, 2>(src, len, dst, cap, kReadUTF8, kToUTF16);
}
template <class Len>
unsigned int UTF16ToUTF8(const VEKUC2Bytes*& src, Len& len, char* dst, unsigned int cap) {
  return ConvertBounded<VEKUC2Bytes, char, 4>(src, len, dst, cap, kReadUTF16, kToUTF8);
}

// The UTF-8 readers of the unchecked range conversions: a failing final step skips one
// byte and yields nothing.
template <class Out, class Emit>
Out* FromUTF8Range(const char* begin, const char* end, Out* out, Emit emit) {
  const char* p = begin;
  while (p < end) {
    uint32_t cp;
    if (ReadUTF8(p, end, cp))
      out = emit(cp, out);
    else
      ++p;
  }
  return out;
}

inline uint32_t HashStep(uint32_t h, uint32_t unit) { return h * 37u + unit; }

// Version 2: every element while the text is short, about 64 samples of a long one.
template <class T, class Value>
uint32_t HashV2(const T* s, unsigned int len, Value value) {
  uint32_t h = 0;
  if (!s) return h;
  unsigned int step = static_cast<int>(len) < 400 ? 1u : len / 64u;
  for (unsigned int i = 0; i < len; i += step) {
    h = HashStep(h, value(s[i]));
    if (len - i <= step) break;  // the next position would wrap past UINT_MAX
  }
  return h;
}

}  // namespace

namespace QALSysUCAlgorithm {

unsigned int ConvertUTF8ToUTF16(const char*& src, int& len, VEKUC2Bytes* dst, unsigned int cap) {
  return UTF8ToUTF16(src, len, dst, cap);
}
unsigned int ConvertUTF8ToUCS2(const char*& src, unsigned int& len, VEKUC2Bytes* dst,
                               unsigned int cap) {
  return UTF8ToUTF16(src, len, dst, cap);
}
unsigned int ConvertUTF16ToUTF8(const VEKUC2Bytes*& src, int& len, char* dst, unsigned int cap) {
  return UTF16ToUTF8(src, len, dst, cap);
}
unsigned int ConvertUCS2ToUTF8(const VEKUC2Bytes*& src, unsigned int& len, char* dst,
                               unsigned int cap) {
  return UTF16ToUTF8(src, len, dst, cap);
}

int ConvertUTF8ToUCS2Legacy(const char* src, unsigned int len, VEKUC2Bytes* dst, int* count) {
  // Following bytes by lead byte: 0xC0.. 1, 0xE0.. 2, 0xF0.. 3, 0xF8.. 4, 0xFC.. 5.
  static constexpr uint32_t kOffsets[6] = {0x00000000u, 0x00003080u, 0x000E2080u,
                                           0x03C82080u, 0xFA082080u, 0x82082080u};
  auto trailing = [](unsigned char b) -> int {
    if (b < 0xC0) return 0;
    if (b < 0xE0) return 1;
    if (b < 0xF0) return 2;
    if (b < 0xF8) return 3;
    if (b < 0xFC) return 4;
    return 5;
  };
  if (!dst) return -1;
  int written = 0;
  auto finish = [&](int rc) {
    if (count) *count = written;
    return rc;
  };
  if (!src) return finish(0);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(src);
  const unsigned char* const end = p + len;
  while (p < end) {
    int extra = trailing(*p);
    if (extra >= end - p) return finish(-2);
    uint32_t value = 0;
    for (int i = 0; i <= extra; ++i) value = (value << 6) + *p++;
    value -= kOffsets[extra];
    if (static_cast<unsigned int>(written) >= len) return finish(-3);
    dst[written++] = value > 0xFFFF ? u'?' : static_cast<VEKUC2Bytes>(value);
  }
  return finish(0);
}

int IsUTF8(const char*& src, unsigned int len) {
  if (len == 0) return 0;
  if (!src) return -1;
  const char* p = src;
  const char* const end = src + len;
  while (p < end) {
    uint32_t cp;
    if (QALSysUTF8ValidateNext(p, end, cp) != kUTF8Ok) return -1;
  }
  return 0;
}

int CharUTF8Len(const char* s, unsigned int len) {
  if (!s || len == 0) return -1;
  if (*s == '\0') return 0;
  const char* p = s;
  uint32_t cp;
  if (QALSysUTF8ValidateNext(p, s + len, cp) != kUTF8Ok) return -1;
  return static_cast<int>(p - s);
}

unsigned int HashV2MBCS(const char* s, unsigned int len) {
  uint32_t h = HashV2(s, len, [](char c) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
  });
  return h & 0x7FFFFFFFu;
}

unsigned int HashV2UCS2(const VEKUC2Bytes* s, unsigned int len) {
  uint32_t h = HashV2(s, len, [](VEKUC2Bytes u) { return static_cast<uint32_t>(u); });
  if (h == 0) h = 1;
  return h & 0x7FFFFFFFu;
}

unsigned int HashV3FromUCS2(const VEKUC2Bytes* s, unsigned int len, unsigned int seed) {
  if (!s) return seed;
  return vek::text::Hash37(s, len, seed);
}

// Code points as the unchecked decoder reads them: the lead byte gives the length and the
// value is assembled from the bytes without looking at them; an invalid lead is a 1-byte
// sequence of its own value. A lead whose sequence the length cuts short counts like an
// invalid lead, so nothing is read beyond len.
unsigned int HashV3FromUTF8(const char* s, unsigned int len, unsigned int seed) {
  uint32_t h = seed;
  if (!s) return h;
  const char* p = s;
  const char* const end = s + len;
  while (p < end) {
    const unsigned char lead = static_cast<unsigned char>(*p);
    uint32_t cp;
    if (end - p >= UTF8SequenceLength(lead)) {
      cp = DecodeUTF8(p);
    } else {
      cp = lead;
      ++p;
    }
    VEKUC2Bytes units[2];
    VEKUC2Bytes* e = EncodeUTF32ToUTF16(cp, units);
    for (VEKUC2Bytes* u = units; u < e; ++u) h = HashStep(h, *u);
  }
  return h;
}

// Over exactly the UTF-16 form that the converter's unbounded conversion gives, so that a
// multibyte text and the UTF-16 text built from it hash alike whatever the bytes.
unsigned int HashV3FromMBCS(const char* s, unsigned int len, unsigned int seed,
                            const QALSysCodePage* cp) {
  uint32_t h = seed;
  if (!s) return h;
  const QALSysCodePage& conv = cp ? *cp : QALSysCodePage::GetEnvConverter();
  if (!vek::text::HashUTF16Form(conv, s, len, h)) vekplat::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return h;
}

unsigned int HashV3FromMBCSOptimistic(const char* s, unsigned int len, unsigned int seed,
                                      const QALSysCodePage* cp) {
  if (!s) return seed;
  const size_t ascii = vek::text::ASCIIPrefix(s, len);
  const uint32_t h = vek::text::Hash37(reinterpret_cast<const unsigned char*>(s), ascii, seed);
  if (ascii == len) return h;
  return HashV3FromMBCS(s + ascii, len - static_cast<unsigned int>(ascii), h, cp);
}

namespace unchecked {

VEKUC2Bytes* utf8to16(const char* begin, const char* end, VEKUC2Bytes* out) {
  const char* p = begin;
  return UTF8ToUTF16Loop<false>(p, end, out, nullptr, CurrentKernelLevel() != kKernelPlain);
}
uint32_t* utf8to32(const char* begin, const char* end, uint32_t* out) {
  return FromUTF8Range(begin, end, out, kToUTF32);
}
char* utf16to8(const VEKUC2Bytes* begin, const VEKUC2Bytes* end, char* out) {
  const VEKUC2Bytes* p = begin;
  return UTF16ToUTF8Loop<false>(p, end, out, nullptr, CurrentKernelLevel() != kKernelPlain);
}
uint32_t* utf16to32(const VEKUC2Bytes* begin, const VEKUC2Bytes* end, uint32_t* out) {
  for (const VEKUC2Bytes* p = begin; p < end;) *out++ = DecodeUTF16(p, end);
  return out;
}
char* utf32to8(const uint32_t* begin, const uint32_t* end, char* out) {
  for (const uint32_t* p = begin; p < end; ++p) out = EncodeUTF8(*p, out);
  return out;
}
VEKUC2Bytes* utf32to16(const uint32_t* begin, const uint32_t* end, VEKUC2Bytes* out) {
  for (const uint32_t* p = begin; p < end; ++p) out = EncodeUTF32ToUTF16(*p, out);
  return out;
}

}  // namespace unchecked
}  // namespace QALSysUCAlgorithm

namespace QAL::internal {

namespace {
// One code point from NUL-terminated UTF-16: a high surrogate takes the next unit as its
// low half unless that unit is the terminator.
int ReadUnit(uint32_t& cp, const VEKUC2Bytes* p) {
  uint32_t u = p[0];
  if (IsHighSurrogate(u) && p[1] != 0) {
    cp = CombineSurrogates(u, p[1]);
    return 2;
  }
  cp = u;
  return 1;
}

// The environment converter's readers look at most at one character and never past the
// terminator; a reader that consumed nothing still moves the caller on by one byte.
int Consumed(const char* before, const char* after) {
  long n = after - before;
  return n > 0 ? static_cast<int>(n) : 1;
}
}  // namespace

int _GetNext(unsigned int& cp, const VEKUC2Bytes* p) {
  uint32_t v = 0;
  int n = ReadUnit(v, p);
  cp = v;
  return n;
}

int _GetNext(char* out, const char* p) {
  int n = UTF8SequenceLength(static_cast<unsigned char>(p[0]));
  int k = 0;
  out[k++] = p[0];
  while (k < n && p[k] != '\0') {
    out[k] = p[k];
    ++k;
  }
  out[k] = '\0';
  return k;
}

int _GetNext(char* out, const VEKUC2Bytes* p) {
  uint32_t cp = 0;
  int n = ReadUnit(cp, p);
  *EncodeUTF8(cp, out) = '\0';
  return n;
}

int _GetNext(VEKUC2Bytes* out, const VEKUC2Bytes* p) {
  uint32_t cp = 0;
  int n = ReadUnit(cp, p);
  for (int i = 0; i < n; ++i) out[i] = p[i];
  out[n] = 0;
  return n;
}

int _GetNextMbcs(unsigned int& cp, const char* p) {
  cp = 0;
  const char* q = p;
  QALSysCodePage::GetEnvConverter().GetNextMultiByteCharAsUTF32(q, cp);
  return Consumed(p, q);
}

int _GetNextMbcs(char* out, const char* p) {
  const char* q = p;
  int n = QALSysCodePage::GetEnvConverter().GetNextMultiByteCharAsUTF8(q, out);
  out[n > 0 ? n : 0] = '\0';
  return Consumed(p, q);
}

int _GetNextMbcs(VEKUC2Bytes* out, const char* p) {
  const char* q = p;
  int n = QALSysCodePage::GetEnvConverter().GetNextMultiByteCharAsUTF16(q, out);
  out[n > 0 ? n : 0] = 0;
  return Consumed(p, q);
}

}  // namespace QAL::internal
