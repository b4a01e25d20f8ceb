// VEKUnicodeString against peers: split, find, rfind, replace, strip, ASCII case, comparison
// ignoring case and code order against Python's str and codecs, and WildMatch against
// glibc's fnmatch, on generated cases (fixtures/unicodestring_peer.txt,
// made by fixtures/gen_unicodestring_peer.py). Each case runs for both main-view kinds.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "QALVectorOfUnicodeString.h"
#include "VEKUnicodeString.h"
#include "support/TestSupport.h"
#include "text/unicodestring_support.h"
#include "support/TextFixtures.h"

using namespace ustest;

namespace {

using vektest::FromHex;

// The fixture's lines of one operation, split at tabs, texts decoded.
std::vector<std::vector<std::string>> Cases(const std::string& op) {
  // The whole fixture is read again on each call. A file that does not open is only recorded by
  // EXPECT_TRUE and leaves the list empty, so it is the caller's minimum-size ASSERT that ends the
  // test.
  std::ifstream in(vektest::DataPath("text/fixtures/unicodestring_peer.txt"));
  EXPECT_TRUE(in.good());
  std::vector<std::vector<std::string>> cases;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    // An empty field between two tabs is kept as an empty string, but getline yields nothing after
    // a tab that ends the line, so an empty last column would be missing from the result.
    std::istringstream split(line);
    std::string field;
    while (std::getline(split, field, '\t')) fields.push_back(field);
    // A blank line has no fields, so emptiness has to be tested before fields[0] is read.
    if (fields.empty() || fields[0] != op) continue;
    // With the operation name gone, c[0] in the tests is the first argument.
    fields.erase(fields.begin());
    cases.push_back(fields);
  }
  return cases;
}

}  // namespace

TEST(VEKUnicodeStringPeer, SplitAgreesWithPythonStr) {
  const auto cases = Cases("split");
  // Without a floor, an empty or shortened fixture would pass with nothing compared. It counts the
  // cases read, not those left after Unfit skips some.
  ASSERT_GE(cases.size(), 500u);
  for (Kind kt : Kinds()) {
    for (const auto& c : cases) {
      const std::string text = FromHex(c[0]), sep = FromHex(c[1]);
      SCOPED_TRACE(std::string(Name(kt)) + ": [" + text + "] by [" + sep + "]");
      // Only the text is checked, because the separator is built with a UTF-16 main view whatever
      // kt is.
      if (Unfit(kt, {text})) continue;
      std::vector<std::string> want;
      for (size_t i = 3; i < c.size(); ++i) want.push_back(FromHex(c[i]));
      // c[2] holds the number of parts and the parts start at c[3], so a count of 2 needs five
      // fields. A line that lost a part stops the test here instead of being blamed on Split.
      ASSERT_EQ(want.size(), std::stoul(c[2]));
      QALVectorOfUnicodeString parts;
      ASSERT_EQ(QAL::Split(Make(kt, text), Make(Kind::kUCS, sep), parts), S_OK);
      std::vector<std::string> got;
      for (int i = 0; i < parts.GetLength(); ++i) got.push_back(Text(*parts.GetAsPtr(i)));
      EXPECT_EQ(got, want);
    }
  }
}

TEST(VEKUnicodeStringPeer, FindAndRfindAgreeWithPythonStr) {
  for (const char* op : {"find", "rfind"}) {
    const auto cases = Cases(op);
    ASSERT_GE(cases.size(), 500u);
    const VEKSearchMode mode = std::string(op) == "find" ? VEKSearchForward : VEKSearchBackward;
    for (Kind kt : Kinds()) {
      for (Kind ks : Kinds()) {
        for (const auto& c : cases) {
          const std::string text = FromHex(c[0]), sub = FromHex(c[1]);
          SCOPED_TRACE(std::string(op) + ", " + Name(kt) + "/" + Name(ks) + ": [" + text + "] [" + sub + "] from " + c[2]);
          // Text and substring have their own kinds, so each is checked against its own; a UTF-16
          // string never causes a skip.
          if (Unfit(kt, {text}) || Unfit(ks, {sub})) continue;
          EXPECT_EQ(Make(kt, text).SearchSubString(Make(ks, sub), std::stoi(c[2]), mode), std::stoi(c[3]));
        }
      }
    }
  }
}

