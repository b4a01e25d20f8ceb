// VEKSysTSUnicodeString: an int to text and back with a caller's printf or scanf format.
// A format is used only when it holds exactly one conversion that takes the one int (and,
// for scanning, conversions that store nothing), so that no format can make the C runtime
// read or write anything else.
#include <cstdio>
#include <cstring>

#include "VEKSysTSUnicodeString.h"

namespace {

enum class Use { kPrint, kScan };

// A format as it is handed to the C runtime: Windows' 32-bit "l" and "I32" lengths are
// dropped and "I64" becomes "ll" (wide: the value goes as a long long); type is the
// conversion of the int.
struct CheckedFormat {
  char format[128];
  char type;
  bool wide;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Copies format into out, checking it; false for anything but one conversion of an int.
bool CheckFormat(const char* format, Use use, CheckedFormat& out) {
  size_t w = 0;
  auto put = [&](const char* s, size_t n) {
    if (w + n >= sizeof out.format) return false;
    std::memcpy(out.format + w, s, n);
    w += n;
    return true;
  };
  int conversions = 0;
  out.type = 0;
  out.wide = false;
  for (const char* p = format; *p;) {
    if (*p != '%') {
      if (!put(p++, 1)) return false;
      continue;
    }
    const char* spec = p++;
    if (*p == '%') {
      if (!put("%%", 2)) return false;
      ++p;
      continue;
    }
    bool stores = true;
    if (use == Use::kScan && *p == '*') {
      stores = false;
      ++p;
    }
    if (use == Use::kPrint)
      while (*p && std::strchr("-+ #0", *p)) ++p;
    while (IsDigit(*p)) ++p;
    if (use == Use::kPrint && *p == '.') {
      ++p;
      while (IsDigit(*p)) ++p;
    }
    if (!put(spec, static_cast<size_t>(p - spec))) return false;
    const char* length = "";  // as handed on
    if (std::strncmp(p, "I64", 3) == 0 || std::strncmp(p, "ll", 2) == 0) {
      length = "ll";
      p += *p == 'I' ? 3 : 2;
    } else if (std::strncmp(p, "I32", 3) == 0) {
      p += 3;
    } else if (std::strncmp(p, "hh", 2) == 0) {
      length = "hh";
      p += 2;
    } else if (*p == 'h') {
      length = "h";
      ++p;
    } else if (*p == 'l') {
      ++p;
    }
    const bool wide = length[0] == 'l';
    const char type = *p;
    if (!type) return false;
    ++p;
    const bool integer = std::strchr("diuoxX", type) != nullptr;
    bool accepted;
    if (use == Use::kPrint)
      accepted = integer || (type == 'c' && !*length);
    else if (stores)
      accepted = integer && !*length;
    else
      accepted = integer || ((type == 's' || type == 'c') && !*length);
    if (!accepted || !put(length, std::strlen(length)) || !put(&type, 1)) return false;
    if (use == Use::kPrint || stores) {
      ++conversions;
      out.type = type;
      out.wide = wide;
    }
  }
  out.format[w] = 0;
  return conversions == 1;
}

}  // namespace

HRESULT VEKSysTSUnicodeString::BuildFromNum(int value, const char* format) {
  if (!m_buffer) return S_OK;
  CheckedFormat checked;
  if (!format || !CheckFormat(format, Use::kPrint, checked)) return E_FAIL;
  char text[40];
  const int n = checked.wide ? std::snprintf(text, sizeof text, checked.format, static_cast<long long>(value))
                             : std::snprintf(text, sizeof text, checked.format, value);
  if (n < 1 || n >= static_cast<int>(sizeof text)) return E_FAIL;
  return _Update(_Rep()->BuildFromChar(text, n));
}

HRESULT VEKSysTSUnicodeString::ConvertToNum(int& value, const char* format) const {
  CheckedFormat checked;
  if (!format || !CheckFormat(format, Use::kScan, checked)) return E_FAIL;
  const char* text = ConvertToChar();
  if (checked.type == 'd' || checked.type == 'i') {
    int read = 0;
    if (std::sscanf(text, checked.format, &read) < 1) return E_FAIL;
    value = read;
  } else {
    unsigned read = 0;
    if (std::sscanf(text, checked.format, &read) < 1) return E_FAIL;
    value = static_cast<int>(read);
  }
  return S_OK;
}
