// Characters and the wide-string functions under the Windows code pages 1252 and 932, each
// in a process whose locale names the page (chars.cmake). The byte values are those of
// Python's cp1252 and cp932 codecs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "QALSysCodePage.h"
#include "VEKUnicodeChar.h"
#include "ZNwstr.h"
#include "text/chars_support.h"

namespace {

void ExpectPage(unsigned int page) {
  const char* lang = std::getenv("LANG");
  SCOPED_TRACE(std::string("LANG=") + (lang ? lang : "unset"));
  ASSERT_EQ(QALSysCodePage::GetEnvConverter().GetCodePage(), page);
}

struct FormRow {
  const char* what;
  uint32_t code;
  const char* form;
};

void ExpectForms(std::initializer_list<FormRow> rows) {
  for (const FormRow& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_STREQ(VEKUnicodeChar::BuildFromUCChar32(r.code).ConvertToChar(), r.form);
  }
}

struct ReadRow {
  const char* what;
  const char* text;
  int result;
  uint32_t code;
  const char* form;
};

void ExpectReads(std::initializer_list<ReadRow> rows) {
  for (const ReadRow& r : rows) {
    SCOPED_TRACE(r.what);
    VEKUnicodeChar c;
    EXPECT_EQ(c.BuildFromChar(r.text), r.result);
    EXPECT_TRUE(charstest::HasCode(c, r.code));
    EXPECT_STREQ(c.ConvertToChar(), r.form);
  }
}

// The wide conversions of a text and back.
void ExpectWide(const char* narrow, const std::u16string& wide) {
  SCOPED_TRACE(narrow);
  VEKUC2Bytes* units = nullptr;
  EXPECT_EQ(ZNstrTowstr(narrow, units), wide.size());
  ASSERT_NE(units, nullptr);
  EXPECT_EQ(std::u16string(units), wide);
  delete[] units;
  char* bytes = nullptr;
  EXPECT_EQ(ZNwstrTostr(wide.c_str(), bytes), std::strlen(narrow));
  ASSERT_NE(bytes, nullptr);
  EXPECT_STREQ(bytes, narrow);
  delete[] bytes;
}

}  // namespace

TEST(CodePageChars, CharactersOfThePage_1252) {
  ExpectPage(1252);
  ExpectForms({
      {"euro sign", 0x20AC, "\x80"},
      {"e acute", 0xE9, "\xe9"},
      {"a character the page lacks", 0x4E2D, "?"},
      {"a pair the page lacks", 0x1F600, "?"},
  });
  ExpectReads({
      {"the byte of the euro sign", "\x80", 0, 0x20AC, "\x80"},
      {"e acute", "\xe9t\xe9", 0, 0xE9, "\xe9"},
      {"ASCII", "a", 0, 'a', "a"},
  });
  const VEKUnicodeChar e('\xe9');
  EXPECT_TRUE(charstest::HasCode(e, 0xE9)) << "one byte is one character here";
  EXPECT_STREQ(e.ConvertToChar(), "\xe9");
}

TEST(CodePageChars, CharactersOfThePage_932) {
  ExpectPage(932);
  ExpectForms({
      {"hiragana a", 0x3042, "\x82\xa0"},
      {"half-width katakana a", 0xFF71, "\xb1"},
      {"a character the page lacks", 0x20AC, "?"},
  });
  ExpectReads({
      {"hiragana a, then more", "\x82\xa0z", 0, 0x3042, "\x82\xa0"},
      {"half-width katakana a", "\xb1", 0, 0xFF71, "\xb1"},
      {"a lead byte before the NUL", "\x82", 1, '?', "?"},
  });
  // The byte after the NUL would complete the lead byte's character: it is not read.
  const char cut[] = {'\x82', '\0', '\xa0', '\0'};
  VEKUnicodeChar c;
  EXPECT_EQ(c.BuildFromChar(cut), 1);
  EXPECT_STREQ(c.ConvertToChar(), "?");
  const VEKUnicodeChar lead('\x82');
  EXPECT_STREQ(lead.ConvertToChar(), "?");
}

TEST(CodePageChars, WideStringsOfThePage_1252) {
  ExpectPage(1252);
  ExpectWide("caf\xe9 \x80", u"caf\u00e9 \u20ac");
  ExpectWide("", u"");
  VEKUC2Bytes* joined = ZNwstrappend(u"x", "\xe9");
  ASSERT_NE(joined, nullptr);
  EXPECT_EQ(std::u16string(joined), u"x\u00e9");
  delete[] joined;
  char* lacking = nullptr;
  EXPECT_EQ(ZNwstrTostr(u"\u4e2d", lacking), 1u);
  EXPECT_STREQ(lacking, "?");
  delete[] lacking;
}

TEST(CodePageChars, WideStringsOfThePage_932) {
  ExpectPage(932);
  ExpectWide("\x93\xfa\x96\x7b", u"\u65e5\u672c");  // two double-byte characters
  ExpectWide("a\xb1z", u"a\uff71z");
  VEKUC2Bytes* joined = ZNwstrappend(u"\u65e5", "\x96\x7b");
  ASSERT_NE(joined, nullptr);
  EXPECT_EQ(std::u16string(joined), u"\u65e5\u672c");
  delete[] joined;
}