TEST(VEKUnicodeStringPeer, ReplaceAllAgreesWithPythonStr) {
  const auto cases = Cases("replace");
  ASSERT_GE(cases.size(), 500u);
  for (Kind kt : Kinds()) {
    for (Kind kw : Kinds()) {
      for (const auto& c : cases) {
        const std::string text = FromHex(c[0]), old = FromHex(c[1]), with = FromHex(c[2]);
        SCOPED_TRACE(std::string(Name(kt)) + "/" + Name(kw) + ": [" + text + "] [" + old + "] -> [" + with + "]");
        if (Unfit(kt, {text}) || Unfit(kw, {old, with})) continue;
        VEKUnicodeString s = Make(kt, text);
        const HRESULT hr = s.ReplaceAll(Make(kw, old), Make(kw, with));
        // The fixture has no column for the return code, so either success code is accepted and
        // the resulting text decides.
        EXPECT_TRUE(hr == S_OK || hr == S_FALSE);
        EXPECT_EQ(Text(s), FromHex(c[3]));
      }
    }
  }
}

TEST(VEKUnicodeStringPeer, WildMatchAgreesWithFnmatch) {
  const auto cases = Cases("fnmatch");
  ASSERT_GE(cases.size(), 1000u);
  int matches = 0;
  for (Kind kt : Kinds()) {
    for (Kind kp : Kinds()) {
      for (const auto& c : cases) {
        const std::string text = FromHex(c[0]), pattern = FromHex(c[1]);
        SCOPED_TRACE(std::string(Name(kt)) + "/" + Name(kp) + ": [" + text + "] [" + pattern + "]");
        const int want = std::stoi(c[2]);
        // There is no Unfit skip in this test, so a case whose answer is 1 is counted four times,
        // once per pair of kinds. Passing 100 at the end therefore takes at least 26 matching
        // cases.
        matches += want;
        EXPECT_EQ(Make(kt, text).WildMatch(Make(kp, pattern)), want);
      }
    }
  }
  EXPECT_GT(matches, 100);  // the cases hold both answers
}

TEST(VEKUnicodeStringPeer, StripAgreesWithPythonStr) {
  const auto cases = Cases("strip");
  ASSERT_GE(cases.size(), 500u);
  for (Kind kt : Kinds()) {
    for (const auto& c : cases) {
      const std::string text = FromHex(c[0]), ch = FromHex(c[2]), want = FromHex(c[3]);
      // The fixture stores the mode as a number that is cast straight to VEKStripMode, so
      // renumbering that enum would change what the cases ask for.
      const int mode = std::stoi(c[1]);
      SCOPED_TRACE(std::string(Name(kt)) + ": [" + text + "] mode " + c[1] + " [" + ch + "]");
      if (Unfit(kt, {text})) continue;
      const std::u16string units = ToU16(ch);
      uint32_t code = units[0];
      // Joins a surrogate pair into one code point: for D83D DE00, 0x3D << 10 is 0xF400, the low
      // unit adds 0x200, and with 0x10000 the sum is 0x1F600. A single unit is already the code
      // point.
      if (units.size() == 2) code = 0x10000 + ((code - 0xD800) << 10) + (units[1] - 0xDC00u);
      const VEKUnicodeString s = Make(kt, text);
      const VEKUnicodeString got =
          s.Strip(static_cast<VEKUnicodeString::VEKStripMode>(mode), VEKUnicodeChar::BuildFromUCChar32(code));
      EXPECT_EQ(Text(got), want);
      // Strip hands back its result as a new string, and the source must keep its text.
      EXPECT_EQ(Text(s), text);
      // Zero length is not enough: a result stripped to nothing must also have a representation
      // that reports itself as the empty one.
      if (want.empty()) { EXPECT_TRUE(RepOf(got)->IsEmptyRep()); }
    }
  }
}

TEST(VEKUnicodeStringPeer, ASCIICaseAgreesWithPythonStr) {
  const auto cases = Cases("case");
  ASSERT_GE(cases.size(), 200u);
  for (Kind kt : Kinds()) {
    for (const auto& c : cases) {
      const std::string text = FromHex(c[0]);
      SCOPED_TRACE(std::string(Name(kt)) + ": [" + text + "]");
      if (Unfit(kt, {text})) continue;
      VEKUnicodeString lower = Make(kt, text);
      // The copy is made before either conversion, so ToUpper starts from the original text, and a
      // ToLower that leaked into the copy would show up in the upper result.
      VEKUnicodeString upper(lower);
      EXPECT_EQ(lower.ToLower(), S_OK);
      EXPECT_EQ(upper.ToUpper(), S_OK);
      EXPECT_EQ(Text(lower), FromHex(c[1]));
      EXPECT_EQ(Text(upper), FromHex(c[2]));
      // The views and the hash key follow the new text.
      for (const VEKUnicodeString* s : {&lower, &upper}) {
        EXPECT_EQ(std::string(s->ConvertToChar()), EnvBytes(Text(*s)));
        // The expected key comes from a string newly built from UTF-16, so the key must depend on
        // the text alone, also when s has a multibyte main view.
        EXPECT_EQ(RepOf(*s)->ComputeHashKey(), RepOf(FromU16(U16(*s)))->ComputeHashKey());
      }
    }
  }
}

