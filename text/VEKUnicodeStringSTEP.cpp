// The STEP text form of strings: a quoted form for text whose UTF-16 units are all below
// 256, "\X2\" and four hexadecimal digits per unit otherwise; "\X4\" and eight digits per
// code point is read as well.
#include <cstdint>
#include <cstring>

#include "VEKInterUnicodeString.h"
#include "VEKUnicodeString.h"
#include "text/internal/NumFormat.h"
#include "text/internal/RepHold.h"
#include "text/internal/UTFSteps.h"

using Rep = VEKInterUnicodeString;

namespace {

constexpr char kHex[] = "0123456789ABCDEF";
constexpr uint32_t kNoUnit = 0xFFFFFFFFu;

// One group of width characters read alone as sscanf's "%hx" (width 4) or "%x" (width 8)
// reads it: the value, or kNoUnit when no digit can be read.
uint32_t ReadGroup(const char* group, int width) {
  char alone[9];
  std::memcpy(alone, group, static_cast<size_t>(width));
  alone[width] = '\0';
  const char* p = alone;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  unsigned long long magnitude = 0;
  bool negative = false, overflow = false;
  if (!vek::text::ReadIntegerField(p, 0, 'x', magnitude, negative, overflow)) return kNoUnit;
  const uint64_t value = negative ? ~magnitude + 1 : magnitude;
  return width == 4 ? static_cast<uint16_t>(value) : static_cast<uint32_t>(value);
}

// The decoded payload: the units it gives, or -1 at a bad group. out, when not null, takes
// them.
long long Decode(const char* payload, size_t groups, int width, VEKUC2Bytes* out) {
  long long n = 0;
  for (size_t g = 0; g < groups; ++g) {
    const uint32_t v = ReadGroup(payload + g * static_cast<size_t>(width), width);
    if (v == kNoUnit || v > 0x10FFFF) return -1;
    if (v > 0xFFFF) {
      if (out) {
        out[n] = static_cast<VEKUC2Bytes>(0xD800 + ((v - 0x10000) >> 10));
        out[n + 1] = static_cast<VEKUC2Bytes>(0xDC00 + ((v - 0x10000) & 0x3FF));
      }
      n += 2;
    } else {
      if (out) out[n] = static_cast<VEKUC2Bytes>(v);
      ++n;
    }
  }
  return n;
}

}  // namespace

void VEKInterUnicodeString::ConvertToSTEP(char* out) const {
  if (!out) return;
  int n = 0;
  const VEKUC2Bytes* units = const_cast<Rep*>(this)->_UCSView(n);
  if (!units) {
    out[0] = '\0';
    return;
  }
  unsigned all = 0;
  for (int i = 0; i < n; ++i) all |= units[i];
  if (all < 256) {
    *out++ = '"';
    for (int i = 0; i < n; ++i) *out++ = static_cast<char>(units[i]);
    *out++ = '"';
    *out = '\0';
    return;
  }
  std::memcpy(out, "\\X2\\", 4);
  out += 4;
  for (int i = 0; i < n; ++i) {
    const unsigned u = units[i];
    out[0] = kHex[(u >> 12) & 0xF];
    out[1] = kHex[(u >> 8) & 0xF];
    out[2] = kHex[(u >> 4) & 0xF];
    out[3] = kHex[u & 0xF];
    out += 4;
  }
  *out = '\0';
}

Rep* VEKInterUnicodeString::BuildFromSTEP(const char* in, int& result) {
  result = -1;
  if (!in) {
    Release();
    return GetEmptyString();
  }
  const size_t length = std::strlen(in);
  const char* payload = nullptr;
  size_t count = 0;  // bytes (quoted form) or groups
  int width = 0;     // 0: quoted
  if (length >= 2 && in[0] == '"' && in[length - 1] == '"') {
    payload = in + 1;
    count = length - 2;
  } else if (length >= 4 && (std::memcmp(in, "\\X2\\", 4) == 0 || std::memcmp(in, "\\X4\\", 4) == 0)) {
    width = in[2] == '2' ? 4 : 8;
    payload = in + 4;
    count = (length - 4) / static_cast<size_t>(width);
    if (count == 0) return this;
  } else {
    return this;
  }
  const long long units = width ? Decode(payload, count, width, nullptr) : static_cast<long long>(count);
  if (units < 0) {
    // A bad group: the text becomes empty.
    if (IsUnicode() && !IsShared() && !IsEmptyRep()) {
      _EndWrite(0);
      return this;
    }
    Release();
    return GetEmptyString();
  }
  if (units > kMaxLength) return nullptr;
  if (units == 0) {
    result = 0;
    Release();
    return GetEmptyString();
  }
  // The input may be this representation's own text.
  vek::text::HoldWhile hold(this, _Contains(in));
  Rep* r = _AllocNewStringUCS(static_cast<int>(units), 0, 0);
  if (!r) return nullptr;
  VEKUC2Bytes* out = r->_GetUCSMain();
  if (width) {
    Decode(payload, count, width, out);
  } else {
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<unsigned char>(payload[i]);
  }
  r->_EndWrite(static_cast<int>(units));
  result = 0;
  return r;
}

void VEKUnicodeString::ConvertToSTEP(char* out) const {
  if (m_buffer) _Rep()->ConvertToSTEP(out);
}

int VEKUnicodeString::BuildFromSTEP(const char* in) {
  if (!m_buffer) return -1;
  int result = -1;
  _Update(_Rep()->BuildFromSTEP(in, result));
  return result;
}
