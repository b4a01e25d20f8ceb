// Helpers of the character and string-function tests: bytes and UTF-16 units in hex for
// messages and fixtures, and a check of a character's whole code.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include "VEKUnicodeChar.h"
#include "support/TextFixtures.h"

namespace charstest {

// Hex forms as the fixtures write them ("-" for no units).
inline std::string HexBytes(const std::string& bytes) { return vektest::Hex(bytes); }
inline std::string HexUnits(const std::u16string& units) {
  return units.empty() ? "-" : vektest::Hex(units);
}
using vektest::FromHex;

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
