// VEKToken: tokens of both modes over texts of either main-view kind, the position through
// copies and Reset, and a token that cannot be allocated.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "VEKToken.h"
#include "platform/base.h"
#include "text/unicodestring_support.h"

using namespace ustest;

namespace {

// Every token up to the end; a null separator text takes the default separators.
std::vector<std::u16string> Tokens(VEKToken& token, const VEKUnicodeString* separators) {
  std::vector<std::u16string> out;
  // The cap of 100 calls turns a tokenizer that does not reach its end into a test failure instead
  // of a hang. One of these calls must report the end, so a text may hold at most 99 tokens here.
  for (int guard = 0; guard < 100; ++guard) {
    // 7 is neither legal answer, so a call that forgets to write found is caught by the 0-or-1
    // check below.
    unsigned char found = 7;
    const VEKUnicodeString t = separators ? token.GetNextToken(*separators, &found) : token.GetNextToken(&found);
    EXPECT_TRUE(found == 0 || found == 1);
    if (!found) {
      EXPECT_EQ(t.GetLengthInChar(), 0) << "the end gives the empty string";
      return out;
    }
    out.push_back(std::u16string(t.ConvertToUCChar(), static_cast<size_t>(t.GetLengthInChar())));
  }
  ADD_FAILURE() << "no end";
  return out;
}

// The brackets keep empty tokens visible: a, an empty token and b become "[a][][b]". Comparing
// these strings also makes a failure print readable text instead of numeric units.
std::string Show(const std::vector<std::u16string>& tokens) {
  std::string s;
  for (const auto& t : tokens) s += "[" + ToU8(t) + "]";
  return s;
}

// The unit count is passed explicitly, so the text's extent does not hang on a terminator.
VEKUnicodeString FromUnits(const std::u16string& units) {
  VEKUnicodeString s;
  s.BuildFromUCChar(units.data(), static_cast<int>(units.size()));
  return s;
}

// A text of either main-view kind (UTF-8 bytes become a multibyte main view in a UTF-8
// environment, where these tests run).
VEKUnicodeString TextOf(Kind kind, const std::u16string& units) {
  // The multibyte branch goes through a plain char pointer without a length, so a text given here
  // must not contain a NUL.
  return kind == Kind::kUCS ? FromUnits(units) : VEKUnicodeString(ToU8(units).c_str());
}

}  // namespace

TEST(VEKToken, TokensTable) {
  ASSERT_TRUE(EnvIsUTF8());
  struct Row {
    const char* what;
    std::u16string text;
    // Null and u"" are different cases: null calls the overload without a set, while u"" passes a
    // set that holds nothing, so "a b,c" stays whole.
    const char16_t* separators;  // null: the default set
    // With 0 a run of separators is one gap; with 1 each separator counts, so "a,,b" gives three
    // tokens instead of two.
    unsigned char oneSeparator;
    std::vector<std::u16string> tokens;
  };
  // The one-separator rows fit one rule: test for the end, skip at most one separator, then read
  // up to the next one. For ",,a" the first call skips index 0 and stops at once on index 1,
  // giving an empty token; the second skips index 1 and reads "a". For "a," the second call skips
  // the comma and reads an empty token at the end.
  const Row rows[] = {
      {"runs of blanks are skipped", u"a b  c", nullptr, 0, {u"a", u"b", u"c"}},
      {"tab and newline are default separators", u"a\tb\nc d", nullptr, 0, {u"a", u"b", u"c", u"d"}},
      {"leading and trailing separators", u"  a  ", nullptr, 0, {u"a"}},
      {"carriage return is no default separator", u"a\r b", nullptr, 0, {u"a\r", u"b"}},
      {"empty text", u"", nullptr, 0, {}},
      {"only separators", u" \t\n", nullptr, 0, {}},
      {"one separator: adjacent ones give an empty token", u"a,,b", u",", 1, {u"a", u"", u"b"}},
      {"one separator: a trailing one gives an empty token", u"a,", u",", 1, {u"a", u""}},
      {"one separator: a leading one is skipped", u",a", u",", 1, {u"a"}},
      {"one separator: two leading ones", u",,a", u",", 1, {u"", u"a"}},
      {"one separator: a lone separator", u",", u",", 1, {u""}},
      {"one separator: only blanks", u"   ", nullptr, 1, {u"", u"", u""}},
      {"one separator: empty text", u"", u",", 1, {}},
      {"runs: adjacent separators give nothing", u"a,,b,", u",", 0, {u"a", u"b"}},
      {"several separators", u"a;b,c;;d", u";,", 0, {u"a", u"b", u"c", u"d"}},
      {"empty set: the rest is one token", u"a b,c", u"", 0, {u"a b,c"}},
      {"empty set in one-separator mode", u",a", u"", 1, {u",a"}},
      {"case-sensitive", u"aAbA", u"A", 0, {u"a", u"b"}},
      {"a separator outside ASCII", u"x\u00e9y\u00e9\u00e9z", u"\u00e9", 0, {u"x", u"y", u"z"}},
      {"ASCII and other separators mixed", u"1\u20ac2 3", u" \u20ac", 0, {u"1", u"2", u"3"}},
      {"a pair as separators: each unit alone", u"a\U0001F600b", u"\U0001F600", 0, {u"a", u"b"}},
      {"a pair as one-separator set: an empty token between its units", u"a\U0001F600b",
       u"\U0001F600", 1, {u"a", u"", u"b"}},
      {"pairs inside tokens stay whole", u"\U0001F600 \U0001F601", nullptr, 0, {u"\U0001F600", u"\U0001F601"}},
  };
  for (const Row& r : rows) {
    for (Kind kind : Kinds()) {
      SCOPED_TRACE(std::string(r.what) + ", " + Name(kind) + ": [" + ToU8(r.text) + "]");
      VEKToken token(TextOf(kind, r.text), r.oneSeparator);
      // The default-constructed string is a mere placeholder, because Tokens then gets a null
      // pointer and does not look at it.
      const VEKUnicodeString separators = r.separators ? FromUnits(r.separators) : VEKUnicodeString();
      const std::vector<std::u16string> got = Tokens(token, r.separators ? &separators : nullptr);
      EXPECT_EQ(Show(got), Show(r.tokens));
      unsigned char found = 7;
      // This extra call uses the default set even for rows with a set of their own, and found is
      // back at 7, so the 0 has to be written by this very call.
      EXPECT_EQ(token.GetNextToken(&found).GetLengthInChar(), 0);
      EXPECT_EQ(found, 0) << "the end stays the end";
    }
  }
}

