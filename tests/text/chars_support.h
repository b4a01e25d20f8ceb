// Helpers of the character and string-function tests: bytes and UTF-16 units in hex for
// messages and fixtures, and a check of a character's whole code.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include "VEKUnicodeChar.h"

namespace charstest {

// "c3a9" for the bytes C3 A9.
inline std::string HexBytes(const std::string& bytes) {
  std::string out;
  char two[3];
  for (unsigned char b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    out += two;
  }
  return out;
}

// "00e9d83dde00" for the units U+00E9 U+D83D U+DE00; "-" for none (as the fixtures write it).
inline std::string HexUnits(const std::u16string& units) {
  std::string out;
  char four[5];
  for (char16_t u : units) {
    std::snprintf(four, sizeof four, "%04x", static_cast<unsigned>(u));
    out += four;
  }
  return out.empty() ? "-" : out;
}

// The bytes of "c3a9"; none for "-".
inline std::string FromHexBytes(const std::string& hex) {
  std::string out;
  if (hex == "-") return out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// The character's code as its UTF-8 output shows it (21 bits), for messages.
inline uint32_t ShownCode(const VEKUnicodeChar& c) {
  std::ostringstream out;
  QAL::UCS::internal::StreamInsertUTF8(out, c);
  const std::string b = out.str();
  const auto u = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(b[i])); };
  switch (b.size()) {
    case 1: return u(0);
    case 2: return ((u(0) & 0x1F) << 6) | (u(1) & 0x3F);
    case 3: return ((u(0) & 0x0F) << 12) | ((u(1) & 0x3F) << 6) | (u(2) & 0x3F);
    default: return ((u(0) & 0x07) << 18) | ((u(1) & 0x3F) << 12) | ((u(2) & 0x3F) << 6) | (u(3) & 0x3F);
  }
}

// Whether c holds exactly the code (equality compares whole codes).
inline ::testing::AssertionResult HasCode(const VEKUnicodeChar& c, uint32_t code) {
  if (c == VEKUnicodeChar::BuildFromUCChar32(code)) return ::testing::AssertionSuccess();
  std::ostringstream message;
  message << std::hex << "code U+" << ShownCode(c) << ", expected U+" << code;
  return ::testing::AssertionFailure() << message.str();
}

}  // namespace charstest
