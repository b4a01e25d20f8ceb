// VEKUnicodeString: search, sub-strings, insert, remove, replace, resize, case mapping,
// strip, split, wildcard match and append, for both main-view kinds.
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "QALVectorOfUnicodeString.h"
#include "VEKUnicodeString.h"
#include "platform/base.h"
#include "text/unicodestring_support.h"

using namespace ustest;

namespace {


// Turns the pieces into plain strings in their order, so one comparison checks number, order and
// content. Empty pieces are kept, which is what tells {"a", "", "b"} from {"a", "b"}.
std::vector<std::string> Parts(const QALVectorOfUnicodeString& v) {
  std::vector<std::string> out;
  for (int i = 0; i < v.GetLength(); ++i) out.push_back(Text(*v.GetAsPtr(i)));
  return out;
}

}  // namespace

// ---- search ----------------------------------------------------------------------------

TEST(VEKUnicodeString, SearchSubStringForwardAndBackward) {
  // A search that cannot succeed is not an error: an empty sub, a sub longer than the text and a
  // start outside 0 to the length give the same -1 as a plain miss. The INT_MAX and INT_MIN rows
  // guard the range check itself, because start plus the length of sub overflows an int there.
  struct Row {
    const char* comment;
    std::string text, sub;
    // Units to skip before searching: at the front for a forward search, at the end for a backward
    // one. Backward with 2 in "abcabc" leaves "abca", so "bc" is found at 1; with 5 only "a" is
    // left and the result is -1. In "bcabc" a skip of 3 leaves exactly "bc", found at 0.
    int start;
    VEKSearchMode mode;
    // Position from the front of the text in both directions, in UTF-16 units. In the row with
    // U+1F600 the pair takes units 0 and 1, x is unit 2, é unit 3, and the x found from start 3 is
    // unit 4.
    int want;
  } rows[] = {
      {"forward from 0", "abcabc", "bc", 0, VEKSearchForward, 1},
      {"backward from the end", "abcabc", "bc", 0, VEKSearchBackward, 4},
      {"start at the length", "abcabc", "bc", 6, VEKSearchForward, -1},
      {"forward from 2", "abcabc", "bc", 2, VEKSearchForward, 4},
      {"backward skipping 2", "abcabc", "bc", 2, VEKSearchBackward, 1},
      {"backward start past the first", "abcabc", "bc", 5, VEKSearchBackward, -1},
      {"other modes search backward", "abcabc", "bc", 0, static_cast<VEKSearchMode>(7), 4},
      {"negative start", "abcabc", "bc", -1, VEKSearchForward, -1},
      {"empty sub", "abcabc", "", 0, VEKSearchForward, -1},
      {"sub longer than text", "ab", "abc", 0, VEKSearchForward, -1},
      {"whole text", "abc", "abc", 0, VEKSearchBackward, 0},
      {"not found", "abcabc", "cb", 0, VEKSearchForward, -1},
      {"positions in UTF-16 units", "\U0001F600x\u00e9x", "x", 3, VEKSearchForward, 4},
      {"surrogate pair found", "ab\U0001F600", "\U0001F600", 0, VEKSearchForward, 2},
      {"empty text", "", "a", 0, VEKSearchForward, -1},
      {"start one past the length", "abcabc", "a", 7, VEKSearchForward, -1},
      {"start one past the length, backward", "abcabc", "a", 7, VEKSearchBackward, -1},
      {"largest start", "abcabc", "a", INT_MAX, VEKSearchForward, -1},
      {"largest start, backward", "abcabc", "a", INT_MAX, VEKSearchBackward, -1},
      {"smallest start", "abcabc", "a", INT_MIN, VEKSearchForward, -1},
      {"smallest start, backward", "abcabc", "a", INT_MIN, VEKSearchBackward, -1},
      {"last start, forward", "abcabc", "c", 5, VEKSearchForward, 5},
      {"backward from position 0 exactly", "bcabc", "bc", 3, VEKSearchBackward, 0},
      {"backward, sub at the end", "abcabc", "c", 0, VEKSearchBackward, 5},
      {"a pair found at its first unit", "a\U0001F600", "\U0001F600", 1, VEKSearchForward, 1},
  };
  for (Kind kt : Kinds()) {
    // Text and sub take their main view independently, so the mixed pairs run too and must give
    // the same positions as the equal ones.
    for (Kind ks : Kinds()) {
      for (const Row& row : rows) {
        SCOPED_TRACE(std::string(Name(kt)) + " / " + Name(ks) + ": " + row.comment);
        // A string the environment code page cannot hold has no multibyte form to test, so the row
        // is left out for that kind and still runs for the others.
        if (Unfit(kt, {row.text}) || Unfit(ks, {row.sub})) continue;
        EXPECT_EQ(Make(kt, row.text).SearchSubString(Make(ks, row.sub), row.start, row.mode), row.want);
      }
    }
  }
  EXPECT_EQ(VEKUnicodeString("abc").FindPosition(VEKUnicodeString("c"), 0), 2);
  // An unset string on either side counts as not found; the caller gets -1 and no separate error.
  EXPECT_EQ(VEKUnicodeString("abc").SearchSubString(Unset(), 0, VEKSearchForward), -1);
  EXPECT_EQ(Unset().SearchSubString(VEKUnicodeString("a"), 0, VEKSearchForward), -1);
}

// The sub must lie wholly inside the text: "cde" at 2 of "abcd" would need units 2 to 4, but the
// last unit is 3. An empty sub fits at every position from 0 up to and including the length, so 4
// holds and 5 does not.
TEST(VEKUnicodeString, IsSubStringAtComparesInPlace) {
  struct Row {
    const char* comment;
    std::string text, sub;
    // In UTF-16 units. With INT_MAX the end of a one-unit sub cannot be computed in an int, so the
    // bound has to be checked without that sum; a wrapped, negative end would look as if it were
    // inside.
    int pos;
    bool want;
  } rows[] = {
      {"at the start", "abcd", "ab", 0, true},
      {"in the middle", "abcd", "bc", 1, true},
      {"elsewhere", "abcd", "bc", 0, false},
      {"runs past the end", "abcd", "cde", 2, false},
      {"empty sub inside", "abcd", "", 4, true},
      {"empty sub beyond", "abcd", "", 5, false},
      {"negative position", "abcd", "a", -1, false},
      {"the last unit", "abcd", "d", 3, true},
      {"at the length", "abcd", "d", 4, false},
      {"largest position", "abcd", "a", INT_MAX, false},
      {"largest position, empty sub", "abcd", "", INT_MAX, false},
      {"smallest position", "abcd", "a", INT_MIN, false},
  };
  for (Kind k : Kinds()) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(Name(k)) + ": " + row.comment);
      // Only the text changes its main view here; the sub is UTF-16 in every row.
      EXPECT_EQ(QAL::IsSubStringAt(Make(k, row.text), row.pos, Make(Kind::kUCS, row.sub)), row.want);
    }
  }
  // The two sides differ when unset: an unset text contains nothing, not even the empty string at
  // 0, while an unset sub behaves as an empty one and fits at the length of "a".
  EXPECT_FALSE(QAL::IsSubStringAt(Unset(), 0, VEKUnicodeString("")));
  EXPECT_TRUE(QAL::IsSubStringAt(VEKUnicodeString("a"), 1, Unset()));
}

