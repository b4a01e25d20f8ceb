// VEKUnicodeString: the Unicode string value type. One pointer to the characters of a
// shared VEKInterUnicodeString; copies share the representation and a write to a shared one
// copies it first (copy-on-write), so a copy never sees another copy's writes. The text is
// held as UTF-16 or as multibyte text of the environment code page (the main view); the
// other form is built on first request. Lengths and positions count UTF-16 code units from
// 0 unless a name says "InByte".
//
// Threads: one object is not for concurrent use; distinct objects sharing a representation
// may be used from any threads.
//
// States: a default-constructed, emptied or Reset string is empty (the shared empty
// representation). Only the move constructor (its source) and destruction leave a string
// unset (a null pointer); an unset string accepts destruction, assignment and the read-only
// members, which answer as documented (-1, 0, "" or null); every other member is a no-op.
//
// Char text handed in is taken as multibyte text of the environment code page, unchanged
// and unchecked. A rebuild that cannot get memory keeps the old text and reports the
// failure where the member has a result (E_OUTOFMEMORY, -1); operations that return a new
// string give the empty string then. Lengths above VEKInterUnicodeString::kMaxLength are
// refused the same way.
#pragma once

#include <iosfwd>

#include "VEKInterUnicodeString.h"
#include "VEKTypes.h"
#include "VEKUnicodeChar.h"

class QALVectorOfUnicodeString;
struct VEKStringAccess;

// Direction of SearchSubString: 1 forward; any other value searches backward.
enum VEKSearchMode : int { VEKSearchForward = 1, VEKSearchBackward = 2 };

// Main view of a string (QAL::GetMainRepEncoding).
enum QALStringMainRepEncoding {
  QALStringMainRepUnset = 0,
  QALStringMainRepMBCS = 1,
  QALStringMainRepUCS = 2,
};

class VEK_EXPORT VEKUnicodeString {
 public:
  // Strip modes: 1 leading, 2 trailing, 3 both ends, 4 every occurrence.
  using VEKStripMode = VEKInterUnicodeString::VEKStripMode;
  using enum VEKInterUnicodeString::VEKStripMode;

  // ---- construction, assignment, destruction ---------------------------------------
  VEKUnicodeString();
  VEKUnicodeString(const VEKUnicodeString& other);    // shares; unset stays unset
  VEKUnicodeString(VEKUnicodeString&& other) noexcept;  // takes it; other becomes unset
  VEKUnicodeString& operator=(VEKUnicodeString&& other) noexcept;  // swaps
  VEKUnicodeString& operator=(const VEKUnicodeString& other);
  // count copies of the text; empty for an unset source, count 0 or no memory.
  VEKUnicodeString(const VEKUnicodeString& text, unsigned count);
  // count copies of the character; empty for the code 0, count 0 or no memory.
  VEKUnicodeString(const VEKUnicodeChar& c, unsigned count);
  // The bytes up to the NUL (or the first n bytes, whichever comes first) become the
  // multibyte main view; null gives the empty string.
  VEKUnicodeString(const char* text);  // NOLINT: implicit by design
  VEKUnicodeString(const char* text, unsigned n);
  // Rebuilds from char text as the constructor does; an unset string stays unset.
  VEKUnicodeString& operator=(const char* text);
  ~VEKUnicodeString();
  // Points at the empty representation (an unset string stays unset).
  void Reset();

  // ---- rebuilding from other forms ---------------------------------------------------
  // The representation is reused when it is exclusive, of the wanted kind and large enough.
  // UTF-16 main view from n units (n < 0: up to the NUL unit; null: empty). 1 when text
  // was stored; -1 when the result is empty, the string is unset or memory ran out (the
  // old text is kept then).
  int BuildFromUCChar(const VEKUC2Bytes* units, int n);
  // Null or n 0: the string becomes empty and -1; else as BuildFromUCChar.
  int BuildFromUTF16(const VEKUC2Bytes* units, unsigned n);
  // BuildFromUCChar up to the NUL unit.
  int BuildFromWChar(const VEKUC2Bytes* units);
  // n bytes of UTF-8: the multibyte main view unchanged when the environment code page is
  // UTF-8, else decoded into a UTF-16 main view. Null or n 0 empties the string. 0, also
  // for an unset string; -1 only when memory ran out (the old text is kept).
  int BuildFromUTF8(const char* bytes, unsigned n);
  // A null BSTR empties the string and gives -1; an unset string gives -1; otherwise the
  // BSTR's units become the UTF-16 main view and 0 (also for a zero-length BSTR); -1 when
  // memory ran out (the old text is kept).
  int BuildFromBSTR(const BSTR& text);
  // Empties the string, skips leading white space when skip is non-zero, then reads the
  // characters up to, not including, the next newline (which stays in the stream: the
  // caller takes it) or the end of the stream, as multibyte text. An empty line leaves no
  // error state. An unset string leaves the stream alone.
  std::istream& BuildFromStream(std::istream& in, int skip);

