// VEKString: the older, char-oriented string value type. One pointer to the characters of a
// shared, copy-on-write VEKInterUnicodeString, like VEKUnicodeString, but always worked on
// as multibyte text of the environment code page: lengths, positions and characters are
// bytes. Copies share the representation; distinct objects that share one may be used by
// any number of threads, one object by one thread at a time. Every member, the read-only
// ones included, first normalises the object and its VEKString arguments (an unset string
// becomes empty, a UTF-16 main view is narrowed to a multibyte one), so even the const
// members of one object must not run concurrently.
//
// Development stage (VEKInterUnicodeString::GetDevStage, on unless "VEKDevelopmentStage"
// is exactly "FALSE"): char text handed to the constructor, the char text assignment,
// operator+= and the free operator+ is refused when it holds a byte outside printable US
// ASCII (tab, line feed and carriage return pass), and a box naming the byte is printed on
// standard output unless "VEKStringWarningSuppress" is present. Narrowing non-ASCII UTF-16
// text prints a box of its own in the development stage.
//
// Results: the int members that edit return 0 when the text was changed as asked and -1
// when nothing changed (a condition failed or memory ran out); a failed allocation never
// loses the old text. Comparisons give -1, 0 or 1 (CompareByCase: 1 identical, 2 equal but
// for case, 0 different), unlike VEKUnicodeString::Compare.
#pragma once

#include <iosfwd>

#include "VEKChar.h"
#include "VEKInterUnicodeString.h"
#include "VEKTypes.h"
#include "VEKUnicodeString.h"

struct VEKStringAccess;

class VEK_EXPORT VEKString {
 public:
  // Strip modes: 1 leading, 2 trailing, 3 both ends, 4 every occurrence.
  using VEKStripMode = VEKInterUnicodeString::VEKStripMode;
  using enum VEKInterUnicodeString::VEKStripMode;

  // ---- construction, assignment, destruction ---------------------------------------
  VEKString();
  // Shares the representation; an unset source breaks into the debugger (kind 1) and the
  // copy is empty.
  VEKString(const VEKString& other);
  VEKString(VEKString&& other) noexcept;             // takes it; other becomes unset
  VEKString& operator=(VEKString&& other) noexcept;  // swaps
  // Shares the source's representation (nothing for the same one).
  VEKString& operator=(const VEKString& other);
  // text repeated n times: n 0 the empty string, n 1 a shared copy; empty when memory ran
  // out or the length cannot be held.
  VEKString(const VEKString& text, unsigned n);
  // n copies of the byte of c; empty for n 0 or when no representation can be had.
  VEKString(const VEKChar& c, unsigned n);
  // The bytes up to the NUL; the empty string for null or empty text, and for text refused
  // in the development stage.
  VEKString(const char* text);  // NOLINT: implicit by design
  // Rebuilds from char text: null or empty text, or text refused in the development
  // stage, leaves the string empty. An unset string breaks into the debugger (kind 1).
  VEKString& operator=(const char* text);
  ~VEKString();

  // Whether a byte outside printable US ASCII is among the first length bytes (a byte
  // below 32 other than tab, line feed and carriage return, 127, or 0x80 to 0xFF). In the
  // development stage a box naming the first such byte and the text is printed on standard
  // output unless "VEKStringWarningSuppress" is present.
  static bool CheckPrintableASCII(const char* bytes, int length);

  // ---- access ------------------------------------------------------------------------
  // The multibyte length in bytes.
  int Length() const;
  int length() const { return Length(); }
  int GetLengthInByte() const { return Length(); }
  int GetLengthInChar() const { return Length(); }
  // The multibyte text; "" for the empty string.
  const char* ConvertToChar() const;
  operator const char*() const { return ConvertToChar(); }
  // The byte at i; a default VEKChar when i is negative or not below the length.
  VEKChar operator[](int i) const;
  // A writable pointer to the multibyte text, whose representation is made exclusive
  // first: a shared one is rebuilt once from its own text by the char text assignment (so
  // text refused in the development stage leaves the string empty). The caller may change
  // bytes within the current length only.
  char* CastToCharPtr();
  char* getMBCSString() { return CastToCharPtr(); }
  char* getUnicodeString() { return CastToCharPtr(); }
  // 1 when the length is 0.
  int IsNull() const;
  // The identifier of the class: all zero.
  static const GUID& ClassId();
  // 1 when the string is set, 0 when it is unset (after a move); does not normalise.
  int Init() const;