// A range that does not lie wholly in the text gives the empty string and is not cut to what is
// there: start 4 with count 3 in "abcde" gives "", not "e". Callers that want the rest must
// compute the count themselves, as 3 and 2 do for "de".
TEST(VEKUnicodeString, SubStringIsUTF16OrEmpty) {
  struct Row {
    const char* comment;
    int start, count;
    std::string want;
  } rows[] = {
      {"middle", 1, 3, "bcd"},
      {"count 0", 2, 0, ""},
      {"runs past the end", 4, 3, ""},
      {"to the end", 3, 2, "de"},
      {"negative start", -1, 2, ""},
      {"negative count", 1, -2, ""},
      {"overflowing end", 1, INT_MAX, ""},
      {"whole", 0, 5, "abcde"},
      {"last unit", 4, 1, "e"},
      {"at the length, count 0", 5, 0, ""},
      {"at the length, count 1", 5, 1, ""},
      {"one more than the length", 0, 6, ""},
      {"largest start and count", INT_MAX, INT_MAX, ""},
      {"smallest start", INT_MIN, 5, ""},
      {"smallest count", 0, INT_MIN, ""},
  };
  for (Kind k : Kinds()) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(Name(k)) + ": " + row.comment);
      const VEKUnicodeString s = Make(k, "abcde");
      const VEKUnicodeString sub = s.SubString(row.start, row.count);
      EXPECT_EQ(Text(sub), row.want);
      // All empty results, whether from count 0 or from a bad range, must carry the empty
      // representation. It is tested in place of the main view, which is checked only for results
      // that have text.
      if (row.want.empty()) {
        EXPECT_TRUE(RepOf(sub)->IsEmptyRep());
      } else {
        // The piece is UTF-16 even when it was taken from a multibyte text.
        EXPECT_TRUE(IsUCS(sub));
      }
    }
    EXPECT_TRUE(RepOf(Make(k, "").SubString(0, 0))->IsEmptyRep());
  }
  // An unset source gives the empty string and does not pass its unset state on.
  EXPECT_TRUE(RepOf(Unset().SubString(0, 1))->IsEmptyRep());
}

// ---- insert, remove, replace -------------------------------------------------------------

TEST(VEKUnicodeString, InsertRemoveAndReplaceRanges) {
  struct Row {
    const char* comment;
    // Lambdas without captures convert to this plain function pointer. They cannot capture the
    // loop's kind, so it comes in as the second parameter, and rows that make no new text leave it
    // unnamed.
    HRESULT (*edit)(VEKUnicodeString&, Kind);
    HRESULT result;
    // The text after the call. For each E_FAIL row it is the original "abcde", since a refused
    // edit must not leave a half-changed text. Where the argument is s itself, its old content
    // goes in whole: replacing unit 2 gives "ab" + "abcde" + "de".
    std::string want;
  } rows[] = {
      {"insert at the start", [](VEKUnicodeString& s, Kind k) { return s.Insert(0, Make(k, "<")); }, S_OK, "<abcde"},
      {"insert at the end", [](VEKUnicodeString& s, Kind k) { return s.Insert(5, Make(k, ">")); }, S_OK, "abcde>"},
      {"insert past the end", [](VEKUnicodeString& s, Kind k) { return s.Insert(6, Make(k, ">")); }, E_FAIL, "abcde"},
      {"insert before 0", [](VEKUnicodeString& s, Kind k) { return s.Insert(-1, Make(k, ">")); }, E_FAIL, "abcde"},
      {"insert nothing", [](VEKUnicodeString& s, Kind k) { return s.Insert(2, Make(k, "")); }, S_OK, "abcde"},
      {"remove", [](VEKUnicodeString& s, Kind) { return s.Remove(1, 3); }, S_OK, "ae"},
      {"remove everything", [](VEKUnicodeString& s, Kind) { return s.Remove(0, 5); }, S_OK, ""},
      {"remove past the end", [](VEKUnicodeString& s, Kind) { return s.Remove(3, 3); }, E_FAIL, "abcde"},
      {"remove a negative count", [](VEKUnicodeString& s, Kind) { return s.Remove(1, -1); }, E_FAIL, "abcde"},
      {"replace shorter", [](VEKUnicodeString& s, Kind k) { return s.ReplaceSubString(1, 3, Make(k, "X")); }, S_OK, "aXe"},
      {"replace longer", [](VEKUnicodeString& s, Kind k) { return s.ReplaceSubString(1, 1, Make(k, "\u00e9\U0001F600")); }, S_OK, "a\u00e9\U0001F600cde"},
      {"replace by part of the text", [](VEKUnicodeString& s, Kind k) { return s.ReplaceSubString(0, 2, Make(k, "WXYZ"), 2); }, S_OK, "WXcde"},
      {"count longer than the text uses the text", [](VEKUnicodeString& s, Kind k) { return s.ReplaceSubString(0, 1, Make(k, "XY"), 50); }, S_OK, "XYbcde"},
      {"negative count of units takes none", [](VEKUnicodeString& s, Kind k) { return s.ReplaceSubString(0, 1, Make(k, "XY"), -3); }, S_OK, "bcde"},
      {"replace by itself", [](VEKUnicodeString& s, Kind) { return s.ReplaceSubString(2, 1, s); }, S_OK, "ababcdede"},
      {"insert itself", [](VEKUnicodeString& s, Kind) { return s.Insert(5, s); }, S_OK, "abcdeabcde"},
      {"unset replacement", [](VEKUnicodeString& s, Kind) { return s.ReplaceSubString(0, 1, Unset()); }, E_FAIL, "abcde"},
      {"insert at the largest position", [](VEKUnicodeString& s, Kind k) { return s.Insert(INT_MAX, Make(k, ">")); }, E_FAIL, "abcde"},
      {"insert at the smallest position", [](VEKUnicodeString& s, Kind k) { return s.Insert(INT_MIN, Make(k, ">")); }, E_FAIL, "abcde"},
      {"remove nothing at the end", [](VEKUnicodeString& s, Kind) { return s.Remove(5, 0); }, S_OK, "abcde"},
      {"remove the last unit", [](VEKUnicodeString& s, Kind) { return s.Remove(4, 1); }, S_OK, "abcd"},
      {"remove the largest count", [](VEKUnicodeString& s, Kind) { return s.Remove(1, INT_MAX); }, E_FAIL, "abcde"},
      {"remove at the largest start", [](VEKUnicodeString& s, Kind) { return s.Remove(INT_MAX, 1); }, E_FAIL, "abcde"},
      {"replace the largest range", [](VEKUnicodeString& s, Kind k) { return s.ReplaceSubString(INT_MAX, INT_MAX, Make(k, "x")); }, E_FAIL, "abcde"},
      {"replace one unit past the end", [](VEKUnicodeString& s, Kind k) { return s.ReplaceSubString(4, 2, Make(k, "x")); }, E_FAIL, "abcde"},
      {"replace the last unit", [](VEKUnicodeString& s, Kind k) { return s.ReplaceSubString(4, 1, Make(k, "x")); }, S_OK, "abcdx"},
  };
  for (Kind kt : Kinds()) {
    for (Kind kw : Kinds()) {
      for (const Row& row : rows) {
        SCOPED_TRACE(std::string(Name(kt)) + " / " + Name(kw) + ": " + row.comment);
        // The wanted text contains whatever the row inserts and otherwise only ASCII, so testing
        // it tells whether the inserted text can be made in kind kw.
        if (Unfit(kw, {row.want})) continue;
        VEKUnicodeString s = Make(kt, "abcde");
        // The copy shares the representation of s, so each edit here has to detach before it
        // writes. This is the path for shared texts; the in-place path needs an exclusive string
        // and has its own test.
        const VEKUnicodeString copy(s);
        EXPECT_EQ(row.edit(s, kw), row.result);
        EXPECT_EQ(Text(s), row.want);
        EXPECT_EQ(Text(copy), "abcde");
        if (row.want.empty()) { EXPECT_TRUE(RepOf(s)->IsEmptyRep()); }
      }
    }
  }
  VEKUnicodeString unset = Unset();
  // Position 0 would be valid for an empty string, but an unset one is refused.
  EXPECT_EQ(unset.Insert(0, VEKUnicodeString("a")), E_FAIL);
}