// The position stays on the separator that ended a token, which only a set that holds it
// skips.
TEST(VEKToken, SeparatorsMayChangeFromCallToCall) {
  VEKToken token(VEKUnicodeString("a,b;c d"), 0);
  unsigned char found = 0;
  EXPECT_STREQ(token.GetNextToken(VEKUnicodeString(","), &found).ConvertToChar(), "a");
  // The position rests on the comma at index 1. The new set lacks the comma, so the token starts
  // there and runs up to the semicolon at index 3.
  EXPECT_STREQ(token.GetNextToken(VEKUnicodeString(";"), &found).ConvertToChar(), ",b");
  EXPECT_STREQ(token.GetNextToken(VEKUnicodeString(" "), &found).ConvertToChar(), ";c");
  // The default set holds the blank at index 5, so it is skipped and "d" is left.
  EXPECT_STREQ(token.GetNextToken(&found).ConvertToChar(), "d");
  EXPECT_EQ(found, 1);
}

TEST(VEKToken, FoundMayBeNull) {
  VEKToken token(VEKUnicodeString("a b"), 0);
  EXPECT_STREQ(token.GetNextToken(nullptr).ConvertToChar(), "a");
  EXPECT_STREQ(token.GetNextToken(VEKUnicodeString(" "), nullptr).ConvertToChar(), "b");
  // Without found the end shows just as an empty string, which in one-separator mode looks the
  // same as an empty token.
  EXPECT_EQ(token.GetNextToken(nullptr).GetLengthInChar(), 0);
}

TEST(VEKToken, ResetStartsAgain) {
  VEKToken token(VEKUnicodeString("one two"), 0);
  const std::vector<std::u16string> first = Tokens(token, nullptr);
  token.Reset();
  EXPECT_EQ(Show(Tokens(token, nullptr)), Show(first));
  // Comparing the two runs alone would also pass if both were empty, so the tokens are spelled out
  // once.
  EXPECT_EQ(Show(first), "[one][two]");
}

TEST(VEKToken, CopiesTakeThePositionAndGoOnAlone) {
  VEKToken token(VEKUnicodeString("a,,b,c"), 1);
  unsigned char found = 0;
  const VEKUnicodeString comma(",");
  EXPECT_STREQ(token.GetNextToken(comma, &found).ConvertToChar(), "a");
  VEKToken copy(token);
  // Another text and the other flag, so the assignment has to replace text, position and flag.
  // With the flag left at 0 the result below would be "[b][c]".
  VEKToken assigned(VEKUnicodeString("other"), 0);
  assigned = token;
  EXPECT_EQ(Show(Tokens(copy, &comma)), "[][b][c]");
  EXPECT_EQ(Show(Tokens(assigned, &comma)), "[][b][c]") << "the flag came along";
  // Read last, after both copies have run to their ends: a shared position would leave nothing
  // here.
  EXPECT_EQ(Show(Tokens(token, &comma)), "[][b][c]") << "the original did not move";
}