  // ---- comparison --------------------------------------------------------------------
  // Byte-wise as unsigned bytes: -1, 0 or 1.
  int Compare(const VEKString& other) const;
  int compare(const VEKString& other) const { return Compare(other); }
  // The same against char text; a null text gives this string's first byte as a signed
  // char (0 when it is empty).
  int Compare(const char* text) const;
  int compare(const char* text) const { return Compare(text); }
  bool operator==(const VEKString& other) const { return Compare(other) == 0; }
  bool operator!=(const VEKString& other) const { return Compare(other) != 0; }
  bool operator<(const VEKString& other) const { return Compare(other) < 0; }
  bool operator<=(const VEKString& other) const { return Compare(other) <= 0; }
  bool operator>(const VEKString& other) const { return Compare(other) > 0; }
  bool operator>=(const VEKString& other) const { return Compare(other) >= 0; }
  bool operator==(const char* text) const { return Compare(text) == 0; }
  bool operator!=(const char* text) const { return Compare(text) != 0; }
  bool operator<(const char* text) const { return Compare(text) < 0; }
  bool operator<=(const char* text) const { return Compare(text) <= 0; }
  bool operator>(const char* text) const { return Compare(text) > 0; }
  bool operator>=(const char* text) const { return Compare(text) >= 0; }
  // 0 when the lengths differ; 1 when every byte is equal; 2 when every differing pair is
  // equal after tolower; else 0.
  int CompareByCase(const VEKString& other) const;
  int equal(const VEKString& other) const { return CompareByCase(other); }
  // The first byte position at or after start where sub occurs; -1 when start is negative
  // or beyond the length, sub is longer than the rest, or there is none. An empty sub is
  // found at start.
  int FindPosition(const VEKString& sub, int start) const;
  int index(const VEKString& sub, int start) const { return FindPosition(sub, start); }

  // ---- concatenation -----------------------------------------------------------------
  // Appends in place when the representation is exclusive and has room, else into a new
  // one of exactly the new length. An empty string takes a shared copy of the text.
  int Append(const VEKString& text);
  VEKString& operator+=(const VEKString& text) {
    Append(text);
    return *this;
  }
  // Appends char text; null or empty text, or text refused in the development stage,
  // appends nothing.
  VEKString& operator+=(const char* text);
  // Appends the one byte (unchecked), in place or into a new representation of length + 1.
  VEKString& operator+=(const VEKChar& c);
  // Appends the value in decimal ("%d", "%u").
  VEKString& operator+=(int value);
  VEKString& operator+=(unsigned value);
  VEKString operator+(const VEKString& text) const;
  VEKString operator+(const char* text) const;

  // ---- editing -------------------------------------------------------------------------
  // When the string is not empty, 0 <= start <= length and count >= 0: the bytes
  // [start, start + count) are replaced by text (a count reaching past the end replaces
  // the rest) in a new representation. 0, or -1 and nothing changed.
  int ReplaceSubString(int start, int count, const VEKString& text);
  int replace(int start, int count, const VEKString& text) { return ReplaceSubString(start, count, text); }
  // Replaces the first occurrence of old (FindPosition from 0): its position, or -1.
  int ReplaceSubString(const VEKString& old, const VEKString& text);
  int replace(const VEKString& old, const VEKString& text) { return ReplaceSubString(old, text); }
  // Replaces by text padded with blanks or cut to width bytes.
  int ReplaceSubString(int start, int count, const VEKString& text, int width);
  int replace(int start, int count, const VEKString& text, int width) {
    return ReplaceSubString(start, count, text, width);
  }
  // ReplaceSubString(pos, 0, text), so nothing is inserted into an empty string.
  int Insert(int pos, const VEKString& text);
  int insert(int pos, const VEKString& text) { return Insert(pos, text); }
  // ReplaceSubString(start, count, "").
  int Remove(int start, int count);
  int remove(int start, int count) { return Remove(start, count); }
  // n at least the length: padded with the byte c to n bytes. n below the length: cut to n
  // bytes (the empty string for n below 1) when truncate is non-zero, else unchanged.
  int Resize(int n) { return pad(n, ' ', 1); }
  int Resize(int n, const VEKChar& c) { return pad(n, c, 1); }
  int Resize(int n, const VEKChar& c, int truncate) { return pad(n, c, truncate); }
  int pad(int n, char c, int truncate);
  // A new string without the byte c at the ends (modes 1 to 3: bit 0 leading, bit 1
  // trailing) or everywhere (mode 4). Strip() strips leading blanks.
  VEKString Strip() const { return _Strip(VEKStripLeading, ' '); }
  VEKString Strip(VEKStripMode mode) const { return _Strip(mode, ' '); }
  VEKString Strip(VEKStripMode mode, const VEKChar& c) const { return _Strip(mode, c); }
  VEKString strip(char c) const { return _Strip(VEKStripLeading, c); }
  // The count bytes from start when the string is not empty, count >= 1 and the range lies
  // within the text; otherwise a shared copy of the whole string.
  VEKString SubString(unsigned start, unsigned count) const;
  // Case mapping byte by byte (isupper/tolower, islower/toupper of the C runtime locale).
  int ToLower();
  int toLower() { return ToLower(); }
  int ToUpper();
  int toUpper() { return ToUpper(); }
  // Reads the rest of a line (up to the newline, which is consumed) into this string,
  // skipping leading white space first when skipWhite is non-zero. The line is read in
  // pieces of up to 79 bytes, each appended as char text (so the development stage may
  // refuse a piece); every byte taken from the stream is kept, also when the stream fails.
  std::istream& ReadLine(std::istream& in, int skipWhite);
  // The bytes XORed as little-endian 32-bit words (a last partial word padded with zero
  // bytes); 0 for the empty string. Not cached.
  unsigned hash() const;
  unsigned ComputeHashKey() const { return hash(); }

