// VEKSysTSUnicodeString: construction, building, numbers, capacity, appending, inserting,
// replacing, searching, comparing, the container support and memory shortage. Ranges are
// checked in the view the characters are taken from.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "VEKSysTSUnicodeString.h"
#include "VEKSysTSVectorOfUnicodeString.h"
#include "platform/base.h"
#include "text/vekstring_support.h"

using namespace vstest;
using TS = VEKSysTSUnicodeString;

namespace {

// The main view's text: bytes for a multibyte one, UTF-8 of the units for a UTF-16 one.
std::string Main(const TS& s) {
  // An unset string has no representation at all, unlike the empty string, which points to an
  // empty one. The marker text keeps the two apart in comparisons.
  Rep* rep = RepOf(s);
  if (!rep) return "(unset)";
  if (rep->IsUnicode()) return Text(s);
  // The bytes are taken by length straight from the main buffer, so a NUL inside the text would
  // not cut the result.
  return std::string(rep->_GetMBCSMain(), static_cast<size_t>(rep->GetMBCSLength()));
}

// The capacity a new representation of exactly n units of the kind gets from its block.
int ExactCapacity(bool ucs, int n) {
  // The block holds the header and n + 1 units, the extra one for the terminator, rounded up to a
  // multiple of 8; the capacity is what remains after the header. Were the header 16 bytes, 5
  // multibyte characters would need 22, get 24 and leave a capacity of 8.
  const int header = static_cast<int>(Rep::GetRealSizeof());
  const int unit = ucs ? 2 : 1;
  return (((header + unit * (n + 1) + 7) & ~7) - header) / unit;
}

std::vector<std::string> Parts(const VEKSysTSVectorOfUnicodeString& parts) {
  std::vector<std::string> out;
  // Goes through Text for each part, so the expected lists can be plain strings whichever kind the
  // parts have.
  for (int i = 0; i < parts.GetLength(); ++i) out.push_back(Text(*parts.GetAsPtr(i)));
  return out;
}

}  // namespace

// ---- construction -----------------------------------------------------------------------

TEST(VEKSysTSUnicodeString, ConstructionAndAssignment) {
  const TS empty;
  EXPECT_TRUE(RepOf(empty)->IsEmptyRep());
  const TS chars("abc");
  EXPECT_FALSE(IsUCS(chars));
  EXPECT_EQ(Main(chars), "abc");
  // A null pointer gives the empty string, not an unset one; the temporary lives to the end of the
  // full expression, so its representation may be looked at here.
  EXPECT_TRUE(RepOf(TS(static_cast<const char*>(nullptr)))->IsEmptyRep());
  const TS wide(u"wide");
  EXPECT_TRUE(IsUCS(wide));
  EXPECT_EQ(Main(wide), "wide");
  EXPECT_EQ(Main(TS(u"abcdef", 3)), "abc");
  EXPECT_TRUE(RepOf(TS(static_cast<const VEKUC2Bytes*>(nullptr), 3))->IsEmptyRep());
  // No development-stage check: any bytes are kept.
  EXPECT_EQ(Main(TS("\x01\xe9")), "\x01\xe9");

  TS s("x");
  s = "text";
  EXPECT_EQ(Main(s), "text");
  // Assignment takes the kind of the source: the string was multibyte and is UTF-16 afterwards.
  s = u"units";
  EXPECT_TRUE(IsUCS(s));
  s = static_cast<const char*>(nullptr);
  EXPECT_TRUE(RepOf(s)->IsEmptyRep());
  s = "again";
  s._BuildFromChar("built");
  EXPECT_EQ(Main(s), "built");
  s._Reset();
  EXPECT_TRUE(RepOf(s)->IsEmptyRep());

  // A copy shares the representation, which the pointer comparison shows; equal text alone would
  // not prove it.
  TS copy(wide);
  EXPECT_EQ(RepOf(copy), RepOf(wide));
  // Moving hands over the representation and leaves the source unset, a state the following lines
  // rely on.
  TS moved(std::move(copy));
  EXPECT_EQ(RepOf(copy), nullptr);  // NOLINT: moved-from on purpose
  copy = "assigned to an unset string stays unset";
  EXPECT_EQ(RepOf(copy), nullptr);
  copy = u"also UTF-16";
  EXPECT_EQ(RepOf(copy), nullptr);
  // Assigning another string object gives an unset string a representation again, whereas the two
  // pointer assignments above were ignored without any report.
  copy = moved;
  EXPECT_EQ(RepOf(copy), RepOf(wide));
}

