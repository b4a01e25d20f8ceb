// One number to text and back with a caller's printf or scanf format (see
// text/internal/NumFormat.h). Formats are checked and rewritten into the host runtime's
// spelling before the runtime sees them; integer fields are read here so that a value out
// of range is refused instead of wrapped.
#include "text/internal/NumFormat.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/base.h"

namespace vek::text {

namespace {

enum class Use { kPrint, kScan };

// Lengths as the Windows runtime reads them.
enum class Length { kNone, kChar, kShort, kLong32, kLongLong, kLongDouble };

enum class Family { kInteger, kFloating, kText, kOther };

Family FamilyOf(char conversion) {
  switch (conversion) {
    case 'd': case 'i': case 'u': case 'o': case 'x': case 'X':
      return Family::kInteger;
    case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
      return Family::kFloating;
    case 'c': case 's':
      return Family::kText;
    default:
      return Family::kOther;
  }
}

bool IsFlag(char c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Widths and precisions beyond this cannot give a text that fits any buffer here.
constexpr long kMaxNumber = 1000000;

// A text being built into a buffer of the caller or of the library's allocator.
class Text {
 public:
  Text() { m_local[0] = '\0'; }
  ~Text() {
    if (m_heap) vekplat::Free(m_data);
  }
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;

  bool Put(const char* s, size_t n) {
    if (!Reserve(m_size + n + 1)) return false;
    std::memcpy(m_data + m_size, s, n);
    m_size += n;
    m_data[m_size] = '\0';
    return true;
  }
  bool Put(const char* s) { return Put(s, std::strlen(s)); }
  bool PutNumber(long n) {
    char digits[24];
    const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, n);
    return Put(digits, static_cast<size_t>(r.ptr - digits));
  }
  const char* c_str() const { return m_data; }
  size_t size() const { return m_size; }

 private:
  bool Reserve(size_t n) {
    if (n <= m_capacity) return true;
    size_t capacity = m_capacity * 2 > n ? m_capacity * 2 : n;
    char* data = static_cast<char*>(vekplat::Alloc(capacity));
    if (!data) return false;
    std::memcpy(data, m_data, m_size + 1);
    if (m_heap) vekplat::Free(m_data);
    m_data = data;
    m_capacity = capacity;
    m_heap = true;
    return true;
  }

  char m_local[160];
  char* m_data = m_local;
  size_t m_size = 0;
  size_t m_capacity = sizeof m_local;
  bool m_heap = false;
};

// The conversion that takes the number.
struct Conversion {
  char type = 0;
  Length length = Length::kNone;
  long width = 0;  // 0: none
  bool bare = false;  // print: the format is the conversion alone, without flags, width or precision
};

// Reads one length of the Windows runtime (none when the text holds none).
void ReadLength(const char*& p, Length& length) {
  if (std::strncmp(p, "I64", 3) == 0) {
    length = Length::kLongLong;
    p += 3;
  } else if (std::strncmp(p, "I32", 3) == 0) {
    length = Length::kLong32;
    p += 3;
  } else if (std::strncmp(p, "ll", 2) == 0) {
    length = Length::kLongLong;
    p += 2;
  } else if (std::strncmp(p, "hh", 2) == 0) {
    length = Length::kChar;
    p += 2;
  } else if (*p == 'h') {
    length = Length::kShort;
    ++p;
  } else if (*p == 'l') {
    length = Length::kLong32;
    ++p;
  } else if (*p == 'L') {
    length = Length::kLongDouble;
    ++p;
  } else {
    length = Length::kNone;
  }
}

bool LengthFits(Family family, Length length) {
  switch (family) {
    case Family::kInteger: return length != Length::kLongDouble;
    case Family::kFloating:
      return length == Length::kNone || length == Length::kLong32 || length == Length::kLongDouble;
    case Family::kText: return length == Length::kNone;
    case Family::kOther: return false;
  }
  return false;
}

// The host spelling of a length for a field that stores nothing.
const char* HostLength(Family family, Length length) {
  if (family == Family::kFloating) return length == Length::kLongDouble ? "L" : "l";
  switch (length) {
    case Length::kChar: return "hh";
    case Length::kShort: return "h";
    case Length::kLongLong: return "ll";
    default: return "";
  }
}

// Reads digits into n (saturating above kMaxNumber); whether any were read.
bool ReadNumber(const char*& p, long& n) {
  if (!IsDigit(*p)) return false;
  n = 0;
  while (IsDigit(*p)) {
    if (n <= kMaxNumber) n = n * 10 + (*p - '0');
    ++p;
  }
  return true;
}

// The host length of the printed conversion: FormatNum hands an integer value as a long
// long, a floating one as a double or, for "L", a long double, a character as an int.
const char* PrintLength(char type, Length length) {
  if (type == 'c') return "";
  if (FamilyOf(type) == Family::kFloating) return length == Length::kLongDouble ? "L" : "";
  return "ll";
}

// Checks format and rewrites it into out. Print: out is the whole format with the one
// conversion in host spelling (PrintLength). Scan: out holds everything before the stored
// conversion (suppressed fields in host spelling).
bool Rewrite(const char* format, Use use, Family wanted, Text& out, Conversion& conv) {
  if (!format) return false;
  int conversions = 0;
  for (const char* p = format; *p;) {
    if (*p != '%') {
      const char* run = p;
      while (*p && *p != '%') ++p;
      if (conversions == 0 || use == Use::kPrint) {
        if (!out.Put(run, static_cast<size_t>(p - run))) return false;
      }
      continue;
    }
    const char* spec = p++;
    if (*p == '%') {
      ++p;
      if ((conversions == 0 || use == Use::kPrint) && !out.Put("%%", 2)) return false;
      continue;
    }
    const bool stores = !(use == Use::kScan && *p == '*');
    if (!stores) ++p;
    char flags[8] = {};
    size_t nflags = 0;
    if (use == Use::kPrint) {
      for (; IsFlag(*p); ++p)
        if (!std::memchr(flags, *p, nflags)) flags[nflags++] = *p;
    }
    long width = 0;
    const bool hasWidth = ReadNumber(p, width);
    if (hasWidth && width == 0) return false;  // "%0d" in a scan, or digits after a 0 flag
    long precision = -1;
    if (use == Use::kPrint && *p == '.') {
      ++p;
      precision = 0;
      ReadNumber(p, precision);
    }
    if (width > kMaxNumber || precision > kMaxNumber) return false;
    Length length;
    ReadLength(p, length);
    const char type = *p;
    if (!type) return false;
    ++p;
    const Family family = FamilyOf(type);
    if (!LengthFits(family, length)) return false;
    if (stores) {
      // The number's conversion: print also takes c for an integer value.
      const bool isChar = use == Use::kPrint && type == 'c' && wanted == Family::kInteger;
      if (family != wanted && !isChar) return false;
      if (++conversions > 1) return false;
      conv.type = type;
      conv.length = length;
      conv.width = width;
      conv.bare = spec == format && !*p && nflags == 0 && !hasWidth && precision < 0;
      if (use == Use::kScan) continue;  // the field is read by ScanNum itself
      if (!out.Put("%", 1) || !out.Put(flags, nflags)) return false;
      if (hasWidth && !out.PutNumber(width)) return false;
      if (precision >= 0 && (!out.Put(".", 1) || !out.PutNumber(precision))) return false;
      if (!out.Put(PrintLength(type, length)) || !out.Put(&type, 1)) return false;
    } else {
      if (family == Family::kOther) return false;  // %*n, %*p, %*[ ...
      if (conversions > 0) continue;              // after the field: nothing to do
      if (!out.Put("%*", 2)) return false;
      if (hasWidth && !out.PutNumber(width)) return false;
      if (!out.Put(HostLength(family, length)) || !out.Put(&type, 1)) return false;
    }
  }
  return conversions == 1;
}

// ---- formatting ---------------------------------------------------------------------------

template <class... A>
int Print(char* out, size_t size, const char* format, A... args) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const int n = std::snprintf(out, size, format, args...);
#pragma GCC diagnostic pop
  if (n < 0 || static_cast<size_t>(n) >= size) return -1;
  return n;
}

}  // namespace