  // ---- numbers -----------------------------------------------------------------------
  // The value formatted with a printf format by the C runtime, in the calling thread's C
  // runtime locale (its decimal point), becomes the multibyte main view. The format holds
  // exactly one conversion of the value: d, i, u, o, x, X or c for the integer forms
  // (lengths hh, h, l and I32 for 32 bits, ll and I64 for 64 bits), e, E, f, F, g, G, a or A
  // for the floating ones (l, L); flags "-+ #0", a width and a precision as digits. The
  // value is taken as the type the format names, as a cast gives it ("%u" of -1 is
  // 4294967295, "%hd" of 65537 is 1). Windows' long is 32 bits: its overloads are those of
  // int and unsigned. Returns the formatter's character count; below 1 (nothing written,
  // or -1: a format refused, a text longer than 39 characters for the integer forms or
  // 399 for the floating ones, or no memory for the text) the string keeps its text. An
  // unset string stays unset and gets the count.
  int BuildFromNum(int value, const char* format);
  int BuildFromNum(unsigned value, const char* format);
  int BuildFromNum(long long value, const char* format);
  int BuildFromNum(unsigned long long value, const char* format);
  int BuildFromNum(double value, const char* format);
  int BuildFromNum(long double value, const char* format);
  int ConvertNumToString(int value, const char* format) { return BuildFromNum(value, format); }
  int ConvertNumToString(unsigned value, const char* format) { return BuildFromNum(value, format); }
  int ConvertNumToString(double value, const char* format) { return BuildFromNum(value, format); }
  int ConvertNumToString(long double value, const char* format) { return BuildFromNum(value, format); }
  // Reads one value from the multibyte text with a scanf format, as sscanf does: literal
  // text, blanks, "%%" and fields that store nothing ("%*d", "%*s", ...) may come before the
  // one stored field, an integer conversion (d, i, u, o, x, X) for the integer forms, a
  // floating one (e, f, g, a in either case) for the floating forms. An integer field is
  // read as the type its length names and must fit it; one of the target's width is stored
  // as its bits ("%x" of ffffffff gives an int -1), one of another width must fit the
  // target. A floating field is read at the target's precision; a finite text too large
  // for it does not match. Returns 1 when the value was stored; 0 when the text does not
  // match, the value is out of range or the format is refused (*out unchanged); -1 when
  // the text ends before the field.
  int ConvertToNum(int* out, const char* format) const;
  int ConvertToNum(unsigned* out, const char* format) const;
  int ConvertToNum(long long* out, const char* format) const;
  int ConvertToNum(unsigned long long* out, const char* format) const;
  int ConvertToNum(double* out, const char* format) const;
  int ConvertToNum(long double* out, const char* format) const;

  // ---- the STEP text form ------------------------------------------------------------
  // Text whose UTF-16 units are all below 256: a double quote, the units as bytes, a double
  // quote and a NUL (n + 3 bytes for n units); other text: "\X2\", four upper-case
  // hexadecimal digits per unit and a NUL (4n + 5 bytes, always enough). Nothing inside
  // the quotes is escaped. An unset string writes nothing; a text whose UTF-16 view cannot
  // be made writes only the NUL.
  void ConvertToSTEP(char* out) const;
  // Replaces the text by the decoded STEP form in (a UTF-16 main view): a text of at least
  // two bytes between double quotes (each byte one unit); "\X2\" and groups of four
  // hexadecimal digits, one unit each; "\X4\" and groups of eight, one code point each (a
  // surrogate pair above U+FFFF). A group is read as sscanf's "%x" reads it alone (blanks,
  // a sign and "0x" accepted, reading stops at a character that is no digit); a trailing
  // incomplete group is ignored. 0 when the text was replaced; -1 otherwise: any other
  // input, or no whole group, keeps the text; a group without a digit, or a code point
  // above U+10FFFF, empties it; a null in empties it; an unset string stays unset; no
  // memory keeps the text.
  int BuildFromSTEP(const char* in);