TEST(VEKSysTSUnicodeString, SubRangeTable) {
  // Ranges are half-open and counted from 0: [1, 4) of "hello" is "ell". Each row runs on both
  // kinds through SubString and through the range constructor, which must agree.
  const TS hello(u"hello");
  struct Row {
    const char* comment;
    int start, end;
    std::string want;
  } rows[] = {
      {"inside", 1, 4, "ell"},
      {"the whole text", 0, 5, "hello"},
      {"an empty range", 2, 2, ""},
      {"reversed", 3, 2, ""},
      {"past the end", 3, 6, ""},
      {"negative start", -1, 2, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    for (const TS& source : {hello, TS("hello")}) {
      const TS sub = source.SubString(row.start, row.end);
      EXPECT_EQ(Main(sub), row.want);
      EXPECT_EQ(Main(TS(source, row.start, row.end)), row.want);
      // A refused range and a valid empty one give the same empty string, so a caller cannot tell
      // them apart from the result.
      if (row.want.empty()) {
        EXPECT_TRUE(RepOf(sub)->IsEmptyRep());
      } else {
        // A part is UTF-16 even when the source is multibyte, and that holds for the whole range
        // [0, 5) too.
        EXPECT_TRUE(IsUCS(sub));
      }
    }
  }
  EXPECT_TRUE(RepOf(TS(Unset<TS>(), 0, 1))->IsEmptyRep());
}

// Two double-byte characters: four bytes, two UTF-16 units. The range is measured in
// UTF-16 units, so [0, 3) is refused.
TEST(VEKSysTSUnicodeString, SubRangeOfDoubleByteTextCountsUnits) {
  ASSERT_TRUE(EnvIsUTF8());
  const TS two("\xc3\xa9\xc3\xa8");  // UTF-8 of U+00E9 U+00E8
  EXPECT_EQ(two.GetLengthInByte(), 4);
  EXPECT_EQ(two.GetLengthInChar(), 2);
  EXPECT_TRUE(RepOf(TS(two, 0, 3))->IsEmptyRep());
  EXPECT_EQ(U16(TS(two, 0, 2)), u"\u00e9\u00e8");
  // In units [1, 2) is the whole second character; counted in bytes it would be the second half of
  // the first one.
  EXPECT_EQ(U16(two.SubString(1, 2)), u"\u00e8");
}

// ---- building ----------------------------------------------------------------------------

TEST(VEKSysTSUnicodeString, BuildFromUCCharWritesInPlaceWhenItCan) {
  // BuildFromUCChar reports 1 for success and -1 for failure, not an HRESULT, so S_OK and E_FAIL
  // do not apply to it.
  TS s;
  EXPECT_EQ(s.BuildFromUCChar(u"abcdefgh", 8), 1);
  Rep* rep = RepOf(s);
  EXPECT_EQ(s.BuildFromUCChar(u"xyz", 3), 1);  // exclusive, UTF-16, room: in place
  EXPECT_EQ(RepOf(s), rep);
  EXPECT_EQ(Main(s), "xyz");
  // The copy makes the representation shared. Writing in place now would change the copy as well,
  // hence the check that the two part.
  TS copy(s);
  EXPECT_EQ(s.BuildFromUCChar(u"new", -1), 1);  // shared: a new representation
  EXPECT_NE(RepOf(s), RepOf(copy));
  EXPECT_EQ(Main(copy), "xyz");
  // A null source is reported as a failure and still empties the string; the old text is not kept.
  EXPECT_EQ(s.BuildFromUCChar(nullptr, 5), -1);
  EXPECT_TRUE(RepOf(s)->IsEmptyRep());
  TS unset = Unset<TS>();
  EXPECT_EQ(unset.BuildFromUCChar(u"a", 1), -1);

  // BuildFromUTF8 returns 0 in each case here, whether it built a text, emptied the string or left
  // an unset one alone. The return value therefore tells nothing, and the string itself must be
  // looked at.
  EXPECT_EQ(s.BuildFromUTF8("abc", 3), 0);
  EXPECT_EQ(Text(s), "abc");
  EXPECT_EQ(s.BuildFromUTF8(nullptr, 3), 0);
  EXPECT_TRUE(RepOf(s)->IsEmptyRep());
  EXPECT_EQ(s.BuildFromUTF8("abc", 0), 0);
  EXPECT_EQ(unset.BuildFromUTF8("abc", 3), 0);
  EXPECT_EQ(RepOf(unset), nullptr);
}

// The accepted formats have exactly one conversion for an integer or a character, and the result
// may have at most 39 characters. "%-+6.3d|" with 7 shows the parts working together: precision 3
// gives 007, the sign makes it +007, and left alignment in width 6 adds two blanks before the bar.
TEST(VEKSysTSUnicodeString, BuildFromNumTable) {
  struct Row {
    const char* comment;
    // The value is an int whatever the format says. -1 is widened to 64 bits with its sign for
    // I64d, so I64u shows 2 to the power of 64 minus 1, and hd keeps the low 16 bits, so 65537
    // becomes 1.
    int value;
    const char* format;
    HRESULT result;
    std::string want;
  } rows[] = {
      {"decimal", 42, "%d", S_OK, "42"},
      {"width", 7, "%5d", S_OK, "    7"},
      {"flags and precision", 7, "%-+6.3d|", S_OK, "+007  |"},
      {"hexadecimal", 255, "%#x", S_OK, "0xff"},
      {"unsigned of a negative value", -1, "%u", S_OK, "4294967295"},
      {"Windows long is 32 bits", -5, "%ld", S_OK, "-5"},
      {"I64 takes a 64-bit value", -1, "%I64d", S_OK, "-1"},
      {"I64u", -1, "%I64u", S_OK, "18446744073709551615"},
      {"short", 65537, "%hd", S_OK, "1"},
      {"a character", 65, "[%c]", S_OK, "[A]"},
      {"literal text and percent signs", 3, "id=%d%%", S_OK, "id=3%"},
      {"39 characters fit", 1, "%039d", S_OK, std::string(38, '0') + "1"},
      {"40 characters do not", 1, "%040d", E_FAIL, "old"},
      {"a string conversion is refused", 1, "%s", E_FAIL, "old"},
      {"two conversions", 1, "%d %d", E_FAIL, "old"},
      {"a width taken from the arguments", 1, "%*d", E_FAIL, "old"},
      {"a count of written characters", 1, "%n", E_FAIL, "old"},
      {"a floating conversion", 1, "%f", E_FAIL, "old"},
      {"no conversion", 1, "text", E_FAIL, "old"},
      {"a percent sign at the end", 1, "%d%", E_FAIL, "old"},
      {"nothing produced", 1, "", E_FAIL, "old"},
      {"null format", 1, nullptr, E_FAIL, "old"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    // Starting from a known text shows that a refused format leaves the string as it was.
    TS s("old");
    EXPECT_EQ(s.BuildFromNum(row.value, row.format), row.result);
    EXPECT_EQ(Main(s), row.want);
    // The number is written as multibyte text.
    if (row.result == S_OK) {
      EXPECT_FALSE(IsUCS(s));
    }
  }
  TS unset = Unset<TS>();
  // An unset string reports S_OK although nothing is stored, unlike BuildFromUCChar, which answers
  // -1 in that state.
  EXPECT_EQ(unset.BuildFromNum(1, "%d"), S_OK);
  EXPECT_EQ(RepOf(unset), nullptr);
}

// The format follows scanf, with exactly one stored conversion to an integer; starred fields are
// read and dropped, so "%*d %d" on "12 34" gives 34. A number outside its field or outside int is
// refused, not wrapped: 70000 does not fit a short. Hexadecimal is taken as the bits of an int, so
// ffffffff is -1.
TEST(VEKSysTSUnicodeString, ConvertToNumTable) {
  struct Row {
    const char* comment;
    TS text;
    const char* format;
    HRESULT result;
    int want;
  } rows[] = {
      {"decimal", TS("42"), "%d", S_OK, 42},
      {"leading blanks and a sign", TS("  -7"), "%d", S_OK, -7},
      {"from UTF-16 text", TS(u"123"), "%d", S_OK, 123},
      {"hexadecimal", TS("ff"), "%x", S_OK, 255},
      {"prefixed by literal text", TS("x=12"), "x=%d", S_OK, 12},
      {"a field skipped", TS("12 34"), "%*d %d", S_OK, 34},
      {"a word skipped", TS("id 5"), "%*s %d", S_OK, 5},
      {"width", TS("12345"), "%3d", S_OK, 123},
      {"Windows long", TS("9"), "%ld", S_OK, 9},
      {"no number", TS("abc"), "%d", E_FAIL, -100},
      {"empty text", TS(), "%d", E_FAIL, -100},
      {"a string target is refused", TS("abc"), "%s", E_FAIL, -100},
      {"two stored conversions", TS("1 2"), "%d %d", E_FAIL, -100},
      {"a short field", TS("1"), "%hd", S_OK, 1},
      {"a short field out of its range", TS("70000"), "%hd", E_FAIL, -100},
      {"a 64-bit field that fits an int", TS("-5"), "%I64d", S_OK, -5},
      {"a 64-bit field beyond an int", TS("4294967296"), "%lld", E_FAIL, -100},
      {"above the range of an int", TS("2147483648"), "%d", E_FAIL, -100},
      {"a negative unsigned field", TS("-1"), "%u", E_FAIL, -100},
      {"hexadecimal bits of an int", TS("ffffffff"), "%x", S_OK, -1},
      {"a count is refused", TS("1"), "%d%n", E_FAIL, -100},
      {"null format", TS("1"), nullptr, E_FAIL, -100},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    // No row yields -100 as a number, so finding it afterwards proves that a refused conversion
    // did not touch the output.
    int value = -100;
    EXPECT_EQ(row.text.ConvertToNum(value, row.format), row.result);
    EXPECT_EQ(value, row.want);
  }
}

// ---- capacity ----------------------------------------------------------------------------

TEST(VEKSysTSUnicodeString, SetCapacityTable) {
  struct Row {
    const char* comment;
    TS text;
    int n;
    bool ucs;  // the kind afterwards
    // One more than the larger of n and the text length, for the terminator: 101 for 100, and 7
    // for "abcdef" asked to hold 2. It is a lower bound because the block is rounded up.
    int minCapacity;
  } rows[] = {
      {"room for more, multibyte", TS("abc"), 100, false, 101},
      {"room for more, UTF-16", TS(u"abc"), 100, true, 101},
      {"less than the text keeps the text", TS("abcdef"), 2, false, 7},
      {"the empty string gets room", TS(), 10, false, 11},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    TS s(row.text);
    const std::string before = Main(s);
    EXPECT_EQ(s.SetCapacity(row.n), S_OK);
    EXPECT_EQ(Main(s), before);
    EXPECT_EQ(IsUCS(s), row.ucs);
    EXPECT_GE(RepOf(s)->GetCapacity(), row.minCapacity);
  }
  // An exclusive representation with room is kept as it is.
  TS big("abcdef");
  ASSERT_EQ(big.SetCapacity(50), S_OK);
  // Keeping the pointer shows that a request for 20 neither reallocates nor shrinks a block that
  // has room for 50.
  Rep* rep = RepOf(big);
  EXPECT_EQ(big.SetCapacity(20), S_OK);
  EXPECT_EQ(RepOf(big), rep);
  // n < 1 empties a string with text.
  EXPECT_EQ(big.SetCapacity(0), S_OK);
  EXPECT_TRUE(RepOf(big)->IsEmptyRep());
  TS unset = Unset<TS>();
  // There is no representation to enlarge, so the call fails, while the empty string in the table
  // does get room.
  EXPECT_EQ(unset.SetCapacity(5), E_FAIL);
}

// Copy-on-write must not show: a shared string asked for less room than its text keeps its
// text, exactly as an exclusive one does (cutting it to n loses text).
TEST(VEKSysTSUnicodeString, SetCapacityNeverCutsASharedString) {
  // Both kinds are run, since each has buffers of its own unit size.
  for (const TS& text : {TS("abcdef"), TS(u"abcdef")}) {
    SCOPED_TRACE(IsUCS(text) ? "UTF-16" : "multibyte");
    TS s(text);
    TS copy(s);
    // Checks the premise: without sharing, the call would take the path of an exclusive string and
    // this test would show nothing.
    ASSERT_TRUE(RepOf(s)->IsShared());
    EXPECT_EQ(s.SetCapacity(2), S_OK);
    EXPECT_EQ(Main(s), "abcdef");
    // The other holder of the representation must not notice the call.
    EXPECT_EQ(Main(copy), "abcdef");
    EXPECT_EQ(s.GetLengthInChar(), 6);
    EXPECT_EQ(IsUCS(s), IsUCS(text));
  }
}

TEST(VEKSysTSUnicodeString, SetCapacityOfTheOtherKindTakesTheView) {
  TS m("abc");
  // The second argument picks the kind, 1 for UTF-16 and 0 for multibyte; the text is carried over
  // from the view of that kind.
  EXPECT_EQ(m._SetCapacity(10, 1), S_OK);
  EXPECT_TRUE(IsUCS(m));
  EXPECT_EQ(Main(m), "abc");
  // Ten units and the terminator.
  EXPECT_GE(RepOf(m)->GetCapacity(), 11);
  TS u(u"abcdef");
  EXPECT_EQ(u._SetCapacity(2, 0), S_OK);  // not cut either
  EXPECT_FALSE(IsUCS(u));
  EXPECT_EQ(Main(u), "abcdef");
}

// ---- appending ---------------------------------------------------------------------------

TEST(VEKSysTSUnicodeString, AppendSeveralTextsInOneStep) {
  struct Row {
    const char* comment;
    TS self, a, b, c;
    // Chooses between the overloads for two and three texts; when it is false, c is not passed.
    bool three;
    std::string want;
    // A string with text keeps its own kind whatever is added. The empty string has no text to set
    // the kind, so it turns UTF-16 when a UTF-16 text is among those added, as with "a" and u"b",
    // and stays multibyte when all of them are.
    bool ucs;
  } rows[] = {
      {"multibyte keeps multibyte", TS("x"), TS(u"ab"), TS("cd"), TS(), false, "xabcd", false},
      {"UTF-16 keeps UTF-16", TS(u"x"), TS("ab"), TS(u"cd"), TS("ef"), true, "xabcdef", true},
      {"unset texts count as empty", TS("x"), Unset<TS>(), TS("y"), Unset<TS>(), true, "xy", false},
      {"the empty string takes UTF-16 from a UTF-16 text", TS(), TS("a"), TS(u"b"), TS(), false, "ab", true},
      {"the empty string and multibyte texts", TS(), TS("a"), TS("b"), TS("c"), true, "abc", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    TS s(row.self);
    const HRESULT r = row.three ? s.Append(row.a, row.b, row.c) : s.Append(row.a, row.b);
    EXPECT_EQ(r, S_OK);
    EXPECT_EQ(Main(s), row.want);
    EXPECT_EQ(IsUCS(s), row.ucs);
    // Exactly the new length: no growth factor.
    EXPECT_EQ(RepOf(s)->GetCapacity(), ExactCapacity(row.ucs, static_cast<int>(row.want.size())));
  }
  // Nothing to add changes nothing.
  TS s("same");
  Rep* rep = RepOf(s);
  // Adding nothing returns before any new block is made, which the unchanged pointer proves.
  EXPECT_EQ(s.Append(TS(), TS()), S_OK);
  EXPECT_EQ(RepOf(s), rep);
  // The string itself among the texts.
  TS self("ab");
  // Both arguments refer to the string being changed and must be read as they were before the
  // call. If the second saw the result of the first, the text would be "abababab", 8 characters
  // instead of 6.
  EXPECT_EQ(self.Append(self, self), S_OK);
  EXPECT_EQ(Main(self), "ababab");
  TS unset = Unset<TS>();
  EXPECT_EQ(unset.Append(TS("a"), TS("b")), E_FAIL);
}

TEST(VEKSysTSUnicodeString, AppendOneTextAsVEKUnicodeStringDoes) {
  TS s;
  const TS t("abc");
  EXPECT_EQ(s.Append(t), S_OK);
  EXPECT_EQ(RepOf(s), RepOf(t));  // the empty string shares
  // The representation is shared with t at this point, so the append has to leave it untouched and
  // build its own. A single UTF-16 text also turns multibyte text into UTF-16 here, whereas the
  // overloads for several texts keep the multibyte kind.
  s += TS(u"d");
  EXPECT_EQ(Main(s), "abcd");
  EXPECT_TRUE(IsUCS(s));
  EXPECT_EQ(Main(t), "abc");
  // An unset text to add counts as empty and succeeds; an unset string to add to is an error.
  EXPECT_EQ(s.Append(Unset<TS>()), S_OK);
  TS unset = Unset<TS>();
  EXPECT_EQ(unset.Append(t), E_FAIL);
}

TEST(VEKSysTSUnicodeString, AppendRangeTable) {
  struct Row {
    const char* comment;
    TS self, source;
    // A half-open range in the source. Unlike SubString, an empty or refused range is an error
    // here and leaves the string unchanged.
    int start, end;
    HRESULT result;
    std::string want;
  } rows[] = {
      {"a range", TS("ab"), TS("0123"), 1, 3, S_OK, "ab12"},
      {"the whole source", TS(u"ab"), TS("0123"), 0, 4, S_OK, "ab0123"},
      {"an empty range", TS("ab"), TS("0123"), 2, 2, E_FAIL, "ab"},
      {"reversed", TS("ab"), TS("0123"), 3, 1, E_FAIL, "ab"},
      {"past the end", TS("ab"), TS("0123"), 2, 5, E_FAIL, "ab"},
      {"negative start", TS("ab"), TS("0123"), -1, 2, E_FAIL, "ab"},
      {"unset source", TS("ab"), Unset<TS>(), 0, 1, E_FAIL, "ab"},
      {"the empty string takes UTF-16 units", TS(), TS("0123"), 1, 3, S_OK, "12"},
      {"the empty string and a bad range", TS(), TS("0123"), 1, 9, E_FAIL, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    TS s(row.self);
    EXPECT_EQ(s.Append(row.source, row.start, row.end), row.result);
    EXPECT_EQ(Main(s), row.want);
    // The empty string becomes UTF-16 from a range even though the source in these rows is
    // multibyte.
    if (RepOf(row.self)->IsEmptyRep() && row.result == S_OK) {
      EXPECT_TRUE(IsUCS(s));
    }
  }
  TS self("abc");
  // The source is the string being extended, so [0, 2) must be taken from the old text "abc".
  EXPECT_EQ(self.Append(self, 0, 2), S_OK);
  EXPECT_EQ(Main(self), "abcab");
}

// The range is checked in the view the characters are copied from: a UTF-16 string takes
// units of the source's UTF-16 view, so a range counted in the source's bytes is refused
// instead of reading past its four units.
TEST(VEKSysTSUnicodeString, AppendRangeIsCheckedInTheViewItCopies) {
  ASSERT_TRUE(EnvIsUTF8());
  const TS bytes("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9");  // four U+00E9 in eight bytes
  TS wide(u"ab");
  // The range [0, 8) fits the eight bytes of the source but not its four units, and units are what
  // a UTF-16 string copies.
  EXPECT_EQ(wide.Append(bytes, 0, 8), E_FAIL);
  EXPECT_EQ(U16(wide), u"ab");
  EXPECT_EQ(wide.Append(bytes, 0, 4), S_OK);
  EXPECT_EQ(U16(wide), u"ab\u00e9\u00e9\u00e9\u00e9");
  // A multibyte string takes bytes of the source's multibyte view.
  const TS units(u"\u00e9");  // one unit, two bytes of UTF-8
  TS narrow("x");
  // The reverse case: the source has one unit, but the receiving string copies bytes, so [0, 2)
  // covers the whole character and [0, 3) lies outside.
  EXPECT_EQ(narrow.Append(units, 0, 2), S_OK);
  EXPECT_EQ(Main(narrow), "x\xc3\xa9");
  EXPECT_EQ(narrow.Append(units, 0, 3), E_FAIL);
  EXPECT_EQ(Main(narrow), "x\xc3\xa9");
}

// ---- inserting and replacing ---------------------------------------------------------------

TEST(VEKSysTSUnicodeString, InsertRangeTable) {
  // One UTF-16 source serves all rows, so the rows with a multibyte self also cover inserting
  // across kinds.
  const TS s1(u"XY");
  struct Row {
    const char* comment;
    TS self;
    // pos is a place in the string itself, while start and end delimit the part of the source.
    // With pos 1 and [1, 2), "abcd" receives just the Y and becomes "aYbcd". pos may equal the
    // length, which appends; one more is refused.
    int pos, start, end;
    HRESULT result;
    std::string want;
  } rows[] = {
      {"past the end of four units", TS(u"abcd"), 5, 0, 1, E_FAIL, "abcd"},
      {"at the end appends", TS(u"abcd"), 4, 0, 1, S_OK, "abcdX"},
      {"in the middle", TS(u"abcd"), 2, 0, 2, S_OK, "abXYcd"},
      {"a part of the source", TS("abcd"), 1, 1, 2, S_OK, "aYbcd"},
      {"at the start", TS("abcd"), 0, 0, 2, S_OK, "XYabcd"},
      {"an empty range", TS("abcd"), 1, 1, 1, E_FAIL, "abcd"},
      {"a range past the source", TS("abcd"), 1, 0, 3, E_FAIL, "abcd"},
      {"negative position", TS("abcd"), -1, 0, 1, E_FAIL, "abcd"},
      {"into the empty string", TS(), 0, 0, 2, S_OK, "XY"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    TS s(row.self);
    EXPECT_EQ(s.Insert(row.pos, s1, row.start, row.end), row.result);
    EXPECT_EQ(Main(s), row.want);
  }
  TS unset = Unset<TS>();
  EXPECT_EQ(unset.Insert(0, s1, 0, 1), E_FAIL);
  TS s(u"abcd");
  // The source lies in the text that has to move apart for the insertion, so its units must be
  // read from the old text: "ab", the inserted "ab", then "cd".
  EXPECT_EQ(s.Insert(2, s, 0, 2), S_OK);  // the string itself
  EXPECT_EQ(Main(s), "ababcd");
}

// In the middle the UTF-16 units of the source are inserted, so the range is checked in
// that view, not in the source's bytes.
TEST(VEKSysTSUnicodeString, InsertRangeIsCheckedInTheViewItCopies) {
  ASSERT_TRUE(EnvIsUTF8());
  const TS bytes("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9");  // four U+00E9 in eight bytes
  TS s(u"abcd");
  EXPECT_EQ(s.Insert(1, bytes, 0, 8), E_FAIL);
  EXPECT_EQ(U16(s), u"abcd");
  // [1, 3) takes two units, the second and third character. Counted in bytes it would cut the
  // first two characters in half.
  EXPECT_EQ(s.Insert(1, bytes, 1, 3), S_OK);
  EXPECT_EQ(U16(s), u"a\u00e9\u00e9bcd");
}

// The one operation covers three uses: an empty range inserts, an empty text removes, anything
// else replaces. An unset text is refused here, although Append of a whole text treats it as
// empty.
TEST(VEKSysTSUnicodeString, ReplaceRangeAndInsertTable) {
  struct Row {
    const char* comment;
    int start, end;
    TS with;
    HRESULT result;
    std::string want;
  } rows[] = {
      {"middle", 1, 3, TS("XYZ"), S_OK, "aXYZde"},
      {"insert", 2, 2, TS(u"-"), S_OK, "ab-cde"},
      {"remove", 0, 5, TS(), S_OK, ""},
      {"reversed", 3, 1, TS("x"), E_FAIL, "abcde"},
      {"past the end", 4, 6, TS("x"), E_FAIL, "abcde"},
      {"negative", -1, 1, TS("x"), E_FAIL, "abcde"},
      {"unset text", 0, 1, Unset<TS>(), E_FAIL, "abcde"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    TS s("abcde");
    EXPECT_EQ(s.ReplaceRange(row.start, row.end, row.with), row.result);
    EXPECT_EQ(Main(s), row.want);
  }
  TS s("abc");
  EXPECT_EQ(s.Insert(3, TS("d")), S_OK);
  // The string has just grown to 4 characters, so 5 is one past the last valid position.
  EXPECT_EQ(s.Insert(5, TS("e")), E_FAIL);
  EXPECT_EQ(Main(s), "abcd");
  // With these extremes a length computed as end minus start would overflow an int, so the bounds
  // have to be refused before any such subtraction.
  EXPECT_EQ(s.ReplaceRange(INT_MIN, INT_MAX, TS("x")), E_FAIL);
}

TEST(VEKSysTSUnicodeString, ReplaceOccurrencesTable) {
  // ReplaceSubString replaces the first match at or after the given position and returns where it
  // was, or -1. From 0 it finds the dash at 1; from 2 it finds the one at 3, which becomes two
  // characters and lengthens the text.
  TS s("a-b-c");
  EXPECT_EQ(s.ReplaceSubString(TS("-"), TS("+"), 0), 1);
  EXPECT_EQ(s.ReplaceSubString(TS("-"), TS("=="), 2), 3);
  EXPECT_EQ(Main(s), "a+b==c");
  EXPECT_EQ(s.ReplaceSubString(TS("-"), TS("x"), 0), -1);
  // The plus sign at 1 is still in the text, but the search starts at 2.
  EXPECT_EQ(s.ReplaceSubString(TS("+"), TS("x"), 2), -1);  // before from
  EXPECT_EQ(s.ReplaceSubString(Unset<TS>(), TS("x"), 0), -1);
  EXPECT_EQ(s.ReplaceSubString(TS("a"), Unset<TS>(), 0), -1);

  struct Row {
    const char* comment;
    TS text, old, with;
    HRESULT result;
    std::string want;
    // A replacement leaves UTF-16 text behind even if all inputs were multibyte. S_FALSE means no
    // match and leaves the kind alone too, and a result without characters is the empty string,
    // which is not UTF-16.
    bool ucs;
  } rows[] = {
      {"every occurrence, in UTF-16", TS("a,b,,c"), TS(","), TS(";"), S_OK, "a;b;;c", true},
      {"non-overlapping", TS("aaaa"), TS("aa"), TS("b"), S_OK, "bb", true},
      {"absent", TS("abc"), TS("x"), TS("y"), S_FALSE, "abc", false},
      {"empty old", TS("abc"), TS(), TS("y"), S_FALSE, "abc", false},
      {"unset old", TS("abc"), Unset<TS>(), TS("y"), S_FALSE, "abc", false},
      {"by nothing", TS("a-b"), TS("-"), TS(), S_OK, "ab", true},
      {"to nothing", TS("--"), TS("-"), TS(), S_OK, "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    TS t(row.text);
    // The scan goes on behind the match, not inside it: "aaaa" holds "aa" at 0 and 2, so two
    // replacements give "bb".
    EXPECT_EQ(t.ReplaceAll(row.old, row.with), row.result);
    EXPECT_EQ(Main(t), row.want);
    EXPECT_EQ(IsUCS(t), row.ucs);
  }
}

// ---- searching and comparing -------------------------------------------------------------------

TEST(VEKSysTSUnicodeString, SearchTable) {
  // "bc" occurs at 1 and at 4, which makes the two search directions give different answers.
  const TS text("abcabc");
  struct Row {
    const char* comment;
    TS sub;
    int from;
    // Both results count from the front, but backward the from value counts from the end: 0 finds
    // the last match at 4, while 2 leaves that one out and gives 1. An empty or unset text to look
    // for is not found in either direction.
    int forward, backward;
  } rows[] = {
      {"from the start", TS("bc"), 0, 1, 4},
      {"from 2", TS(u"bc"), 2, 4, 1},
      {"from the end", TS("bc"), 6, -1, -1},
      {"negative from", TS("bc"), -1, -1, -1},
      {"empty", TS(), 0, -1, -1},
      {"unset", Unset<TS>(), 0, -1, -1},
      {"longer than the text", TS("abcabcd"), 0, -1, -1},
      {"absent", TS("x"), 0, -1, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    EXPECT_EQ(text.SearchSubString(row.sub, row.from), row.forward);
    EXPECT_EQ(text.SearchSubStringBackward(row.sub, row.from), row.backward);
  }
  EXPECT_EQ(Unset<TS>().SearchSubString(TS("a"), 0), -1);
}

// Unlike the searches, an empty or unset text matches here at each position tested up to the
// length, so 4 is accepted for "abcd" and 5 is not.
TEST(VEKSysTSUnicodeString, IsSubStringAtTable) {
  const TS text(u"abcd");
  struct Row {
    const char* comment;
    int pos;
    TS sub;
    unsigned char want;
  } rows[] = {
      {"at 1", 1, TS("bc"), 1},
      {"not at 0", 0, TS("bc"), 0},
      {"at the end", 2, TS("cd"), 1},
      {"past the end", 3, TS("cd"), 0},
      {"negative", -1, TS("a"), 0},
      {"empty matches", 4, TS(), 1},
      {"unset matches", 0, Unset<TS>(), 1},
      {"empty past the end", 5, TS(), 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    EXPECT_EQ(text.IsSubStringAt(row.pos, row.sub), row.want);
  }
  // Without a representation there is no valid position, so even the empty text does not match at
  // 0.
  EXPECT_EQ(Unset<TS>().IsSubStringAt(0, TS()), 0);
}

TEST(VEKSysTSUnicodeString, CompareTable) {
  // The result is exactly -1, 0 or 1, not just a sign, so the checks compare values. "abc" against
  // "ABC" gives 1 because a has the code 97 and A 65. The comparison stops at a NUL unit, so texts
  // of length 3 that differ behind it count as equal.
  struct Row {
    const char* comment;
    TS a, b;
    int exact, ignoringCase;
  } rows[] = {
      {"equal", TS("abc"), TS(u"abc"), 0, 0},
      {"case only", TS("abc"), TS("ABC"), 1, 0},
      {"less", TS("abc"), TS("abd"), -1, -1},
      {"prefix", TS("ab"), TS("abc"), -1, -1},
      {"units are unsigned", TS(u"\uffff"), TS("a"), 1, 1},
      {"empty", TS(), TS("a"), -1, -1},
      {"up to a NUL unit", TS(u"a\0b", 3), TS(u"a\0c", 3), 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    EXPECT_EQ(row.a.Compare(row.b, 0), row.exact);
    EXPECT_EQ(row.a.Compare(row.b, 1), row.ignoringCase);
    // Swapping the operands must flip the sign, or a sort using the comparison could contradict
    // itself.
    EXPECT_EQ(row.b.Compare(row.a, 0), -row.exact);
  }
}

TEST(VEKSysTSUnicodeString, EqualityAndOrderTable) {
  struct Row {
    const char* comment;
    TS a, b;
    unsigned char equal;
    // The order follows the unit codes without regard to language: B is 66 and a is 97, so "B"
    // comes first.
    int order;
  } rows[] = {
      {"same text in both kinds", TS("abc"), TS(u"abc"), 1, 0},
      {"other text", TS("abc"), TS("abd"), 0, -1},
      {"code order, not case order", TS("B"), TS("a"), 0, -1},
      {"empty against empty", TS(), TS(u""), 1, 0},
      {"unset right side counts as empty", TS(), Unset<TS>(), 1, 0},
      {"longer", TS(u"ab"), TS("a"), 0, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    EXPECT_EQ(row.a == row.b, row.equal);
    EXPECT_EQ(row.a != row.b, 1 - row.equal);
    // The four ordering operators are checked against the one result of _SortCompare, so they must
    // agree with it and with each other.
    EXPECT_EQ(row.a._SortCompare(row.b), row.order);
    EXPECT_EQ(row.a < row.b, row.order < 0 ? 1 : 0);
    EXPECT_EQ(row.a <= row.b, row.order <= 0 ? 1 : 0);
    EXPECT_EQ(row.a > row.b, row.order > 0 ? 1 : 0);
    EXPECT_EQ(row.a >= row.b, row.order >= 0 ? 1 : 0);
  }
  const TS unset = Unset<TS>();
  const TS a("a");
  // An unset left side equals just itself, not another unset string. The empty string on the left
  // does equal an unset right side, as the table shows, so the operator is not symmetric in this
  // state.
  EXPECT_EQ(unset == a, 0);
  EXPECT_EQ(unset == unset, 1);  // the same object
  EXPECT_EQ(unset == Unset<TS>(), 0);  // another unset string
  // An unset string sorts before a text, and the two greater operators agree.
  EXPECT_EQ(unset < a, 1);
  EXPECT_EQ(unset <= a, 1);
  EXPECT_EQ(unset > a, 0);
  EXPECT_EQ(unset >= a, 0);
}

// Equality compares the texts exactly: a character that the code page lacks is not equal to
// the replacement its multibyte view holds (equal strings must hash alike).
TEST(VEKSysTSUnicodeString, EqualityIsExactNotThroughALossyView) {
  const TS wide(u"\u4e2d");
  const TS question("?");
  // Where the code page has no such character, the multibyte view of wide may hold a question
  // mark. A comparison through bytes would then call the two equal, so both operand orders are
  // checked.
  EXPECT_EQ(question == wide, 0);
  EXPECT_EQ(wide == question, 0);
  // The hash works on the units, 63 for the question mark and 0x4E2D for the other, so the keys
  // differ as the texts do.
  EXPECT_NE(question.HashFunc(), wide.HashFunc());
  const TS same(wide.ConvertToChar());  // the multibyte view: equal only where it holds the text
  // The right answer depends on the environment, so it is computed: in UTF-8 the bytes carry the
  // character and 1 is expected, elsewhere possibly 0.
  EXPECT_EQ(same == wide, U16(same) == U16(wide) ? 1 : 0);
}

// ---- container support -----------------------------------------------------------------------

TEST(VEKSysTSUnicodeString, HashFuncIsTheSameInBothKinds) {
  // The key starts at 0 and for each unit is multiplied by 37 before the unit is added; the mask
  // keeps 31 bits. For "abc" this gives 97, 3687 and 136518, which the mask does not alter.
  const unsigned expected = ((97u * 37u + 98u) * 37u + 99u) & 0x7FFFFFFFu;
  EXPECT_EQ(TS("abc").HashFunc(), expected);
  // Equality holds across the kinds, so a container needs the same key from both.
  EXPECT_EQ(TS(u"abc").HashFunc(), expected);
  EXPECT_EQ(TS().HashFunc(), 0u);
  EXPECT_EQ(Unset<TS>().HashFunc(), 0u);
  TS reserved;
  // Such a string is not the shared empty representation, yet it must hash and compare like it.
  ASSERT_EQ(reserved.SetCapacity(8), S_OK);  // empty text in a representation of its own
  EXPECT_EQ(reserved.HashFunc(), 0u);
  EXPECT_EQ(reserved == TS(), 1);
  // The key follows the text.
  TS s("abc");
  // Asking for the key before the text changes makes sure that a remembered value would show up in
  // the checks after the append.
  EXPECT_EQ(s.HashFunc(), expected);
  (void)s.Append(TS("d"));
  EXPECT_EQ(s.HashFunc(), TS(u"abcd").HashFunc());
  EXPECT_NE(s.HashFunc(), expected);
}

TEST(VEKSysTSUnicodeString, GetBinDumpIsTheUTF16Text) {
  unsigned size = 99;
  const TS abc("abc");
  const char* dump = abc.GetBinDump(size);
  // The size is in bytes and leaves out the terminator: three units make 6, although the source
  // text is multibyte.
  EXPECT_EQ(size, 6u);
  ASSERT_NE(dump, nullptr);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(dump), 3), u"abc");
  EXPECT_NE(TS(u"\U0001F600").GetBinDump(size), nullptr);
  // A character outside the basic plane is two units, hence 4 bytes.
  EXPECT_EQ(size, 4u);
  const TS empty;
  dump = empty.GetBinDump(size);
  // The empty string gives a valid pointer with size 0, an unset one gives null with size 0, so
  // the size alone does not tell whether the pointer may be read.
  ASSERT_NE(dump, nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(dump[0], 0);
  EXPECT_EQ(Unset<TS>().GetBinDump(size), nullptr);
  EXPECT_EQ(size, 0u);
}

// n separators give n + 1 parts, with empty ones kept: the three in "a;b;;c" give four parts, and
// the two in ";a;" give three. A text without a match, an empty one and an unset one each give a
// single part, so the result does not come out empty.
TEST(VEKSysTSUnicodeString, SplitTable) {
  struct Row {
    const char* comment;
    TS text, separator;
    std::vector<std::string> want;
  } rows[] = {
      {"an empty part in the middle", TS("a;b;;c"), TS(";"), {"a", "b", "", "c"}},
      {"separators at both ends", TS(";a;"), TS(u";"), {"", "a", ""}},
      {"a longer separator", TS(u"a::b"), TS("::"), {"a", "b"}},
      {"no separator in the text", TS("abc"), TS(","), {"abc"}},
      {"an empty separator", TS("abc"), TS(), {"abc"}},
      {"an unset separator", TS("abc"), Unset<TS>(), {"abc"}},
      {"an empty text", TS(), TS(","), {""}},
      {"an unset text", Unset<TS>(), TS(","), {""}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    VEKSysTSVectorOfUnicodeString parts;
    // An element from before the call shows that Split empties the vector instead of adding to it.
    parts.PutBack(TS("left over"));
    EXPECT_EQ(row.text.Split(row.separator, parts), S_OK);
    EXPECT_EQ(Parts(parts), row.want);
  }
  // The whole text is shared, not copied.
  const TS whole("abc");
  VEKSysTSVectorOfUnicodeString parts;
  ASSERT_EQ(whole.Split(TS(","), parts), S_OK);
  // With no separator found the part can hold the same representation as the source, so no
  // characters are copied.
  EXPECT_EQ(RepOf(*parts.GetAsPtr(0)), RepOf(whole));
  TS out;
  EXPECT_EQ(parts.Get(0, out), S_OK);
  // There is one part, at index 0. Get reports a bad index through its result, GetAsPtr through
  // null.
  EXPECT_EQ(parts.Get(1, out), E_FAIL);
  EXPECT_EQ(parts.GetAsPtr(-1), nullptr);
}

// A range is valid when 0 <= start <= end <= length, so [4, 4) is allowed for "abcd". An unset
// string fails even [0, 0), because it has no length to check against.
TEST(VEKSysTSUnicodeString, CheckRangeTable) {
  struct Row {
    const char* comment;
    TS text;
    int start, end;
    HRESULT want;
  } rows[] = {
      {"inside", TS("abcd"), 1, 3, S_OK},
      {"empty at the end", TS("abcd"), 4, 4, S_OK},
      {"past the end", TS("abcd"), 0, 5, E_FAIL},
      {"reversed", TS("abcd"), 3, 1, E_FAIL},
      {"negative", TS("abcd"), -1, 1, E_FAIL},
      {"unset", Unset<TS>(), 0, 0, E_FAIL},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    EXPECT_EQ(row.text._CheckRange(row.start, row.end), row.want);
  }
  // A condition and not an assertion, because the table above holds in any environment and just
  // these two checks need UTF-8. The same character has length 2 as bytes and 1 as a unit.
  if (EnvIsUTF8()) {  // multibyte: the range counts bytes
    EXPECT_EQ(TS("\xc3\xa9")._CheckRange(0, 2), S_OK);
    EXPECT_EQ(TS(u"\u00e9")._CheckRange(0, 2), E_FAIL);
  }
}

TEST(VEKSysTSUnicodeString, ReadersAndCaseMapping) {
  TS s("Mixed");
  EXPECT_STREQ(s.ConvertToChar(), "Mixed");
  EXPECT_EQ(std::u16string(s.ConvertToUCChar()), u"Mixed");
  char utf8[16];
  unsigned count = 0;
  s.ConvertToUTF8(utf8, &count);
  // The string is built from the reported count, so the check does not rely on a terminator in the
  // buffer.
  EXPECT_EQ(std::string(utf8, count), "Mixed");
  EXPECT_EQ(s.ToUpper(), S_OK);
  EXPECT_EQ(Main(s), "MIXED");
  EXPECT_EQ(s.ToLower(), S_OK);
  EXPECT_EQ(Main(s), "mixed");
  const TS unset = Unset<TS>();
  EXPECT_STREQ(unset.ConvertToChar(), "");
  // The two readers differ for an unset string: the char reader gives an empty text, the unit
  // reader gives null, which a caller must test before reading.
  EXPECT_EQ(unset.ConvertToUCChar(), nullptr);
  unset.ConvertToUTF8(utf8, &count);
  // The count still holds 5 from the earlier call, so 0 proves that it was written.
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(unset.GetLengthInByte(), 0);
  EXPECT_EQ(unset.GetLengthInChar(), 0);
}

// ---- allocation --------------------------------------------------------------------------------

TEST(VEKSysTSUnicodeString, OperatorNewReportsShortageAsNull) {
  TS* s = new TS("abc");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Main(*s), "abc");
  delete s;
  // The failure is armed right before the new expression and meets the allocation of the object
  // itself. When an allocation function that does not throw returns null, the language skips the
  // constructor and the expression yields null.
  vekplat::test::FailNthAllocation(1);
  TS* none = new TS;
  vekplat::test::FailNthAllocation(0);
  EXPECT_EQ(none, nullptr);
  TS* many = new TS[3];
  ASSERT_NE(many, nullptr);
  // Looks at the last element, to see that the whole array was constructed.
  EXPECT_TRUE(RepOf(many[2])->IsEmptyRep());
  delete[] many;
  alignas(TS) unsigned char place[sizeof(TS)];
  // A class with its own operator new hides the global placement form, so this line compiles only
  // if the class offers that form as well.
  TS* placed = new (place) TS(u"placed");
  EXPECT_EQ(static_cast<void*>(placed), static_cast<void*>(place));
  EXPECT_EQ(Main(*placed), "placed");
  // The object lies in a local array, so its destructor is called by hand and there must be no
  // delete.
  placed->~TS();
}

// Each operation runs with the n-th allocation failing, for n = 1, 2, ... until it runs
// without a failure: a failure is reported and leaves the string as it was.
TEST(VEKSysTSUnicodeString, MemoryShortageKeepsTheText) {
  WarmUp();
  const TS a("defghijklmnopqrstuvwxyz");
  const TS w(u"WIDE");
  struct Row {
    const char* comment;
    const char* text;
    // The lambdas capture nothing, so they convert to this plain function pointer; the two source
    // texts therefore come in as parameters. The first, of 23 multibyte characters, is the longer
    // one, the second is UTF-16.
    HRESULT (*op)(TS&, const TS&, const TS&);
    std::string want;
  } rows[] = {
      {"append two", "abc", [](TS& s, const TS& x, const TS& y) { return s.Append(x, y); },
       "abcdefghijklmnopqrstuvwxyzWIDE"},
      {"append a range", "abc", [](TS& s, const TS& x, const TS&) { return s.Append(x, 0, 20); },
       "abcdefghijklmnopqrstuvw"},
      {"insert a range", "abc", [](TS& s, const TS&, const TS& y) { return s.Insert(1, y, 1, 3); }, "aIDbc"},
      {"replace a range", "abc", [](TS& s, const TS&, const TS& y) { return s.ReplaceRange(0, 1, y); }, "WIDEbc"},
      {"capacity", "abc", [](TS& s, const TS&, const TS&) { return s.SetCapacity(200); }, "abc"},
      {"capacity of the other kind", "abc", [](TS& s, const TS&, const TS&) { return s._SetCapacity(5, 1); },
       "abc"},
      {"number", "abc", [](TS& s, const TS&, const TS&) { return s.BuildFromNum(12345, "%020d"); },
       "00000000000000012345"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    // The return value drives the loop: true means that the n-th allocation was reached and
    // failed, so a larger n is tried; false ends the row after a complete run.
    UntilNoAllocationFails([&](long n) {
      // A fresh string for each round, built before the failure is armed, so that just the
      // operation can meet it.
      TS s(row.text);
      // Read before the operation, so that afterwards the allocations it made can be compared with
      // n.
      const long before = vekplat::test::AllocationCount();
      vekplat::test::FailNthAllocation(n);
      const HRESULT result = row.op(s, a, w);
      const bool failed = ReachedFailingAllocation(before, n);
      // Shortage has a code of its own, distinct from the E_FAIL that bad arguments get.
      EXPECT_EQ(result, failed ? E_OUTOFMEMORY : S_OK);
      // After a failure the old text must be there in full, so an operation has to obtain its
      // memory before it changes the string.
      EXPECT_EQ(Main(s), failed ? std::string(row.text) : row.want);
      return failed;
    });
  }
}