int FormatNum(char* out, size_t size, const char* format, const NumValue& value) {
  if (!out || size == 0) return -1;
  const Family wanted = value.kind == NumValue::kFloating ? Family::kFloating : Family::kInteger;
  Text text;
  Conversion conv;
  if (!Rewrite(format, Use::kPrint, wanted, text, conv)) return -1;
  const char* f = text.c_str();

  if (wanted == Family::kFloating) {
    if (conv.length == Length::kLongDouble) return Print(out, size, f, value.f);
    return Print(out, size, f, static_cast<double>(value.f));
  }
  // The value as the integer type the format names, as a cast gives it.
  const unsigned long long bits =
      value.kind == NumValue::kSigned ? static_cast<unsigned long long>(value.i) : value.u;
  if (conv.type == 'c') return Print(out, size, f, static_cast<int>(static_cast<unsigned char>(bits)));
  const bool isSigned = conv.type == 'd' || conv.type == 'i';
  long long s = 0;
  unsigned long long u = 0;
  switch (conv.length) {
    case Length::kChar:
      s = static_cast<signed char>(bits);
      u = static_cast<unsigned char>(bits);
      break;
    case Length::kShort:
      s = static_cast<int16_t>(bits);
      u = static_cast<uint16_t>(bits);
      break;
    case Length::kLongLong:
      s = static_cast<long long>(bits);
      u = bits;
      break;
    default:
      s = static_cast<int32_t>(bits);
      u = static_cast<uint32_t>(bits);
      break;
  }
  if (conv.bare && conv.type != 'c') {
    // The conversion alone: the digits as printf writes them, without the runtime.
    const int base = conv.type == 'o' ? 8 : (conv.type == 'x' || conv.type == 'X') ? 16 : 10;
    const std::to_chars_result r = isSigned ? std::to_chars(out, out + size - 1, s)
                                            : std::to_chars(out, out + size - 1, u, base);
    if (r.ec != std::errc()) return -1;
    if (conv.type == 'X')
      for (char* c = out; c < r.ptr; ++c) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    *r.ptr = '\0';
    return static_cast<int>(r.ptr - out);
  }
  return isSigned ? Print(out, size, f, s) : Print(out, size, f, u);
}

