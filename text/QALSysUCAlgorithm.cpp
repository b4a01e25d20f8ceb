#include "QALSysUCAlgorithm.h"

#include <cstring>
#include <type_traits>

#include "QALSysCodePage.h"
#include "platform/base.h"
#include "text/internal/CodePageForms.h"
#include "text/internal/UTFSteps.h"

using namespace QAL::UCS::internal;

namespace {

constexpr unsigned int kFailed = 0xFFFFFFFFu;

// The frame shared by the bounded conversions: characters are read by Read, which
// returns false for a step that failed (the character becomes U+0000 and one source
// element is skipped), and written by Encode into at most kMaxOut elements.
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
  unsigned int written = 0;
  if (!dst) {
    Dst scratch[kMaxOut];
    while (p < end) written += static_cast<unsigned int>(encode(next(), scratch) - scratch);
  } else {
    // Direct writes while a whole character of any size fits.
    Dst* o = dst;
    if (cap >= static_cast<unsigned int>(kMaxOut)) {
      Dst* const last = dst + (cap - kMaxOut);
      while (p < end && o <= last) o = encode(next(), o);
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
  uint32_t h = seed;
  if (!s) return h;
  for (unsigned int i = 0; i < len; ++i) h = HashStep(h, s[i]);
  return h;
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
  uint32_t h = seed;
  if (!s) return h;
  for (unsigned int i = 0; i < len; ++i) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b >= 0x80) return HashV3FromMBCS(s + i, len - i, h, cp);
    h = HashStep(h, b);
  }
  return h;
}

namespace unchecked {

VEKUC2Bytes* utf8to16(const char* begin, const char* end, VEKUC2Bytes* out) {
  return FromUTF8Range(begin, end, out, kToUTF16);
}
uint32_t* utf8to32(const char* begin, const char* end, uint32_t* out) {
  return FromUTF8Range(begin, end, out, kToUTF32);
}
char* utf16to8(const VEKUC2Bytes* begin, const VEKUC2Bytes* end, char* out) {
  for (const VEKUC2Bytes* p = begin; p < end;) out = EncodeUTF8(DecodeUTF16(p, end), out);
  return out;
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