TEST(VEKUnicodeStringPeer, ReplaceFirstAgreesWithPythonStr) {
  const auto cases = Cases("replace1");
  ASSERT_GE(cases.size(), 300u);
  for (Kind kt : Kinds()) {
    for (Kind kw : Kinds()) {
      for (const auto& c : cases) {
        const std::string text = FromHex(c[0]), old = FromHex(c[1]), with = FromHex(c[2]);
        SCOPED_TRACE(std::string(Name(kt)) + "/" + Name(kw) + ": [" + text + "] [" + old + "] -> [" + with + "]");
        if (Unfit(kt, {text}) || Unfit(kw, {old, with})) continue;
        VEKUnicodeString s = Make(kt, text);
        // Made before the replacement to show that changing s does not reach a string copied from
        // it.
        const VEKUnicodeString copy(s);
        // c[3] is the number the call must return, c[4] the text it must leave.
        EXPECT_EQ(s.ReplaceSubString(Make(kw, old), Make(kw, with)), std::stoi(c[3]));
        EXPECT_EQ(Text(s), FromHex(c[4]));
        EXPECT_EQ(Text(copy), text);
      }
    }
  }
}

TEST(VEKUnicodeStringPeer, CompareAgreesWithPythonLower) {
  const auto cases = Cases("compare");
  ASSERT_GE(cases.size(), 300u);
  int results[3] = {};
  for (Kind ka : Kinds()) {
    for (Kind kb : Kinds()) {
      for (const auto& c : cases) {
        const std::string a = FromHex(c[0]), b = FromHex(c[1]);
        SCOPED_TRACE(std::string(Name(ka)) + "/" + Name(kb) + ": [" + a + "] [" + b + "]");
        if (Unfit(ka, {a}) || Unfit(kb, {b})) continue;
        const int want = std::stoi(c[2]);
        // The expected value is used as an index, so the column may hold only 0, 1 or 2. Skipped
        // cases are not counted.
        ++results[want];
        EXPECT_EQ(Make(ka, a).Compare(Make(kb, b)), want);
        // Equality has to agree with Compare: true for 2, false for 0 and 1.
        EXPECT_EQ(Make(ka, a) == Make(kb, b), want == 2);
      }
    }
  }
  for (int n : results) EXPECT_GT(n, 20);  // the cases hold every answer
}

TEST(VEKUnicodeStringPeer, CodeOrderAgreesWithPython) {
  const auto cases = Cases("order");
  ASSERT_GE(cases.size(), 300u);
  // Two multibyte main views compare the bytes of the environment code page.
  const unsigned cp = Env().GetCodePage();
  const size_t bytesColumn = cp == 1252 ? 4 : (cp == 932 ? 5 : 3);
  // Column 3 is the fallback for any page but 1252 and 932, so this makes sure that it is used for
  // UTF-8 only.
  ASSERT_TRUE(cp == 1252 || cp == 932 || Env().IsUTF8());
  for (Kind ka : Kinds()) {
    for (Kind kb : Kinds()) {
      for (const auto& c : cases) {
        const std::string a = FromHex(c[0]), b = FromHex(c[1]);
        SCOPED_TRACE(std::string(Name(ka)) + "/" + Name(kb) + ": [" + a + "] [" + b + "]");
        if (Unfit(ka, {a}) || Unfit(kb, {b})) continue;
        // As soon as one side has a UTF-16 main view, the order in c[2] applies, whatever the code
        // page.
        const std::string& column = ka == Kind::kMBCS && kb == Kind::kMBCS ? c[bytesColumn] : c[2];
        // An "x" stands where a column has no number. It must be caught before std::stoi, which
        // would throw on it.
        ASSERT_NE(column, "x");
        const int want = std::stoi(column);
        const VEKUnicodeString sa = Make(ka, a), sb = Make(kb, b);
        // The exact value is compared, not just its sign, and the operators below must follow that
        // sign: for -1, < is true and >= is false.
        EXPECT_EQ(sa.SortCompare(sb), want);
        EXPECT_EQ(sa.SortCompare(sb, 0), want);
        EXPECT_EQ(sa < sb, want < 0);
        EXPECT_EQ(sa >= sb, want >= 0);
        EXPECT_EQ(QALSysCompareUnicodeStrings(sa, sb), want);
      }
    }
  }
}