// ---- scanning -----------------------------------------------------------------------------

namespace {

bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

}  // namespace

bool ReadIntegerField(const char*& p, long width, char type, unsigned long long& magnitude,
                      bool& negative, bool& overflow) {
  long left = width > 0 ? width : -1;
  auto more = [&] { return left != 0 && *p; };
  auto take = [&] {
    ++p;
    if (left > 0) --left;
  };
  negative = false;
  overflow = false;
  magnitude = 0;
  if (more() && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    take();
  }
  int base = type == 'o' ? 8 : (type == 'x' || type == 'X') ? 16 : type == 'i' ? 0 : 10;
  bool digits = false;
  if (more() && *p == '0' && (base == 0 || base == 16)) {
    take();
    digits = true;  // the 0 alone is a number
    if (more() && (*p == 'x' || *p == 'X')) {
      take();
      base = 16;
    } else if (base == 0) {
      base = 8;
    }
  }
  if (base == 0) base = 10;
  while (more() && DigitValue(*p) < base) {
    const unsigned d = static_cast<unsigned>(DigitValue(*p));
    if (magnitude > (std::numeric_limits<unsigned long long>::max() - d) / static_cast<unsigned>(base))
      overflow = true;
    else
      magnitude = magnitude * static_cast<unsigned>(base) + d;
    digits = true;
    take();
  }
  return digits;
}

