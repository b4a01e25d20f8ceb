// VEKChar: one plain char, the character type of VEKString. A value with a virtual
// destructor; copies share nothing. Comparisons take the values as signed chars, so the
// bytes 0x80 to 0xFF order below 0, and return 1 or 0.
#pragma once

#include <iosfwd>

#include "VEKTypes.h"

class VEK_EXPORT VEKChar {
 public:
  VEKChar() : m_value(0) {}
  VEKChar(char c) : m_value(static_cast<signed char>(c)) {}  // NOLINT: implicit by design
  VEKChar(const VEKChar& other) : m_value(other.m_value) {}
  VEKChar& operator=(const VEKChar& other) {
    m_value = other.m_value;
    return *this;
  }
  VEKChar& operator=(char c) {
    m_value = static_cast<signed char>(c);
    return *this;
  }
  virtual ~VEKChar();

  operator char() const { return static_cast<char>(m_value); }

 private:
  signed char m_value;

  friend int operator==(const VEKChar& a, const VEKChar& b) { return a.m_value == b.m_value ? 1 : 0; }
  friend int operator!=(const VEKChar& a, const VEKChar& b) { return a.m_value != b.m_value ? 1 : 0; }
  friend int operator<(const VEKChar& a, const VEKChar& b) { return a.m_value < b.m_value ? 1 : 0; }
  friend int operator<=(const VEKChar& a, const VEKChar& b) { return a.m_value <= b.m_value ? 1 : 0; }
  friend int operator>(const VEKChar& a, const VEKChar& b) { return a.m_value > b.m_value ? 1 : 0; }
  friend int operator>=(const VEKChar& a, const VEKChar& b) { return a.m_value >= b.m_value ? 1 : 0; }
};

// Writes the value as one character with the standard char inserter.
VEK_EXPORT std::ostream& operator<<(std::ostream& out, const VEKChar& c);
