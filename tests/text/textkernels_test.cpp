// The fast paths of the text functions at every kernel level the processor has (plain,
// SSE2, AVX2): each level gives exactly the plain level's answer, around the block sizes
// of the vector steps and at the limits of the output capacity.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "QALSysUCAlgorithm.h"
#include "VEKInterUnicodeString.h"
#include "VEKUnicodeString.h"
#include "text/internal/TextKernels.h"

namespace UC = QALSysUCAlgorithm;

namespace {

// Restores the processor's best level at scope end.
struct Levels {
  Levels() : best(vek::test::SetTextKernelLevel(-1)) {}
  ~Levels() { vek::test::SetTextKernelLevel(-1); }
  int best;
};

std::u16string Letters(size_t n) {
  std::u16string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char16_t>(u'a' + i % 26));
  return s;
}

// The outcome of one bounded call: elements written, elements consumed, the elements.
template <class Dst>
struct Outcome {
  unsigned int result;
  long consumed;
  std::basic_string<Dst> out;
  bool operator==(const Outcome&) const = default;
};

Outcome<char16_t> To16(const std::string& in, unsigned int cap) {
  std::vector<char16_t> out(cap + 1, u'#');
  const char* src = in.data();
  int len = static_cast<int>(in.size());
  const unsigned int n = UC::ConvertUTF8ToUTF16(src, len, out.data(), cap);
  EXPECT_EQ(out[cap], u'#') << "nothing past the capacity";
  return {n, static_cast<long>(in.size()) - len, std::u16string(out.data(), n <= cap ? n : 0)};
}

Outcome<char> To8(const std::u16string& in, unsigned int cap) {
  std::vector<char> out(cap + 1, '#');
  const char16_t* src = in.data();
  int len = static_cast<int>(in.size());
  const unsigned int n = UC::ConvertUTF16ToUTF8(src, len, out.data(), cap);
  EXPECT_EQ(out[cap], '#') << "nothing past the capacity";
  return {n, static_cast<long>(in.size()) - len, std::string(out.data(), n <= cap ? n : 0)};
}

}  // namespace

TEST(TextKernels, HashesOfEveryLevelAreThePartsValues) {
  const Levels levels;
  const std::u16string letters64 = Letters(64);
  std::u16string letters512;
  for (int i = 0; i < 8; ++i) letters512 += letters64;
  const std::u16string han(100, u'\u4E2D');
  for (int level = 0; level <= levels.best; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    vek::test::SetTextKernelLevel(level);
    EXPECT_EQ(UC::HashV3FromUCS2(letters64.data(), 64, 0), 485031908u);
    EXPECT_EQ(UC::HashV3FromUCS2(letters512.data(), 512, 0), 3453128480u);
    EXPECT_EQ(UC::HashV3FromUCS2(han.data(), 100, 7), 2396969571u);
    // Every length around the blocks of 16 and 32, units and bytes, any seed.
    for (size_t n = 0; n <= 100; ++n) {
      uint32_t want = 0x12345u;
      for (size_t i = 0; i < n; ++i) want = want * 37u + letters512[i + 3];
      EXPECT_EQ(UC::HashV3FromUCS2(letters512.data() + 3, static_cast<unsigned>(n), 0x12345u), want) << n;
      const std::string bytes(letters512.begin() + 3, letters512.begin() + 3 + static_cast<long>(n));
      EXPECT_EQ(UC::HashV3FromMBCSOptimistic(bytes.data(), static_cast<unsigned>(n), 0x12345u), want) << n;
    }
  }
}

