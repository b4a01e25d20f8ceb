// VEKUnicodeChar and VEKChar in a UTF-8 environment: construction and reading of one
// multibyte character, the cached form, case mapping and classification in the C runtime
// locale (against Python's Unicode data and C-locale ctype model, fixtures made by
// fixtures/gen_char_fixtures.py), ordering and UTF-8 output. The code-page cases are in
// chars_env_cases.cpp.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_map>

#include "QALSysCodePage.h"
#include "VEKChar.h"
#include "VEKUnicodeChar.h"
#include "support/TestSupport.h"
#include "text/chars_support.h"

using namespace charstest;

namespace {

// A fatal assertion returns from this helper alone, so a test whose locale is missing is marked
// failed but goes on under the locale set before. setlocale changes the whole process and is not
// undone at the end of a test, which is why the cases that depend on the locale name theirs first.
void UseLocale(const char* name) { ASSERT_NE(std::setlocale(LC_ALL, name), nullptr) << name; }

void ExpectUTF8Environment() {
  ASSERT_TRUE(QALSysCodePage::GetEnvConverter().IsUTF8()) << "these cases need a UTF-8 environment";
}

}  // namespace

// ---- construction and reading ------------------------------------------------------------

TEST(VEKUnicodeChar, ConstructionFromACharTable) {
  ExpectUTF8Environment();
  struct Row {
    const char* what;
    char c;
    uint32_t code;
    const char* form;
  };
  // A single char has no following bytes, so the two values above 0x7F must turn into '?' (0x3F)
  // in both the code and the form. The NUL byte is kept as the code 0, whose form is the empty
  // text, not a text of one character.
  const Row rows[] = {
      {"a letter", 'A', 0x41, "A"},
      {"the NUL byte", '\0', 0, ""},
      {"the last ASCII code", '\x7f', 0x7F, "\x7f"},
      {"a byte above 127 alone is no UTF-8 character", '\xe9', '?', "?"},
      {"a lead byte alone", '\xc3', '?', "?"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const VEKUnicodeChar c(r.c);
    EXPECT_TRUE(HasCode(c, r.code));
    EXPECT_STREQ(c.ConvertToChar(), r.form);
    VEKUnicodeChar assigned;
    assigned = r.c;
    EXPECT_TRUE(HasCode(assigned, r.code));
    EXPECT_STREQ(assigned.ConvertToChar(), r.form);
  }
  const VEKUnicodeChar none;
  EXPECT_TRUE(HasCode(none, 0u));
  EXPECT_STREQ(none.ConvertToChar(), "");
  EXPECT_EQ(static_cast<char>(none), '\0');
}

TEST(VEKUnicodeChar, BuildFromCharTable) {
  ExpectUTF8Environment();
  // result is 0 when a character was read and 1 when the text could not be read; in the second
  // case the object holds '?'. The code alone cannot tell a failed read from a real question mark:
  // "?" gives 0 and a Latin-1 byte gives 1, both with the code 0x3F. Empty text counts as success
  // with the code 0, null as a failure.
  struct Row {
    const char* what;
    const char* text;
    int result;
    uint32_t code;
    const char* form;
  };
  const Row rows[] = {
      {"null text", nullptr, 1, '?', "?"},
      {"empty text: the character 0", "", 0, 0, ""},
      {"ASCII", "A", 0, 0x41, "A"},
      {"only the first character is read", "AB", 0, 0x41, "A"},
      {"two-byte character", "\xc3\xa9", 0, 0xE9, "\xc3\xa9"},
      {"three-byte character, then more", "\xe2\x82\xac" "x", 0, 0x20AC, "\xe2\x82\xac"},
      {"four-byte character", "\xf0\x9f\x98\x80", 0, 0x1F600, "\xf0\x9f\x98\x80"},
      {"a question mark is read as itself", "?", 0, '?', "?"},
      {"Latin-1 byte", "\xe9t\xe9", 1, '?', "?"},
      {"lone trail byte", "\x80", 1, '?', "?"},
      {"sequence cut by the end of the text", "\xe2\x82", 1, '?', "?"},
      {"overlong NUL: the converter reads 0 from bytes that are no NUL", "\xc0\x80", 1, '?', "?"},
      {"encoded surrogate: read as the converter reads it", "\xed\xa0\x80", 0, 0xD800, "\xed\xa0\x80"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    VEKUnicodeChar c('Z');
    EXPECT_EQ(c.BuildFromChar(r.text), r.result);
    EXPECT_TRUE(HasCode(c, r.code));
    EXPECT_STREQ(c.ConvertToChar(), r.form);
    VEKUnicodeChar assigned;
    assigned = r.text;
    EXPECT_TRUE(HasCode(assigned, r.code));
  }
}

// A text whose last character is cut short by its NUL: the bytes after the terminator are
// not the rest of that character (read as far as the largest character would reach, the
// NUL and what follows would make U+2002 of these bytes).
TEST(VEKUnicodeChar, BuildFromCharNeverReadsPastTheNul) {
  ExpectUTF8Environment();
  // 0xE2 announces a three-byte character. Taking the next two bytes without a look at the NUL
  // would give (0x2 << 12) | (0x00 << 6) | 0x02 = 0x2002, so the result 1 and the code '?' show
  // that reading stopped at the terminator.
  const char bytes[] = {'\xe2', '\0', '\x82', '\xac'};
  VEKUnicodeChar c;
  EXPECT_EQ(c.BuildFromChar(bytes), 1);
  EXPECT_TRUE(HasCode(c, static_cast<uint32_t>('?')));
  // The same on a heap block that ends at the NUL (the address sanitizer sees a read past it).
  for (char lead : {'\xc3', '\xe2', '\xf0'}) {
    SCOPED_TRACE(HexBytes(std::string(1, lead)));
    // The three lead bytes ask for two, three and four bytes, while the block holds the lead and
    // its NUL; an access at index 2 already lies outside the allocation.
    std::unique_ptr<char[]> text(new char[2]{lead, '\0'});
    EXPECT_EQ(c.BuildFromChar(text.get()), 1);
    EXPECT_TRUE(HasCode(c, static_cast<uint32_t>('?')));
    VEKUnicodeChar one(lead);
    EXPECT_TRUE(HasCode(one, static_cast<uint32_t>('?')));
  }
}

TEST(VEKUnicodeChar, FormIsMadeOnRequestTable) {
  ExpectUTF8Environment();
  struct Row {
    const char* what;
    uint32_t code;
    const char* form;
  };
  // 0xE9 shows the encoding: its bits 00011 101001 go into 0xC3 0xA9. Codes from 0x110000 on have
  // no UTF-8 form and give "?", and the code 0 gives an empty text.
  const Row rows[] = {
      {"ASCII", 0x41, "A"},
      {"two bytes", 0xE9, "\xc3\xa9"},
      {"three bytes", 0x20AC, "\xe2\x82\xac"},
      {"the last basic-plane code", 0xFFFF, "\xef\xbf\xbf"},
      {"a surrogate pair", 0x1F600, "\xf0\x9f\x98\x80"},
      {"the last code point", 0x10FFFF, "\xf4\x8f\xbf\xbf"},
      {"beyond Unicode: the default character", 0x110000, "?"},
      {"far beyond Unicode", 0xFFFFFFFF, "?"},
      {"the code 0: empty", 0, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const VEKUnicodeChar c = VEKUnicodeChar::BuildFromUCChar32(r.code);
    EXPECT_EQ(HexBytes(c.ConvertToChar()), HexBytes(r.form));
    EXPECT_EQ(HexBytes(c.ConvertToChar()), HexBytes(r.form)) << "the cached form";
    // The cast gives a byte of the form and not the code: for 0xE9 it is 0xC3, for 0x110000 it is
    // '?'.
    EXPECT_EQ(static_cast<char>(c), r.form[0]);
    EXPECT_LE(std::strlen(c.ConvertToChar()), 4u);
    // The replacement by '?' concerns the form alone. The stored code stays as given, even
    // 0xFFFFFFFF, so such an object still compares by its own number.
    EXPECT_TRUE(HasCode(VEKUnicodeChar::BuildFromChar32(static_cast<char32_t>(r.code)), r.code));
  }
}

TEST(VEKUnicodeChar, BuildFromUC2BytesReplacesTheForm) {
  VEKUnicodeChar c('A');
  EXPECT_STREQ(c.ConvertToChar(), "A");
  c.BuildFromUC2Bytes(u'B');
  EXPECT_TRUE(HasCode(c, 0x42u));
  EXPECT_STREQ(c.ConvertToChar(), "B");
  c.BuildFromUC2Bytes(u'\u00e9');
  EXPECT_EQ(c.ConvertToUC2Bytes(), u'\u00e9');
}

TEST(VEKUnicodeChar, ConvertToUC2BytesGivesTheLow16Bits) {
  // The value is the code & 0xFFFF and no surrogate: 0x1F600 gives 0xF600, not 0xD83D. Two
  // different characters can thus give the same unit, as 0x10041 and 'A' do, so the result
  // identifies the character only up to U+FFFF.
  EXPECT_EQ(VEKUnicodeChar::BuildFromUCChar32(0x1F600).ConvertToUC2Bytes(), 0xF600);
  EXPECT_EQ(VEKUnicodeChar::BuildFromUCChar32(0x10041).ConvertToUC2Bytes(), 0x0041);
  EXPECT_EQ(VEKUnicodeChar('x').ConvertToUC2Bytes(), u'x');
}

TEST(VEKUnicodeChar, CopiesKeepCodeAndForm) {
  VEKUnicodeChar a;
  ASSERT_EQ(a.BuildFromChar("\xc3\xa9"), 0);
  const VEKUnicodeChar b(a);
  VEKUnicodeChar c('x');
  c = a;
  for (const VEKUnicodeChar* copy : {&b, static_cast<const VEKUnicodeChar*>(&c)}) {
    EXPECT_TRUE(HasCode(*copy, 0xE9u));
    EXPECT_STREQ(copy->ConvertToChar(), "\xc3\xa9");
  }
}

// ---- case mapping ------------------------------------------------------------------------

TEST(VEKUnicodeChar, ToUpperChangesOnlyWhatMaps) {
  UseLocale("C.UTF-8");
  VEKUnicodeChar a('a');
  // The form of 'a' is read before the mapping, so a ToUpper that changed the code but kept the
  // old form would fail below.
  EXPECT_STREQ(a.ConvertToChar(), "a");
  a.ToUpper();
  EXPECT_TRUE(HasCode(a, 0x41u));
  EXPECT_STREQ(a.ConvertToChar(), "A") << "the form of 'a' is gone";
  VEKUnicodeChar big('A');
  big.ToUpper();
  EXPECT_TRUE(HasCode(big, 0x41u));
  EXPECT_STREQ(big.ConvertToChar(), "A");
  VEKUnicodeChar e = VEKUnicodeChar::BuildFromUCChar32(0xC9);
  e.ToLower();
  EXPECT_TRUE(HasCode(e, 0xE9u));
  EXPECT_STREQ(e.ConvertToChar(), "\xc3\xa9");
}

// Above U+FFFF the whole code point maps; its low 16 bits never stand for it (0x10041 would
// otherwise be taken as 'A' and become 'a').
TEST(VEKUnicodeChar, CaseMappingAboveTheBasicPlaneTable) {
  UseLocale("C.UTF-8");
  struct Row {
    const char* what;
    uint32_t code;
    uint32_t lower;
    uint32_t upper;
  };
  // The mapping uses the full code: 0x10400 + 0x28 gives 0x10428, while its low 16 bits, 0x0400,
  // are a Cyrillic capital with a different partner. The two values above 0x10FFFF come back
  // unchanged, although their low bits name capital letters.
  const Row rows[] = {
      {"low bits of 'A', no case", 0x10041, 0x10041, 0x10041},
      {"low bits of 'a', no case", 0x10061, 0x10061, 0x10061},
      {"Deseret capital long I", 0x10400, 0x10428, 0x10400},
      {"Deseret small long I", 0x10428, 0x10428, 0x10400},
      {"Adlam capital alif", 0x1E900, 0x1E922, 0x1E900},
      {"mathematical capital A: no simple mapping", 0x1D400, 0x1D400, 0x1D400},
      {"low bits of 'A' beyond Unicode", 0x110041, 0x110041, 0x110041},
      {"low bits of U+00C9 beyond Unicode", 0xFF0000C9, 0xFF0000C9, 0xFF0000C9},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    VEKUnicodeChar lower = VEKUnicodeChar::BuildFromUCChar32(r.code);
    lower.ToLower();
    EXPECT_TRUE(HasCode(lower, r.lower));
    VEKUnicodeChar upper = VEKUnicodeChar::BuildFromUCChar32(r.code);
    upper.ToUpper();
    EXPECT_TRUE(HasCode(upper, r.upper));
  }
}

// Every code point, surrogates included, against Python's case mappings: listed code points
// map as Python says (rows without a simple mapping there are skipped), all others stay.
TEST(VEKUnicodeChar, CaseMappingAgreesWithPython) {
  UseLocale("C.UTF-8");
  std::ifstream in(vektest::DataPath("text/fixtures/char_case_mapping.txt"));
  ASSERT_TRUE(in.good());
  struct Mapping {
    std::string lower, upper;
  };
  std::unordered_map<uint32_t, Mapping> table;
  std::string line;
  while (std::getline(in, line)) {
    // Blank lines and comment lines have to go before std::stoul, which throws when it finds no
    // number. The other lines hold a hexadecimal code, its lower case and its upper case,
    // separated by white space.
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string cp;
    Mapping m;
    fields >> cp >> m.lower >> m.upper;
    table[static_cast<uint32_t>(std::stoul(cp, nullptr, 16))] = m;
  }
  ASSERT_GT(table.size(), 2800u);
  int failures = 0;
  int mapped = 0;
  // There are 0x110000 code points and two directions, about 2.2 million checks. Stopping near 20
  // failures keeps a wrong locale from flooding the output; the count is tested once per code
  // point, so it can end at 21.
  for (uint32_t cp = 0; cp <= 0x10FFFF && failures < 20; ++cp) {
    const auto it = table.find(cp);
    for (bool lower : {true, false}) {
      uint32_t want = cp;
      if (it != table.end()) {
        const std::string& field = lower ? it->second.lower : it->second.upper;
        if (field == "-") continue;
        want = static_cast<uint32_t>(std::stoul(field, nullptr, 16));
      }
      VEKUnicodeChar c = VEKUnicodeChar::BuildFromUCChar32(cp);
      lower ? c.ToLower() : c.ToUpper();
      // Counts the mappings the fixture expects, not those that happened, so the final bound shows
      // that the loop really covered letters with a partner.
      mapped += want != cp;
      // ++failures is non-zero here, so it can be part of the condition: it runs only after a
      // mismatch and then lets the message through.
      if (!(c == VEKUnicodeChar::BuildFromUCChar32(want)) && ++failures)
        ADD_FAILURE() << std::hex << (lower ? "ToLower" : "ToUpper") << " of U+" << cp << " gave U+"
                      << ShownCode(c) << ", Python U+" << want;
    }
  }
  EXPECT_EQ(failures, 0);
  EXPECT_GT(mapped, 2800);
}

TEST(VEKUnicodeChar, CaseMappingFollowsTheRuntimeLocale) {
  UseLocale("C");
  VEKUnicodeChar a('a');
  a.ToUpper();
  EXPECT_TRUE(HasCode(a, 0x41u));
  VEKUnicodeChar e = VEKUnicodeChar::BuildFromUCChar32(0xE9);
  e.ToUpper();
  EXPECT_TRUE(HasCode(e, 0xE9)) << "the C locale maps only ASCII";
  // The same object that stayed 0xE9 under "C" now becomes 0xC9: the locale is looked up when the
  // mapping is called, not when the character is built.
  UseLocale("C.UTF-8");
  e.ToUpper();
  EXPECT_TRUE(HasCode(e, 0xC9u));
}

// ---- classification ----------------------------------------------------------------------

TEST(VEKUnicodeChar, ASCIIClassesAgreeWithPythonCtype) {
  UseLocale("C.UTF-8");
  std::ifstream in(vektest::DataPath("text/fixtures/char_ascii_classes.txt"));
  ASSERT_TRUE(in.good());
  using Test = int (VEKUnicodeChar::*)() const;
  // The order of this array must be the order of names and of the columns in the fixture, since
  // one index serves all three.
  const Test tests[] = {&VEKUnicodeChar::IsAlnum, &VEKUnicodeChar::IsAlpha, &VEKUnicodeChar::IsCntrl,
                        &VEKUnicodeChar::IsDigit, &VEKUnicodeChar::IsGraph, &VEKUnicodeChar::IsLower,
                        &VEKUnicodeChar::IsPrint, &VEKUnicodeChar::IsPunct, &VEKUnicodeChar::IsSpace,
                        &VEKUnicodeChar::IsUpper, &VEKUnicodeChar::IsXDigit};
  const char* names[] = {"alnum", "alpha", "cntrl", "digit", "graph", "lower",
                         "print", "punct", "space", "upper", "xdigit"};
  int rows = 0;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string cp;
    fields >> cp;
    const uint32_t code = static_cast<uint32_t>(std::stoul(cp, nullptr, 16));
    ++rows;
    for (size_t i = 0; i < std::size(tests); ++i) {
      // Reading past the last column stores nothing, so a row that is too short leaves -1 and
      // fails. The answers are compared as numbers, which means that a class test has to return
      // exactly the fixture's value and not just something non-zero.
      int want = -1;
      fields >> want;
      const VEKUnicodeChar c = VEKUnicodeChar::BuildFromUCChar32(code);
      EXPECT_EQ((c.*tests[i])(), want) << names[i] << " of 0x" << cp;
      // The same low 16 bits above the basic plane give the same answer.
      EXPECT_EQ((VEKUnicodeChar::BuildFromUCChar32(code | 0x10000).*tests[i])(), want) << names[i] << " of 0x1" << cp;
    }
  }
  EXPECT_EQ(rows, 128);
}

TEST(VEKUnicodeChar, ClassificationBeyondASCIITable) {
  UseLocale("C.UTF-8");
  struct Row {
    const char* what;
    uint32_t code;
    int alpha, lower, upper, space, print;
  };
  // Unlike the case mapping, classification looks at the low 16 bits: 0x10400 answers as 0x0400.
  // The expected 1 and 0 are exact, so another non-zero value passed on from the runtime would
  // fail.
  const Row rows[] = {
      {"small e acute", 0xE9, 1, 1, 0, 0, 1},
      {"capital E acute", 0xC9, 1, 0, 1, 0, 1},
      {"Greek capital omega", 0x3A9, 1, 0, 1, 0, 1},
      {"ideographic space", 0x3000, 0, 0, 0, 1, 1},
      {"CJK ideograph", 0x4E2D, 1, 0, 0, 0, 1},
      {"next line is a control, not a space", 0x85, 0, 0, 0, 0, 0},
      {"no-break space is no space either", 0xA0, 0, 0, 0, 0, 1},
      {"line separator", 0x2028, 0, 0, 0, 1, 0},
      {"Deseret capital: classified as U+0400 (Cyrillic capital Ie with grave)", 0x10400, 1, 0, 1, 0, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const VEKUnicodeChar c = VEKUnicodeChar::BuildFromUCChar32(r.code);
    EXPECT_EQ(c.IsAlpha(), r.alpha);
    EXPECT_EQ(c.IsLower(), r.lower);
    EXPECT_EQ(c.IsUpper(), r.upper);
    EXPECT_EQ(c.IsSpace(), r.space);
    EXPECT_EQ(c.IsPrint(), r.print);
  }
  // U+1F600 is classified as U+F600, a private-use code.
  const VEKUnicodeChar smiley = VEKUnicodeChar::BuildFromUCChar32(0x1F600);
  const VEKUnicodeChar low = VEKUnicodeChar::BuildFromUCChar32(0xF600);
  EXPECT_EQ(smiley.IsAlpha(), low.IsAlpha());
  EXPECT_EQ(smiley.IsPrint(), low.IsPrint());
  EXPECT_EQ(smiley.IsPunct(), low.IsPunct());
  EXPECT_EQ(smiley.IsGraph(), low.IsGraph());
}

// ---- comparison and output ---------------------------------------------------------------

TEST(VEKUnicodeChar, EqualityComparesCodesOnly) {
  const VEKUnicodeChar withForm('A');
  const VEKUnicodeChar withoutForm = VEKUnicodeChar::BuildFromUCChar32(0x41);
  EXPECT_EQ(withForm == withoutForm, 1);
  EXPECT_EQ(withForm != withoutForm, 0);
  const VEKUnicodeChar other('B');
  EXPECT_EQ(withForm == other, 0);
  EXPECT_EQ(withForm != other, 1);
  EXPECT_EQ(VEKUnicodeChar::BuildFromUCChar32(0x10041) == withForm, 0) << "whole codes";
}

// In C.UTF-8 the runtime collation is code point order; a character above U+FFFF is compared
// as one character, not as its surrogate units (0xD83D would order below 0xFFFD).
TEST(VEKUnicodeChar, OrderFollowsTheRuntimeCollationTable) {
  UseLocale("C.UTF-8");
  struct Row {
    const char* what;
    uint32_t a, b;
    int less;
    int lessEqual;
  };
  // Two flags are enough for four operators: > is the opposite of <= and >= the opposite of <. For
  // the equal row (0, 1) this expects > to be 0 and >= to be 1.
  const Row rows[] = {
      {"a before b", 'a', 'b', 1, 1},
      {"b after a", 'b', 'a', 0, 0},
      {"capital B before small a", 'B', 'a', 1, 1},
      {"equal", 'x', 'x', 0, 1},
      {"the code 0 (empty text) first", 0, 'a', 1, 1},
      {"basic plane before a pair", 0xFFFD, 0x1F600, 1, 1},
      {"a pair after the basic plane", 0x1F600, 0xFFFD, 0, 0},
      {"two pairs", 0x1F600, 0x1F601, 1, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const VEKUnicodeChar a = VEKUnicodeChar::BuildFromUCChar32(r.a);
    const VEKUnicodeChar b = VEKUnicodeChar::BuildFromUCChar32(r.b);
    EXPECT_EQ(a < b, r.less);
    EXPECT_EQ(a <= b, r.lessEqual);
    EXPECT_EQ(a > b, r.lessEqual ? 0 : 1);
    EXPECT_EQ(a >= b, r.less ? 0 : 1);
  }
}

TEST(VEKUnicodeChar, StreamInsertUTF8Table) {
  // bytes is a std::string because the code 0 is written as one NUL byte, which a C string could
  // not show. This differs from ConvertToChar, where the code 0 is an empty text.
  struct Row {
    const char* what;
    uint32_t code;
    std::string bytes;
  };
  const Row rows[] = {
      {"ASCII", 'A', "A"},
      {"the code 0 is one NUL byte", 0, std::string(1, '\0')},
      {"two bytes", 0xE9, "\xc3\xa9"},
      {"three bytes", 0x20AC, "\xe2\x82\xac"},
      {"four bytes", 0x1F600, "\xf0\x9f\x98\x80"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::ostringstream out;
    QAL::UCS::internal::StreamInsertUTF8(out, VEKUnicodeChar::BuildFromUCChar32(r.code)) << "|";
    EXPECT_EQ(HexBytes(out.str()), HexBytes(r.bytes + "|"));
  }
}

// ---- VEKChar -----------------------------------------------------------------------------

TEST(VEKChar, ConstructionAndAssignment) {
  const VEKChar none;
  EXPECT_EQ(static_cast<char>(none), '\0');
  const VEKChar a('a');
  EXPECT_EQ(static_cast<char>(a), 'a');
  const VEKChar copy(a);
  EXPECT_EQ(static_cast<char>(copy), 'a');
  VEKChar b;
  b = a;
  EXPECT_EQ(static_cast<char>(b), 'a');
  // Here a byte above 0x7F is kept as it is, while VEKUnicodeChar turns it into '?' in a UTF-8
  // environment.
  b = '\xe9';
  EXPECT_EQ(static_cast<char>(b), '\xe9');
}

// The values compare as signed chars: 0x80 to 0xFF order below 0.
TEST(VEKChar, ComparisonsAreSignedTable) {
  struct Row {
    const char* what;
    char a, b;
    int eq, ne, lt, le, gt, ge;
  };
  // As signed values 0xE9 is -23, 0xFF is -1 and 0x80 is -128, hence 0x80 < 0xFF < 0 < 'a'. The
  // expected numbers are fixed, so they must hold even where plain char is unsigned.
  const Row rows[] = {
      {"e acute (0xE9) before a", '\xe9', 'a', 0, 1, 1, 1, 0, 0},
      {"0xFF before 0", '\xff', '\0', 0, 1, 1, 1, 0, 0},
      {"0x80 first of all", '\x80', '\xff', 0, 1, 1, 1, 0, 0},
      {"0x7F after 0", '\x7f', '\0', 0, 1, 0, 0, 1, 1},
      {"equal", 'q', 'q', 1, 0, 0, 1, 0, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const VEKChar a(r.a), b(r.b);
    EXPECT_EQ(a == b, r.eq);
    EXPECT_EQ(a != b, r.ne);
    EXPECT_EQ(a < b, r.lt);
    EXPECT_EQ(a <= b, r.le);
    EXPECT_EQ(a > b, r.gt);
    EXPECT_EQ(a >= b, r.ge);
  }
}

TEST(VEKChar, StreamsAsOneCharacter) {
  std::ostringstream out;
  out << VEKChar('x') << VEKChar('\xe9') << VEKChar('\0');
  EXPECT_EQ(out.str(), std::string("x\xe9\0", 3));
}

TEST(VEKChar, DeletesThroughItsVirtualDestructor) {
  static int destroyed = 0;
  struct Derived : VEKChar {
    ~Derived() override { ++destroyed; }
  };
  VEKChar* one = new Derived;
  delete one;
  EXPECT_EQ(destroyed, 1);
  // The array really consists of VEKChar objects, as delete[] requires: the static and the dynamic
  // element type must agree, even with a virtual destructor.
  VEKChar* many = new VEKChar[3]{'a', 'b', 'c'};
  EXPECT_EQ(static_cast<char>(many[2]), 'c');
  delete[] many;
}
