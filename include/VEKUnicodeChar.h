// VEKUnicodeChar: one Unicode character (a 32-bit code value) with its multibyte form in
// the environment code page, made on first request and cached. A plain value: copies share
// nothing; one object is not for concurrent use (reading the form may fill the cache).
#pragma once

#include <cstdint>
#include <iosfwd>

#include "VEKTypes.h"

class VEKUnicodeChar;
namespace QAL::UCS::internal {
// Writes the character's code value as 1 to 4 UTF-8 bytes.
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

  // Reads one character of the environment code page from s: 0 when one was read (the
  // form becomes its bytes), 1 when '?' was stored instead (null s or unreadable text).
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
  // The multibyte form, made first when empty ("" for the code 0).
  const char* ConvertToChar() const;
  operator char() const { return ConvertToChar()[0]; }

  int operator==(const VEKUnicodeChar& other) const { return m_code == other.m_code ? 1 : 0; }
  int operator!=(const VEKUnicodeChar& other) const { return m_code != other.m_code ? 1 : 0; }

 private:
  void _BuildFromChar(char c);

  uint32_t m_code;
  mutable char m_form[8];

  friend class VEKUnicodeString;
  friend class VEKInterUnicodeString;
  friend std::ostream& QAL::UCS::internal::StreamInsertUTF8(std::ostream&, const VEKUnicodeChar&);
};