 private:
  VEKInterUnicodeString* _Rep() const {
    return m_buffer ? VEKInterUnicodeString::_FromBuffer(m_buffer) : nullptr;
  }
  void _Store(VEKInterUnicodeString* rep) const { m_buffer = rep->_GetBuffer(); }
  // The normalised representation (multibyte main view), or null when a UTF-16 one could
  // not be narrowed for want of memory (it is kept then).
  VEKInterUnicodeString* _Normalise() const;
  // The multibyte text and its length after normalisation ("" and 0 when there is none).
  const char* _Bytes(int& n) const;
  // Appends n bytes of char text under the development-stage rule.
  int _AppendText(const char* bytes, int n);
  // Appends n bytes, exactly sized; an empty string takes share's representation when given.
  int _AppendBytes(const char* bytes, int n, VEKInterUnicodeString* share);
  // The bytes [0, start), then n bytes of with, then the bytes from start + count.
  int _Replace(int start, int count, const char* with, int n);
  VEKString _Strip(VEKStripMode mode, char c) const;
  static VEKString _Adopt(VEKInterUnicodeString* rep);
  // Replaces a UTF-16 representation by a multibyte one; null when memory ran out.
  static VEKInterUnicodeString* NarrowToMBCS(VEKInterUnicodeString* rep);

  mutable void* m_buffer;

  friend struct VEKStringAccess;
  friend VEK_EXPORT VEKString operator+(const char* text, const VEKString& s);
};

// Char text followed by s: a null text gives a shared copy of s, an empty text or one
// refused in the development stage gives s.
VEK_EXPORT VEKString operator+(const char* text, const VEKString& s);
// Writes the multibyte text as a char string.
VEK_EXPORT std::ostream& operator<<(std::ostream& out, const VEKString& s);

// The bytes of text, unchanged and unchecked, become s's multibyte main view: 0. A null s
// or text does nothing and gives 0; an empty text leaves s empty and gives E_FAIL; when
// memory runs out the old text is kept and E_OUTOFMEMORY given. An unset s breaks into the
// debugger (kind 1) first.
[[nodiscard]] VEK_EXPORT HRESULT VEKSysUTF8Str(VEKString* s, const char* text);

namespace QAL {
// target shares source's representation (an unset source leaves target unset).
VEK_EXPORT void Copy(VEKString& target, const VEKString& source);
VEK_EXPORT void Copy(VEKString& target, const VEKUnicodeString& source);
VEK_EXPORT void Copy(VEKUnicodeString& target, const VEKString& source);
// target takes source's representation; a set source is left empty, an unset one unset.
VEK_EXPORT void Move(VEKString& target, VEKString& source);
VEK_EXPORT void Move(VEKString& target, VEKUnicodeString& source);
VEK_EXPORT void Move(VEKUnicodeString& target, VEKString& source);
// As for VEKUnicodeString; none of them normalises.
[[nodiscard]] VEK_EXPORT HRESULT Isolate(VEKString& s);
VEK_EXPORT int Pack(VEKString& s);
VEK_EXPORT QALStringMainRepEncoding GetMainRepEncoding(const VEKString& s);
}  // namespace QAL
