/*
 * Checks Base64 encoding and decoding against fixed tables, null arguments, long inputs and two
 * fixture files of Python results. Two helpers copy the input to the heap, call the converter,
 * move the result into a std::string and free the returned array, so the tests compare plain
 * strings. A missing buffer becomes a marker text, which keeps it apart from an empty result.
 * Decode rows of both fixtures go through one shared check that counts each outcome, and the tests
 * bound those counts at the end, so an absent or shortened fixture cannot pass unnoticed.
 */
#include "QALSysConverter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "support/TestSupport.h"
#include "support/TextFixtures.h"

namespace {

using vektest::FromHex;

// Encodes through an exact-size copy, so that ASan sees any read past the data.
HRESULT Encode(const std::string& bytes, std::string& text) {
  std::unique_ptr<unsigned char[]> data(new unsigned char[bytes.size() + 1]);
  std::memcpy(data.get(), bytes.data(), bytes.size());
  char* out = reinterpret_cast<char*>(1);
  const HRESULT hr =
      QALSysConverter::ConvertToBase64(data.get(), static_cast<unsigned int>(bytes.size()), out);
  // The marker tells a null result from the empty text, which the encoder returns as a real array
  // holding just the terminator.
  text = out ? out : "<null>";
  delete[] out;
  return hr;
}

// Decodes a NUL-terminated exact-size copy; "<null>" when no buffer came back.
HRESULT Decode(const std::string& text, std::string& bytes, unsigned int& length) {
  std::unique_ptr<char[]> in(new char[text.size() + 1]);
  std::memcpy(in.get(), text.c_str(), text.size() + 1);
  unsigned char* out = reinterpret_cast<unsigned char*>(1);
  // A length no failing call may leave behind: callers expect 0 whenever no buffer comes back.
  length = 77;
  const HRESULT hr = QALSysConverter::ConvertFromBase64(in.get(), out, length);
  // The string is built from the reported length, since decoded bytes may include zeros and carry
  // no terminator to rely on.
  bytes = out ? std::string(reinterpret_cast<char*>(out), length) : "<null>";
  delete[] out;
  return hr;
}

// Counts of the rows of a Python-witnessed fixture, by how they were checked.
struct PeerCounts {
  size_t accepted = 0, refused = 0, stricter = 0;
};

// One "decode <text hex> OK <bytes hex or -> | ERR" row against the library.
void CheckDecodeRow(const std::string& line, const std::string& textHex, const std::string& verdict,
                    const std::string& bytesHex, PeerCounts& counts) {
  std::string bytes;
  unsigned int length = 0;
  const std::string text = FromHex(textHex);
  const HRESULT hr = Decode(text, bytes, length);
  // Python also accepts pads after a complete text ("TWFu=", "TQ====="); here only the
  // last one or two characters of a text whose length is a multiple of 4 may be pads.
  const size_t pad = text.find('=');
  // "TWFu=" has 5 characters, so the length test catches it. "TQ======" has 8, but its first pad
  // is at 2 and 8 - 2 = 6 is more than 2. "TWE=" passes both tests, with 4 - 3 = 1 pad.
  const bool excessPads = pad != std::string::npos && (text.size() % 4 != 0 || text.size() - pad > 2);
  if (verdict == "OK" && excessPads) {
    EXPECT_EQ(hr, E_FAIL) << line << ": excess pads";
    EXPECT_EQ(bytes, "<null>") << line;
    ++counts.stricter;
  } else if (verdict == "OK") {
    EXPECT_EQ(hr, S_OK) << line;
    // A dash stands for no bytes, and decoding to nothing yields no buffer, hence the marker and
    // not an empty string.
    EXPECT_EQ(bytes, bytesHex == "-" ? "<null>" : FromHex(bytesHex)) << line;
    ++counts.accepted;
  } else {
    EXPECT_EQ(hr, E_FAIL) << line;
    EXPECT_EQ(bytes, "<null>") << line << ": no partial result";
    EXPECT_EQ(length, 0u) << line;
    ++counts.refused;
  }
}

// FNV-1a takes the xor before the multiplication, which wraps modulo 2^64. With n = 0 the start
// value comes back unchanged.
uint64_t Fnv1a64(const char* s, size_t n) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (size_t i = 0; i < n; ++i) {
    // Without the cast a char above 0x7F could be sign-extended and flip the upper 56 bits of the
    // hash as well.
    h ^= static_cast<unsigned char>(s[i]);
    h *= 0x100000001B3ull;
  }
  return h;
}

}  // namespace

