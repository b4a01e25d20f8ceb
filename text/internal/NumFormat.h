// One number to text and back with a caller's printf or scanf format, for the BuildFromNum
// and ConvertToNum members of the string classes. The C runtime does the formatting and
// reads floating fields, in the calling thread's C runtime locale.
//
// A format is used only when it holds exactly one conversion of the number (and, for
// scanning, conversions that store nothing), so no format can make the runtime read or
// write anything else. Windows' lengths are taken as Windows has them: "l" and "I32" are
// 32 bits, "I64" is "ll".
//
// Formatting: an integer value takes d, i, u, o, x, X (lengths hh, h, l, I32, ll, I64) or c
// (no length); a floating value takes e, E, f, F, g, G, a, A (lengths l, L). The value is
// converted to the type the format names (as a cast would: "%hd" prints a short, "%u" of -1
// prints 4294967295), flags "-+ #0", a width and a precision as digits.
//
// Scanning: one stored field of the target's kind (an integer conversion for an integer
// target, a floating one for a floating target); before it, literal text, blanks, "%%" and
// suppressed fields ("%*d", "%*s", "%*c", "%*f", ...). An integer field is read as the type
// the format names and must fit it (a value out of its range is no match); a field of the
// target's width is stored as its bits ("%x" of ffffffff into an int gives -1), one of
// another width must fit the target's range. A floating field is read at the target's
// precision whatever its length; a finite text that would overflow is no match.
#pragma once

#include <cstddef>

namespace vek::text {

// One value to format.
struct NumValue {
  enum Kind { kSigned, kUnsigned, kFloating } kind;
  long long i;
  unsigned long long u;
  long double f;

  static NumValue Signed(long long v) { return {kSigned, v, 0, 0}; }
  static NumValue Unsigned(unsigned long long v) { return {kUnsigned, 0, v, 0}; }
  static NumValue Floating(long double v) { return {kFloating, 0, 0, v}; }
};

// Formats value into out (size bytes, a NUL after the text). The formatter's character
// count (0 for a format that produces nothing); -1 when the format is refused (null, not
// exactly one conversion of the value's kind) or the text and its NUL do not fit size.
int FormatNum(char* out, size_t size, const char* format, const NumValue& value);

// Where a scanned field goes.
struct NumTarget {
  enum Type { kInt32, kUInt32, kInt64, kUInt64, kDouble, kLongDouble } type;
  void* out;
};

// Reads one field from text (NUL-terminated) with format into target, as sscanf would:
// 1 when the field was stored; 0 when the text does not match (also a value out of range)
// or the format is refused (nothing stored); -1 (EOF) when the text ends before the field.
int ScanNum(const char* text, const char* format, const NumTarget& target);

// Reads an integer field at p as scanf's conversion type (d, i, u, o, x or X) does after
// the leading blanks: a sign, a "0x" prefix for x and i, a leading 0 making i octal, at
// most width characters when width > 0. True when a digit was read: p is past the field,
// magnitude and negative give the value; overflow tells that the magnitude passed 64 bits
// (magnitude is then not the value).
bool ReadIntegerField(const char*& p, long width, char type, unsigned long long& magnitude,
                      bool& negative, bool& overflow);

}  // namespace vek::text