TEST(TextKernels, ConversionsOfEveryLevelAgreeWithThePlainOne) {
  // ASCII text with one other character at each position in turn, converted with every
  // capacity from 1 to past the whole: each level gives what the plain level gives.
  const Levels levels;
  const std::string ascii(70, 'x');
  const char* const others[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\x80", "\xC3"};
  std::vector<std::string> inputs = {"", ascii};
  for (const char* other : others)
    for (size_t at : {0ul, 1ul, 3ul, 4ul, 7ul, 15ul, 16ul, 17ul, 31ul, 32ul, 33ul, 66ul, 69ul, 70ul})
      inputs.push_back(ascii.substr(0, at) + other + ascii.substr(at));
  for (const std::string& in : inputs) {
    const std::u16string units = [&] {
      std::u16string u(in.size(), u'\0');
      u.resize(static_cast<size_t>(UC::unchecked::utf8to16(in.data(), in.data() + in.size(), u.data()) - u.data()));
      return u;
    }();
    for (unsigned int cap = 1; cap <= in.size() + 8; ++cap) {
      vek::test::SetTextKernelLevel(0);
      const Outcome<char16_t> plain16 = To16(in, cap);
      const Outcome<char> plain8 = To8(units, cap);
      for (int level = 1; level <= levels.best; ++level) {
        SCOPED_TRACE("level " + std::to_string(level) + ", cap " + std::to_string(cap) + ", input of " +
                     std::to_string(in.size()));
        vek::test::SetTextKernelLevel(level);
        EXPECT_TRUE(To16(in, cap) == plain16);
        EXPECT_TRUE(To8(units, cap) == plain8);
      }
    }
  }
}

TEST(TextKernels, SearchOfEveryLevelFindsTheFirstMatch) {
  // Near misses (the first and the last unit right, one between wrong) across the blocks
  // of 8 and 16 positions, and the needle at each position after them.
  const Levels levels;
  for (size_t m : {1ul, 2ul, 3ul, 8ul, 9ul, 17ul}) {
    const std::u16string needle = Letters(m);
    std::u16string miss = needle;
    if (m > 2) miss[m / 2] = u'#';
    std::u16string base;
    while (base.size() < 60) base += miss + u' ';
    for (size_t at = 0; at + m <= 80; at += 3) {
      std::u16string hay = base;
      hay.resize(80, u'.');
      hay.replace(at, m, needle);
      const size_t want = std::u16string_view(hay).find(needle);
      for (int level = 0; level <= levels.best; ++level) {
        SCOPED_TRACE("level " + std::to_string(level) + ", needle " + std::to_string(m) + " at " +
                     std::to_string(at));
        vek::test::SetTextKernelLevel(level);
        VEKUnicodeString text, sub;
        text.BuildFromUCChar(hay.data(), static_cast<int>(hay.size()));
        sub.BuildFromUCChar(needle.data(), static_cast<int>(m));
        EXPECT_EQ(text.SearchSubString(sub, 0, VEKSearchForward), static_cast<int>(want));
        EXPECT_EQ(text.SearchSubString(sub, static_cast<int>(want) + 1, VEKSearchForward),
                  static_cast<int>(std::u16string_view(hay).find(needle, want + 1)));
      }
    }
  }
}

TEST(TextKernels, AppendingOneUnitInPlaceDropsTheSecondViewAndTheKey) {
  VEKUnicodeString s;
  s.BuildFromUCChar(u"ab", 2);  // capacity 5: room for two more units in place
  auto* rep = VEKInterUnicodeString::_FromBuffer(static_cast<const void*>(s.ConvertToUCChar()));
  EXPECT_STREQ(s.ConvertToChar(), "ab");  // builds the multibyte view
  const unsigned key = rep->ComputeHashKey();
  ASSERT_TRUE(rep->HasSecondView());
  s += VEKUnicodeChar('c');
  EXPECT_EQ(VEKInterUnicodeString::_FromBuffer(static_cast<const void*>(s.ConvertToUCChar())), rep) << "in place";
  EXPECT_FALSE(rep->HasSecondView());
  EXPECT_TRUE(rep->IsHashKeyStale());
  EXPECT_NE(rep->ComputeHashKey(), key);
  EXPECT_STREQ(s.ConvertToChar(), "abc");
  EXPECT_EQ(s.GetLengthInChar(), 3);
  // A copy shares the representation: the append writes a new one.
  const VEKUnicodeString copy(s);
  s += VEKUnicodeChar('d');
  EXPECT_STREQ(copy.ConvertToChar(), "abc");
  EXPECT_STREQ(s.ConvertToChar(), "abcd");
  // Multibyte text takes ASCII in place, other characters through a UTF-16 rebuild.
  VEKUnicodeString m("xy");
  m += VEKUnicodeChar('z');
  EXPECT_EQ(QAL::GetMainRepEncoding(m), QALStringMainRepMBCS);
  EXPECT_STREQ(m.ConvertToChar(), "xyz");
  m += VEKUnicodeChar::BuildFromUCChar32(0xE9);
  EXPECT_EQ(QAL::GetMainRepEncoding(m), QALStringMainRepUCS);
  EXPECT_EQ(m.GetLengthInChar(), 4);
}