// Nothing else refers to the representation, and the result is shorter than the text: 10 units
// less 5 plus 2 make 7. The edit can therefore move the tail inside the same block, which the
// unchanged pointer shows. A second reference to s before the call would force a new block and
// fail the test.
TEST(VEKUnicodeString, ReplaceRangeInPlaceWhenExclusive) {
  VEKUnicodeString s = FromU16(u"0123456789");
  Rep* before = RepOf(s);
  EXPECT_EQ(s.ReplaceSubString(2, 5, FromU16(u"ab")), S_OK);
  EXPECT_EQ(RepOf(s), before);
  EXPECT_EQ(U16(s), u"01ab789");
  // A multibyte main view is replaced into a new UTF-16 representation.
  VEKUnicodeString m("0123456789");
  EXPECT_EQ(m.ReplaceSubString(0, 1, VEKUnicodeString("x")), S_OK);
  // Text and replacement are both multibyte and ASCII, and still the result is UTF-16: range
  // replacement does not keep a multibyte main view, unlike ReplaceAll.
  EXPECT_TRUE(IsUCS(m));
  EXPECT_EQ(Text(m), "x123456789");
}

// This overload returns a position and not an HRESULT. A result of 0, as in the row that replaces
// the whole text, means found at the start, and -1 means that nothing was replaced. Testing it
// with SUCCEEDED or against S_OK would misread position 1.
TEST(VEKUnicodeString, ReplaceFirstOccurrenceReturnsItsPosition) {
  struct Row {
    const char* comment;
    std::string text, old, with;
    int result;
    // Only the first occurrence changes: in "abcb" the b at 1 becomes "xyz" and the b at 3 stays,
    // which gives "axyzcb".
    std::string want;
  } rows[] = {
      {"first b", "abcb", "b", "xyz", 1, "axyzcb"},
      {"absent", "abcb", "q", "xyz", -1, "abcb"},
      {"empty old", "abcb", "", "xyz", -1, "abcb"},
      {"removal", "abcb", "bc", "", 1, "ab"},
      {"whole text", "abcb", "abcb", "", 0, ""},
  };
  for (Kind kt : Kinds()) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(Name(kt)) + ": " + row.comment);
      VEKUnicodeString s = Make(kt, row.text);
      EXPECT_EQ(s.ReplaceSubString(Make(Kind::kUCS, row.old), Make(Kind::kMBCS, row.with)), row.result);
      EXPECT_EQ(Text(s), row.want);
    }
  }
  VEKUnicodeString s("abc");
  // The old text does occur, at 1, but an unset replacement is refused with -1 and the text is
  // kept. An empty replacement, in contrast, removes the occurrence.
  EXPECT_EQ(s.ReplaceSubString(VEKUnicodeString("b"), Unset()), -1);
  EXPECT_EQ(Text(s), "abc");
}

// Matches are taken from left to right and the search goes on behind each match. In "aaa" the
// units 0 and 1 match "aa" and become "b"; the single a that is left cannot match, so the result
// is "ba".
TEST(VEKUnicodeString, ReplaceAllReplacesEveryOccurrence) {
  struct Row {
    const char* comment;
    std::string text, old, with;
    // S_FALSE means that no occurrence was found and the text is as before. It is a success code,
    // so SUCCEEDED does not tell it from S_OK; a caller that needs to know must compare with S_OK.
    HRESULT result;
    std::string want;
  } rows[] = {
      {"shrinking", "a--b--c", "--", "-", S_OK, "a-b-c"},
      {"growing", "a-b-c", "-", "<=>", S_OK, "a<=>b<=>c"},
      {"same length", "aXbXc", "X", "Y", S_OK, "aYbYc"},
      {"non-overlapping, left to right", "aaaa", "aa", "b", S_OK, "bb"},
      {"odd overlap", "aaa", "aa", "b", S_OK, "ba"},
      {"to nothing", "ababab", "ab", "", S_OK, ""},
      {"absent", "abc", "x", "y", S_FALSE, "abc"},
      {"empty old", "abc", "", "y", S_FALSE, "abc"},
      {"old longer than the text", "ab", "abc", "y", S_FALSE, "ab"},
      {"non-ASCII", "\u00e9-\U0001F600-\u00e9", "\u00e9", "e", S_OK, "e-\U0001F600-e"},
      {"at both ends", "xax", "x", "yy", S_OK, "yyayy"},
  };
  for (Kind kt : Kinds()) {
    for (Kind ko : Kinds()) {
      for (Kind kw : Kinds()) {
        for (const Row& row : rows) {
          SCOPED_TRACE(std::string(Name(kt)) + " / " + Name(ko) + " / " + Name(kw) + ": " + row.comment);
          if (Unfit(kt, {row.text}) || Unfit(ko, {row.old}) || Unfit(kw, {row.with})) continue;
          VEKUnicodeString s = Make(kt, row.text);
          // Shares the representation of s, so a replacement that wrote into it without detaching
          // would show up in this copy.
          const VEKUnicodeString copy(s);
          EXPECT_EQ(s.ReplaceAll(Make(ko, row.old), Make(kw, row.with)), row.result);
          EXPECT_EQ(Text(s), row.want);
          EXPECT_EQ(Text(copy), row.text);
          if (row.want.empty()) { EXPECT_TRUE(RepOf(s)->IsEmptyRep()); }
        }
      }
    }
  }
  // The text, the old and the new text may be one string.
  for (Kind k : Kinds()) {
    SCOPED_TRACE(Name(k));
    VEKUnicodeString s = Make(k, "ab");
    // Text and old are one object, so the whole text is the single match.
    EXPECT_EQ(s.ReplaceAll(s, VEKUnicodeString("x")), S_OK);
    EXPECT_EQ(Text(s), "x");
    s = Make(k, "ab");
    // Here the text being changed is also the new text, so its units must stay readable until the
    // result is complete. The b at 1 becomes "ab", giving "aab"; the b that came in with it is not
    // replaced again.
    EXPECT_EQ(s.ReplaceAll(VEKUnicodeString("b"), s), S_OK);
    EXPECT_EQ(Text(s), "aab");
    // S_OK depends on a match, not on a change: the text matches itself once and is replaced by
    // the same units.
    EXPECT_EQ(s.ReplaceAll(s, s), S_OK);
    EXPECT_EQ(Text(s), "aab");
  }
  VEKUnicodeString s("abc");
  // An unset argument is an error, while an empty old text is only a search without a result and
  // gives S_FALSE.
  EXPECT_EQ(s.ReplaceAll(Unset(), VEKUnicodeString("x")), E_FAIL);
  EXPECT_EQ(s.ReplaceAll(VEKUnicodeString("a"), Unset()), E_FAIL);
}