// Example: "f" is 0x66, bits 01100110. The first six give 25, Z; the last two, filled with zeros,
// give 32, g; two pads complete the group. Inputs with zero bytes need the string constructor that
// takes a length, as the literal alone would end at the first zero.
TEST(QALSysConverter, EncodesTheRfc4648Vectors) {
  struct Row {
    std::string in;
    std::string out;
    const char* what;
  } rows[] = {
      {"", "", "empty"},
      {"f", "Zg==", "one byte, two pads"},
      {"fo", "Zm8=", "two bytes, one pad"},
      {"foo", "Zm9v", "a full group"},
      {"foob", "Zm9vYg==", "RFC 4648 section 10"},
      {"fooba", "Zm9vYmE=", "RFC 4648 section 10"},
      {"foobar", "Zm9vYmFy", "RFC 4648 section 10"},
      {"Man", "TWFu", "three bytes"},
      {"Ma", "TWE=", "two bytes"},
      {"M", "TQ==", "one byte"},
      {std::string("\xFB\xFF\xBF", 3), "+/+/", "the last two letters of the alphabet"},
      {std::string("\0\0\0", 3), "AAAA", "zero bytes"},
  };
  for (const Row& r : rows) {
    std::string text;
    EXPECT_EQ(Encode(r.in, text), S_OK) << r.what;
    EXPECT_EQ(text, r.out) << r.what;
  }
}

// In "TWF=" the letters are 19, 22 and 5, that is 18 bits, of which two bytes use 16. The two left
// over are 01 where "TWE=" has 00, so both decode to "Ma".
TEST(QALSysConverter, DecodesTheRfc4648VectorsAndRefusesTheRest) {
  struct Row {
    std::string in;
    HRESULT hr;
    std::string out;
    const char* what;
  } rows[] = {
      {"", S_OK, "<null>", "empty text: no buffer"},
      {"Zg==", S_OK, "f", "two pads"},
      {"Zm8=", S_OK, "fo", "one pad"},
      {"Zm9vYmFy", S_OK, "foobar", "two quartets"},
      {"TWE=", S_OK, "Ma", "TWE and one pad"},
      {"TQ==", S_OK, "M", "TQ and two pads"},
      {"TWF=", S_OK, "Ma", "bits below the pad are ignored"},
      {"TQ=A", E_FAIL, "<null>", "third pad without a fourth"},
      {"TQ==TWFu", E_FAIL, "<null>", "pad before the last quartet"},
      {"TWF", E_FAIL, "<null>", "3 characters"},
      {"TWFuT", E_FAIL, "<null>", "5 characters"},
      {"====", E_FAIL, "<null>", "only pads"},
      {"A===", E_FAIL, "<null>", "three pads"},
      {"TW\x80u", E_FAIL, "<null>", "a byte above 0x7F"},
      {"TWFu\n", E_FAIL, "<null>", "line break"},
      {"TW u", E_FAIL, "<null>", "blank"},
      {"TW-u", E_FAIL, "<null>", "URL alphabet"},
  };
  for (const Row& r : rows) {
    std::string bytes;
    unsigned int length = 0;
    EXPECT_EQ(Decode(r.in, bytes, length), r.hr) << r.what;
    EXPECT_EQ(bytes, r.out) << r.what;
    if (r.hr != S_OK || r.out == "<null>") { EXPECT_EQ(length, 0u) << r.what; }
  }
}

// Both outputs begin with non-null or non-zero values, so the test also proves that they are reset
// before the call fails.
TEST(QALSysConverter, NullArgumentsFail) {
  char* text = reinterpret_cast<char*>(1);
  EXPECT_EQ(QALSysConverter::ConvertToBase64(nullptr, 3, text), E_FAIL);
  EXPECT_EQ(text, nullptr);
  unsigned char* data = reinterpret_cast<unsigned char*>(1);
  unsigned int length = 5;
  EXPECT_EQ(QALSysConverter::ConvertFromBase64(nullptr, data, length), E_FAIL);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(length, 0u);
}