  // ---- reading the text --------------------------------------------------------------
  // The multibyte view; "" for an empty or unset string.
  const char* ConvertToChar() const;
  operator const char*() const { return ConvertToChar(); }
  const char* CastToCharPtr() const { return ConvertToChar(); }
  // The UTF-16 view (NUL-terminated); the empty UTF-16 text for an empty string, null for
  // an unset one.
  const VEKUC2Bytes* ConvertToUCChar() const;
  operator const VEKUC2Bytes*() const { return ConvertToUCChar(); }
  // Copies the UTF-16 units without a NUL to out and their number to *count (0 for an
  // empty or unset string). Nothing is copied to a null out; the number is still stored.
  void ConvertToUTF16(VEKUC2Bytes* out, unsigned* count) const;
  // Copies the UTF-16 units and a NUL; an unset string writes only the NUL; null out does
  // nothing.
  void ConvertToWChar(VEKUC2Bytes* out) const;
  // The UTF-8 form without a NUL; its byte count to *count when count is not null (0 for
  // an unset string). out holds 3 bytes per UTF-16 unit; a null out receives nothing.
  void ConvertToUTF8(char* out, unsigned* count) const;
  // A new BSTR over the UTF-16 view (length 0 for the empty string; null when memory ran
  // out); an unset string leaves *out unchanged. The caller frees it with SysFreeString (VEKBSTR.h).
  void ConvertToBSTR(BSTR* out) const;
  // UTF-16 length (builds the UTF-16 view when needed); 0 for unset.
  int GetLengthInChar() const;
  // Multibyte length in bytes (builds the multibyte view when needed); 0 for unset.
  int GetLengthInByte() const;
  // 1 when unset or empty, else 0.
  int IsNull() const;
  // The character at UTF-16 position i (a surrogate pair there gives its code point); the
  // character 0 when i is not below the length.
  VEKUnicodeChar operator[](unsigned i) const;
  // The identifier of the class: all zero.
  static const GUID& ClassId();

  // ---- comparison --------------------------------------------------------------------
  // 2 when both share one representation (also both unset) or hold the same text (two
  // multibyte main views: the same bytes); 1 when they differ only in letter case; 0
  // otherwise (also when only one is unset, and for different bytes that a double-byte
  // code page reads as the same characters).
  int Compare(const VEKUnicodeString& other) const;
  // Exact text equality in either form (same object and same representation are equal).
  bool operator==(const VEKUnicodeString& other) const;
  bool operator!=(const VEKUnicodeString& other) const { return !(*this == other); }
  // Byte comparison with the multibyte view; a null text compares as "".
  bool operator==(const char* text) const;
  bool operator!=(const char* text) const { return !(*this == text); }
  // -1, 0 or 1 in code order: UTF-16 code units, or unsigned bytes when both main views are
  // multibyte. An unset this gives -1; an unset other counts as empty.
  int SortCompare(const VEKUnicodeString& other) const;
  // mode bit 0: the order of the user's locale (CompareStringEx, ignoring width), falling
  // back to code order when that fails; else code order.
  int SortCompare(const VEKUnicodeString& other, int mode) const;
  bool operator<(const VEKUnicodeString& other) const { return SortCompare(other, 0) < 0; }
  bool operator<=(const VEKUnicodeString& other) const { return SortCompare(other, 0) <= 0; }
  bool operator>(const VEKUnicodeString& other) const { return SortCompare(other, 0) > 0; }
  bool operator>=(const VEKUnicodeString& other) const { return SortCompare(other, 0) >= 0; }

