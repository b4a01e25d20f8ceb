// Helpers shared by the tests: hex text of fixtures, environment checks, representations.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "VEKInterUnicodeString.h"

namespace vektest {

// Bytes from pairs of hex digits ("-" is the empty text).
inline std::string FromHex(const std::string& hex) {
  std::string out;
  if (hex == "-") return out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}
// UTF-16 units from groups of four hex digits ("-" is the empty text).
inline std::u16string UnitsFromHex(const std::string& hex) {
  std::u16string out;
  if (hex == "-") return out;
  for (size_t i = 0; i + 3 < hex.size(); i += 4)
    out.push_back(static_cast<char16_t>(std::stoi(hex.substr(i, 4), nullptr, 16)));
  return out;
}
// Two hex digits a byte, four a unit.
inline std::string Hex(const std::string& s) {
  std::string out;
  char buf[4];
  for (unsigned char c : s) {
    std::snprintf(buf, sizeof buf, "%02x", c);
    out += buf;
  }
  return out;
}
inline std::string Hex(const std::u16string& s) {
  std::string out;
  char buf[6];
  for (char16_t c : s) {
    std::snprintf(buf, sizeof buf, "%04x", static_cast<unsigned>(c));
    out += buf;
  }
  return out;
}

// Whether the variable is set to exactly this value.
inline bool EnvIs(const char* name, const char* value) {
  const char* v = std::getenv(name);
  return v && std::strcmp(v, value) == 0;
}

// New representations holding the text (null or the empty one when they cannot be had).
inline VEKInterUnicodeString* MakeMBCS(const std::string& text) {
  VEKInterUnicodeString* rep = VEKInterUnicodeString::NewMBCSRep(static_cast<int>(text.size()));
  if (rep && !rep->IsEmptyRep()) std::memcpy(rep->_GetMBCSMain(), text.data(), text.size());
  return rep;
}
inline VEKInterUnicodeString* MakeUCS(const std::u16string& text) {
  VEKInterUnicodeString* rep = VEKInterUnicodeString::NewUCSRep(static_cast<int>(text.size()));
  if (rep && !rep->IsEmptyRep())
    std::memcpy(rep->_GetUCSMain(), text.data(), text.size() * sizeof(char16_t));
  return rep;
}

}  // namespace vektest

// A case whose variable is missing fails: a mistyped ENV line must not switch it off.
#define REQUIRE_ENV(name, value) \
  ASSERT_TRUE(vektest::EnvIs(name, value)) << "run by CTest with " name "=" value
