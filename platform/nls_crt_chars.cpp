// The C runtime's case mapping, classification and multibyte reading of whole code points
// (32-bit wchar_t here, so every code point is one wide character).
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "platform/nls.h"

namespace vekplat {

namespace {

constexpr uint32_t kMaxCodePoint = 0x10FFFF;

bool IsSurrogate(uint32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

bool Mappable(uint32_t cp) { return cp <= kMaxCodePoint && !IsSurrogate(cp); }

uint32_t KeepPlane(wint_t mapped, uint32_t cp) {
  const uint32_t m = static_cast<uint32_t>(mapped);
  if (!Mappable(m) || (m > 0xFFFF) != (cp > 0xFFFF)) return cp;
  return m;
}

}  // namespace

uint32_t CrtToLowerCP(uint32_t cp) {
  return Mappable(cp) ? KeepPlane(std::towlower(static_cast<wint_t>(cp)), cp) : cp;
}

uint32_t CrtToUpperCP(uint32_t cp) {
  return Mappable(cp) ? KeepPlane(std::towupper(static_cast<wint_t>(cp)), cp) : cp;
}

int CrtIsClassW(uint32_t cp, CrtCharClass cls) {
  const wint_t c = static_cast<wint_t>(cp);
  int r = 0;
  switch (cls) {
    case CrtCharClass::kAlnum: r = std::iswalnum(c); break;
    case CrtCharClass::kAlpha: r = std::iswalpha(c); break;
    case CrtCharClass::kCntrl: r = std::iswcntrl(c); break;
    case CrtCharClass::kDigit: r = std::iswdigit(c); break;
    case CrtCharClass::kGraph: r = std::iswgraph(c); break;
    case CrtCharClass::kLower: r = std::iswlower(c); break;
    case CrtCharClass::kPrint: r = std::iswprint(c); break;
    case CrtCharClass::kPunct: r = std::iswpunct(c); break;
    case CrtCharClass::kSpace: r = std::iswspace(c); break;
    case CrtCharClass::kUpper: r = std::iswupper(c); break;
    case CrtCharClass::kXDigit: r = std::iswxdigit(c); break;
  }
  return r != 0 ? 1 : 0;
}

int CrtMultiByteToUTF16(VEKUC2Bytes* dst, uint32_t size, const char* src) {
  if (!dst || !src || size == 0) return -1;
  const uint32_t room = size - 1;  // units before the NUL unit
  uint32_t n = 0;
  size_t left = std::strlen(src);
  std::mbstate_t state{};
  int result = 0;
  while (left > 0) {
    wchar_t wc = 0;
    const size_t r = std::mbrtowc(&wc, src, left, &state);
    // (size_t)-1 is an invalid sequence, (size_t)-2 a character cut by the end of the text;
    // 0 cannot come before the end (the NUL is not in `left`).
    const uint32_t cp = static_cast<uint32_t>(wc);
    if (r == static_cast<size_t>(-1) || r == static_cast<size_t>(-2) || r == 0 || r > left ||
        !Mappable(cp)) {
      result = -1;
      break;
    }
    const uint32_t units = cp > 0xFFFF ? 2 : 1;
    if (room - n < units) {
      result = 1;
      break;
    }
    if (units == 2) {
      dst[n++] = static_cast<VEKUC2Bytes>(0xD7C0 + (cp >> 10));
      dst[n++] = static_cast<VEKUC2Bytes>(0xDC00 + (cp & 0x3FF));
    } else {
      dst[n++] = static_cast<VEKUC2Bytes>(cp);
    }
    src += r;
    left -= r;
  }
  dst[n] = 0;
  return result;
}

}  // namespace vekplat
