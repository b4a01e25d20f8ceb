// Windows code pages over ICU's mapping data. Each page is read once, on first use, from
// an ICU converter into two immutable tables (bytes -> unit, unit -> bytes); the
// conversions are then plain look-ups that apply the Windows segmentation (a lead byte
// always takes the byte after it) and need no converter, so they are thread-safe and ICU's
// converters are never shared between threads. UTF-8 goes through ICU's stateless
// UTF-8 functions.
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "platform/base.h"
#include "platform/nls.h"

namespace vekplat {

namespace {

constexpr char16_t kNoUnit = 0xFFFF;     // no mapping for the bytes
constexpr uint16_t kNoBytes = 0xFFFF;    // no mapping for the unit
constexpr char16_t kReplacementUnit = u'?';
constexpr char kDefaultChar = '?';

struct PageInfo {
  uint32_t codePage;
  const char* icuName;
  uint8_t leadRanges[4];  // inclusive ranges, 0 when unused
};

constexpr PageInfo kPages[] = {
    {874, "windows-874", {}},
    {1250, "windows-1250", {}},
    {1251, "windows-1251", {}},
    {1252, "windows-1252", {}},
    {1253, "windows-1253", {}},
    {1254, "windows-1254", {}},
    {1255, "windows-1255", {}},
    {1256, "windows-1256", {}},
    {1257, "windows-1257", {}},
    {1258, "windows-1258", {}},
    {932, "windows-932", {0x81, 0x9F, 0xE0, 0xFC}},
    {936, "windows-936", {0x81, 0xFE, 0, 0}},
    {949, "windows-949", {0x81, 0xFE, 0, 0}},
    {950, "windows-950", {0x81, 0xFE, 0, 0}},
};
constexpr int kPageCount = static_cast<int>(sizeof kPages / sizeof kPages[0]);

// Code page 932 single bytes where ICU's table (an IBM one) differs from Windows: it
// leaves 0x80, 0xA0 and 0xFD to 0xFF out and rotates the controls 0x1A, 0x1C and 0x7F.
struct ByteFix {
  uint8_t byte;
  char16_t unit;
};
constexpr ByteFix k932Fixes[] = {
    {0x1A, 0x001A}, {0x1C, 0x001C}, {0x7F, 0x007F}, {0x80, 0x0080},
    {0xA0, 0xF8F0}, {0xFD, 0xF8F1}, {0xFE, 0xF8F2}, {0xFF, 0xF8F3},
};

struct PageTable {
  bool lead[256];
  char16_t single[256];      // kNoUnit for lead bytes and unmapped bytes
  char16_t* pairs;           // (lead << 8 | trail) -> unit; null for single-byte pages
  uint16_t toBytes[0x10000]; // unit -> byte, or lead << 8 | trail; kNoBytes when unmapped
};

constinit std::atomic<PageTable*> g_tables[kPageCount] = {};

int PageIndex(uint32_t codePage) {
  for (int i = 0; i < kPageCount; ++i)
    if (kPages[i].codePage == codePage) return i;
  return -1;
}

bool IsLeadOf(const PageInfo& page, uint8_t b) {
  for (int i = 0; i < 4; i += 2)
    if (page.leadRanges[i] && b >= page.leadRanges[i] && b <= page.leadRanges[i + 1]) return true;
  return false;
}

bool IsDoubleByte(const PageInfo& page) { return page.leadRanges[0] != 0; }

// The tables come from the library's allocation function like every other block of the
// library; a page whose tables cannot be had fails its conversions with
// ERROR_NOT_ENOUGH_MEMORY and is tried again on its next use.
void FreeTable(PageTable* t) {
  if (!t) return;
  Free(t->pairs);
  Free(t);
}

// ICU's mapping of exactly these bytes to one unit, or kNoUnit.
char16_t IcuToUnit(UConverter* cnv, const char* bytes, int n) {
  UChar out[4];
  UErrorCode err = U_ZERO_ERROR;
  ucnv_resetToUnicode(cnv);
  const int32_t k = ucnv_toUChars(cnv, out, 4, bytes, n, &err);
  if (U_FAILURE(err) || k != 1) return kNoUnit;
  return static_cast<char16_t>(out[0]);
}

// ICU's preferred bytes for one unit (1 or 2), or 0.
int IcuFromUnit(UConverter* cnv, char16_t unit, char* out) {
  UErrorCode err = U_ZERO_ERROR;
  ucnv_resetFromUnicode(cnv);
  const UChar u = static_cast<UChar>(unit);
  const int32_t n = ucnv_fromUChars(cnv, out, 4, &u, 1, &err);
  if (U_FAILURE(err) || n < 1 || n > 2) return 0;
  return n;
}

void Fill(PageTable* t, const PageInfo& page, UConverter* cnv) {
  for (int b = 0; b < 256; ++b) {
    t->lead[b] = IsLeadOf(page, static_cast<uint8_t>(b));
    const char c = static_cast<char>(b);
    t->single[b] = t->lead[b] ? kNoUnit : IcuToUnit(cnv, &c, 1);
  }
  if (page.codePage == 932)
    for (const ByteFix& f : k932Fixes) t->single[f.byte] = f.unit;
  if (t->pairs) {
    for (int i = 0; i < 0x10000; ++i) t->pairs[i] = kNoUnit;
    for (int l = 0; l < 256; ++l) {
      if (!t->lead[l]) continue;
      for (int tr = 1; tr < 256; ++tr) {  // a lead byte before a NUL is no pair
        const char pair[2] = {static_cast<char>(l), static_cast<char>(tr)};
        t->pairs[l << 8 | tr] = IcuToUnit(cnv, pair, 2);
      }
    }
  }
  // Back: ICU's choice when it leads to the same unit (it picks among duplicates as
  // Windows does), else the first bytes in byte order that map to the unit.
  for (int u = 0; u < 0x10000; ++u) t->toBytes[u] = kNoBytes;
  auto settle = [&](char16_t unit, uint16_t bytes) {
    if (unit == kNoUnit || t->toBytes[unit] != kNoBytes) return;
    char icu[4];
    const int n = IcuFromUnit(cnv, unit, icu);
    const uint8_t b0 = static_cast<uint8_t>(icu[0]), b1 = static_cast<uint8_t>(icu[1]);
    if (n == 1 && !t->lead[b0] && t->single[b0] == unit)
      bytes = b0;
    else if (n == 2 && t->pairs && t->lead[b0] && b1 && t->pairs[b0 << 8 | b1] == unit)
      bytes = static_cast<uint16_t>(b0 << 8 | b1);
    t->toBytes[unit] = bytes;
  };
  for (int b = 0; b < 256; ++b) settle(t->single[b], static_cast<uint16_t>(b));
  if (t->pairs)
    for (int i = 0; i < 0x10000; ++i) settle(t->pairs[i], static_cast<uint16_t>(i));
}

// The table of a supported page, built on first use; null when the page is unknown or
// memory is short (then the last error is set).
const PageTable* TableOf(uint32_t codePage) {
  const int index = PageIndex(codePage);
  if (index < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (PageTable* t = g_tables[index].load(std::memory_order_acquire)) return t;
  const PageInfo& page = kPages[index];
  static_assert(std::is_trivially_default_constructible_v<PageTable>);
  auto* t = static_cast<PageTable*>(Alloc(sizeof(PageTable)));
  if (!t) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  t->pairs = nullptr;
  if (IsDoubleByte(page)) {
    t->pairs = static_cast<char16_t*>(Alloc(0x10000 * sizeof(char16_t)));
    if (!t->pairs) {
      FreeTable(t);
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
  }
  UErrorCode err = U_ZERO_ERROR;
  UConverter* cnv = ucnv_open(page.icuName, &err);
  if (U_SUCCESS(err)) {
    ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    ucnv_setFromUCallBack(cnv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  }
  if (U_FAILURE(err)) {
    if (cnv) ucnv_close(cnv);
    FreeTable(t);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Fill(t, page, cnv);
  ucnv_close(cnv);
  PageTable* expected = nullptr;
  if (!g_tables[index].compare_exchange_strong(expected, t, std::memory_order_acq_rel,
                                               std::memory_order_acquire)) {
    FreeTable(t);  // another thread published first
    return expected;
  }
  return t;
}

int Fail(uint32_t code) {
  SetLastError(code);
  return 0;
}

// ---- UTF-8 ----------------------------------------------------------------------------

int UTF8ToUnits(uint32_t flags, const char* src, int srcLen, VEKUC2Bytes* dst, int dstCap) {
  UErrorCode err = U_ZERO_ERROR;
  int32_t needed = 0;
  UChar* out = reinterpret_cast<UChar*>(dst);
  if (flags & MB_ERR_INVALID_CHARS)
    u_strFromUTF8(dstCap ? out : nullptr, dstCap, &needed, src, srcLen, &err);
  else
    u_strFromUTF8WithSub(dstCap ? out : nullptr, dstCap, &needed, src, srcLen, 0xFFFD, nullptr,
                         &err);
  if (err == U_BUFFER_OVERFLOW_ERROR) return dstCap == 0 ? needed : Fail(ERROR_INSUFFICIENT_BUFFER);
  if (U_FAILURE(err)) return Fail(ERROR_NO_UNICODE_TRANSLATION);
  return needed;
}

int UnitsToUTF8(uint32_t flags, const VEKUC2Bytes* src, int srcLen, char* dst, int dstCap) {
  UErrorCode err = U_ZERO_ERROR;
  int32_t needed = 0;
  const UChar* in = reinterpret_cast<const UChar*>(src);
  if (flags & WC_ERR_INVALID_CHARS)
    u_strToUTF8(dstCap ? dst : nullptr, dstCap, &needed, in, srcLen, &err);
  else
    u_strToUTF8WithSub(dstCap ? dst : nullptr, dstCap, &needed, in, srcLen, 0xFFFD, nullptr, &err);
  if (err == U_BUFFER_OVERFLOW_ERROR) return dstCap == 0 ? needed : Fail(ERROR_INSUFFICIENT_BUFFER);
  if (U_FAILURE(err)) return Fail(ERROR_NO_UNICODE_TRANSLATION);
  return needed;
}

// Results of Decode and Encode besides a count.
constexpr size_t kInvalid = SIZE_MAX;     // strict mode met what has no mapping
constexpr size_t kShort = SIZE_MAX - 1;   // the output is too small

// Bytes -> units by the page's tables. kDouble: the page has lead bytes; kWrite: store the
// units into out, at most cap of them (whole characters; kShort when more would follow).
template <bool kDouble, bool kWrite>
size_t Decode(const PageTable* t, const unsigned char* s, size_t n, char16_t* out, size_t cap,
              bool strict) {
  size_t i = 0;
  size_t units = 0;
  while (i < n) {
    const unsigned char b = s[i];
    char16_t u;
    if (!kDouble || !t->lead[b]) {
      u = t->single[b];
      ++i;
    } else if (i + 1 < n && s[i + 1] != 0) {
      u = t->pairs[b << 8 | s[i + 1]];
      i += 2;
    } else {  // a lead byte at the end or before a NUL
      u = kNoUnit;
      ++i;
    }
    if (u == kNoUnit) {
      if (strict) return kInvalid;
      u = kReplacementUnit;
    }
    if (kWrite) {
      if (units == cap) return kShort;
      out[units] = u;
    }
    ++units;
  }
  return units;
}

// Units -> bytes by the page's tables; a character the page lacks (also a surrogate pair,
// since no page here goes beyond the basic plane, or a lone surrogate) becomes fill.
// kWrite: store the bytes into out, at most cap of them (whole characters; kShort when
// more would follow).
template <bool kWrite>
size_t Encode(const PageTable* t, const char16_t* s, size_t n, char* out, size_t cap, char fill,
              bool& usedDefault) {
  size_t i = 0;
  size_t bytes = 0;
  while (i < n) {
    const char16_t u = s[i++];
    const uint16_t mb = t->toBytes[u];
    if (mb == kNoBytes) {
      usedDefault = true;
      if (u >= 0xD800 && u <= 0xDBFF && i < n && s[i] >= 0xDC00 && s[i] <= 0xDFFF) ++i;
      if (kWrite) {
        if (bytes == cap) return kShort;
        out[bytes] = fill;
      }
      ++bytes;
    } else if (mb > 0xFF) {
      if (kWrite) {
        if (cap - bytes < 2) return kShort;
        out[bytes] = static_cast<char>(mb >> 8);
        out[bytes + 1] = static_cast<char>(mb & 0xFF);
      }
      bytes += 2;
    } else {
      if (kWrite) {
        if (bytes == cap) return kShort;
        out[bytes] = static_cast<char>(mb);
      }
      ++bytes;
    }
  }
  return bytes;
}

}  // namespace

// ---- queries ------------------------------------------------------------------------------

BOOL IsValidCodePage(uint32_t codePage) {
  return codePage == CP_UTF8 || PageIndex(codePage) >= 0;
}

BOOL GetCPInfo(uint32_t codePage, CPINFO* info) {
  const int index = PageIndex(codePage);
  if (!info || (index < 0 && codePage != CP_UTF8)) return Fail(ERROR_INVALID_PARAMETER);
  std::memset(info, 0, sizeof *info);
  info->DefaultChar[0] = static_cast<uint8_t>(kDefaultChar);
  if (codePage == CP_UTF8) {
    info->MaxCharSize = 4;
    return TRUE;
  }
  const PageInfo& page = kPages[index];
  info->MaxCharSize = IsDoubleByte(page) ? 2 : 1;
  for (int i = 0; i < 4; ++i) info->LeadByte[i] = page.leadRanges[i];
  return TRUE;
}

BOOL IsDBCSLeadByteEx(uint32_t codePage, uint8_t byte) {
  const int index = PageIndex(codePage);
  if (index < 0) {
    if (codePage != CP_UTF8) SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return IsLeadOf(kPages[index], byte) ? TRUE : FALSE;
}

const char* CharNextExA(uint16_t codePage, const char* current, uint32_t flags) {
  if (!current || *current == '\0') return current;
  if (IsDBCSLeadByteEx(codePage, static_cast<uint8_t>(*current)) && current[1] != '\0')
    return current + 2;
  return current + 1;
}

// ---- conversions ---------------------------------------------------------------------------

int MultiByteToWideChar(uint32_t codePage, uint32_t flags, const char* src, int srcLen,
                        VEKUC2Bytes* dst, int dstCap) {
  if (!src || srcLen == 0 || srcLen < -1 || dstCap < 0 || (dstCap > 0 && !dst))
    return Fail(ERROR_INVALID_PARAMETER);
  if (flags & ~(MB_PRECOMPOSED | MB_ERR_INVALID_CHARS)) return Fail(ERROR_INVALID_FLAGS);
  const size_t n = srcLen == -1 ? std::strlen(src) + 1 : static_cast<size_t>(srcLen);
  if (codePage == CP_UTF8) {
    if (n > static_cast<size_t>(INT32_MAX)) return Fail(ERROR_INVALID_PARAMETER);
    return UTF8ToUnits(flags, src, static_cast<int>(n), dst, dstCap);
  }
  const PageTable* t = TableOf(codePage);
  if (!t) return 0;
  const bool strict = (flags & MB_ERR_INVALID_CHARS) != 0;
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  // Every byte gives at most one unit: with room for n units nothing needs a bound test.
  size_t units;
  if (dstCap > 0 && static_cast<size_t>(dstCap) >= n)
    units = t->pairs ? Decode<true, true>(t, s, n, dst, SIZE_MAX, strict)
                     : Decode<false, true>(t, s, n, dst, SIZE_MAX, strict);
  else if (dstCap == 0 && !t->pairs && !strict)
    units = n;
  else if (dstCap == 0)
    units = t->pairs ? Decode<true, false>(t, s, n, nullptr, SIZE_MAX, strict)
                     : Decode<false, false>(t, s, n, nullptr, SIZE_MAX, strict);
  else
    units = t->pairs ? Decode<true, true>(t, s, n, dst, static_cast<size_t>(dstCap), strict)
                     : Decode<false, true>(t, s, n, dst, static_cast<size_t>(dstCap), strict);
  if (units == kInvalid) return Fail(ERROR_NO_UNICODE_TRANSLATION);
  if (units == kShort) return Fail(ERROR_INSUFFICIENT_BUFFER);
  if (units > static_cast<size_t>(INT32_MAX)) return Fail(ERROR_INVALID_PARAMETER);
  return static_cast<int>(units);
}

int WideCharToMultiByte(uint32_t codePage, uint32_t flags, const VEKUC2Bytes* src, int srcLen,
                        char* dst, int dstCap, const char* defaultChar, BOOL* usedDefaultChar) {
  if (!src || srcLen == 0 || srcLen < -1 || dstCap < 0 || (dstCap > 0 && !dst))
    return Fail(ERROR_INVALID_PARAMETER);
  size_t n;
  if (srcLen == -1) {
    n = 0;
    while (src[n]) ++n;
    ++n;  // the terminator is converted too
  } else {
    n = static_cast<size_t>(srcLen);
  }
  if (codePage == CP_UTF8) {
    if (flags & ~WC_ERR_INVALID_CHARS) return Fail(ERROR_INVALID_FLAGS);
    if (defaultChar || usedDefaultChar) return Fail(ERROR_INVALID_PARAMETER);
    if (n > static_cast<size_t>(INT32_MAX)) return Fail(ERROR_INVALID_PARAMETER);
    return UnitsToUTF8(flags, src, static_cast<int>(n), dst, dstCap);
  }
  if (flags & ~WC_NO_BEST_FIT_CHARS) return Fail(ERROR_INVALID_FLAGS);
  const PageTable* t = TableOf(codePage);
  if (!t) return 0;
  const char fill = defaultChar ? defaultChar[0] : kDefaultChar;
  bool usedDefault = false;
  // A unit gives at most one byte in a single-byte page, two in a double-byte one.
  const size_t most = t->pairs ? 2 * n : n;
  size_t bytes;
  if (dstCap == 0)
    bytes = Encode<false>(t, src, n, nullptr, 0, fill, usedDefault);
  else
    bytes = Encode<true>(t, src, n, dst, static_cast<size_t>(dstCap) >= most ? SIZE_MAX
                                                                          : static_cast<size_t>(dstCap),
                         fill, usedDefault);
  if (usedDefaultChar) *usedDefaultChar = usedDefault ? TRUE : FALSE;
  if (bytes == kShort) return Fail(ERROR_INSUFFICIENT_BUFFER);
  if (bytes > static_cast<size_t>(INT32_MAX)) return Fail(ERROR_INVALID_PARAMETER);
  return static_cast<int>(bytes);
}

}  // namespace vekplat