// The three views are those of the text, the old text and the new text. One UTF-16 view among them
// is enough to turn the result into UTF-16, even if that argument holds only ASCII, as the last
// replacement here shows.
TEST(VEKUnicodeString, ReplaceAllStaysMultibyteOnlyForThreeMultibyteViews) {
  // Double-byte code pages are replaced over UTF-16 units: a byte search could match
  // across a character boundary there.
  VEKUnicodeString s("a-b");
  EXPECT_EQ(s.ReplaceAll(VEKUnicodeString("-"), VEKUnicodeString("+")), S_OK);
  EXPECT_EQ(QAL::GetMainRepEncoding(s),
            EnvBytesAreCharacters() ? QALStringMainRepMBCS : QALStringMainRepUCS);
  // Read only after the first replacement, which may have given s a new representation. The
  // pointer check below holds for either main view, so it does not depend on the environment code
  // page.
  Rep* before = RepOf(s);
  EXPECT_EQ(s.ReplaceAll(VEKUnicodeString("+"), VEKUnicodeString("")), S_OK);
  EXPECT_EQ(RepOf(s), before);  // shrinking an exclusive text works in place
  EXPECT_EQ(Text(s), "ab");
  EXPECT_EQ(s.ReplaceAll(VEKUnicodeString("a"), FromU16(u"A")), S_OK);
  EXPECT_TRUE(IsUCS(s));
  EXPECT_EQ(Text(s), "Ab");
}

// A refused call must leave the length as it was. Each E_OUTOFMEMORY is therefore followed by a
// check that the 65536 units are still there.
TEST(VEKUnicodeString, LengthsBeyondTheLargestAreRefused) {
  // 65536 occurrences replaced by 65536 units each would need 2^32 units.
  const VEKUnicodeString big(VEKUnicodeChar('a'), 1u << 16);
  for (Kind k : Kinds()) {
    SCOPED_TRACE(Name(k));
    VEKUnicodeString s = k == Kind::kUCS ? big : VEKUnicodeString(big.ConvertToChar());
    ASSERT_EQ(s.GetLengthInChar(), 1 << 16);
    // In 32 bits the needed length of 2^32 wraps to 0, so a product computed without a check would
    // look like a small, valid request.
    EXPECT_EQ(s.ReplaceAll(VEKUnicodeString("a"), big), E_OUTOFMEMORY);
    EXPECT_EQ(s.GetLengthInChar(), 1 << 16);
    EXPECT_EQ(s.Resize(INT_MAX), E_OUTOFMEMORY);
    EXPECT_EQ(s.GetLengthInChar(), 1 << 16);
  }
  VEKUnicodeString s("abc");
  // 0x110000 is one above the largest Unicode code point, 0x10FFFF. The fill is refused although
  // the new length of 4 would be no problem, and the text stays unpadded.
  EXPECT_EQ(s.Resize(4, VEKUnicodeChar::BuildFromUCChar32(0x110000)), E_INVALIDARG);
  EXPECT_EQ(Text(s), "abc");
}

// ---- resize ------------------------------------------------------------------------------

TEST(VEKUnicodeString, ResizePadsWithWholeCharactersOrCuts) {
  struct Row {
    const char* comment;
    // The wanted length in UTF-16 units. Zero and negative values both give the empty string, with
    // S_OK.
    int n;
    unsigned fill;  // 0: the form without a fill
    int cut;        // -1: the form without cut
    // Padding adds whole characters only, so the text can end up shorter than asked. For 6 units,
    // "abc" and one pair make 5, and the last unit stays unused; for 7, two pairs fit exactly.
    std::string want;
    // False means that the main view is the one the text was made with: a call that neither cuts
    // nor pads does not convert. The row with a pair that cannot fit is true, since its text is
    // converted before it turns out that nothing can be added. For empty results the value is not
    // read.
    bool ucs;  // main view afterwards
  } rows[] = {
      {"pad with blanks", 6, 0, -1, "abc   ", true},
      {"pad with a character", 5, 'x', -1, "abcxx", true},
      {"pad with a pair, whole only", 6, 0x1F600, -1, "abc\U0001F600", true},
      {"pad with a pair exactly", 7, 0x1F600, -1, "abc\U0001F600\U0001F600", true},
      {"cut", 2, 0, -1, "ab", true},
      {"cut with a fill given", 1, 'x', -1, "a", true},
      {"shorter without cut keeps the text", 2, 'x', 0, "abc", false},
      {"same length changes nothing", 3, 'x', 1, "abc", false},
      {"zero is empty", 0, 0, -1, "", false},
      {"negative is empty", -4, 'x', 1, "", false},
      {"a pair that cannot fit converts only", 4, 0x1F600, 1, "abc", true},
  };
  for (Kind k : Kinds()) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(Name(k)) + ": " + row.comment);
      VEKUnicodeString s = Make(k, "abc");
      const VEKUnicodeChar fill = VEKUnicodeChar::BuildFromUCChar32(row.fill);
      HRESULT hr;
      // The three calls differ in their defaults. Without a cut argument a shorter length cuts the
      // text, while an explicit 0 keeps it: 2 gives "ab" in the first form and "abc" with cut 0.
      if (row.fill == 0)
        hr = s.Resize(row.n);
      else if (row.cut < 0)
        hr = s.Resize(row.n, fill);
      else
        hr = s.Resize(row.n, fill, row.cut);
      // S_OK does not promise a text of n units: it is also returned when a pair did not fit or
      // cutting was switched off. Code that needs the exact length has to ask for it.
      EXPECT_EQ(hr, S_OK);
      EXPECT_EQ(Text(s), row.want);
      if (row.want.empty())
        EXPECT_TRUE(RepOf(s)->IsEmptyRep());
      else if (row.ucs)
        EXPECT_TRUE(IsUCS(s));
      else
        EXPECT_EQ(IsUCS(s), k == Kind::kUCS);
    }
  }
}

// ---- case mapping --------------------------------------------------------------------------

TEST(VEKUnicodeString, CaseMappingInTheCLocaleMapsASCII) {
  // The rows hold for the C locale, where only the ASCII letters have case. In "Été" only the t
  // changes, so the upper form is "ÉTé" for both main views.
  struct Row {
    const char* comment;
    std::string text, lower, upper;
  } rows[] = {
      {"letters", "Hello World", "hello world", "HELLO WORLD"},
      {"digits and signs", "a1-B2_", "a1-b2_", "A1-B2_"},
      {"non-ASCII is the locale's business", "\u00c9t\u00e9", "\u00c9t\u00e9", "\u00c9T\u00e9"},
      {"empty", "", "", ""},
  };
  for (Kind k : Kinds()) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(Name(k)) + ": " + row.comment);
      if (Unfit(k, {row.text})) continue;
      VEKUnicodeString lower = Make(k, row.text);
      const VEKUnicodeString original(lower);
      // Copied before either mapping runs, so lower, upper and original start on one
      // representation. Each mapping must detach, or the three checks below would see each other's
      // letters.
      VEKUnicodeString upper(lower);
      EXPECT_EQ(lower.ToLower(), S_OK);
      EXPECT_EQ(upper.ToUpper(), S_OK);
      EXPECT_EQ(Text(lower), row.lower);
      EXPECT_EQ(Text(upper), row.upper);
      EXPECT_EQ(Text(original), row.text);
      // A double-byte text is mapped through its UTF-16 view.
      if (EnvBytesAreCharacters() || row.text.empty()) { EXPECT_EQ(IsUCS(lower), IsUCS(original)); }
    }
  }
  // Nothing to change: the shared representation stays shared.
  VEKUnicodeString a("abc");
  // Shares the representation of a. As "abc" is lower case already, the mapping must not detach,
  // and the equal pointers show that no copy was made.
  VEKUnicodeString b(a);
  EXPECT_EQ(b.ToLower(), S_OK);
  EXPECT_EQ(RepOf(a), RepOf(b));
  VEKUnicodeString unset = Unset();
  EXPECT_EQ(unset.ToLower(), E_FAIL);
}

