// Bridges from UTF-16 to the C runtime's wide-character functions (32-bit wchar_t here).
#include <cwchar>
#include <cwctype>
#include <string>

#include "platform/base.h"
#include "platform/nls.h"

namespace vekplat {

namespace {

// UTF-16 up to n units or the first NUL as wide text; a surrogate pair becomes one
// character, a lone surrogate stays as it is.
std::wstring Widen(const VEKUC2Bytes* s, int n) {
  std::wstring out;
  if (!s) return out;
  out.reserve(n > 0 ? static_cast<size_t>(n) : 0);
  for (int i = 0; i < n && s[i] != 0; ++i) {
    uint32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint32_t>(s[i + 1]) - 0xDC00);
      ++i;
    }
    out.push_back(static_cast<wchar_t>(c));
  }
  return out;
}

VEKUC2Bytes KeepInPlane(wint_t mapped, VEKUC2Bytes unit) {
  return mapped <= 0xFFFF ? static_cast<VEKUC2Bytes>(mapped) : unit;
}

}  // namespace

VEKUC2Bytes CrtToLowerW(VEKUC2Bytes unit) { return KeepInPlane(std::towlower(unit), unit); }

VEKUC2Bytes CrtToUpperW(VEKUC2Bytes unit) { return KeepInPlane(std::towupper(unit), unit); }

static int CrtCollateWBody(const VEKUC2Bytes* a, int na, const VEKUC2Bytes* b, int nb) {
  const std::wstring wa = Widen(a, na);
  const std::wstring wb = Widen(b, nb);
  return std::wcscoll(wa.c_str(), wb.c_str());
}

int CrtCollateW(const VEKUC2Bytes* a, int na, const VEKUC2Bytes* b, int nb) {
  return NoThrow<int>(0, [&] { return CrtCollateWBody(a, na, b, nb); });
}

}  // namespace vekplat
