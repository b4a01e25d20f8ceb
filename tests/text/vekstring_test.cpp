// VEKString: construction, normalisation, access, comparison, concatenation, editing,
// reading lines, the hash and memory shortage. The development stage is set for each case
// that depends on it; what the checks print, and the switches read from the environment,
// are tested in processes of their own (vekstring_env_cases.cpp).
#include <gtest/gtest.h>

#include <climits>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

#include "QALDebugBreak.h"
#include "VEKString.h"
#include "platform/base.h"
#include "support/TestSupport.h"
#include "text/vekstring_support.h"

using namespace vstest;

namespace {

// A string holding bytes unchanged and unchecked.
VEKString Raw(const std::string& bytes) {
  VEKString s;
  // VEKSysUTF8Str stores the bytes without the printable check, so this helper can build texts
  // that the char constructor refuses in the development stage. Empty input empties the string but
  // reports E_FAIL, hence the two expected results. The text passes as a C string, so a NUL byte
  // would end it early.
  EXPECT_EQ(VEKSysUTF8Str(&s, bytes.c_str()), bytes.empty() ? E_FAIL : S_OK);
  return s;
}

// The capacity a new multibyte representation of exactly n bytes gets from its block.
int ExactCapacity(int n) {
  const int header = static_cast<int>(Rep::GetRealSizeof());
  // The block holds the header, n bytes and a terminator, rounded up to a multiple of 8; what
  // remains after the header is the capacity. Supposing a header of 32 and n = 8: (32 + 8 + 1 + 7)
  // & ~7 = 48, less 32, gives 16.
  return ((header + n + 1 + 7) & ~7) - header;
}

// Whether text holds a byte outside printable US ASCII (tab, line feed and carriage return
// pass).
bool HasBadByte(const std::string& text) {
  // DEL (127) counts as bad although it is 7-bit: "a\x7f" gives true, "a\tb" gives false. This
  // must stay in step with what the development-stage check refuses, since expected results are
  // computed from it.
  for (unsigned char b : text)
    if ((b < 32 && b != 9 && b != 10 && b != 13) || b >= 127) return true;
  return false;
}

// The hook is a plain function without state of its own, so the count has to live outside
// ScopedBreakCount. Two scopes alive at once would share it.
int g_breaks = 0;
void CountBreak() { ++g_breaks; }

// Counts the debugger breaks of kind 1 for the lifetime of a scope.
class ScopedBreakCount {
 public:
  ScopedBreakCount() {
    // Zeroed before the hook goes in, so the count starts with the breaks raised inside this
    // scope.
    g_breaks = 0;
    vekplat::test::SetDebuggerPresent(1);
    vekplat::test::SetDebugBreakHook(&CountBreak);
  }
  ~ScopedBreakCount() {
    // The hook is cleared, not set back to an earlier one, so scopes of this class must not be
    // nested: the inner one would end the outer one's counting.
    vekplat::test::SetDebugBreakHook(nullptr);
    vekplat::test::SetDebuggerPresent(-1);
  }
  // Gives -1 when breaks of kind 1 are not enabled. Tests therefore compare the count only when it
  // is 0 or more, and still pass where no break can be seen.
  int Count() const { return QALDebugBreakIsEnabled(1) ? g_breaks : -1; }
};

}  // namespace

// ---- construction ------------------------------------------------------------------------

TEST(VEKString, DefaultCopyMoveAndUnset) {
  VEKString s;
  // A default string is set: it points at the shared empty representation, so Init() gives 1 and
  // IsNull() gives 1. An unset string has no representation at all and Init() gives 0.
  EXPECT_TRUE(RepOf(s)->IsEmptyRep());
  EXPECT_EQ(s.Init(), 1);
  EXPECT_EQ(s.IsNull(), 1);

  VEKString a("shared");
  VEKString b(a);
  EXPECT_EQ(RepOf(a), RepOf(b));
  EXPECT_EQ(RepOf(a)->GetRefCount(), 2);

  VEKString c(std::move(a));
  EXPECT_EQ(a.Init(), 0);  // NOLINT: moved-from on purpose
  EXPECT_EQ(RepOf(c), RepOf(b));
  c = std::move(b);  // swaps
  // b and c held the same representation before the assignment, so after a swap b still reads
  // "shared". Had the assignment left b unset, Bytes would have normalised it to the empty string.
  EXPECT_EQ(Bytes(b), "shared");

  // Copying an unset string breaks into the debugger and gives the empty string.
  VEKString unset = Unset<VEKString>();
  {
    ScopedBreakCount breaks;
    VEKString copy(unset);
    EXPECT_TRUE(RepOf(copy)->IsEmptyRep());
    // With breaks disabled Count() is -1 and there is nothing to compare.
    if (breaks.Count() >= 0) {
      EXPECT_EQ(breaks.Count(), 1);
    }
  }
  // Any member normalises an unset string to the empty one.
  EXPECT_EQ(unset.Init(), 0);
  // Init() reads 0 just before this call and 1 just after it, so Length() does the normalising and
  // Init() merely reports. Swapping these lines would lose that distinction.
  EXPECT_EQ(unset.Length(), 0);
  EXPECT_EQ(unset.Init(), 1);
  EXPECT_TRUE(RepOf(unset)->IsEmptyRep());
}

