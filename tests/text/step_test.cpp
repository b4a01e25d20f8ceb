// The STEP text form of VEKUnicodeString: the writer's exact bytes, the three forms the
// reader accepts, where the decoded text is stored, and round trips of every code point.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "VEKUnicodeString.h"
#include "platform/base.h"
#include "support/TestSupport.h"
#include "text/unicodestring_support.h"

using namespace ustest;

namespace {

// The length is passed on, so a decoded U+0000 counts as a unit. A missing view also comes back as
// the empty text, so tests that must tell the two apart look at the representation as well.
std::u16string Units(const VEKUnicodeString& s) {
  const VEKUC2Bytes* u = s.ConvertToUCChar();
  return u ? std::u16string(u, static_cast<size_t>(s.GetLengthInChar())) : std::u16string();
}

// Gives a string built from UTF-16 units, surrogates included, whether paired or alone. Tests that
// need multibyte text as the main representation use the char constructor instead.
VEKUnicodeString FromUnits(const std::u16string& u) {
  VEKUnicodeString s;
  s.BuildFromUCChar(u.data(), static_cast<int>(u.size()));
  return s;
}

// The written form, checked to end with its NUL within the size the form promises and
// to leave the bytes after it alone.
std::string Written(const VEKUnicodeString& s, size_t units) {
  // The largest form is the prefix of 4 characters, 4 digits per unit and the NUL: 4 * units + 5,
  // so 13 bytes for two units. The 16 bytes beyond are there to catch an overrun.
  std::vector<char> out(4 * units + 5 + 16, '\x7E');
  s.ConvertToSTEP(out.data());
  // Reads up to the NUL the writer put down. Don't call this with an unset string: nothing would
  // be written, and the filler holds no NUL to stop at.
  const std::string text(out.data());
  EXPECT_LE(text.size() + 1, 4 * units + 5) << "the form's size";
  for (size_t i = text.size() + 1; i < out.size(); ++i) EXPECT_EQ(out[i], '\x7E') << "written past the NUL at " << i;
  return text;
}

// Comparing as hexadecimal keeps failure messages readable when the bytes are not valid UTF-8. The
// loop variable is unsigned because a negative char would print as FFFFFFE9 rather than E9.
std::string Hex(const std::string& bytes) {
  std::string out;
  char b[4];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02X", c);
    out += b;
  }
  return out;
}

// For U+1F600 the rest after subtracting 0x10000 is 0xF600. Its upper ten bits, 0x3D, give D83D
// and its lower ten, 0x200, give DE00.
std::u16string Cp(char32_t c) {
  if (c < 0x10000) return std::u16string(1, static_cast<char16_t>(c));
  c -= 0x10000;
  return {static_cast<char16_t>(0xD800 + (c >> 10)), static_cast<char16_t>(0xDC00 + (c & 0x3FF))};
}

// The text written and read back, and read from its 32-bit form, gives the text again.
void ExpectRoundTrip(const std::u16string& text, const std::string& x4) {
  // The size argument counts UTF-16 units, not characters. A failed ASSERT below returns from this
  // helper alone, so callers in a loop must check HasFatalFailure themselves.
  const std::string out = Written(FromUnits(text), text.size());
  VEKUnicodeString back;
  ASSERT_EQ(back.BuildFromSTEP(out.c_str()), 0);
  ASSERT_EQ(Units(back), text);
  VEKUnicodeString wide;
  ASSERT_EQ(wide.BuildFromSTEP(x4.c_str()), 0);
  ASSERT_EQ(Units(wide), text);
}

}  // namespace

// ---- writing ------------------------------------------------------------------------------

TEST(STEPForm, WriterGivesQuotedBytesOrFourDigitsPerUnit) {
  struct Row {
    const char* comment;
    std::u16string text;
    std::string want;
  } rows[] = {
      {"AB", u"AB", std::string("\"AB\"")},
      {"U+00E9 alone is one byte", u"\u00e9", std::string("\"\xE9\"")},
      {"the empty text", u"", std::string("\"\"")},
      {"U+4E2D alone", u"\u4e2d", "\\X2\\4E2D"},
      {"a and U+4E2D", u"a\u4e2d", "\\X2\\00614E2D"},
      {"U+0100 is wide", u"\u0100", "\\X2\\0100"},
      {"quotes and backslashes are not escaped", u"\"\\", "\"\"\\\""},
      {"a supplementary character as its surrogate pair", u"\U0001F600", "\\X2\\D83DDE00"},
      {"upper-case digits", u"\uabcd", "\\X2\\ABCD"},
      {"a lone surrogate as it is", u"x\xdc00", "\\X2\\0078DC00"},
  };
  // The form is chosen for the whole text: a single unit above 0xFF puts the others into four
  // digits too, so 'a' before U+4E2D is written as 0061. A supplementary character counts as two
  // units in the size passed on.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    EXPECT_EQ(Hex(Written(FromUnits(row.text), row.text.size())), Hex(row.want));
  }
}