// ---- strip -------------------------------------------------------------------------------

TEST(VEKUnicodeString, StripRemovesAtTheEndsOrEverywhere) {
  using S = VEKUnicodeString;
  struct Row {
    const char* comment;
    std::string text;
    // 0 selects the call without arguments, which strips leading blanks. A mode that is none of
    // the named ones is therefore passed as 8, and it leaves "aba" as it is.
    int mode;    // 0: Strip()
    // A code point, compared as a whole character: U+1F600 is stripped as a pair and never as half
    // of one. The value 0 strips nothing.
    unsigned c;  // ' ': Strip(mode), the default blank
    std::string want;
  } rows[] = {
      {"default: leading blanks", "  a  ", 0, ' ', "a  "},
      {"trailing", "  a  ", S::VEKStripTrailing, ' ', "  a"},
      {"both ends", "  a  ", S::VEKStripBoth, ' ', "a"},
      {"both ends, other character", "xxaxx", S::VEKStripBoth, 'x', "a"},
      {"every occurrence", "banana", S::VEKStripAll, 'a', "bnn"},
      {"everything removed", "aaaa", S::VEKStripBoth, 'a', ""},
      {"everything removed everywhere", "aaaa", S::VEKStripAll, 'a', ""},
      {"nothing to remove", "abc", S::VEKStripBoth, 'x', "abc"},
      {"a NUL character returns the text", "  a", S::VEKStripLeading, 0x0, "  a"},
      {"pair at both ends", "\U0001F600x\U0001F600\U0001F600", S::VEKStripBoth, 0x1F600, "x"},
      {"pair everywhere", "a\U0001F600b\U0001F600", S::VEKStripAll, 0x1F600, "ab"},
      {"non-ASCII", "\u00e9\u00e9t\u00e9", S::VEKStripLeading, 0xE9, "t\u00e9"},
      {"empty text", "", S::VEKStripBoth, 'a', ""},
      {"mode 0 removes nothing", "aba", 8, 'a', "aba"},
  };
  for (Kind k : Kinds()) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(Name(k)) + ": " + row.comment);
      if (Unfit(k, {row.text})) continue;
      // Const, because Strip returns its result as a new string; the source is compared afterwards
      // to show that it was not touched.
      const VEKUnicodeString s = Make(k, row.text);
      VEKUnicodeString got;
      if (row.mode == 0)
        got = s.Strip();
      else if (row.c == ' ')
        got = s.Strip(static_cast<S::VEKStripMode>(row.mode));
      else
        got = s.Strip(static_cast<S::VEKStripMode>(row.mode), VEKUnicodeChar::BuildFromUCChar32(row.c));
      EXPECT_EQ(Text(got), row.want);
      EXPECT_EQ(Text(s), row.text);
      if (Text(got).empty()) { EXPECT_TRUE(RepOf(got)->IsEmptyRep()); }
    }
  }
  // ASCII strips of a multibyte text stay multibyte (in UTF-8 and single-byte code pages);
  // others become UTF-16.
  EXPECT_EQ(QAL::GetMainRepEncoding(VEKUnicodeString(" a").Strip()),
            EnvBytesAreCharacters() ? QALStringMainRepMBCS : QALStringMainRepUCS);
  // é may be absent from the environment code page, and then there is no multibyte text to strip.
  if (Fits({"\u00e9a"})) {
    EXPECT_EQ(QAL::GetMainRepEncoding(Make(Kind::kMBCS, "\u00e9a")
                                          .Strip(VEKUnicodeString::VEKStripLeading, VEKUnicodeChar::BuildFromUCChar32(0xE9))),
              QALStringMainRepUCS); }
  // Stripping an unset string gives the empty string, as SubString does.
  EXPECT_TRUE(RepOf(Unset().Strip())->IsEmptyRep());
}

// ---- split -------------------------------------------------------------------------------

TEST(VEKUnicodeString, SplitKeepsEmptyParts) {
  struct Row {
    const char* comment;
    std::string text, sep;
    // There is one part more than there are matches, so the parts joined with the separator give
    // the text again. ",," has two matches and three empty parts; an empty text has none and gives
    // one empty part. In "a--b---c" the matches are at 1 and 4, which leaves "-c" as the last
    // part.
    std::vector<std::string> want;
  } rows[] = {
      {"plain", "a,b,c", ",", {"a", "b", "c"}},
      {"empty part in the middle", "a,,b", ",", {"a", "", "b"}},
      {"separator at the end", "a,", ",", {"a", ""}},
      {"separator at the start", ",a", ",", {"", "a"}},
      {"only separators", ",,", ",", {"", "", ""}},
      {"empty separator", "a,b", "", {"a,b"}},
      {"separator absent", "a,b", ";", {"a,b"}},
      {"empty text", "", ",", {""}},
      {"longer separator", "a--b---c", "--", {"a", "b", "-c"}},
      {"non-ASCII", "\u00e9\U0001F600x\U0001F600", "\U0001F600", {"\u00e9", "x", ""}},
      {"text is the separator", ",", ",", {"", ""}},
  };
  for (Kind kt : Kinds()) {
    for (Kind ks : Kinds()) {
      for (const Row& row : rows) {
        SCOPED_TRACE(std::string(Name(kt)) + " / " + Name(ks) + ": " + row.comment);
        if (Unfit(kt, {row.text}) || Unfit(ks, {row.sep})) continue;
        QALVectorOfUnicodeString parts;
        // Something already in the vector must be gone afterwards: Split replaces the content and
        // does not add to it.
        parts.PutBack(VEKUnicodeString("left over"));
        EXPECT_EQ(QAL::Split(Make(kt, row.text), Make(ks, row.sep), parts), S_OK);
        EXPECT_EQ(Parts(parts), row.want);
      }
    }
  }
  QALVectorOfUnicodeString parts;
  // An unset text is split like an empty one, into a single empty part. An unset separator acts
  // like an empty one and returns the text whole.
  EXPECT_EQ(QAL::Split(Unset(), VEKUnicodeString(","), parts), S_OK);
  EXPECT_EQ(Parts(parts), std::vector<std::string>{""});
  EXPECT_EQ(QAL::Split(VEKUnicodeString("a,b"), Unset(), parts), S_OK);
  EXPECT_EQ(Parts(parts), std::vector<std::string>{"a,b"});
}

// Split must not return a partial list: whichever of its allocations fails, the caller gets
// E_OUTOFMEMORY and an empty vector. The same arguments must work again afterwards.
TEST(VEKUnicodeString, SplitReportsAPieceThatCannotBeStored) {
  const VEKUnicodeString text("a,b,c");
  const VEKUnicodeString comma(",");
  (void)Env();  // the environment converter is set up before allocations fail
  // The text's UTF-16 view, the separator's, the first piece, the vector's buffer.
  for (long n : {1, 2, 3, 4}) {
    SCOPED_TRACE(n);
    // A new vector for each round, so that its buffer still has to be allocated when the failure
    // is armed.
    QALVectorOfUnicodeString parts;
    vekplat::test::FailNthAllocation(n);
    EXPECT_EQ(QAL::Split(text, comma, parts), E_OUTOFMEMORY);
    // Disarmed before the second Split, which has to succeed with the same text and separator.
    vekplat::test::FailNthAllocation(0);
    EXPECT_TRUE(parts.IsEmpty());
    EXPECT_EQ(QAL::Split(text, comma, parts), S_OK);
    EXPECT_EQ(parts.GetLength(), 3);
  }
}

