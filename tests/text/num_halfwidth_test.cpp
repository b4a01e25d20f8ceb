// The half-width folding of numbers (the platform's LCMapStringEx with LCMAP_HALFWIDTH):
// every basic-plane character against the map from Python's Unicode data, and the Windows
// conventions of sizes and errors.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base.h"
#include "platform/nls.h"
#include "support/TestSupport.h"

using vekplat::LCMAP_HALFWIDTH;
using vekplat::LCMapStringEx;

namespace {

// Returns the mapped text, or "<failed>" when the call gives 0. An empty input also ends there,
// since a source length of 0 is refused.
std::u16string Map(const std::u16string& in, int cap = 64) {
  std::vector<char16_t> out(static_cast<size_t>(cap) + 1, u'#');
  const int n = LCMapStringEx(nullptr, LCMAP_HALFWIDTH, in.data(), static_cast<int>(in.size()), out.data(), cap);
  return n > 0 ? std::u16string(out.data(), static_cast<size_t>(n)) : u"<failed>";
}

}  // namespace

TEST(HalfWidth, EveryBasicPlaneCharacterAsPythonsUnicodeDataGivesIt) {
  std::ifstream in(vektest::DataPath("text/fixtures/halfwidth_map.txt"));
  ASSERT_TRUE(in) << "text/fixtures/halfwidth_map.txt (gen_halfwidth_fixtures.py)";
  std::map<char16_t, std::u16string> want;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string from, to;
    fields >> from;
    std::u16string mapped;
    while (fields >> to) mapped += static_cast<char16_t>(std::stoul(to, nullptr, 16));
    want[static_cast<char16_t>(std::stoul(from, nullptr, 16))] = mapped;
  }
  // A character without a line in the file is expected to map to itself, so a file cut short would
  // give misleading expectations; the lower bound catches that.
  ASSERT_GT(want.size(), 250u);
  // The counter is wider than char16_t, which would wrap from 0xFFFF to 0 and never end the loop.
  // Surrogates are passed singly as well.
  for (unsigned c = 1; c <= 0xFFFF; ++c) {
    const std::u16string one(1, static_cast<char16_t>(c));
    const auto it = want.find(static_cast<char16_t>(c));
    ASSERT_EQ(Map(one), it == want.end() ? one : it->second) << std::hex << c;
  }
}

TEST(HalfWidth, NumbersInFullWidthFormsBecomeASCII) {
  EXPECT_EQ(Map(u"\uff11\uff12\uff0e\uff15"), u"12.5");
  EXPECT_EQ(Map(u"\u3000\uff0d\uff13\uff0c\uff12\uff15\uff45\uff0b\uff17"), u" -3,25e+7");
  // Covers a precomposed letter, a surrogate pair and a lone surrogate, all of which pass through
  // unchanged.
  EXPECT_EQ(Map(u"12.5 \u00e9\U0001F600\xd800"), u"12.5 \u00e9\U0001F600\xd800") << "the rest is copied";
}

TEST(HalfWidth, SizesAndErrors) {
  // Each half-width form is a base letter followed by a separate voicing mark, so two characters
  // grow to four units.
  const std::u16string voiced = u"\u30ac\u30ac";  // two units each
  EXPECT_EQ(LCMapStringEx(u"ja-JP", LCMAP_HALFWIDTH, voiced.data(), 2, nullptr, 0), 4) << "the size needed";
  char16_t out[8] = {};
  EXPECT_EQ(LCMapStringEx(u"", LCMAP_HALFWIDTH, u"\uff11\uff12", -1, out, 8), 3) << "-1 takes the NUL too";
  EXPECT_EQ(std::u16string(out, 3), std::u16string(u"12\0", 3));
  // Four units are needed and three are offered: the call fails instead of returning a cut text.
  EXPECT_EQ(LCMapStringEx(nullptr, LCMAP_HALFWIDTH, voiced.data(), 2, out, 3), 0);
  EXPECT_EQ(vekplat::GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(LCMapStringEx(nullptr, 0x100, u"a", 1, out, 8), 0);
  EXPECT_EQ(vekplat::GetLastError(), ERROR_INVALID_FLAGS);
  struct Row {
    const char* comment;
    const char16_t* src;
    int srcLen;
    char16_t* dst;
    int cap;
  } bad[] = {
      {"no source", nullptr, 1, out, 8},
      {"an empty source", u"a", 0, out, 8},
      {"a length below -1", u"a", -2, out, 8},
      {"a negative capacity", u"a", 1, out, -1},
      {"room without a buffer", u"a", 1, nullptr, 8},
      {"the source as destination", out, 1, out, 8},
  };
  for (const Row& r : bad) {
    SCOPED_TRACE(r.comment);
    // Clears the error left by the row before, which would otherwise satisfy the check even if
    // this call set none.
    vekplat::SetLastError(0);
    EXPECT_EQ(LCMapStringEx(nullptr, LCMAP_HALFWIDTH, r.src, r.srcLen, r.dst, r.cap), 0);
    EXPECT_EQ(vekplat::GetLastError(), ERROR_INVALID_PARAMETER);
  }
}