TEST(STEPForm, WriterTakesTheUTF16ViewOfMultibyteText) {
  VEKUnicodeString s("abc");
  // Makes sure the text is really held as multibyte; otherwise the writer would have no UTF-16
  // view to derive.
  ASSERT_EQ(QAL::GetMainRepEncoding(s), QALStringMainRepMBCS);
  EXPECT_EQ(Written(s, 3), "\"abc\"");
  // The three bytes are the single character U+4E2D only where the environment's encoding is
  // UTF-8. They then count as one unit for the size.
  if (EnvIsUTF8()) {
    VEKUnicodeString wide("\xE4\xB8\xAD");  // U+4E2D in UTF-8
    EXPECT_EQ(Written(wide, 1), "\\X2\\4E2D");
  }
}

TEST(STEPForm, UnsetStringWritesNothingAndAMissingViewOnlyTheNul) {
  // The contents let the test tell "nothing written" from "a NUL written": the unset string must
  // leave even the first byte alone.
  char out[8] = "guard!";
  Unset().ConvertToSTEP(out);
  EXPECT_STREQ(out, "guard!");
  VEKUnicodeString("x").ConvertToSTEP(nullptr);  // nothing to write into

  // Multibyte text is needed here, because its UTF-16 view has to be allocated and can therefore
  // fail.
  VEKUnicodeString s("abc");
  vekplat::test::FailNthAllocation(1);  // the UTF-16 view
  s.ConvertToSTEP(out);
  vekplat::test::FailNthAllocation(0);
  EXPECT_EQ(out[0], '\0') << "an empty output reads back as no form at all";
  // An empty input is refused and the previous text stays, so a failed write that is read back
  // does not wipe the string.
  VEKUnicodeString back("keep");
  EXPECT_EQ(back.BuildFromSTEP(out), -1);
  EXPECT_EQ(Text(back), "keep");
}

// ---- reading ------------------------------------------------------------------------------

TEST(STEPForm, ReaderTable) {
  struct Row {
    const char* comment;
    const char* in;
    int result;
    std::optional<std::u16string> want;  // nullopt: the text is kept
  } rows[] = {
      {"16-bit groups", "\\X2\\00410042", 0, u"AB"},
      {"an incomplete group alone changes nothing", "\\X2\\004", -1, std::nullopt},
      {"a trailing incomplete group is ignored", "\\X2\\0041004", 0, u"A"},
      {"a group read up to its first non-digit", "\\X2\\00G1", 0, std::u16string(1, u'\0')},
      {"a group without a digit empties the text", "\\X2\\ZZZZ", -1, u""},
      {"units before a bad group are lost", "\\X2\\0041ZZZZ0042", -1, u""},
      {"lower-case digits", "\\X2\\00e9", 0, u"\u00e9"},
      {"blanks before the digits", "\\X2\\  41", 0, u"A"},
      {"a 0x prefix", "\\X2\\0x1F", 0, u"\x1f"},
      {"a sign wraps as scanf's %hx does", "\\X2\\-001", 0, u"\xffff"},
      {"the prefix alone changes nothing", "\\X2\\", -1, std::nullopt},
      {"32-bit groups", "\\X4\\0000004100000042", 0, u"AB"},
      {"above U+FFFF: a surrogate pair", "\\X4\\0001F600", 0, u"\U0001F600"},
      {"the last code point", "\\X4\\0010FFFF", 0, u"\U0010FFFF"},
      {"above U+10FFFF: a bad group", "\\X4\\00110000", -1, u""},
      {"a negative 32-bit group: above U+10FFFF", "\\X4\\-0000001", -1, u""},
      {"a surrogate value stays one unit", "\\X4\\0000D800", 0, u"\xd800"},
      {"an incomplete 32-bit group alone", "\\X4\\0041", -1, std::nullopt},
      {"quoted", "\"ab\"", 0, u"ab"},
      {"a quote inside the quotes", "\"a\"b\"", 0, u"a\"b"},
      {"two quotes: the empty text", "\"\"", 0, u""},
      {"bytes above 127 are Latin-1 units", "\"\xE9\xFF\"", 0, u"\u00e9\u00ff"},
      {"a lone quote", "\"", -1, std::nullopt},
      {"an opening quote only", "\"ab", -1, std::nullopt},
      {"plain text", "abc", -1, std::nullopt},
      {"another prefix", "\\X3\\0041", -1, std::nullopt},
      {"a lower-case x", "\\x2\\0041", -1, std::nullopt},
      {"the empty input", "", -1, std::nullopt},
      {"null empties the string", nullptr, -1, u""},
  };
  // Failures come in two kinds. Input with no complete group or no known form returns -1 and keeps
  // the text. A complete group that cannot be used returns -1 and empties it, dropping units
  // already decoded: "0041ZZZZ0042" loses its A. A group needs just one leading digit, so "00G1"
  // reads as 0 and gives one NUL unit, while "-001" wraps to FFFF.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    for (Kind k : Kinds()) {
      SCOPED_TRACE(Name(k));
      // Starts from "keep" in either representation, so text that was kept can be told from text
      // that was emptied.
      VEKUnicodeString s = k == Kind::kMBCS ? VEKUnicodeString("keep") : FromUnits(u"keep");
      vektest::CaptureStderr err;
      EXPECT_EQ(s.BuildFromSTEP(row.in), row.result);
      EXPECT_EQ(err.Finish(), "") << "nothing is reported";
      EXPECT_EQ(Units(s), row.want.value_or(u"keep"));
      // The result is tested first because rows that fail may have no expected text to
      // dereference. Successful rows all have one. The encoding is not checked for an empty
      // result.
      if (row.result == 0 && !row.want->empty()) {
        EXPECT_EQ(QAL::GetMainRepEncoding(s), QALStringMainRepUCS);
      }
    }
  }
}

