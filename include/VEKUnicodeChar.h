// VEKUnicodeChar: one Unicode character (a 32-bit code value) with its multibyte form in
// the environment code page, made on first request and cached. A plain value: copies share
// nothing; one object is not for concurrent use (reading the form may fill the cache).
//
// Classification, case mapping and ordering follow the calling thread's C runtime locale.
// Comparisons return 1 or 0.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "VEKTypes.h"

class VEKUnicodeChar;
namespace QAL::UCS::internal {
// Writes the character's code value as 1 to 4 UTF-8 bytes (U+0000 as one NUL byte).
VEK_EXPORT std::ostream& StreamInsertUTF8(std::ostream& out, const VEKUnicodeChar& c);
}  // namespace QAL::UCS::internal

class VEK_EXPORT VEKUnicodeChar {
 public:
  VEKUnicodeChar() : m_code(0), m_form{} {}
  VEKUnicodeChar(const VEKUnicodeChar&) = default;
  VEKUnicodeChar& operator=(const VEKUnicodeChar&) = default;
  // A byte below 128: that character, with the byte as its form; any other byte is read
  // as a one-byte text with BuildFromChar.
  VEKUnicodeChar(char c) { _BuildFromChar(c); }  // NOLINT: implicit by design
  VEKUnicodeChar& operator=(char c) {
    _BuildFromChar(c);
    return *this;
  }

  // Reads one character of the environment code page from s, never past its NUL: 0 when
  // one was read (the form becomes its bytes; an empty text gives the character 0), 1
  // when '?' was stored instead (null s, or bytes that are no character of the page).
  int BuildFromChar(const char* s);
  VEKUnicodeChar& operator=(const char* s) {
    BuildFromChar(s);
    return *this;
  }
  // The code value u (a UTF-16 unit); the form is emptied.
  void BuildFromUC2Bytes(const VEKUC2Bytes& u) {
    m_code = u;
    m_form[0] = 0;
  }
  // A character with code cp and an empty form; cp is not checked.
  static VEKUnicodeChar BuildFromUCChar32(unsigned int cp) {
    VEKUnicodeChar c;
    c.m_code = cp;
    return c;
  }
  static VEKUnicodeChar BuildFromChar32(char32_t cp) {
    return BuildFromUCChar32(static_cast<unsigned int>(cp));
  }

  // The low 16 bits of the code.
  VEKUC2Bytes ConvertToUC2Bytes() const { return static_cast<VEKUC2Bytes>(m_code & 0xFFFF); }
  // The multibyte form, made first when empty: the environment converter's bytes for the
  // code (at most 4), its default character "?" for a character the page lacks and for a
  // code above U+10FFFF, "" for the code 0 (made again at each request).
  const char* ConvertToChar() const;
  operator char() const { return ConvertToChar()[0]; }

  // The C runtime's classification (iswalpha, ...) of the low 16 bits of the code, so a
  // character above U+FFFF is classified as its low 16 bits: 1 or 0.
  int IsAlnum() const;
  int IsAlpha() const;
  int IsCntrl() const;
  int IsDigit() const;
  int IsGraph() const;
  int IsLower() const;
  int IsPrint() const;
  int IsPunct() const;
  int IsSpace() const;
  int IsUpper() const;
  int IsXDigit() const;

  // The C runtime's towlower / towupper of the whole code point. When the result differs
  // it becomes the code and the form is emptied; otherwise nothing changes. A code above
  // U+10FFFF, a surrogate and a mapping that would change the plane stay as they are.
  void ToLower();
  void ToUpper();

  // Equality of the code values (the cached forms do not take part).
  int operator==(const VEKUnicodeChar& other) const { return m_code == other.m_code ? 1 : 0; }
  int operator!=(const VEKUnicodeChar& other) const { return m_code != other.m_code ? 1 : 0; }
  // The order of the C runtime locale (wcscoll) of the two characters, each as its UTF-16
  // text of one or two units.
  int operator<(const VEKUnicodeChar& other) const;
  int operator<=(const VEKUnicodeChar& other) const;
  int operator>(const VEKUnicodeChar& other) const { return operator<=(other) ? 0 : 1; }
  int operator>=(const VEKUnicodeChar& other) const { return operator<(other) ? 0 : 1; }

 private:
  void _BuildFromChar(char c);
  // wcscoll of the two characters' UTF-16 texts.
  int _Collate(const VEKUnicodeChar& other) const;

  uint32_t m_code;
  mutable char m_form[8];

  friend class VEKUnicodeString;
  friend class VEKInterUnicodeString;
  friend std::ostream& QAL::UCS::internal::StreamInsertUTF8(std::ostream&, const VEKUnicodeChar&);
};