  // ---- search and sub-strings --------------------------------------------------------
  // Position of sub, or -1. Forward: the first match at start or after. Backward: start
  // counts from the end, the first match at length - sub length - start or before. -1 for
  // an unset or empty sub, a start outside [0, length) or a sub longer than the text.
  int SearchSubString(const VEKUnicodeString& sub, int start, VEKSearchMode mode) const;
  int FindPosition(const VEKUnicodeString& sub, int start) const {
    return SearchSubString(sub, start, VEKSearchForward);
  }
  // The units [start, start + count) as a new UTF-16 string; empty when the text is empty,
  // start < 0, count <= 0 or start + count > length.
  VEKUnicodeString SubString(int start, int count) const;

  // ---- editing -----------------------------------------------------------------------
  // Results: S_OK when the text was changed; E_FAIL, nothing changed, for an unset string
  // or argument or a range outside the text; E_OUTOFMEMORY, nothing changed, when memory
  // ran out or the result would be longer than kMaxLength.
  // Inserts text before position pos (0 <= pos <= length).
  [[nodiscard]] HRESULT Insert(int pos, const VEKUnicodeString& text);
  [[nodiscard]] HRESULT Remove(int start, int count);
  // Replaces the units [start, start + count) by with, or by its first n units (n is
  // limited to [0, with's length]).
  [[nodiscard]] HRESULT ReplaceSubString(int start, int count, const VEKUnicodeString& with);
  [[nodiscard]] HRESULT ReplaceSubString(int start, int count, const VEKUnicodeString& with, int n);
  // Replaces the first occurrence of old; its position, or -1 when nothing changed.
  int ReplaceSubString(const VEKUnicodeString& old, const VEKUnicodeString& with);
  // Replaces every non-overlapping occurrence of old, left to right. S_OK when something
  // was replaced, S_FALSE when old is empty or absent; E_FAIL, E_OUTOFMEMORY as above.
  [[nodiscard]] HRESULT ReplaceAll(const VEKUnicodeString& old, const VEKUnicodeString& with);
  // n < 1: the empty string. Otherwise the text gets a UTF-16 main view; a longer n pads
  // with whole copies of fill (a blank by default) up to n units at most, a shorter n cuts
  // when cut is non-zero (the first two forms cut). The same length changes nothing.
  [[nodiscard]] HRESULT Resize(int n);
  [[nodiscard]] HRESULT Resize(int n, const VEKUnicodeChar& fill);
  [[nodiscard]] HRESULT Resize(int n, const VEKUnicodeChar& fill, int cut);
  // Case mapping in place: UTF-16 units with the C runtime's towlower/towupper, multibyte
  // bytes with tolower/toupper (current C runtime locale).
  [[nodiscard]] HRESULT ToLower();
  [[nodiscard]] HRESULT ToUpper();
  // A new string without c at the ends (modes 1 to 3) or everywhere (mode 4); the default
  // is mode 1 and a blank. A surrogate pair counts as one character.
  VEKUnicodeString Strip() const;
  VEKUnicodeString Strip(VEKStripMode mode) const;
  VEKUnicodeString Strip(VEKStripMode mode, const VEKUnicodeChar& c) const;
  // 1 when the whole text matches the whole pattern, else 0. anySequence matches any run of
  // units (also none), anyOne exactly one unit; text between two apostrophes is literal and
  // a doubled apostrophe stands for one. Runs in O(length x pattern length) at worst.
  unsigned char WildMatch(const VEKUnicodeString& pattern, const VEKUnicodeChar& anySequence = '*',
                          const VEKUnicodeChar& anyOne = '?') const;

  // ---- appending ---------------------------------------------------------------------
  // Appending grows an exclusive representation by half its capacity when it is full.
  // Append returns S_OK, E_FAIL for an unset string, E_OUTOFMEMORY (text kept).
  [[nodiscard]] HRESULT Append(const VEKUnicodeString& text);
  VEKUnicodeString& operator+=(const VEKUnicodeString& text) {
    (void)Append(text);
    return *this;
  }
  // Appends one character (the character 0 appends nothing). An exclusive string with room
  // takes a UTF-16 unit, or an ASCII byte onto multibyte text, in place without a call.
  VEKUnicodeString& operator+=(const VEKUnicodeChar& c) {
    if (m_buffer && _Rep()->_TryAppendUnit(c.m_code)) [[likely]]
      return *this;
    return _AppendChar(c);
  }
  VEKUnicodeString operator+(const VEKUnicodeString& text) const;
  VEKUnicodeString operator+(const char* text) const;