TEST(STEPForm, DecodedTextIsWrittenInPlaceOnlyWhenExclusive) {
  // Ten units, so the two decoded below fit into the existing block.
  VEKUnicodeString s = FromUnits(u"0123456789");
  Rep* before = RepOf(s);
  s.ConvertToChar();  // a second view, to be dropped
  ASSERT_TRUE(before->HasSecondView());
  // The same representation must be reused. Its multibyte view and hash key were derived from the
  // old digits, so the view has to go and the key has to be marked stale.
  EXPECT_EQ(s.BuildFromSTEP("\\X2\\00410042"), 0);
  EXPECT_EQ(RepOf(s), before) << "exclusive, UTF-16 and large enough";
  EXPECT_FALSE(before->HasSecondView());
  EXPECT_TRUE(before->IsHashKeyStale());
  EXPECT_EQ(Units(s), u"AB");

  // The copy shares the representation, so s is no longer its sole owner and writing in place
  // would change the copy's text too.
  VEKUnicodeString copy(s);
  EXPECT_EQ(s.BuildFromSTEP("\"xyz\""), 0);
  EXPECT_NE(RepOf(s), RepOf(copy));
  EXPECT_EQ(Units(copy), u"AB") << "the other copy keeps its text";
  EXPECT_EQ(Units(s), u"xyz");

  VEKUnicodeString small = FromUnits(u"a");
  Rep* old = RepOf(small);
  // The new text is made from the actual capacity, four units more than the block holds, so the
  // test does not depend on how capacities are rounded.
  const int capacity = old->GetCapacity();
  const std::string big = "\"" + std::string(static_cast<size_t>(capacity) + 4, 'q') + "\"";
  EXPECT_EQ(small.BuildFromSTEP(big.c_str()), 0);
  EXPECT_EQ(Units(small), std::u16string(static_cast<size_t>(capacity) + 4, u'q'));

  VEKUnicodeString bad = FromUnits(u"0123456789");
  Rep* badRep = RepOf(bad);
  // The failed group empties the text but keeps the block. IsNull then returns 1 although a
  // representation is still present, so it does not mean the string is unset.
  EXPECT_EQ(bad.BuildFromSTEP("\\X2\\ZZZZ"), -1);
  EXPECT_EQ(RepOf(bad), badRep) << "emptied in place";
  EXPECT_EQ(bad.GetLengthInChar(), 0);
  EXPECT_EQ(bad.IsNull(), 1);
}

TEST(STEPForm, UnsetStringStaysUnset) {
  VEKUnicodeString s = Unset();
  // Even a well-formed input is refused here, and no representation is created. A null input,
  // which empties a set string, changes nothing either.
  EXPECT_EQ(s.BuildFromSTEP("\"ab\""), -1);
  EXPECT_EQ(RepOf(s), nullptr);
  EXPECT_EQ(s.BuildFromSTEP(nullptr), -1);
  EXPECT_EQ(RepOf(s), nullptr);
}