// ---- wildcard match ------------------------------------------------------------------------

TEST(VEKUnicodeString, WildMatchTable) {
  struct Row {
    const char* comment;
    // Apostrophes quote wildcards. Between a balanced pair * and ? are ordinary, and a doubled
    // apostrophe stands for one, inside quotes and outside: both "'it''s'" and "it''s" match
    // "it's". So "a''b" is not an empty quotation and does not match "ab". An apostrophe without a
    // partner is an ordinary character, and a star behind it keeps its meaning: "a'*" matches
    // "a'bc".
    std::string text, pattern;
    int want;
  } rows[] = {
      {"literal", "abc", "abc", 1},
      {"literal differs", "abc", "abd", 0},
      {"case matters", "abc", "ABC", 0},
      {"star matches all", "abc", "*", 1},
      {"star matches none", "abc", "abc*", 1},
      {"star in the middle", "abXYZc", "ab*c", 1},
      {"question mark is one unit", "abc", "a?c", 1},
      {"question mark needs a unit", "ac", "a?c", 0},
      {"pair is two units", "\U0001F600", "??", 1},
      {"pair is not one unit", "\U0001F600", "?", 0},
      {"empty text, empty pattern", "", "", 1},
      {"empty text, stars", "", "***", 1},
      {"empty text, question mark", "", "?", 0},
      {"empty text, literal", "", "a", 0},
      {"text, empty pattern", "a", "", 0},
      {"leading star tried first without", "abc", "*abc", 1},
      {"backtracking", "aXbXc", "*X*c", 1},
      {"no match after star", "abcd", "*x", 0},
      {"quoted star is literal", "a*c", "a'*'c", 1},
      {"quoted star does not match others", "abc", "a'*'c", 0},
      {"quoted question mark", "a?", "a'?'", 1},
      {"doubled apostrophe inside quotes", "it's", "'it''s'", 1},
      {"doubled apostrophe outside quotes", "it's", "it''s", 1},
      {"quotes around nothing", "ab", "a''b", 0},
      {"unbalanced apostrophe is ordinary", "a'bc", "a'*", 1},
      {"unbalanced apostrophe must match", "abc", "a'*", 0},
      {"quoted text next to a star", "x*y", "*'*'*", 1},
      {"quoted text required", "xy", "*'*'*", 0},
      {"non-ASCII literals", "\u00e9t\u00e9", "?t\u00e9", 1},
  };
  // Pattern and text take their main view independently; units are compared, so a multibyte text
  // and a UTF-16 pattern have to give the same answer as two equal views.
  for (Kind kt : Kinds()) {
    for (Kind kp : Kinds()) {
      for (const Row& row : rows) {
        SCOPED_TRACE(std::string(Name(kt)) + " / " + Name(kp) + ": " + row.comment + " [" + row.text + "] [" +
                     row.pattern + "]");
        if (Unfit(kt, {row.text}) || Unfit(kp, {row.pattern})) continue;
        EXPECT_EQ(Make(kt, row.text).WildMatch(Make(kp, row.pattern)), row.want);
      }
    }
  }
  // Other wildcard characters: '*' and '?' are then ordinary.
  EXPECT_EQ(VEKUnicodeString("a*b").WildMatch(VEKUnicodeString("%*_"), '%', '_'), 1);
  // With % and _ as wildcards the pattern "a*" is two ordinary characters and would match only the
  // text "a*".
  EXPECT_EQ(VEKUnicodeString("abc").WildMatch(VEKUnicodeString("a*"), '%', '_'), 0);
  // An unset text matches nothing, not even a lone star, although an empty text matches "***".
  EXPECT_EQ(Unset().WildMatch(VEKUnicodeString("*")), 0);
  EXPECT_EQ(VEKUnicodeString("a").WildMatch(Unset()), 0);
}

TEST(VEKUnicodeString, WildMatchOfALongTextNeedsNoRecursion) {
  // A recursive matcher would go a million frames deep here.
  const VEKUnicodeString text(VEKUnicodeChar('a'), 1000000);
  // The text has no b, so the matcher must exhaust it before it can say no. Retrying all six stars
  // against each other would multiply the work over a million units, so this pattern guards the
  // running time as well as the depth.
  EXPECT_EQ(text.WildMatch(VEKUnicodeString("*a*a*a*a*a*b")), 0);
  EXPECT_EQ(text.WildMatch(VEKUnicodeString("*a*a*a*a*a*a")), 1);
  // The only b is the last unit, so the second star has to stretch to the end of the text.
  EXPECT_EQ((text + VEKUnicodeString("b")).WildMatch(VEKUnicodeString("a*a?a*b")), 1);
  const VEKUnicodeString stars(VEKUnicodeChar('*'), 5000);
  // Neighbouring stars count as one: 5000 on each side still need just a single a between them.
  EXPECT_EQ(text.WildMatch(stars + VEKUnicodeString("a") + stars), 1);
}

// ---- appending -----------------------------------------------------------------------------

TEST(VEKUnicodeString, AppendGrowsByHalfTheCapacity) {
  // "abc" takes a 40-byte block: capacity 10. Filled to 9 bytes in place, one more byte
  // asks for max(10, 15) = 15 bytes: a 48-byte block, capacity 18.
  VEKUnicodeString s("abc");
  ASSERT_EQ(QAL::GetMainRepEncoding(s), QALStringMainRepMBCS);
  // Capacity counts one place more than the longest text it holds: 9 bytes fill 10 here, and
  // further down 4 units fill 5 and 20 units fill 21.
  EXPECT_EQ(RepOf(s)->GetCapacity(), 10);
  s += VEKUnicodeString("d");
  while (s.GetLengthInByte() < 9) s += VEKUnicodeChar('x');
  // Kept to tell filling from growing: the representation may change only with the append that no
  // longer fits.
  Rep* full = RepOf(s);
  EXPECT_EQ(RepOf(s)->GetCapacity(), 10);  // filled in place
  s += VEKUnicodeChar('y');
  EXPECT_NE(RepOf(s), full);
  // The figures fit 30 bytes of block besides the text and block sizes in steps of 8: 30 + 15 = 45
  // is rounded to 48, which leaves 18 bytes. A change to the head of the representation or to the
  // rounding changes these numbers.
  EXPECT_EQ(RepOf(s)->GetCapacity(), 18);
  EXPECT_EQ(s.GetLengthInByte(), 10);

  // UTF-16 "abc" takes a 40-byte block: capacity 5. At 4 units, one more asks for
  // max(5, 7) = 7 units: a 48-byte block, capacity 9.
  VEKUnicodeString u = FromU16(u"abc");
  EXPECT_EQ(RepOf(u)->GetCapacity(), 5);
  u += FromU16(u"d");
  EXPECT_EQ(RepOf(u)->GetCapacity(), 5);
  u += VEKUnicodeChar('y');
  // Seven units are 14 bytes; 30 + 14 = 44 is rounded to 48, and the remaining 18 bytes hold 9
  // units.
  EXPECT_EQ(RepOf(u)->GetCapacity(), 9);
  EXPECT_EQ(U16(u), u"abcdy");
}

