// VEKUnicodeString against peers: split, find, rfind and replace against Python's str, and
// WildMatch against glibc's fnmatch, on generated cases (fixtures/unicodestring_peer.txt,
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

using namespace ustest;

namespace {

std::string FromHex(const std::string& hex) {
  if (hex == "-") return {};
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// The fixture's lines of one operation, split at tabs, texts decoded.
std::vector<std::vector<std::string>> Cases(const std::string& op) {
  std::ifstream in(vektest::DataPath("text/fixtures/unicodestring_peer.txt"));
  EXPECT_TRUE(in.good());
  std::vector<std::vector<std::string>> cases;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    std::string field;
    while (std::getline(split, field, '\t')) fields.push_back(field);
    if (fields.empty() || fields[0] != op) continue;
    fields.erase(fields.begin());
    cases.push_back(fields);
  }
  return cases;
}

}  // namespace

TEST(VEKUnicodeStringPeer, SplitAgreesWithPythonStr) {
  const auto cases = Cases("split");
  ASSERT_GE(cases.size(), 500u);
  for (Kind kt : Kinds()) {
    for (const auto& c : cases) {
      const std::string text = FromHex(c[0]), sep = FromHex(c[1]);
      SCOPED_TRACE(std::string(Name(kt)) + ": [" + text + "] by [" + sep + "]");
      if (Unfit(kt, {text})) continue;
      std::vector<std::string> want;
      for (size_t i = 3; i < c.size(); ++i) want.push_back(FromHex(c[i]));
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
        matches += want;
        EXPECT_EQ(Make(kt, text).WildMatch(Make(kp, pattern)), want);
      }
    }
  }
  EXPECT_GT(matches, 100);  // the cases hold both answers
}
