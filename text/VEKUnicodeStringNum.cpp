// VEKUnicodeString: numbers to text and back with a caller's printf or scanf format.
#include "VEKUnicodeString.h"
#include "text/internal/NumFormat.h"

using vek::text::NumTarget;
using vek::text::NumValue;

namespace {
// Room for the formatted text and its NUL.
constexpr size_t kIntegerRoom = 40;
// The largest double under "%f" takes 309 digits, a point and 6 decimals, 316 characters, which
// fits. A 64-bit integer needs at most 22 octal digits, well inside kIntegerRoom. Wider fields or
// precisions can still exceed the room and give -1.
constexpr size_t kFloatingRoom = 400;
// The value for _BuildFromNum; the temporary lives to the end of the call.
const void* Pass(const NumValue& v) { return &v; }
}  // namespace

// The pointer must come from Pass: the cast to NumValue is unchecked.
int VEKUnicodeString::_BuildFromNum(const void* value, const char* format) {
  const NumValue& v = *static_cast<const NumValue*>(value);
  char text[kFloatingRoom];
  // The limit follows the kind, not the array: "%50d" is refused for an integer although text
  // could hold it.
  const size_t room = v.kind == NumValue::kFloating ? kFloatingRoom : kIntegerRoom;
  const int n = vek::text::FormatNum(text, room, format, v);
  // A refused format (-1) or an empty result (0) leaves the string as it was. Without a
  // representation the count is still returned, but nothing is stored.
  if (n < 1 || !m_buffer) return n;
  return _Update(_Rep()->BuildFromChar(text, n)) ? n : -1;
}

int VEKUnicodeString::BuildFromNum(int value, const char* format) {
  return _BuildFromNum(Pass(NumValue::Signed(value)), format);
}
int VEKUnicodeString::BuildFromNum(unsigned value, const char* format) {
  // Widening as unsigned keeps large values positive: 4294967295 under "%lld" prints as such,
  // where the int -1 prints -1.
  return _BuildFromNum(Pass(NumValue::Unsigned(value)), format);
}
int VEKUnicodeString::BuildFromNum(long long value, const char* format) {
  return _BuildFromNum(Pass(NumValue::Signed(value)), format);
}
int VEKUnicodeString::BuildFromNum(unsigned long long value, const char* format) {
  return _BuildFromNum(Pass(NumValue::Unsigned(value)), format);
}
int VEKUnicodeString::BuildFromNum(double value, const char* format) {
  return _BuildFromNum(Pass(NumValue::Floating(value)), format);
}
int VEKUnicodeString::BuildFromNum(long double value, const char* format) {
  return _BuildFromNum(Pass(NumValue::Floating(value)), format);
}

int VEKUnicodeString::ConvertToNum(int* out, const char* format) const {
  // The tag must match the type of out, because NumTarget carries the pointer as void*. Only a
  // return of 1 tells the caller that *out was written.
  return vek::text::ScanNum(ConvertToChar(), format, NumTarget{NumTarget::kInt32, out});
}
int VEKUnicodeString::ConvertToNum(unsigned* out, const char* format) const {
  return vek::text::ScanNum(ConvertToChar(), format, NumTarget{NumTarget::kUInt32, out});
}
int VEKUnicodeString::ConvertToNum(long long* out, const char* format) const {
  return vek::text::ScanNum(ConvertToChar(), format, NumTarget{NumTarget::kInt64, out});
}
int VEKUnicodeString::ConvertToNum(unsigned long long* out, const char* format) const {
  return vek::text::ScanNum(ConvertToChar(), format, NumTarget{NumTarget::kUInt64, out});
}
int VEKUnicodeString::ConvertToNum(double* out, const char* format) const {
  // The tag, not the format's length letter, decides what is stored, so "%f" fills a double here,
  // unlike in plain scanf, where it means float.
  return vek::text::ScanNum(ConvertToChar(), format, NumTarget{NumTarget::kDouble, out});
}
int VEKUnicodeString::ConvertToNum(long double* out, const char* format) const {
  return vek::text::ScanNum(ConvertToChar(), format, NumTarget{NumTarget::kLongDouble, out});
}
