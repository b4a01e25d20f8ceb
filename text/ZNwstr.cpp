// New UTF-16 texts from narrow and UTF-16 texts.
#include "ZNwstr.h"

#include <climits>
#include <cstring>
#include <new>
#include <string>

#include "QALSysCodePage.h"
#include "VEKSysTSCodePage.h"

namespace {

using Traits = std::char_traits<VEKUC2Bytes>;

// Texts longer than this are not converted: the converters count in int.
constexpr size_t kMaxLength = INT_MAX - 1;

size_t Length(const VEKUC2Bytes* s) { return s ? Traits::length(s) : 0; }

// n zeroed units; null when memory runs out or n is beyond what can be held.
VEKUC2Bytes* NewUnits(size_t n) {
  if (n > kMaxLength + 1) return nullptr;
  return new (std::nothrow) VEKUC2Bytes[n]();
}

// Appends the bytes of s, converted from the environment code page, at out (room for
// length + 1 units); returns the units written.
int ConvertNarrow(const char* s, size_t length, VEKUC2Bytes* out) {
  int count = 0;
  if (length > 0) VEKSysTSCodePage::ConvertStrToUcs(s, static_cast<int>(length), out, &count);
  return count < 0 ? 0 : count;
}

}  // namespace

unsigned int ZNstrTowstr(const char* s, VEKUC2Bytes*& out) {
  out = nullptr;
  if (!s) return 0;
  const size_t length = std::strlen(s);
  VEKUC2Bytes* units = length <= kMaxLength ? NewUnits(length + 1) : nullptr;
  if (!units) return 0;
  const int count = ConvertNarrow(s, length, units);
  units[count] = 0;
  out = units;
  return static_cast<unsigned int>(count);
}

unsigned int ZNwstrTostr(const VEKUC2Bytes* w, char*& out) {
  out = nullptr;
  if (!w) return 0;
  const size_t units = Length(w);
  const int maxCharSize = QALSysCodePage::GetEnvConverter().GetMaxCharSize();
  const size_t per = maxCharSize < 1 ? 1 : static_cast<size_t>(maxCharSize);
  if (units > (kMaxLength - 1) / per) return 0;
  const size_t size = per * units + 1;
  char* bytes = new (std::nothrow) char[size]();
  if (!bytes) return 0;
  int count = 0;
  if (units > 0) VEKSysTSCodePage::ConvertUcsToStr(w, static_cast<int>(units), bytes, &count);
  if (count < 0 || static_cast<size_t>(count) >= size) count = 0;
  bytes[count] = '\0';
  out = bytes;
  return static_cast<unsigned int>(count);
}

VEKUC2Bytes* ZNwstrappend(const VEKUC2Bytes* a, const char* b) {
  const size_t na = Length(a);
  const size_t nb = b ? std::strlen(b) : 0;
  if (na > kMaxLength || nb > kMaxLength - na) return nullptr;
  VEKUC2Bytes* out = NewUnits(na + nb + 1);
  if (!out) return nullptr;
  if (na > 0) Traits::copy(out, a, na);
  const int count = ConvertNarrow(b, nb, out + na);
  out[na + static_cast<size_t>(count)] = 0;
  return out;
}

VEKUC2Bytes* ZNwstrappend(const VEKUC2Bytes* a, const VEKUC2Bytes* b) {
  const size_t na = Length(a);
  const size_t nb = Length(b);
  if (na > kMaxLength || nb > kMaxLength - na) return nullptr;
  VEKUC2Bytes* out = NewUnits(na + nb + 1);
  if (!out) return nullptr;
  if (na > 0) Traits::copy(out, a, na);
  if (nb > 0) Traits::copy(out + na, b, nb);
  return out;
}

VEKUC2Bytes* ZNwstrdup(const VEKUC2Bytes* s) {
  if (!s) return nullptr;
  const size_t n = Length(s) + 1;
  VEKUC2Bytes* copy = NewUnits(n);
  if (copy) Traits::copy(copy, s, n);
  return copy;
}