TEST(VEKUnicodeString, AppendKeepsOrChangesTheMainView) {
  struct Row {
    const char* comment;
    Kind left, right;
    // UTF-16 on either side makes the result UTF-16; a multibyte main view survives only if both
    // sides have one.
    bool ucs;
  } rows[] = {
      {"multibyte plus multibyte", Kind::kMBCS, Kind::kMBCS, false},
      {"multibyte plus UTF-16", Kind::kMBCS, Kind::kUCS, true},
      {"UTF-16 plus multibyte", Kind::kUCS, Kind::kMBCS, true},
      {"UTF-16 plus UTF-16", Kind::kUCS, Kind::kUCS, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    if (Unfit(row.left, {"ab\u00e9"}) || Unfit(row.right, {"\U0001F600c"})) continue;
    VEKUnicodeString s = Make(row.left, "ab\u00e9");
    s += Make(row.right, "\U0001F600c");
    EXPECT_EQ(Text(s), "ab\u00e9\U0001F600c");
    EXPECT_EQ(IsUCS(s), row.ucs);
    // The source is the string that grows, so its units must still be readable after a move to a
    // larger block. The length goes from 6 to 12 units, each pair counting as two.
    s += s;  // itself
    EXPECT_EQ(Text(s), "ab\u00e9\U0001F600cab\u00e9\U0001F600c");
    s += Make(row.right, "");
    // The empty addition leaves the 12 units as they are, whichever main view it has.
    EXPECT_EQ(s.GetLengthInChar(), 12);
  }
  // Appending to the empty string shares the addition.
  VEKUnicodeString empty;
  const VEKUnicodeString text("shared");
  empty += text;
  // With nothing on the left to keep, no units are copied. The two strings then share one
  // representation, so a later edit of either has to detach.
  EXPECT_EQ(RepOf(empty), RepOf(text));
  // Characters: ASCII keeps a multibyte view, others go to UTF-16.
  VEKUnicodeString m("a");
  m += VEKUnicodeChar('b');
  EXPECT_EQ(QAL::GetMainRepEncoding(m), QALStringMainRepMBCS);
  m += VEKUnicodeChar::BuildFromUCChar32(0x1F600);
  EXPECT_TRUE(IsUCS(m));
  m += VEKUnicodeChar();  // the character 0 appends nothing
  EXPECT_EQ(Text(m), "ab\U0001F600");
  VEKUnicodeString unset = Unset();
  // Append reports that an unset string cannot be extended. The += below returns no such code, so
  // there the only sign is that the string is still unset.
  EXPECT_EQ(unset.Append(text), E_FAIL);
  unset += VEKUnicodeChar('a');
  EXPECT_EQ(QAL::GetMainRepEncoding(unset), QALStringMainRepUnset);
}

// The two ways of growing show in the capacity alone, since the resulting text is the same for
// both.
TEST(VEKUnicodeString, AppendingUTF16ToMultibyteTextIsExactlySized) {
  // Multibyte plus UTF-16 makes a UTF-16 representation of exactly the summed length; a
  // UTF-16 text that does not fit grows by half its capacity.
  // 20 bytes plus one unit: exactly 21 units, an 80-byte block, capacity 25.
  VEKUnicodeString m("abcdefghijklmnopqrst");
  m += FromU16(u"u");
  ASSERT_TRUE(IsUCS(m));
  // 21 units and the extra place are 44 bytes; 30 + 44 = 74 is rounded to 80, and the 50 bytes
  // left hold 25 units. Growth by half would have given a larger block.
  EXPECT_EQ(RepOf(m)->GetCapacity(), 25);
  // 20 units fill capacity 21 (a 72-byte block); one more asks for max(21, 31) = 31 units:
  // a 96-byte block, capacity 33.
  VEKUnicodeString u = FromU16(u"abcdefghijklmnopqrst");
  EXPECT_EQ(RepOf(u)->GetCapacity(), 21);
  u += FromU16(u"u");
  // 31 units are 62 bytes; 30 + 62 = 92 is rounded to 96, and the 66 bytes left hold 33 units.
  EXPECT_EQ(RepOf(u)->GetCapacity(), 33);
  // An empty addition changes nothing.
  Rep* before = RepOf(u);
  u += VEKUnicodeString();
  EXPECT_EQ(RepOf(u), before);
}

// The operands are constant and must keep their text, which is why a is checked again after the
// sums. Plain character pointers work on either side, and a null pointer counts as empty text.
TEST(VEKUnicodeString, PlusMakesNewStrings) {
  for (Kind k : Kinds()) {
    SCOPED_TRACE(Name(k));
    const VEKUnicodeString a = Make(k, "ab");
    EXPECT_EQ(Text(a + Make(k, "cd")), "abcd");
    EXPECT_EQ(Text(a + "+x"), "ab+x");
    EXPECT_EQ(Text("<" + a), "<ab");
    EXPECT_EQ(Text(a), "ab");
    EXPECT_EQ(Text(static_cast<const char*>(nullptr) + a), "ab");
  }
  // Unlike +=, which leaves an unset string unset, + treats an unset operand on either side as
  // empty and returns the other text.
  EXPECT_EQ(Text(Unset() + VEKUnicodeString("x")), "x");
  EXPECT_EQ(Text(VEKUnicodeString("x") + Unset()), "x");
}

// ---- double-byte code pages -----------------------------------------------------------------

// In code page 932 the trail bytes of these characters are ASCII: ア is 83 41 ('A'), ヂ is
// 83 61 ('a'), ソ is 83 5C and 表 is 95 5C ('\'). Operations on a multibyte text must not
// take those bytes for characters. The rows run in every environment code page that holds
// the characters.
TEST(VEKUnicodeString, TrailBytesAreNotCharacters) {
  struct Row {
    const char* comment;
    // In code page 932 "アA" is the bytes 83 41 41. Lower-casing byte by byte would change both 41
    // to 61 and turn ア into ヂ; only the last byte is the letter A. A byte search for a backslash
    // would likewise hit the second byte of ソ.
    std::string text;
    // Returns what the row observes as text; positions and comparison results go through
    // std::to_string so that all rows share one type.
    std::string (*run)(VEKUnicodeString&);
    std::string want;
  } rows[] = {
      {"lower case", "\u30a2A", [](VEKUnicodeString& s) { (void)s.ToLower(); return Text(s); }, "\u30a2a"},
      {"upper case", "\u30c2a", [](VEKUnicodeString& s) { (void)s.ToUpper(); return Text(s); }, "\u30c2A"},
      {"strip every backslash", "\u30bd\\\u8868\\",
       [](VEKUnicodeString& s) { return Text(s.Strip(VEKUnicodeString::VEKStripAll, '\\')); }, "\u30bd\u8868"},
      {"strip trailing backslashes", "\u8868\\",
       [](VEKUnicodeString& s) { return Text(s.Strip(VEKUnicodeString::VEKStripTrailing, '\\')); }, "\u8868"},
      {"replace all A", "\u30a2A\u30a2",
       [](VEKUnicodeString& s) { (void)s.ReplaceAll(VEKUnicodeString("A"), VEKUnicodeString("x")); return Text(s); },
       "\u30a2x\u30a2"},
      {"replace all backslashes", "\u30bd\\",
       [](VEKUnicodeString& s) { (void)s.ReplaceAll(VEKUnicodeString("\\"), VEKUnicodeString("/")); return Text(s); },
       "\u30bd/"},
      {"different characters are not equal ignoring case", "\u30a2",
       [](VEKUnicodeString& s) { return std::to_string(s.Compare(Make(Kind::kMBCS, "\u30c2"))); }, "0"},
      {"search finds no trail byte", "\u30bd",
       [](VEKUnicodeString& s) { return std::to_string(s.SearchSubString(VEKUnicodeString("\\"), 0, VEKSearchForward)); },
       "-1"},
      {"split at no trail byte", "\u30bd\\\u8868",
       [](VEKUnicodeString& s) {
         QALVectorOfUnicodeString parts;
         (void)QAL::Split(s, VEKUnicodeString("\\"), parts);
         std::string out;
         // The brackets show where each part begins and ends, so a cut at a wrong place cannot
         // look like the right text.
         for (const std::string& p : Parts(parts)) out += "[" + p + "]";
         return out;
       },
       "[\u30bd][\u8868]"},
  };
  for (Kind k : Kinds()) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(Name(k)) + ": " + row.comment);
      // The comparison row makes ヂ itself, beyond its own text, so that character is required
      // together with the row's text.
      if (Unfit(k, {row.text, "\u30c2"})) continue;
      VEKUnicodeString s = Make(k, row.text);
      EXPECT_EQ(row.run(s), row.want);
    }
  }
}