TEST(QALSysConverter, EncodingNeverBreaksLines) {
  // 57 bytes make exactly 76 characters and 58 make 80, so an encoder that wraps at 76 would show
  // itself here.
  for (size_t n : {57u, 58u, 76u, 77u, 1000u, 4096u}) {
    std::string bytes(n, '\0');
    // As 7 is odd, i * 7 modulo 256 runs through all 256 byte values before it repeats; the two
    // largest sizes cover them all.
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i * 7);
    std::string text;
    ASSERT_EQ(Encode(bytes, text), S_OK) << n;
    // Rounds up to whole groups: for n = 58, 60 / 3 * 4 = 80.
    EXPECT_EQ(text.size(), (n + 2) / 3 * 4) << n;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << n;
    std::string back;
    unsigned int length = 0;
    EXPECT_EQ(Decode(text, back, length), S_OK) << n;
    EXPECT_EQ(back, bytes) << n;
  }
}

TEST(QALSysConverter, AgreesWithPythonValidatingDecoder) {
  std::ifstream in(vektest::DataPath("util/fixtures/base64_cases.txt"));
  std::string line;
  size_t encoded = 0;
  PeerCounts counts;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string kind, a, b, c;
    // A refused row has no fourth field. Its string then stays empty, and the check does not read
    // it.
    fields >> kind >> a >> b >> c;
    if (kind == "encode") {
      std::string text;
      EXPECT_EQ(Encode(FromHex(a), text), S_OK) << line;
      EXPECT_EQ(text, b == "-" ? "" : b) << line;
      ++encoded;
      continue;
    }
    CheckDecodeRow(line, a, b, c, counts);
  }
  // If the file cannot be opened the loop never runs, and these lower bounds are what fails.
  EXPECT_GT(encoded, 150u) << "util/fixtures/base64_cases.txt";
  EXPECT_GT(counts.accepted, 250u);
  EXPECT_GT(counts.refused, 1200u);
  EXPECT_LT(counts.stricter, 200u) << "only the excess-pad rows differ";
}

TEST(QALSysConverter, AgreesWithPythonOnEveryByteWhitespaceAndPadding) {
  // Every byte in every position, whitespace, pads removed and added, the bits a pad
  // drops, cut-short texts (fixtures/gen_base64_edges.py).
  std::ifstream in(vektest::DataPath("util/fixtures/base64_edges.txt"));
  std::string line;
  PeerCounts counts;
  size_t large = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string kind, a, b, c;
    fields >> kind >> a >> b >> c;
    if (kind == "decode") {
      CheckDecodeRow(line, a, b, c, counts);
      continue;
    }
    // Any other kind of row stops the test instead of being skipped, so a misspelt one cannot go
    // unnoticed.
    ASSERT_EQ(kind, "large") << line;
    // n bytes of (i * i + 7 * i) & 0xFF: the length and FNV-1a hash of Python's text,
    // then the way back.
    const size_t n = std::stoul(a);
    std::string bytes(n, '\0');
    // The bytes are computed and not stored in the fixture, so this formula must stay equal to the
    // one behind the recorded hashes. Example: i = 10 gives 100 + 70 = 170, or 0xAA.
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * i + 7 * i) & 0xFF);
    std::string text;
    ASSERT_EQ(Encode(bytes, text), S_OK) << line;
    EXPECT_EQ(text.size(), std::stoul(b)) << line;
    EXPECT_EQ(Fnv1a64(text.data(), text.size()), std::stoull(c, nullptr, 16)) << line;
    std::string back;
    unsigned int length = 0;
    EXPECT_EQ(Decode(text, back, length), S_OK) << line;
    EXPECT_EQ(length, n) << line;
    // Comparing to a bool keeps a failure from printing both large buffers.
    EXPECT_TRUE(back == bytes) << line;
    ++large;
  }
  EXPECT_EQ(large, 5u) << "util/fixtures/base64_edges.txt";
  EXPECT_GT(counts.accepted, 1000u);
  EXPECT_GT(counts.refused, 5000u);
  EXPECT_GE(counts.stricter, 8u) << "the excess-pad rows are present";
  EXPECT_LT(counts.stricter, 100u) << "only the excess-pad rows differ";
}
