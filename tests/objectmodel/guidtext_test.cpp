// GUID text: agreement with Python's uuid module (fixtures/gen_guid_text.py), the parser's
// acceptance rules, and round trips.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "VEKComTypes.h"
#include "VEKInternedNames.h"
#include "support/TestSupport.h"

namespace {

struct FixtureRow {
  std::string hex;
  GUID guid;
  std::string text;  // upper case, without braces
};

std::vector<FixtureRow> LoadFixture() {
  std::vector<FixtureRow> rows;
  std::ifstream in(vektest::DataPath("objectmodel/fixtures/guid_text.txt"));
  std::string hex, text;
  while (in >> hex >> text) {
    FixtureRow row{hex, {}, text};
    unsigned char bytes[16];
    for (int i = 0; i < 16; ++i)
      bytes[i] = static_cast<unsigned char>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    std::memcpy(&row.guid, bytes, 16);
    rows.push_back(row);
  }
  return rows;
}

std::string Text(int (*convert)(GUID, char**), const GUID& g) {
  char* out = nullptr;
  EXPECT_EQ(convert(g, &out), 0);
  if (!out) return {};
  std::string s = out;
  delete[] out;
  return s;
}

}  // namespace

TEST(ConvertGUIDToString, AgreesWithPythonUuidAndRoundTrips) {
  const std::vector<FixtureRow> rows = LoadFixture();
  ASSERT_EQ(rows.size(), 64u);
  for (const FixtureRow& row : rows) {
    SCOPED_TRACE(row.hex);
    const std::string braced = Text(ConvertGUIDToString, row.guid);
    EXPECT_EQ(braced, "{" + row.text + "}");
    EXPECT_EQ(Text(ConvertGUIDToPlainString, row.guid), row.text);
    GUID back{};
    ASSERT_EQ(ConvertStringToGUID(braced.c_str(), back), 0);
    EXPECT_EQ(std::memcmp(&back, &row.guid, sizeof(GUID)), 0);
    // Lower-case digits parse to the same value.
    std::string lower = braced;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    GUID fromLower{};
    ASSERT_EQ(ConvertStringToGUID(lower.c_str(), fromLower), 0);
    EXPECT_EQ(std::memcmp(&fromLower, &row.guid, sizeof(GUID)), 0);
  }
}

TEST(ConvertGUIDToString, NullOutputReturns1) {
  EXPECT_EQ(ConvertGUIDToString(IID_IUnknown, nullptr), 1);
  EXPECT_EQ(ConvertGUIDToPlainString(IID_IUnknown, nullptr), 1);
}

TEST(ConvertStringToGUID, AcceptanceTable) {
  const GUID unknown = IID_IUnknown;
  struct Row {
    const char* what;
    const char* text;
    int result;
    bool isUnknown;  // parses to IID_IUnknown
  };
  const Row rows[] = {
      {"braced IUnknown text", "{00000000-0000-0000-C000-000000000046}", 0, true},
      {"other characters at the separators", "{00000000x0000y0000zC000_000000000046}", 0, true},
      {"37 characters", "{00000000-0000-0000-C000-00000000046}", 1, false},
      {"39 characters", "{00000000-0000-0000-C000-0000000000046}", 1, false},
      {"no opening brace", "(00000000-0000-0000-C000-000000000046}", 1, false},
      {"no closing brace", "{00000000-0000-0000-C000-000000000046)", 1, false},
      {"empty text", "", 1, false},
      {"unbraced 36 characters", "00000000-0000-0000-C000-000000000046", 1, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    GUID out = {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};
    const GUID before = out;
    EXPECT_EQ(ConvertStringToGUID(row.text, out), row.result);
    if (row.isUnknown)
      EXPECT_TRUE(out == unknown);
    else if (row.result != 0) {
      EXPECT_TRUE(out == before); }
  }
  GUID out{};
  EXPECT_EQ(ConvertStringToGUID(nullptr, out), 1);
}

TEST(ConvertStringToGUID, NonHexDigitsCountAsZero) {
  GUID out{};
  ASSERT_EQ(ConvertStringToGUID("{0000G00Z-00x0-0000-C0g0-0000000000Q6}", out), 0);
  const GUID expected = {
      0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06}};
  EXPECT_TRUE(out == expected);
}