namespace {

struct Range {
  long long min;
  unsigned long long max;
  int bits;
};

// The range of the integer type a conversion and length name.
Range RangeOf(char type, Length length) {
  const bool isSigned = type == 'd' || type == 'i';
  switch (length) {
    case Length::kChar: return isSigned ? Range{INT8_MIN, INT8_MAX, 8} : Range{0, UINT8_MAX, 8};
    case Length::kShort: return isSigned ? Range{INT16_MIN, INT16_MAX, 16} : Range{0, UINT16_MAX, 16};
    case Length::kLongLong:
      return isSigned ? Range{INT64_MIN, static_cast<unsigned long long>(INT64_MAX), 64} : Range{0, UINT64_MAX, 64};
    default: return isSigned ? Range{INT32_MIN, INT32_MAX, 32} : Range{0, UINT32_MAX, 32};
  }
}

Range RangeOf(NumTarget::Type t) {
  switch (t) {
    case NumTarget::kInt32: return {INT32_MIN, INT32_MAX, 32};
    case NumTarget::kUInt32: return {0, UINT32_MAX, 32};
    case NumTarget::kInt64: return {INT64_MIN, static_cast<unsigned long long>(INT64_MAX), 64};
    default: return {0, UINT64_MAX, 64};
  }
}

// Whether magnitude with its sign lies in r; the value's two's complement bits to bits.
bool InRange(unsigned long long magnitude, bool negative, const Range& r, unsigned long long& bits) {
  if (negative && magnitude != 0) {
    if (r.min == 0) return false;
    const unsigned long long limit = static_cast<unsigned long long>(-(r.min + 1)) + 1;
    if (magnitude > limit) return false;
    bits = ~magnitude + 1;
    return true;
  }
  if (magnitude > r.max) return false;
  bits = magnitude;
  return true;
}

bool StoreInteger(unsigned long long magnitude, bool negative, const Conversion& conv,
                  const NumTarget& target) {
  const Range field = RangeOf(conv.type, conv.length);
  unsigned long long bits = 0;
  if (!InRange(magnitude, negative, field, bits)) return false;
  const Range to = RangeOf(target.type);
  if (field.bits != to.bits) {
    // Another width: the value itself must fit the target.
    if (!InRange(magnitude, negative, to, bits)) return false;
  }
  switch (target.type) {
    case NumTarget::kInt32: *static_cast<int32_t*>(target.out) = static_cast<int32_t>(static_cast<uint32_t>(bits)); break;
    case NumTarget::kUInt32: *static_cast<uint32_t*>(target.out) = static_cast<uint32_t>(bits); break;
    case NumTarget::kInt64: *static_cast<int64_t*>(target.out) = static_cast<int64_t>(bits); break;
    default: *static_cast<uint64_t*>(target.out) = bits; break;
  }
  return true;
}

// A finite text (not "inf", "infinity" or "nan") that the runtime read as an infinity.
bool Overflowed(const char* field, long double v) {
  if (!std::isinf(v)) return false;
  while (IsBlank(*field)) ++field;
  if (*field == '+' || *field == '-') ++field;
  return *field != 'i' && *field != 'I';
}

int ScanFloating(const char* p, long width, const NumTarget& target) {
  // The field is at most width characters: they are read from a copy.
  Text copy;
  if (width > 0) {
    size_t n = 0;
    while (n < static_cast<size_t>(width) && p[n]) ++n;
    if (!copy.Put(p, n)) return 0;
    p = copy.c_str();
  }
  char* end = nullptr;
  if (target.type == NumTarget::kDouble) {
    const double v = std::strtod(p, &end);
    if (end == p || Overflowed(p, v)) return 0;
    *static_cast<double*>(target.out) = v;
  } else {
    const long double v = std::strtold(p, &end);
    if (end == p || Overflowed(p, v)) return 0;
    *static_cast<long double*>(target.out) = v;
  }
  return 1;
}

}  // namespace

int ScanNum(const char* text, const char* format, const NumTarget& target) {
  if (!text || !target.out) return 0;
  const bool floating = target.type == NumTarget::kDouble || target.type == NumTarget::kLongDouble;
  Text prefix;
  Conversion conv;
  if (!Rewrite(format, Use::kScan, floating ? Family::kFloating : Family::kInteger, prefix, conv)) return 0;
  // The runtime reads what comes before the field; %n tells where it stopped.
  int at = 0;
  if (prefix.size() > 0) {
    at = -1;
    if (!prefix.Put("%n", 2)) return 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int matched = std::sscanf(text, prefix.c_str(), &at);
#pragma GCC diagnostic pop
    if (at < 0) return matched == EOF ? EOF : 0;
  }
  const char* p = text + at;
  while (IsBlank(*p)) ++p;
  if (!*p) return EOF;
  if (floating) return ScanFloating(p, conv.width, target);
  unsigned long long magnitude = 0;
  bool negative = false, overflow = false;
  if (!ReadIntegerField(p, conv.width, conv.type, magnitude, negative, overflow) || overflow) return 0;
  return StoreInteger(magnitude, negative, conv, target) ? 1 : 0;
}

}  // namespace vek::text
