// Number parsing against the C library, in the C locale:
//  - ConvertToNum with a signed decimal field ("%d", "%hd", "%lld", "%I64d", a width, a
//    prefix) into each integer target: what sscanf reads into a long long, kept when it
//    lies in the ranges of the field and of the target, else no match (0); sscanf's own
//    result when it stores nothing;
//  - ConvertToNum with "%lf" and "%5lf": what strtod reads after the blanks (of the first 5
//    characters), but no match where it gives an infinity for a finite numeral;
//  - QAL::ConvertToNumEx with the separator '.': S_OK exactly when strtod takes the whole
//    text but blanks after it (a finite numeral giving a finite value), with strtod's bits;
//    with the separator ',' the same for the text with its one ',' read as '.';
//  - any scan format on any text: a result of -1, 0 or 1 and the target untouched unless 1;
//    BuildFromNum with any format: a count within the buffer and the text it counts.
//
// Input: byte 0 selects the check, byte 1 its variant; the rest is the text (and, for the
// last check, a format before the first '|').
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "QALNumConvertCtx.h"
#include "VEKUnicodeString.h"

namespace {

bool Same(double a, double b) {
  uint64_t x, y;
  std::memcpy(&x, &a, 8);
  std::memcpy(&y, &b, 8);
  return (std::isnan(a) && std::isnan(b)) || x == y;
}

bool IsNumeral(const char* p) {
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  if (*p == '+' || *p == '-') ++p;
  return *p != 'i' && *p != 'I';
}

// field: the format's decimal field; bits: its width; prefix: text before it.
struct IntCase {
  const char* ours;
  const char* libc;  // the same with a long long field
  int bits;
};
constexpr IntCase kIntCases[] = {
    {"%d", "%lld", 32},         {"%hd", "%lld", 16},     {"%hhd", "%lld", 8},
    {"%lld", "%lld", 64},       {"%I64d", "%lld", 64},   {"%5d", "%5lld", 32},
    {"x=%d", "x=%lld", 32},     {"%*s %d", "%*s %lld", 32}, {"%ld", "%lld", 32},
};

template <class T>
void CheckInt(const VEKUnicodeString& s, const char* text, const IntCase& c) {
  long long ref = 0;
  errno = 0;
  const int libc = std::sscanf(text, c.libc, &ref);
  const bool overflow = errno == ERANGE;
  T out = static_cast<T>(77);
  const int r = s.ConvertToNum(&out, c.ours);
  if (libc != 1) {
    CHECK(r == libc);
    CHECK(out == static_cast<T>(77));
    return;
  }
  const long long lo = c.bits == 64 ? LLONG_MIN : -(1LL << (c.bits - 1));
  const long long hi = c.bits == 64 ? LLONG_MAX : (1LL << (c.bits - 1)) - 1;
  bool fits = !overflow && ref >= lo && ref <= hi;
  const int tbits = static_cast<int>(sizeof(T) * 8);
  if (fits && tbits != c.bits) {
    if (static_cast<T>(-1) < 0) {
      const long long tlo = tbits == 64 ? LLONG_MIN : -(1LL << (tbits - 1));
      const long long thi = tbits == 64 ? LLONG_MAX : (1LL << (tbits - 1)) - 1;
      fits = ref >= tlo && ref <= thi;
    } else {
      fits = ref >= 0 && (tbits == 64 || ref <= (1LL << tbits) - 1);
    }
  }
  if (!fits) {
    CHECK(r == 0);
    CHECK(out == static_cast<T>(77));
    return;
  }
  CHECK(r == 1);
  CHECK(out == static_cast<T>(ref));
}

void CheckDouble(const VEKUnicodeString& s, const char* text) {
  // A floating field is what strtod takes after the blanks (glibc's own sscanf refuses a few
  // prefixes that strtod reads, "0x" and "infin" among them).
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  char* end = nullptr;
  const double ref = std::strtod(p, &end);
  const int want = !*p ? -1 : (end == p || (std::isinf(ref) && IsNumeral(p))) ? 0 : 1;
  double out = 77;
  CHECK(s.ConvertToNum(&out, "%lf") == want);
  CHECK(Same(out, want == 1 ? ref : 77));
  // With a width the field is cut first.
  const std::string cut(p, std::min<size_t>(std::strlen(p), 5));
  const double refCut = std::strtod(cut.c_str(), &end);
  const int wantCut = cut.empty() ? -1 : (end == cut.c_str() || (std::isinf(refCut) && IsNumeral(cut.c_str()))) ? 0 : 1;
  out = 77;
  CHECK(s.ConvertToNum(&out, "%5lf") == wantCut);
  CHECK(Same(out, wantCut == 1 ? refCut : 77));
}

// The whole text as strtod reads it, blanks after the number allowed.
bool Whole(const std::string& text, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  const char* p = end;
  if (end == text.c_str()) return text.empty();
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  if (*p) return false;
  return !(std::isinf(value) && IsNumeral(text.c_str()));
}

void CheckEx(const std::string& text, bool comma) {
  VEKUnicodeString s;
  std::u16string units(text.begin(), text.end());
  s.BuildFromUCChar(units.data(), static_cast<int>(units.size()));
  QAL::NumConvertCtx ctx;
  CHECK(ctx.SetDecimalSeparator(comma ? ',' : '.'));
  double value = 0;
  const HRESULT hr = QAL::ConvertToNumEx(value, s, &ctx);
  CHECK(hr == S_OK || hr == E_INVALIDARG);
  std::string model = text;
  bool allowed = true;
  if (comma) {
    const size_t commas = std::count(text.begin(), text.end(), ',');
    const bool point = text.find('.') != std::string::npos;
    if (commas > 1 || (commas == 0 && point)) allowed = false;
    if (commas == 1) model[text.find(',')] = '.';
  }
  double want = 0;
  const bool ok = allowed && Whole(model, want);
  CHECK((hr == S_OK) == ok);
  if (ok) CHECK(Same(value, want));
}

void CheckAnyFormat(const std::string& format, const std::string& text, uint8_t variant) {
  const VEKUnicodeString s(text.c_str());
  int i = 77;
  long long ll = 77;
  double d = 77;
  int r = 0;
  switch (variant % 3) {
    case 0: r = s.ConvertToNum(&i, format.c_str()); CHECK(r == 1 || i == 77); break;
    case 1: r = s.ConvertToNum(&ll, format.c_str()); CHECK(r == 1 || ll == 77); break;
    default: r = s.ConvertToNum(&d, format.c_str()); CHECK(r == 1 || d == 77); break;
  }
  CHECK(r >= -1 && r <= 1);
  VEKUnicodeString out("keep");
  const int n = variant & 4 ? out.BuildFromNum(static_cast<double>(text.size()) / 3, format.c_str())
                            : out.BuildFromNum(static_cast<long long>(text.size()) - 5, format.c_str());
  CHECK(n <= (variant & 4 ? 399 : 39));
  if (n >= 1) {
    CHECK(out.GetLengthInByte() == n);
  } else {
    CHECK(std::strcmp(out.ConvertToChar(), "keep") == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t check = data[0];
  const uint8_t variant = data[1];
  std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  text = text.substr(0, text.find('\0'));
  const VEKUnicodeString s(text.c_str());
  switch (check % 4) {
    case 0: {
      const IntCase& c = kIntCases[variant % (sizeof kIntCases / sizeof kIntCases[0])];
      switch ((variant >> 4) % 4) {
        case 0: CheckInt<int>(s, text.c_str(), c); break;
        case 1: CheckInt<unsigned>(s, text.c_str(), c); break;
        case 2: CheckInt<long long>(s, text.c_str(), c); break;
        default: CheckInt<unsigned long long>(s, text.c_str(), c); break;
      }
      break;
    }
    case 1: CheckDouble(s, text.c_str()); break;
    case 2: {
      std::string ascii = text;  // the C locale's wide blanks are ASCII
      for (char& c : ascii) c = static_cast<char>(c & 0x7F);
      CheckEx(ascii.substr(0, ascii.find('\0')), variant & 1);
      break;
    }
    default: {
      const size_t bar = text.find('|');
      CheckAnyFormat(text.substr(0, bar), bar == std::string::npos ? "" : text.substr(bar + 1), variant);
      break;
    }
  }
  return 0;
}