// ---- arguments that are the string itself ------------------------------------------------

TEST(VEKUnicodeString, ArgumentsMayBeTheStringItself) {
  // Each call reads an argument that is, or points into, the string it changes. The old units must
  // therefore outlive the writing and any change of block. Inserting at 2 gives "ab" + "abcab" +
  // "cab"; replacing "ab" everywhere by the whole text gives "abcab" + "c" + "abcab".
  struct Row {
    const char* comment;
    std::string (*run)(VEKUnicodeString&);  // what the row observes
    std::string want;                       // the text of abcab afterwards, or a result
  } rows[] = {
      {"append", [](VEKUnicodeString& s) { EXPECT_EQ(s.Append(s), S_OK); return Text(s); }, "abcababcab"},
      {"+=", [](VEKUnicodeString& s) { s += s; return Text(s); }, "abcababcab"},
      {"+", [](VEKUnicodeString& s) { return Text(s + s); }, "abcababcab"},
      {"insert at 0", [](VEKUnicodeString& s) { EXPECT_EQ(s.Insert(0, s), S_OK); return Text(s); }, "abcababcab"},
      {"insert inside", [](VEKUnicodeString& s) { EXPECT_EQ(s.Insert(2, s), S_OK); return Text(s); }, "ababcabcab"},
      {"replace a range", [](VEKUnicodeString& s) { EXPECT_EQ(s.ReplaceSubString(1, 2, s), S_OK); return Text(s); },
       "aabcabab"},
      {"replace everything", [](VEKUnicodeString& s) { EXPECT_EQ(s.ReplaceSubString(0, 5, s), S_OK); return Text(s); },
       "abcab"},
      {"replace by the first units", [](VEKUnicodeString& s) { EXPECT_EQ(s.ReplaceSubString(1, 1, s, 3), S_OK); return Text(s); },
       "aabccab"},
      {"replace the first occurrence by itself",
       [](VEKUnicodeString& s) { EXPECT_EQ(s.ReplaceSubString(s, s), 0); return Text(s); }, "abcab"},
      {"replace the first occurrence of itself",
       [](VEKUnicodeString& s) { EXPECT_EQ(s.ReplaceSubString(s, VEKUnicodeString("x")), 0); return Text(s); }, "x"},
      {"replace all of itself by itself", [](VEKUnicodeString& s) { EXPECT_EQ(s.ReplaceAll(s, s), S_OK); return Text(s); },
       "abcab"},
      {"replace all by itself",
       [](VEKUnicodeString& s) { EXPECT_EQ(s.ReplaceAll(VEKUnicodeString("ab"), s), S_OK); return Text(s); }, "abcabcabcab"},
      {"replace all of itself by nothing",
       [](VEKUnicodeString& s) { EXPECT_EQ(s.ReplaceAll(s, VEKUnicodeString()), S_OK); return Text(s); }, ""},
      {"split by itself",
       [](VEKUnicodeString& s) {
         QALVectorOfUnicodeString parts;
         // The text is one separator and nothing else, so there are two empty parts, which the
         // brackets make visible as "[][]".
         EXPECT_EQ(QAL::Split(s, s, parts), S_OK);
         std::string out;
         for (const std::string& p : Parts(parts)) out += "[" + p + "]";
         return out;
       },
       "[][]"},
      {"search forward", [](VEKUnicodeString& s) { return std::to_string(s.SearchSubString(s, 0, VEKSearchForward)); }, "0"},
      {"search backward", [](VEKUnicodeString& s) { return std::to_string(s.SearchSubString(s, 0, VEKSearchBackward)); }, "0"},
      {"sub-string at 0", [](VEKUnicodeString& s) { return std::to_string(QAL::IsSubStringAt(s, 0, s)); }, "1"},
      {"wildcard match", [](VEKUnicodeString& s) { return std::to_string(s.WildMatch(s)); }, "1"},
      {"compare", [](VEKUnicodeString& s) { return std::to_string(s.Compare(s)); }, "2"},
      {"sort compare", [](VEKUnicodeString& s) { return std::to_string(s.SortCompare(s)); }, "0"},
      {"equality", [](VEKUnicodeString& s) { return std::to_string(s == s); }, "1"},
      {"rebuild from its UTF-16 view",
       [](VEKUnicodeString& s) { EXPECT_EQ(s.BuildFromUCChar(s.ConvertToUCChar(), -1), 1); return Text(s); }, "abcab"},
      {"rebuild from its tail",
       [](VEKUnicodeString& s) { EXPECT_EQ(s.BuildFromUTF16(s.ConvertToUCChar() + 2, 3), 1); return Text(s); }, "cab"},
      {"rebuild from its bytes as UTF-8",
       [](VEKUnicodeString& s) {
         // The source pointer lies inside the string's own bytes, so they must be read before they
         // are released: three bytes from offset 1 of "abcab" are "bca". Success is 0 here, while
         // the other two Build calls in this table return 1.
         EXPECT_EQ(s.BuildFromUTF8(s.ConvertToChar() + 1, 3), 0);
         return Text(s);
       },
       "bca"},
      {"assign its own bytes", [](VEKUnicodeString& s) { s = s.ConvertToChar() + 3; return Text(s); }, "ab"},
  };
  for (Kind k : Kinds()) {
    // Exclusive strings may be changed in their own block, shared ones must detach first. An
    // argument that aliases the string can go wrong differently on each path, so every row runs on
    // both.
    for (bool shared : {false, true}) {
      for (const Row& row : rows) {
        SCOPED_TRACE(std::string(Name(k)) + (shared ? ", shared: " : ", exclusive: ") + row.comment);
        VEKUnicodeString s = Make(k, "abcab");
        // Empty in the exclusive runs, because an existing copy would itself be the second
        // reference that makes the string shared.
        std::optional<VEKUnicodeString> copy;
        if (shared) copy.emplace(s);
        EXPECT_EQ(row.run(s), row.want);
        // After a shared run the other holder must still see the original text.
        if (copy) { EXPECT_EQ(Text(*copy), "abcab"); }
      }
    }
  }
}