TEST(VEKToken, TheTextIsItsOwnCopy) {
  VEKUnicodeString text("a b");
  VEKToken token(text, 0);
  ASSERT_EQ(text.Append(VEKUnicodeString(" c")), S_OK);
  EXPECT_EQ(Show(Tokens(token, nullptr)), "[a][b]");
}

TEST(VEKToken, AnUnsetTextHasNoToken) {
  VEKToken token(Unset(), 0);
  unsigned char found = 7;
  EXPECT_EQ(token.GetNextToken(&found).GetLengthInChar(), 0);
  EXPECT_EQ(found, 0);
}

TEST(VEKToken, AnUnsetSeparatorSetIsEmpty) {
  VEKToken token(VEKUnicodeString("a b"), 0);
  unsigned char found = 0;
  // An unset set is not the default set, which would split at the blank and give "a".
  EXPECT_STREQ(token.GetNextToken(Unset(), &found).ConvertToChar(), "a b");
  EXPECT_EQ(found, 1);
}

// A token that cannot be allocated is not handed out as an empty one: the call reports the
// end and consumes nothing, so the next call reads the same token.
TEST(VEKToken, NoMemoryForATokenConsumesNothing) {
  VEKToken token(FromUnits(u"alpha beta"), 0);
  unsigned char found = 7;
  // Armed after the token object is built, so its construction is not what fails, and disarmed
  // with 0 before the checks, which may allocate themselves.
  vekplat::test::FailNthAllocation(1);
  const VEKUnicodeString none = token.GetNextToken(&found);
  vekplat::test::FailNthAllocation(0);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(none.GetLengthInChar(), 0);
  EXPECT_EQ(Show(Tokens(token, nullptr)), "[alpha][beta]");
}

// The same when the UTF-16 view of a multibyte text cannot be made.
TEST(VEKToken, NoMemoryForTheViewConsumesNothing) {
  ASSERT_TRUE(EnvIsUTF8());
  VEKToken token(VEKUnicodeString("caf\xc3\xa9 au lait"), 0);
  unsigned char found = 7;
  vekplat::test::FailNthAllocation(1);
  const VEKUnicodeString none = token.GetNextToken(&found);
  vekplat::test::FailNthAllocation(0);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(none.GetLengthInChar(), 0);
  EXPECT_EQ(Show(Tokens(token, nullptr)), "[caf\xc3\xa9][au][lait]");
}

// Two tokenizers on two threads over one shared multibyte text: the first to ask builds the
// text's UTF-16 view, and both read the same tokens.
TEST(VEKToken, TwoThreadsOverOneSharedText) {
  ASSERT_TRUE(EnvIsUTF8());
  std::string bytes;
  // Every third word is followed by two separators, the others by one. The last word, 199, is
  // followed by a blank that must not yield a further token.
  for (int i = 0; i < 200; ++i) bytes += "w\xc3\xa9rd" + std::to_string(i) + (i % 3 ? " " : "\t\n");
  const VEKUnicodeString text(bytes.c_str());
  std::vector<std::u16string> got[2];
  std::thread threads[2];
  // Each thread captures its own t by value, since the loop variable changes. The text and the
  // result lists are captured by reference and outlive the threads because of the join.
  for (int t = 0; t < 2; ++t)
    threads[t] = std::thread([&, t] {
      // The position belongs to the thread's own tokenizer; what the threads share is the text.
      VEKToken token(text, 0);
      for (unsigned char found = 1; found;) {
        const VEKUnicodeString s = token.GetNextToken(&found);
        // Each thread writes to its own list, so no lock is needed, and the lists are read after
        // the join.
        if (found) got[t].push_back(std::u16string(s.ConvertToUCChar(), static_cast<size_t>(s.GetLengthInChar())));
      }
    });
  for (auto& t : threads) t.join();
  // An assertion that stops the test, because index 199 is read below.
  ASSERT_EQ(got[0].size(), 200u);
  EXPECT_EQ(got[0], got[1]);
  EXPECT_EQ(ToU8(got[0][199]), "w\xc3\xa9rd199");
}