 private:
  void _BuildFromChar(const char* text, int n);
  // BuildFromNum of a vek::text::NumValue.
  int _BuildFromNum(const void* value, const char* format);
  VEKUnicodeString& _AppendChar(const VEKUnicodeChar& c);
  // A string owning rep's count; the empty string for null.
  static VEKUnicodeString _Adopt(VEKInterUnicodeString* rep);
  VEKInterUnicodeString* _Rep() const {
    return m_buffer ? VEKInterUnicodeString::_FromBuffer(m_buffer) : nullptr;
  }
  void _Store(VEKInterUnicodeString* rep) { m_buffer = rep->_GetBuffer(); }
  // Stores rep unless it is null (the old representation is then kept); false for null.
  bool _Update(VEKInterUnicodeString* rep) {
    if (!rep) return false;
    _Store(rep);
    return true;
  }

  void* m_buffer;

  friend struct VEKStringAccess;
};

VEK_EXPORT VEKUnicodeString operator+(const char* text, const VEKUnicodeString& s);

// Orders the two texts: 0 when the same object, the same representation or exactly equal
// text; otherwise -1 when a < b, else 1.
VEK_EXPORT int QALSysCompareUnicodeStrings(const VEKUnicodeString& a, const VEKUnicodeString& b);
// 0 when both are null; 1 when one is null; else QALSysCompareUnicodeStrings.
VEK_EXPORT int QALSysCmpUnicodeStrings(const VEKUnicodeString* a, const VEKUnicodeString* b);

namespace QAL {

// wcscoll of the two UTF-16 views in the thread's C runtime locale (negative, 0, positive).
VEK_EXPORT int StrCollate(const VEKUnicodeString& a, const VEKUnicodeString& b);
// Whether sub occurs in s exactly at pos (an empty sub occurs at every pos within s).
VEK_EXPORT bool IsSubStringAt(const VEKUnicodeString& s, int pos, const VEKUnicodeString& sub);
// Clears parts, then appends the pieces of s between the separators (empty pieces kept).
// An empty or unset separator, or one that does not occur, gives the whole text; an unset
// s gives one empty piece. S_OK; E_OUTOFMEMORY when a piece could not be stored.
[[nodiscard]] VEK_EXPORT HRESULT Split(const VEKUnicodeString& s, const VEKUnicodeString& separator,
                         QALVectorOfUnicodeString& parts);
// target shares source's representation (an unset source leaves target unset).
VEK_EXPORT void Copy(VEKUnicodeString& target, const VEKUnicodeString& source);
// target takes source's representation; a set source is left empty, an unset one unset.
VEK_EXPORT void Move(VEKUnicodeString& target, VEKUnicodeString& source);
// Makes the representation exclusive: S_OK, E_OUTOFMEMORY (still shared), E_FAIL (unset).
[[nodiscard]] VEK_EXPORT HRESULT Isolate(VEKUnicodeString& s);
// A UTF-16 main view whose units are all below 128 becomes multibyte: 1 when the
// representation was replaced, else 0 (also for an unset string).
VEK_EXPORT int Pack(VEKUnicodeString& s);
VEK_EXPORT QALStringMainRepEncoding GetMainRepEncoding(const VEKUnicodeString& s);

namespace internal {
// The UTF-8 bytes of text. In a UTF-8 environment: the string's own multibyte bytes and
// false (nothing to release). Otherwise a new array (release with delete[]) holding the
// UTF-8 form and a NUL, and true; on allocation failure "" with length 0 and false.
VEK_EXPORT bool _GetStringAs(const char*& bytes, unsigned& length, const VEKUnicodeString& text);
}  // namespace internal

namespace UCS::internal {
// Writes the string's UTF-8 form (the character form is in VEKUnicodeChar.h).
VEK_EXPORT std::ostream& StreamInsertUTF8(std::ostream& out, const VEKUnicodeString& text);
}  // namespace UCS::internal

}  // namespace QAL