// A refused byte costs the whole text, not just the byte: "ab\x1f" gives "", not "ab".
TEST(VEKString, CharTextIsCheckedOnlyInTheDevelopmentStage) {
  struct Row {
    const char* comment;
    const char* text;
    int dev;
    std::string want;
  } rows[] = {
      {"printable text", "abc ~", 1, "abc ~"},
      {"tab, line feed and carriage return pass", "a\tb\nc\r", 1, "a\tb\nc\r"},
      {"null text", nullptr, 1, ""},
      {"empty text", "", 1, ""},
      {"a control byte is refused", "ab\x1f", 1, ""},
      {"DEL is refused", "\x7f", 1, ""},
      {"a byte above 0x7F is refused", "caf\xe9", 1, ""},
      {"UTF-8 is refused too", "\xc3\xa9", 1, ""},
      {"outside the development stage it is kept", "caf\xe9", 0, "caf\xe9"},
      {"DEL is kept", "\x7f", 0, "\x7f"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    // The stage must be set before the constructor runs, because the check happens there. The
    // scope ends with each row, so one row's stage does not leak into the next.
    ScopedDevStage stage(row.dev);
    vektest::CaptureStdout quiet;
    VEKString s(row.text);
    // The capture ends before the expectations, so that it takes in the warning box of a refused
    // text and not a failure message.
    quiet.Finish();
    EXPECT_EQ(Bytes(s), row.want);
    if (row.want.empty()) {
      // Null, empty and refused texts all end on the shared empty representation rather than on an
      // allocated one of length 0.
      EXPECT_TRUE(RepOf(s)->IsEmptyRep());
    } else {
      EXPECT_FALSE(IsUCS(s));
    }
  }
}

TEST(VEKString, CharTextAssignment) {
  ScopedDevStage stage(1);
  VEKString s("old");
  s = "new";
  EXPECT_EQ(Bytes(s), "new");
  // s is exclusive here, so the assignment has to copy the new text before it lets go of the old
  // representation; the other order would read released memory. "new" from its second byte on is
  // "ew".
  s = s.ConvertToChar() + 1;  // text that lies in the string's own buffer
  EXPECT_EQ(Bytes(s), "ew");
  // The copy shares the representation, which shows that assigning null to s gives up one
  // reference and does not wipe the text.
  VEKString copy(s);
  s = nullptr;
  EXPECT_TRUE(RepOf(s)->IsEmptyRep());
  EXPECT_EQ(Bytes(copy), "ew");
  s = "kept";
  {
    vektest::CaptureStdout quiet;
    s = "bad\x01";  // refused: the old text is released, the string empty
  }
  EXPECT_TRUE(RepOf(s)->IsEmptyRep());
  s = "x";
  s = "";
  EXPECT_TRUE(RepOf(s)->IsEmptyRep());

  // An unset string is set first (with a break), then assigned.
  VEKString unset = Unset<VEKString>();
  // Declared after the unset string is made, so the count covers just the assignment and the read
  // that follows it.
  ScopedBreakCount breaks;
  unset = "abc";
  EXPECT_EQ(Bytes(unset), "abc");
  if (breaks.Count() >= 0) {
    EXPECT_EQ(breaks.Count(), 1);
  }
}

TEST(VEKString, RepeatingText) {
  const VEKString ab("ab");
  struct Row {
    const char* comment;
    unsigned n;
    std::string want;
  } rows[] = {
      {"none", 0, ""},
      {"once shares", 1, "ab"},
      {"three times", 3, "ababab"},
      {"beyond the largest length", 1u << 31, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    // The last row asks for 2 bytes times 2^31, which is 2^32: more than an int length can hold,
    // and 0 if multiplied in 32 bits. The result has to be the empty string.
    VEKString s(ab, row.n);
    EXPECT_EQ(Bytes(s), row.want);
    if (row.n == 1) {
      EXPECT_EQ(RepOf(s), RepOf(ab));
    }
  }
  // A UTF-16 source is narrowed first, so the repeat is multibyte.
  VEKString wide = WithUTF16(u"xy");
  VEKString twice(wide, 2);
  EXPECT_EQ(Bytes(twice), "xyxy");
  EXPECT_FALSE(IsUCS(twice));
  // The source itself was narrowed, not a temporary copy of it: using a string as an argument can
  // replace the representation it holds.
  EXPECT_FALSE(IsUCS(wide));
}

// ---- normalisation -------------------------------------------------------------------------

TEST(VEKString, UTF16TextBelow127NarrowsSilently) {
  // With the stage on, a narrowing judged risky would print a box; the empty output below proves
  // that plain ASCII raises none.
  ScopedDevStage stage(1);
  VEKString s = WithUTF16(u"abc");
  EXPECT_EQ(QAL::GetMainRepEncoding(s), QALStringMainRepUCS);  // QAL functions do not normalise
  vektest::CaptureStdout out;
  // The first member call does the narrowing, so it has to run while the output is captured.
  EXPECT_EQ(s.Length(), 3);
  EXPECT_EQ(out.Finish(), "");
  EXPECT_EQ(QAL::GetMainRepEncoding(s), QALStringMainRepMBCS);
  EXPECT_EQ(Bytes(s), "abc");

  VEKString empty = WithUTF16(u"");
  EXPECT_EQ(empty.IsNull(), 1);
  EXPECT_TRUE(RepOf(empty)->IsEmptyRep());
}

TEST(VEKString, NonAsciiUTF16TakesTheCodePageAndIsCheckedInTheDevelopmentStage) {
  // The third text is pure ASCII but holds DEL, which the printable check refuses; the last one
  // needs a surrogate pair in UTF-16.
  const std::u16string texts[] = {u"caf\u00e9", u"\u4e2d", u"a\u007f", u"x\U0001F600"};
  for (const std::u16string& text : texts) {
    // What the environment code page makes of the text (the multibyte second view).
    const std::string converted = U(text).ConvertToChar();
    // Each text runs with the stage off and on. The conversion is the same in both; just the check
    // afterwards differs.
    for (int dev : {0, 1}) {
      SCOPED_TRACE(ToU8(text) + (dev ? " in the development stage" : ""));
      ScopedDevStage stage(dev);
      VEKString s = WithUTF16(text);
      vektest::CaptureStdout quiet;
      const std::string got = Bytes(s);
      quiet.Finish();
      // The check looks at the converted bytes, not at the UTF-16 text. Where the code page is
      // UTF-8, U+00E9 becomes the bytes C3 A9 and is refused; were it to become a '?', the text
      // would pass even in the development stage.
      const bool refused = dev && HasBadByte(converted);
      EXPECT_EQ(got, refused ? "" : converted);
      EXPECT_FALSE(IsUCS(s));
    }
  }
}

// ---- access and comparison -------------------------------------------------------------------

TEST(VEKString, CompareByBytesTable) {
  struct Row {
    const char* comment;
    std::string a, b;
    int want;
  } rows[] = {
      {"equal", "abc", "abc", 0},
      {"less", "abc", "abd", -1},
      {"greater", "abd", "abc", 1},
      {"prefix is less", "ab", "abc", -1},
      {"longer is greater", "abc", "ab", 1},
      {"empty against text", "", "a", -1},
      {"both empty", "", "", 0},
      {"bytes are unsigned", "\x80", "a", 1},
      {"case counts", "ABC", "abc", -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    // Raw is needed for the 0x80 row, which the char constructor would refuse if the development
    // stage were on.
    const VEKString a = row.a.empty() ? VEKString() : Raw(row.a);
    const VEKString b = row.b.empty() ? VEKString() : Raw(row.b);
    // Results are exactly -1, 0 or 1. The 0x80 row pins unsigned comparison: 128 against 97 gives
    // 1, where signed chars would compare -128 with 97 and give -1.
    EXPECT_EQ(a.Compare(b), row.want);
    EXPECT_EQ(a.compare(b), row.want);
    EXPECT_EQ(a.Compare(row.b.c_str()), row.want);
    EXPECT_EQ(a == b, row.want == 0);
    EXPECT_EQ(a != b, row.want != 0);
    EXPECT_EQ(a < b, row.want < 0);
    EXPECT_EQ(a <= b, row.want <= 0);
    EXPECT_EQ(a > b, row.want > 0);
    EXPECT_EQ(a >= b, row.want >= 0);
    EXPECT_EQ(a == row.b.c_str(), row.want == 0);
    EXPECT_EQ(a < row.b.c_str(), row.want < 0);
    EXPECT_EQ(a >= row.b.c_str(), row.want >= 0);
    EXPECT_EQ(row.b.c_str() == a, row.want == 0);  // the reversed form compares texts too
  }
}

TEST(VEKString, CompareWithNullTextGivesTheFirstByte) {
  // Against null the result is the first byte itself, not 1, so here it is 97. Callers may rely on
  // zero or non-zero, but not on the values of the table above.
  EXPECT_EQ(VEKString("abc").Compare(nullptr), 'a');
  // 233 - 256 = -23, so a first byte above 0x7F makes the result negative, as if the text were
  // less than null.
  EXPECT_EQ(Raw("\xe9x").Compare(static_cast<const char*>(nullptr)), -23);  // 0xE9 as a signed char
  // An empty string has just its terminator to give, so the result is 0 and the comparison with
  // null below holds.
  EXPECT_EQ(VEKString().Compare(nullptr), 0);
  EXPECT_TRUE(VEKString() == static_cast<const char*>(nullptr));
}

TEST(VEKString, CompareByCaseTable) {
  struct Row {
    const char* comment;
    const char* a;
    const char* b;
    int want;
  } rows[] = {
      {"case only", "Abc", "aBC", 2},
      {"identical", "abc", "abc", 1},
      {"other length", "abc", "abcd", 0},
      {"other letter", "abc", "abd", 0},
      {"both empty", "", "", 1},
      {"digits and case", "a1B", "A1b", 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    // This is not an ordering: 0 means different, 1 identical, 2 equal apart from case. Code that
    // tests the result for truth accepts both 1 and 2.
    EXPECT_EQ(VEKString(row.a).CompareByCase(VEKString(row.b)), row.want);
    EXPECT_EQ(VEKString(row.a).equal(VEKString(row.b)), row.want);
  }
}

TEST(VEKString, FindPositionTable) {
  const VEKString hello("hello");
  struct Row {
    const char* comment;
    const char* sub;
    int start;
    int want;
  } rows[] = {
      {"empty sub at the end", "", 5, 5},
      {"empty sub past the end", "", 6, -1},
      {"empty sub at 0", "", 0, 0},
      {"first l", "l", 0, 2},
      {"second l from 3", "l", 3, 3},
      {"sub longer than the rest", "lo", 4, -1},
      {"last byte", "o", 4, 4},
      {"negative start", "h", -1, -1},
      {"whole text", "hello", 0, 0},
      {"longer than the text", "helloo", 0, -1},
      {"absent", "x", 0, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    // A start from 0 up to and including the length is valid, so an empty sub is found at 5 in
    // "hello" but not at 6. "lo" from 4 fails because one byte is left.
    EXPECT_EQ(hello.FindPosition(VEKString(row.sub), row.start), row.want);
    EXPECT_EQ(hello.index(VEKString(row.sub), row.start), row.want);
  }
  // Text and sub are the same representation here, which the search has to allow.
  EXPECT_EQ(hello.FindPosition(hello, 0), 0);  // itself
}

TEST(VEKString, AccessorsAndStreamInsertion) {
  VEKString s = WithUTF16(u"text");
  // The string starts as UTF-16; this first call narrows it, so the byte and character lengths
  // below agree.
  EXPECT_EQ(s.length(), 4);
  EXPECT_EQ(s.GetLengthInByte(), 4);
  EXPECT_EQ(s.GetLengthInChar(), 4);
  EXPECT_STREQ(static_cast<const char*>(s), "text");
  EXPECT_EQ(s.IsNull(), 0);
  const GUID& id = VEKString::ClassId();
  // Both classes give the same id, so it cannot tell a VEKString from a VEKUnicodeString.
  EXPECT_EQ(id, VEKUnicodeString::ClassId());
  EXPECT_EQ(id.Data1, 0u);
  std::ostringstream out;
  out << s << '|' << VEKString();
  EXPECT_EQ(out.str(), "text|");
}

// ---- concatenation -------------------------------------------------------------------------

TEST(VEKString, AppendIsExactlySizedAndAnEmptyStringShares) {
  VEKString s;
  const VEKString t("abc");
  s += t;
  EXPECT_EQ(RepOf(s), RepOf(t));  // shared, not copied
  s += VEKString("defgh");        // shared: into a new representation of exactly 8 bytes
  EXPECT_EQ(Bytes(s), "abcdefgh");
  EXPECT_EQ(Bytes(t), "abc");
  // s shared its text with t, so the append had to build a new representation: 3 + 5 = 8 bytes,
  // with no spare beyond the rounding of the block.
  EXPECT_EQ(RepOf(s)->GetCapacity(), ExactCapacity(8));
  // Exclusive with room: in place.
  Rep* before = RepOf(s);
  // The space left once the terminator and the 8 bytes of text are taken off. With a capacity of
  // 16 it is 16 - 1 - 8 = 7.
  const int room = RepOf(s)->GetCapacity() - 1 - 8;
  s += VEKString(std::string(static_cast<size_t>(room), 'x').c_str());
  // The addition filled the block to its last usable byte, and even then the representation stays
  // the same one.
  EXPECT_EQ(RepOf(s), before);
  // Full: a new representation of exactly the new length, no growth factor.
  s += VEKString("y");
  // 8 bytes, the room just filled, and the "y". With a room of 7 that makes 16 bytes of text, one
  // more than a capacity of 16 can hold beside the terminator.
  EXPECT_EQ(s.Length(), 9 + room);
  EXPECT_EQ(RepOf(s)->GetCapacity(), ExactCapacity(9 + room));
  // Empty additions change nothing; a string appended to itself doubles.
  before = RepOf(s);
  s += VEKString();
  EXPECT_EQ(RepOf(s), before);
  VEKString d("ab");
  // Source and target are one object, so the source's length and bytes must be those from before
  // the text grows; otherwise the copy would run into its own output.
  EXPECT_EQ(d.Append(d), 0);
  EXPECT_EQ(Bytes(d), "abab");
}

TEST(VEKString, AppendCharTextAndNumbersTable) {
  // The DEL row is refused just because the stage is on; outside it the byte would be kept.
  ScopedDevStage stage(1);
  struct Row {
    const char* comment;
    void (*append)(VEKString&);
    std::string want;
  } rows[] = {
      {"char text", [](VEKString& s) { s += "xyz"; }, "s:xyz"},
      {"null text", [](VEKString& s) { s += static_cast<const char*>(nullptr); }, "s:"},
      {"empty text", [](VEKString& s) { s += ""; }, "s:"},
      {"a DEL is refused", [](VEKString& s) { s += "a\x7f"; }, "s:"},
      {"a tab passes", [](VEKString& s) { s += "a\tb"; }, "s:a\tb"},
      {"int", [](VEKString& s) { s += -42; }, "s:-42"},
      {"int minimum", [](VEKString& s) { s += INT_MIN; }, "s:-2147483648"},
      {"unsigned", [](VEKString& s) { s += 4000000000u; }, "s:4000000000"},
      {"a char is an int", [](VEKString& s) { s += 'A'; }, "s:65"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    VEKString s("s:");
    vektest::CaptureStdout quiet;
    row.append(s);
    quiet.Finish();
    // A refused addition leaves the old text standing, so "s:" remains. Assignment differs: there
    // a refused text empties the string. A char operand goes in as its number, 'A' as "65";
    // appending a byte takes a VEKChar.
    EXPECT_EQ(Bytes(s), row.want);
  }
}

TEST(VEKString, OperatorPlus) {
  ScopedDevStage stage(1);
  const VEKString s("tail");
  EXPECT_EQ(Bytes(VEKString("head") + s), "headtail");
  EXPECT_EQ(Bytes(s + "!"), "tail!");
  EXPECT_EQ(Bytes("head:" + s), "head:tail");
  EXPECT_EQ(RepOf(static_cast<const char*>(nullptr) + s), RepOf(s));  // a shared copy
  // Null, empty and refused left texts are treated alike: nothing stands before s, so the result
  // can share its representation instead of building a new one.
  EXPECT_EQ(RepOf("" + s), RepOf(s));
  vektest::CaptureStdout quiet;
  EXPECT_EQ(RepOf("\x01" + s), RepOf(s));  // refused text is left out
  EXPECT_EQ(Bytes(s + "\x01"), "tail");
  quiet.Finish();
  EXPECT_EQ(Bytes(s), "tail");
  // A UTF-16 left side is narrowed (and stays narrowed).
  const VEKString wide = WithUTF16(u"w");
  EXPECT_EQ(Bytes(wide + s), "wtail");
  // wide is const and still changed its representation: const members and operators normalise too,
  // so const promises the same text but not the same pointer.
  EXPECT_FALSE(IsUCS(wide));
}

// ---- editing ------------------------------------------------------------------------------

TEST(VEKString, ReplaceRangeTable) {
  struct Row {
    const char* comment;
    const char* text;
    int start, count;
    const char* with;
    int result;
    std::string want;
  } rows[] = {
      {"middle", "abcdef", 1, 2, "XYZ", 0, "aXYZdef"},
      {"at the start", "abc", 0, 1, "", 0, "bc"},
      {"at the end", "abc", 3, 0, "de", 0, "abcde"},
      {"the whole text away", "abc", 0, 3, "", 0, ""},
      {"count past the end replaces the rest", "abcdef", 4, 100, "!", 0, "abcd!"},
      {"start past the end", "abc", 4, 0, "x", -1, "abc"},
      {"negative start", "abc", -1, 1, "x", -1, "abc"},
      {"negative count", "abc", 1, -1, "x", -1, "abc"},
      {"an empty string takes nothing", "", 0, 0, "x", -1, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    VEKString s(row.text);
    // The copy shares the representation, so each row also checks that an edit leaves other
    // holders alone.
    VEKString copy(s);
    // start may equal the length, and count is cut to what is left: start 4, count 100 on "abcdef"
    // replaces the last two bytes and gives "abcd!". A start or count out of range returns -1 and
    // changes nothing. An empty string refuses even 0, 0.
    EXPECT_EQ(s.ReplaceSubString(row.start, row.count, VEKString(row.with)), row.result);
    EXPECT_EQ(Bytes(s), row.want);
    EXPECT_EQ(Bytes(copy), row.text);
    if (row.want.empty()) {
      EXPECT_TRUE(RepOf(s)->IsEmptyRep());
    }
  }
  VEKString self("abc");
  // The one byte at 1 gives way to the whole old text: "a" + "abc" + "c". The argument must be
  // read before the edit overwrites it.
  EXPECT_EQ(self.replace(1, 1, self), 0);  // the text given is the string itself
  EXPECT_EQ(Bytes(self), "aabcc");
}

TEST(VEKString, ReplaceFirstOccurrenceInsertRemoveAndWidth) {
  VEKString s("abcb");
  // This form returns the position of the match, or -1, whereas the range form returns 0 for
  // success. Just the first "b" is replaced; the one at the end stays.
  EXPECT_EQ(s.ReplaceSubString(VEKString("b"), VEKString("xyz")), 1);
  EXPECT_EQ(Bytes(s), "axyzcb");
  EXPECT_EQ(s.replace(VEKString("q"), VEKString("r")), -1);
  EXPECT_EQ(Bytes(s), "axyzcb");
  // The 0 here is a position: the empty text matches before the first byte, so the replacement is
  // inserted there.
  EXPECT_EQ(s.ReplaceSubString(VEKString(), VEKString(">")), 0);  // an empty old is found at 0
  EXPECT_EQ(Bytes(s), ">axyzcb");

  struct Row {
    const char* comment;
    int width;
    std::string want;
  } widths[] = {
      {"padded with blanks", 4, "axy  def"},
      {"cut", 1, "axdef"},
      {"nothing", 0, "adef"},
  };
  for (const Row& row : widths) {
    SCOPED_TRACE(row.comment);
    VEKString t("abcdef");
    // The width is the size the new text takes up, whatever its own length: "xy" becomes "xy  " at
    // 4, "x" at 1 and nothing at 0. It stands in place of "bc", between "a" and "def".
    EXPECT_EQ(t.ReplaceSubString(1, 2, VEKString("xy"), row.width), 0);
    EXPECT_EQ(Bytes(t), row.want);
  }

  VEKString i("abc");
  EXPECT_EQ(i.Insert(1, VEKString("X")), 0);
  // After the first insertion the text is "aXbc", so 4 is its end and still valid. With "Y" added
  // the length is 5, and 6 is refused below.
  EXPECT_EQ(i.insert(4, VEKString("Y")), 0);
  EXPECT_EQ(Bytes(i), "aXbcY");
  EXPECT_EQ(i.Insert(6, VEKString("Z")), -1);
  EXPECT_EQ(i.Remove(1, 1), 0);
  // The text is "abcY" by now; a count of 100 is cut to the two bytes left, as in a replacement.
  EXPECT_EQ(i.remove(2, 100), 0);
  EXPECT_EQ(Bytes(i), "ab");
  VEKString empty;
  EXPECT_EQ(empty.Insert(0, VEKString("X")), -1);  // nothing is inserted into an empty string
  EXPECT_TRUE(RepOf(empty)->IsEmptyRep());
}

TEST(VEKString, ResizeTable) {
  struct Row {
    const char* comment;
    const char* text;
    int n;
    char c;
    int truncate;
    std::string want;
  } rows[] = {
      {"padded", "abc", 5, '-', 1, "abc--"},
      {"same length", "abc", 3, '-', 1, "abc"},
      {"cut", "abcdef", 2, ' ', 1, "ab"},
      {"not cut without truncate", "abcdef", 2, ' ', 0, "abcdef"},
      {"padded without truncate", "ab", 3, '.', 0, "ab."},
      {"cut to nothing", "abc", 0, ' ', 1, ""},
      {"negative", "abc", -3, ' ', 1, ""},
      {"the empty string padded", "", 2, 'x', 1, "xx"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    VEKString s(row.text);
    // Every row returns 0, even where the text is left as it was: without truncate a longer text
    // is not an error. A negative length counts as 0.
    EXPECT_EQ(s.pad(row.n, row.c, row.truncate), 0);
    EXPECT_EQ(Bytes(s), row.want);
  }
  VEKString r("ab");
  // Without a fill character the padding is blanks.
  EXPECT_EQ(r.Resize(4), 0);
  EXPECT_EQ(Bytes(r), "ab  ");
  // An exclusive string is cut in place; a shared one into a copy.
  Rep* before = RepOf(r);
  EXPECT_EQ(r.Resize(1), 0);
  EXPECT_EQ(RepOf(r), before);
  // shared and r hold one representation, so cutting shared to nothing must leave the "a" of r.
  VEKString shared(r);
  EXPECT_EQ(shared.Resize(0), 0);
  EXPECT_EQ(Bytes(r), "a");
}

TEST(VEKString, StripTable) {
  struct Row {
    const char* comment;
    std::string text;
    VEKString (*strip)(const VEKString&);
    std::string want;
  } rows[] = {
      {"default: leading blanks", "  a  ", [](const VEKString& s) { return s.Strip(); }, "a  "},
      {"trailing", "  a  ", [](const VEKString& s) { return s.Strip(VEKString::VEKStripTrailing); }, "  a"},
      {"both ends", "  a  ", [](const VEKString& s) { return s.Strip(VEKString::VEKStripBoth); }, "a"},
      {"everywhere", " a b ", [](const VEKString& s) { return s.Strip(VEKString::VEKStripAll); }, "ab"},
      {"all blanks", "   ", [](const VEKString& s) { return s.Strip(VEKString::VEKStripBoth); }, ""},
      {"a byte", "xxaxx", [](const VEKString& s) { return s.strip('x'); }, "axx"},
      {"a byte above 0x7F", "\xe9\xe9" "a\xe9", [](const VEKString& s) { return s.strip('\xe9'); }, "a\xe9"},
      {"nothing to strip", "abc", [](const VEKString& s) { return s.Strip(); }, "abc"},
      {"the empty string", "", [](const VEKString& s) { return s.Strip(VEKString::VEKStripAll); }, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    // The 0xE9 row needs Raw so that the byte enters whatever the stage is.
    const VEKString s = row.text.empty() ? VEKString() : Raw(row.text);
    const VEKString r = row.strip(s);
    // For that row the byte to strip and the bytes of the text must be compared with the same
    // signedness; -23 against 233 would never match.
    EXPECT_EQ(Bytes(r), row.want);
    // Strip returns a new string, and the source must still read as before.
    EXPECT_EQ(Bytes(s), row.text);
    EXPECT_FALSE(IsUCS(r));
    if (row.want.empty()) {
      EXPECT_TRUE(RepOf(r)->IsEmptyRep());
    }
  }
}

TEST(VEKString, CharacterMembers) {
  // n copies of a byte.
  EXPECT_EQ(Bytes(VEKString(VEKChar('-'), 3)), "---");
  // A count of 0 gives the shared empty representation, not a block of length 0.
  EXPECT_TRUE(RepOf(VEKString(VEKChar('-'), 0))->IsEmptyRep());
  EXPECT_EQ(Bytes(VEKString(VEKChar('\xe9'), 2)), "\xe9\xe9");

  // operator[]: the byte, a default character outside the text.
  const VEKString abc("abc");
  struct Row {
    int i;
    char want;
  } rows[] = {{0, 'a'}, {2, 'c'}, {3, 0}, {-1, 0}, {INT_MAX, 0}, {INT_MIN, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.i);
    // Index 3 is the first one outside "abc" and gives 0 like the far ones. INT_MIN and INT_MAX
    // make sure that the bounds test does not depend on arithmetic that overflows.
    EXPECT_EQ(static_cast<char>(abc[row.i]), row.want);
  }

  // operator+= appends one byte, unchecked, in place when the string is exclusive.
  VEKString s("ab");
  s += VEKChar('c');
  EXPECT_EQ(Bytes(s), "abc");
  VEKString shared(s);
  // s is shared with the copy made just before, so this append has to go into a new
  // representation.
  s += VEKChar('\x01');
  EXPECT_EQ(Bytes(s), std::string("abc\x01"));
  EXPECT_EQ(Bytes(shared), "abc");

  // Resize and Strip with a character.
  VEKString r("ab");
  EXPECT_EQ(r.Resize(4, VEKChar('.')), 0);
  EXPECT_EQ(Bytes(r), "ab..");
  // Truncate is 0, so a shorter length changes nothing; the same call with 1 below cuts the text.
  EXPECT_EQ(r.Resize(1, VEKChar('.'), 0), 0);
  EXPECT_EQ(Bytes(r), "ab..");
  EXPECT_EQ(r.Resize(1, VEKChar('.'), 1), 0);
  EXPECT_EQ(Bytes(r), "a");
  EXPECT_EQ(Bytes(VEKString("xxaxx").Strip(VEKString::VEKStripBoth, VEKChar('x'))), "a");
  EXPECT_EQ(Bytes(VEKString("xaxbx").Strip(VEKString::VEKStripAll, VEKChar('x'))), "ab");
}

TEST(VEKString, SubStringTable) {
  const VEKString hello("hello");
  struct Row {
    const char* comment;
    unsigned start, count;
    std::string want;
    bool whole;  // a shared copy of the whole string
  } rows[] = {
      {"inside", 1, 3, "ell", false},
      {"last byte", 4, 1, "o", false},
      {"the whole range", 0, 5, "hello", false},
      {"past the end gives the whole text", 2, 10, "hello", true},
      {"count 0 gives the whole text", 0, 0, "hello", true},
      {"start at the end", 5, 1, "hello", true},
      {"a wrapping range", UINT_MAX, 2, "hello", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    // A range that is empty or does not fit yields the whole text, not a shortened one. In the
    // last row UINT_MAX + 2 wraps to 1, which would look valid against a length of 5, so the
    // bounds test must not rest on that sum.
    const VEKString sub = hello.SubString(row.start, row.count);
    EXPECT_EQ(Bytes(sub), row.want);
    // Sharing marks the fallback: 0, 5 covers all of "hello" and still builds its own
    // representation, while a range that does not fit returns a shared copy.
    EXPECT_EQ(RepOf(sub) == RepOf(hello), row.whole);
  }
  EXPECT_TRUE(RepOf(VEKString().SubString(0, 1))->IsEmptyRep());
}

TEST(VEKString, CaseMappingIsBytewiseAndCopiesOnWrite) {
  VEKString s("aBc1-");
  // With this copy in place the first ToLower must split the representation; the later calls work
  // on text that s holds alone.
  VEKString copy(s);
  EXPECT_EQ(s.ToLower(), 0);
  EXPECT_EQ(Bytes(s), "abc1-");
  EXPECT_EQ(s.toUpper(), 0);
  EXPECT_EQ(Bytes(s), "ABC1-");
  EXPECT_EQ(Bytes(copy), "aBc1-");
  EXPECT_EQ(s.toLower(), 0);
  EXPECT_EQ(s.ToUpper(), 0);
  EXPECT_EQ(Bytes(s), "ABC1-");
  // A UTF-16 representation is narrowed first: the result is multibyte.
  VEKString wide = WithUTF16(u"Wide");
  EXPECT_EQ(wide.ToUpper(), 0);
  EXPECT_EQ(Bytes(wide), "WIDE");
  EXPECT_FALSE(IsUCS(wide));
  VEKString empty;
  EXPECT_EQ(empty.ToUpper(), 0);
  EXPECT_TRUE(RepOf(empty)->IsEmptyRep());
}

TEST(VEKString, HashTable) {
  struct Row {
    const char* comment;
    VEKString text;
    unsigned want;
  } rows[] = {
      {"one word", VEKString("abcd"), 0x64636261u},
      {"a fifth byte", VEKString("abcde"), 0x64636204u},
      {"empty", VEKString(), 0u},
      {"one byte", VEKString("a"), 0x61u},
      {"two equal words cancel", VEKString("abcdabcd"), 0u},
      {"bytes are unsigned", Raw("\xff\xfe"), 0xfeffu},
      {"a UTF-16 text narrows first", WithUTF16(u"abc"), 0x636261u},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    // The text is folded with XOR in 32-bit words, lowest byte first, and leftover bytes go in
    // from the low end. "abcde" gives 0x64636261 ^ 0x65 = 0x64636204, and "abcdabcd" cancels to 0,
    // the hash of the empty string. Bytes must count as unsigned, or 0xFF would spread into the
    // upper bits.
    EXPECT_EQ(row.text.hash(), row.want);
    EXPECT_EQ(row.text.ComputeHashKey(), row.want);
  }
}

// ---- reading lines -------------------------------------------------------------------------

TEST(VEKString, ReadLineTable) {
  // ReadLine works in pieces of 79 bytes, so the rows of 79, 80 and 158 bytes put the newline
  // right at or next to the end of a piece; 200 bytes take three pieces.
  const std::string long200(200, 'q');
  struct Row {
    const char* comment;
    std::string input;
    int skip;
    std::vector<std::string> lines;  // successive ReadLine results
    std::string rest;                // what the stream still holds
  } rows[] = {
      {"two lines", "hello\nworld", 0, {"hello", "world"}, ""},
      {"an empty line", "\nnext\n", 0, {"", "next"}, ""},
      {"white space kept", "  \t x y\n", 0, {"  \t x y"}, ""},
      {"white space skipped, empty lines too", "\n  \t x y\nz", 1, {"x y"}, "z"},
      {"a carriage return stays", "ab\r\ncd", 0, {"ab\r"}, "cd"},
      {"79 bytes", std::string(79, 'a') + "\nb", 0, {std::string(79, 'a')}, "b"},
      {"80 bytes", std::string(80, 'a') + "\nb", 0, {std::string(80, 'a')}, "b"},
      {"158 bytes", std::string(158, 'a') + "\n", 0, {std::string(158, 'a')}, ""},
      {"200 bytes without a newline", long200, 0, {long200}, ""},
      {"end of the stream", "", 0, {""}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    std::istringstream in(row.input);
    for (const std::string& want : row.lines) {
      // The string starts with text, so a ReadLine that appended, or that left the string alone at
      // the end of the stream, would show.
      VEKString s("old");
      s.ReadLine(in, row.skip);
      EXPECT_EQ(Bytes(s), want);
    }
    std::string rest;
    // Reading up to the end leaves state bits set on the stream, and getline would then read
    // nothing and hide leftover characters.
    in.clear();
    // With NUL as the delimiter the rest comes in one go, newlines included. It shows that a
    // line's own newline was consumed and nothing after it.
    std::getline(in, rest, '\0');
    EXPECT_EQ(rest, row.rest);
  }
}

TEST(VEKString, ReadLineRefusesPiecesInTheDevelopmentStage) {
  ScopedDevStage stage(1);
  // Pieces of 79 bytes: the second one holds a control byte and is left out.
  std::istringstream in(std::string(79, 'a') + "\x01" + std::string(10, 'b') + std::string(79, 'c') + "\n");
  VEKString s;
  vektest::CaptureStdout quiet;
  s.ReadLine(in, 0);
  quiet.Finish();
  // The second piece is the control byte, 10 'b' and 68 'c', which makes 79. It is dropped whole,
  // so 79 - 68 = 11 'c' remain from the third piece, and reading goes on after a refusal.
  EXPECT_EQ(Bytes(s), std::string(79, 'a') + std::string(11, 'c'));
}

namespace {

// A stream buffer without a buffer: every character comes through underflow and uflow, so
// nothing can be put back.
class UnbufferedSource : public std::streambuf {
 public:
  // With the default failAt the position is never reached, so the source simply ends after its
  // text.
  explicit UnbufferedSource(std::string text, size_t failAt = std::string::npos)
      : m_text(std::move(text)), m_failAt(failAt) {}

 protected:
  int_type underflow() override {
    // The stream catches this exception and sets badbit. The position does not advance, so another
    // read at the same place throws again.
    if (m_at == m_failAt) throw std::runtime_error("device error");
    // to_int_type keeps a byte such as 0xFF distinct from the end-of-file value.
    return m_at < m_text.size() ? traits_type::to_int_type(m_text[m_at]) : traits_type::eof();
  }
  int_type uflow() override {
    // The inherited uflow steps through the buffer after calling underflow; there is none here, so
    // this override moves the position itself.
    const int_type c = underflow();
    // At the end the position stays put, so repeated reads keep reporting the end.
    if (c != traits_type::eof()) ++m_at;
    return c;
  }

 private:
  std::string m_text;
  size_t m_at = 0;
  size_t m_failAt;
};

}  // namespace

// Reading one character after each piece and putting it back would lose it on a stream
// that cannot put back; the line must arrive whole.
TEST(VEKString, ReadLineLosesNothingOnAStreamThatCannotPutBack) {
  // 200 bytes cross the piece boundaries at 79 and 158, so a character lost at either one would
  // shorten the line.
  const std::string line = std::string(100, 'a') + std::string(100, 'b');
  UnbufferedSource source(line + "\nnext");
  std::istream in(&source);
  VEKString s;
  s.ReadLine(in, 0);
  EXPECT_EQ(Bytes(s), line);
  // A failed attempt to put a character back would have set badbit.
  EXPECT_FALSE(in.bad());
  s.ReadLine(in, 1);
  EXPECT_EQ(Bytes(s), "next");
}

// A device error inside a piece keeps what was read before it.
TEST(VEKString, ReadLineKeepsWhatCameBeforeAStreamError) {
  // The error strikes inside the first piece (5), exactly between two pieces (79) and six bytes
  // into the second (85).
  for (size_t failAt : {size_t{5}, size_t{79}, size_t{85}}) {
    SCOPED_TRACE(failAt);
    UnbufferedSource source(std::string(120, 'z') + "\n", failAt);
    std::istream in(&source);
    VEKString s("old");
    s.ReadLine(in, 0);
    EXPECT_TRUE(in.bad());
    // Both the finished pieces and the part of the broken one must be kept, so the length equals
    // failAt.
    EXPECT_EQ(Bytes(s), std::string(failAt, 'z'));
  }
  // A stream that has already failed is not read.
  std::istringstream failed("abc\n");
  failed.setstate(std::ios_base::failbit);
  VEKString s("old");
  s.ReadLine(failed, 0);
  // The old text is gone although nothing was read: ReadLine empties the string before it looks at
  // the stream's contents.
  EXPECT_TRUE(RepOf(s)->IsEmptyRep());
  // The failbit has to go before getline can show that the line is still in the stream.
  failed.clear();
  std::string rest;
  std::getline(failed, rest);
  EXPECT_EQ(rest, "abc");
}

// ---- writable text -------------------------------------------------------------------------

TEST(VEKString, CastToCharPtrMakesTheTextExclusive) {
  VEKString s("abc");
  char* p = s.CastToCharPtr();
  EXPECT_EQ(p, RepOf(s)->_GetMBCSMain());  // exclusive: the text itself
  p[0] = 'x';
  EXPECT_EQ(Bytes(s), "xbc");

  VEKString copy(s);
  // The pointer is fetched again because copy now shares the text that the first pointer leads to;
  // a write through the old one would show in both strings.
  p = s.getMBCSString();
  EXPECT_NE(RepOf(s), RepOf(copy));
  EXPECT_FALSE(RepOf(s)->IsShared());
  p[1] = 'y';
  EXPECT_EQ(Bytes(s), "xyc");
  EXPECT_EQ(Bytes(copy), "xbc");
  // Despite its name this member returns the same char text as the other two.
  EXPECT_EQ(s.getUnicodeString(), p);  // exclusive now: the same text

  VEKString empty;
  EXPECT_STREQ(empty.CastToCharPtr(), "");
  VEKString wide = WithUTF16(u"wide");
  EXPECT_STREQ(wide.CastToCharPtr(), "wide");
  EXPECT_FALSE(IsUCS(wide));
}

// A shared text that the development stage refuses is replaced by the empty string once;
// the call ends (it does not try again to get an unshared representation) and the other
// copy keeps the text.
TEST(VEKString, CastToCharPtrOfRefusedSharedTextEnds) {
  ScopedDevStage stage(1);
  // Raw gets the refused byte past the check, so that CastToCharPtr is the first to meet it.
  VEKString s = Raw("caf\xe9");
  VEKString copy(s);
  vektest::CaptureStdout quiet;
  char* p = s.CastToCharPtr();
  quiet.Finish();
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p, "");
  EXPECT_TRUE(RepOf(s)->IsEmptyRep());
  // Reading the multibyte text does not check it, so the copy still yields the byte although the
  // stage is on.
  EXPECT_EQ(Bytes(copy), "caf\xe9");
  // Outside the development stage the same text is copied.
  ScopedDevStage off(0);
  VEKString t(copy);
  EXPECT_STREQ(t.CastToCharPtr(), "caf\xe9");
  EXPECT_NE(RepOf(t), RepOf(copy));
}

TEST(VEKString, CastToCharPtrWithoutMemoryLeavesTheSharedTextAlone) {
  // Done first so that the converter's own allocations do not use up the failure meant for the
  // copy.
  WarmUp();
  VEKString s("abc");
  VEKString copy(s);
  vekplat::test::FailNthAllocation(1);
  EXPECT_EQ(s.CastToCharPtr(), nullptr);
  // Switched off before the expectations, which may allocate themselves.
  vekplat::test::FailNthAllocation(0);
  EXPECT_EQ(RepOf(s), RepOf(copy));
  EXPECT_EQ(Bytes(s), "abc");
  // The same call succeeds once memory is there, so the failed attempt left nothing behind that
  // blocks it.
  ASSERT_NE(s.CastToCharPtr(), nullptr);
  EXPECT_NE(RepOf(s), RepOf(copy));
}

// ---- unchecked bytes ---------------------------------------------------------------------------

TEST(VEKString, SysUTF8StrTable) {
  ScopedDevStage stage(1);
  VEKString s("old");
  // A null target or a null text is a successful call that does nothing, so "old" survives.
  EXPECT_EQ(VEKSysUTF8Str(nullptr, "x"), S_OK);
  EXPECT_EQ(VEKSysUTF8Str(&s, nullptr), S_OK);
  EXPECT_EQ(Bytes(s), "old");
  EXPECT_EQ(VEKSysUTF8Str(&s, "\xc3\xa9\x01"), S_OK);  // no check, no conversion
  EXPECT_EQ(Bytes(s), "\xc3\xa9\x01");
  EXPECT_FALSE(IsUCS(s));
  // Here E_FAIL does not mean that the string was kept: empty text empties it and reports failure
  // all the same.
  EXPECT_EQ(VEKSysUTF8Str(&s, ""), E_FAIL);
  EXPECT_TRUE(RepOf(s)->IsEmptyRep());
  // Text taken from the string itself.
  VEKString self("abcdef");
  // The source lies in the buffer being replaced, so it must be copied before that buffer is
  // released.
  EXPECT_EQ(VEKSysUTF8Str(&self, self.ConvertToChar() + 2), S_OK);
  EXPECT_EQ(Bytes(self), "cdef");

  VEKString unset = Unset<VEKString>();
  ScopedBreakCount breaks;
  EXPECT_EQ(VEKSysUTF8Str(&unset, "u"), S_OK);
  EXPECT_EQ(Bytes(unset), "u");
  if (breaks.Count() >= 0) {
    EXPECT_EQ(breaks.Count(), 1);
  }
}

// ---- memory shortage ---------------------------------------------------------------------------

// Each operation runs with the n-th allocation failing, for n = 1, 2, ... until it runs
// without a failure: a failure is reported and leaves the string as it was.
TEST(VEKString, MemoryShortageKeepsTheText) {
  WarmUp();
  // 13 bytes on top of "abc" make 16. A block made for 3 bytes has at most 7 spare ones, so the
  // append cannot stay in place and has to allocate.
  const VEKString tail("defghijklmnop");
  const VEKString xy("XY");
  struct Row {
    const char* comment;
    const char* text;
    const VEKString& arg;
    int (*op)(VEKString&, const VEKString&);
    std::string want;
  } rows[] = {
      {"append into a new representation", "abc", tail,
       [](VEKString& s, const VEKString& t) { return s.Append(t); }, "abcdefghijklmnop"},
      {"append char text", "abc", tail,
       [](VEKString& s, const VEKString&) { return (s += "defghijklmnop").Length() == 16 ? 0 : -1; },
       "abcdefghijklmnop"},
      {"replace", "abcdef", xy, [](VEKString& s, const VEKString& t) { return s.ReplaceSubString(1, 1, t); },
       "aXYcdef"},
      {"pad", "abc", xy, [](VEKString& s, const VEKString&) { return s.pad(40, '.', 1); },
       "abc" + std::string(37, '.')},
      {"upper case of a shared text", "abc", xy,
       [](VEKString& s, const VEKString&) {
         // Sharing forces ToUpper to allocate. On an exclusive text it would work in place, no
         // attempt would fail, and UntilNoAllocationFails demands at least one failure.
         VEKString keep(s);
         return s.ToUpper();
       },
       "ABC"},
      {"unchecked bytes", "abc", xy,
       [](VEKString& s, const VEKString&) { return VEKSysUTF8Str(&s, "xyz") == S_OK ? 0 : -1; }, "xyz"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    UntilNoAllocationFails([&](long n) {
      // Each attempt starts from a fresh string, built before the count is taken and the failure
      // armed, so that its own allocations are not counted.
      VEKString s(row.text);
      const long before = vekplat::test::AllocationCount();
      vekplat::test::FailNthAllocation(n);
      const int result = row.op(s, row.arg);
      // Must follow the operation directly: it compares the allocation count and also switches the
      // failing off, so that the expectations and Bytes below can allocate.
      const bool failed = ReachedFailingAllocation(before, n);
      if (failed) {
        EXPECT_NE(result, 0);
      } else {
        EXPECT_EQ(result, 0);
      }
      // A failed operation has to leave the old text in full; a half-done edit or an emptied
      // string would both show here.
      EXPECT_EQ(Bytes(s), failed ? std::string(row.text) : row.want);
      return failed;
    });
  }
}

// A UTF-16 representation that cannot be narrowed for want of memory is kept; the
// members read its multibyte view, and narrow it once memory is there.
TEST(VEKString, NarrowingWithoutMemoryKeepsTheUTF16Text) {
  WarmUp();
  VEKString s = WithUTF16(u"abc");
  vekplat::test::FailNthAllocation(1);
  // Upper-casing starts by narrowing, which needs the allocation that fails, so the call reports
  // -1 and alters no letter.
  EXPECT_EQ(s.ToUpper(), -1);
  vekplat::test::FailNthAllocation(0);
  EXPECT_TRUE(IsUCS(s));
  // With memory back, this read does the narrowing that failed before, as the next line confirms.
  EXPECT_EQ(Bytes(s), "abc");
  EXPECT_FALSE(IsUCS(s));
}