TEST(STEPForm, InputMayBeTheStringsOwnText) {
  // The multibyte view of a UTF-16 string is dropped by the rebuild: the reader must not
  // read it after that.
  VEKUnicodeString s = FromUnits(u"\\X2\\004100420043");
  // The argument points into the string that is being rebuilt.
  EXPECT_EQ(s.BuildFromSTEP(s.ConvertToChar()), 0);
  EXPECT_EQ(Units(s), u"ABC");
  // Here the main representation is multibyte, so the input is the string's main text and not a
  // second view of it.
  VEKUnicodeString m("\"quoted text\"");
  EXPECT_EQ(m.BuildFromSTEP(m.ConvertToChar()), 0);
  EXPECT_EQ(Units(m), u"quoted text");
}

TEST(STEPForm, NoMemoryKeepsTheText) {
  const char* inputs[] = {"\"a longer quoted text than any before\"", "\\X2\\00410042004300440045",
                          "\\X4\\0001F6000001F601"};
  for (const char* in : inputs) {
    SCOPED_TRACE(in);
    bool failedOnce = false;
    // Each round fails a later allocation, from the first to the seventh. Once n exceeds the
    // number of allocations the call makes, it succeeds and the other branch compares the full
    // result.
    for (long n = 1; n < 8; ++n) {
      // Created before the failure is armed, so that the countdown covers the reader's allocations
      // and not this constructor's.
      VEKUnicodeString s("keep");
      vekplat::test::FailNthAllocation(n);
      const int r = s.BuildFromSTEP(in);
      vekplat::test::FailNthAllocation(0);
      if (r == -1) {
        failedOnce = true;
        EXPECT_EQ(Text(s), "keep");
      } else {
        EXPECT_EQ(r, 0);
        // The expected text is read from the same input with no failure armed.
        VEKUnicodeString want;
        want.BuildFromSTEP(in);
        EXPECT_EQ(Units(s), Units(want));
      }
    }
    // Guards the loop itself: if no allocation had been hit, the rounds would all succeed and the
    // "keep" check would not have run.
    EXPECT_TRUE(failedOnce);
  }
}

// ---- round trips --------------------------------------------------------------------------

TEST(STEPForm, CorpusMatchesItsGeneratedForms) {
  std::ifstream in(vektest::DataPath("text/fixtures/step_corpus.txt"));
  ASSERT_TRUE(in) << "text/fixtures/step_corpus.txt (gen_step_fixtures.py)";
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string units, written, x4;
    // Three fields separated by blanks: the units as hexadecimal numbers joined by commas, the
    // expected output bytes in hexadecimal, and the text's 32-bit form.
    ASSERT_TRUE(fields >> units >> written >> x4) << line;
    std::u16string text;
    std::istringstream list(units);
    for (std::string u; std::getline(list, u, ',');) text += static_cast<char16_t>(std::stoul(u, nullptr, 16));
    SCOPED_TRACE("line " + std::to_string(lines + 1));
    ASSERT_EQ(Hex(Written(FromUnits(text), text.size())), written);
    ExpectRoundTrip(text, x4);
    // A failed ASSERT in the helper does not leave this function, so the loop is stopped here.
    if (HasFatalFailure()) return;
    ++lines;
  }
  // Keeps an empty or cut-off fixture from passing for lack of lines.
  EXPECT_GT(lines, 700);
}

TEST(STEPForm, EveryCodePointRoundTrips) {
  // Runs of 509 code points (a prime, so runs straddle the 256 and plane edges), written
  // and read back, and the same text read from its 32-bit form.
  for (char32_t lo = 1; lo < 0x110000; lo += 509) {
    // The runs begin at 1 because U+0000 in the quoted form would end the C string that Written
    // reads and the reader takes.
    std::u16string text;
    std::string x4 = "\\X4\\";
    char group[9];
    for (char32_t c = lo; c < lo + 509 && c < 0x110000; ++c) {
      // Surrogate values are not characters, and a high one next to a low one would be read back
      // as a pair, giving another code point.
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      text += Cp(c);
      std::snprintf(group, sizeof group, "%08X", static_cast<unsigned>(c));
      x4 += group;
    }
    // The surrogates fill more than three runs, so some runs have nothing left. Their 32-bit form
    // would be the bare prefix, with no group to read.
    if (text.empty()) continue;
    SCOPED_TRACE(static_cast<unsigned>(lo));
    ExpectRoundTrip(text, x4);
    if (HasFatalFailure()) return;
  }
  // Each one-byte character alone takes the quoted form.
  for (char16_t c = 1; c < 256; ++c) {
    const std::u16string one(1, c);
    const std::string out = Written(FromUnits(one), 1);
    // Three bytes: the character between two quotes. The range includes the quote and the
    // backslash, which are not escaped and so do not lengthen the output.
    ASSERT_EQ(out.size(), 3u) << static_cast<int>(c);
    VEKUnicodeString back;
    ASSERT_EQ(back.BuildFromSTEP(out.c_str()), 0);
    ASSERT_EQ(Units(back), one);
  }
}
