// CompareStringEx through ICU collators, the user's locale name and the C runtime bridges.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "platform/base.h"
#include "platform/nls.h"
#include "support/TestSupport.h"

using vekplat::CompareStringEx;
using vekplat::CSTR_EQUAL;
using vekplat::CSTR_GREATER_THAN;
using vekplat::CSTR_LESS_THAN;

TEST(CompareStringEx, OrdersByTheLocale) {
  // Several rows differ in one setting only, so that the setting must be what decides: a-umlaut
  // against z turns from greater to less between sv-SE and de-DE, and full-width a against a
  // differs until NORM_IGNOREWIDTH is set.
  struct Row {
    const char* comment;
    const char16_t* locale;
    uint32_t flags;
    const char16_t* a;
    const char16_t* b;
    int want;
  } rows[] = {
      {"letters before case", u"en-US", 0, u"a", u"B", CSTR_LESS_THAN},
      {"lower case first", u"en-US", 0, u"a", u"A", CSTR_LESS_THAN},
      {"equal", u"en-US", 0, u"abc", u"abc", CSTR_EQUAL},
      {"greater", u"en-US", 0, u"b", u"a", CSTR_GREATER_THAN},
      {"Swedish a-umlaut after z", u"sv-SE", 0, u"\u00e4", u"z", CSTR_GREATER_THAN},
      {"German a-umlaut before z", u"de-DE", 0, u"\u00e4", u"z", CSTR_LESS_THAN},
      {"width counts without the flag", u"en-US", 0, u"\uFF41", u"a", CSTR_GREATER_THAN},
      {"width ignored", u"en-US", vekplat::NORM_IGNOREWIDTH, u"\uFF41\uFF42", u"ab", CSTR_EQUAL},
      {"ideographic space is a space", u"en-US", vekplat::NORM_IGNOREWIDTH, u"a\u3000b", u"a b", CSTR_EQUAL},
      {"half-width katakana with voiced mark", u"ja-JP", vekplat::NORM_IGNOREWIDTH, u"\uFF76\uFF9E", u"\u30AC", CSTR_EQUAL},
      {"case ignored", u"en-US", vekplat::NORM_IGNORECASE, u"ABC", u"abc", CSTR_EQUAL},
      {"accents still count ignoring case", u"en-US", vekplat::NORM_IGNORECASE, u"\u00e9", u"e", CSTR_GREATER_THAN},
      {"invariant locale", u"", 0, u"a", u"B", CSTR_LESS_THAN},
      {"canonically equivalent", u"en-US", 0, u"e\u0301", u"\u00e9", CSTR_EQUAL},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    // Both lengths are -1, so the texts run to their NUL. A refused call returns 0, which is none
    // of the expected orderings.
    EXPECT_EQ(CompareStringEx(row.locale, row.flags, row.a, -1, row.b, -1), row.want);
  }
}

TEST(CompareStringEx, LengthsAndFailures) {
  // X and Y lie beyond the given length of 2, so both sides are just ab.
  EXPECT_EQ(CompareStringEx(u"en-US", 0, u"abX", 2, u"abY", 2), CSTR_EQUAL);
  // An explicit length of 0 is valid here and means empty text, whereas the code page conversions
  // refuse it.
  EXPECT_EQ(CompareStringEx(u"en-US", 0, u"ab", 0, u"", -1), CSTR_EQUAL);
  struct Row {
    const char* comment;
    const char16_t* locale;
    uint32_t flags;
    const char16_t* a;
    int na;
    uint32_t error;
  } rows[] = {
      {"null text", u"en-US", 0, nullptr, 1, ERROR_INVALID_PARAMETER},
      {"negative length", u"en-US", 0, u"a", -2, ERROR_INVALID_PARAMETER},
      {"unknown flag", u"en-US", 0x4, u"a", 1, ERROR_INVALID_FLAGS},
      {"malformed locale", u"en_US!", 0, u"a", 1, ERROR_INVALID_PARAMETER},
      {"non-ASCII locale", u"\u00e9n", 0, u"a", 1, ERROR_INVALID_PARAMETER},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    vekplat::SetLastError(0);
    // The second text is valid in each row, so the error stems from the locale, the flags or the
    // first text.
    EXPECT_EQ(CompareStringEx(row.locale, row.flags, row.a, row.na, u"b", 1), 0);
    EXPECT_EQ(vekplat::GetLastError(), row.error);
  }
}

TEST(CompareStringEx, NullLocaleIsTheUserDefault) {
  // Swedish is chosen because it sorts a-umlaut after z; en-US and de-DE would give the opposite
  // result and so reveal that the variable was not used.
  vektest::ScopedEnv env("LC_ALL", std::string("sv_SE.UTF-8"));
  EXPECT_EQ(CompareStringEx(nullptr, 0, u"\u00e4", -1, u"z", -1), CSTR_GREATER_THAN);
}

TEST(CompareStringEx, ThreadsUseTheirOwnCollators) {
  // The locales demand opposite answers for the same two strings, so a collator mixed up between
  // threads shows as a wrong result. Each thread counts in its own int, read only after the joins,
  // so no lock is needed.
  auto work = [](const char16_t* locale, int want, int* failures) {
    for (int i = 0; i < 2000; ++i)
      if (CompareStringEx(locale, 0, u"\u00e4", -1, u"z", -1) != want) ++*failures;
  };
  int failures[4] = {};
  std::thread t1(work, u"sv-SE", CSTR_GREATER_THAN, &failures[0]);
  std::thread t2(work, u"de-DE", CSTR_LESS_THAN, &failures[1]);
  std::thread t3(work, u"sv-SE", CSTR_GREATER_THAN, &failures[2]);
  work(u"en-US", CSTR_LESS_THAN, &failures[3]);
  t1.join();
  t2.join();
  t3.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

TEST(GetUserDefaultLocaleName, SizeAndNullBuffer) {
  // LC_ALL gets no value here so that LANG decides the name, whatever the environment of the test
  // run contains.
  vektest::ScopedEnv all("LC_ALL", std::nullopt);
  vektest::ScopedEnv lang("LANG", std::string("pt_BR.UTF-8"));
  char16_t name[vekplat::LOCALE_NAME_MAX_LENGTH];
  // pt_BR.UTF-8 loses its encoding suffix and gets a hyphen: pt-BR is five characters, and the NUL
  // makes six. A capacity of 5 therefore fails although the letters alone would fit.
  EXPECT_EQ(vekplat::GetUserDefaultLocaleName(name, 6), 6);
  EXPECT_EQ(std::u16string(name), u"pt-BR");
  EXPECT_EQ(vekplat::GetUserDefaultLocaleName(name, 5), 0);
  EXPECT_EQ(vekplat::GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(vekplat::GetUserDefaultLocaleName(nullptr, 85), 0);
  EXPECT_EQ(vekplat::GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(CrtBridges, CaseMappingAndCollationInTheCLocale) {
  // The "C" locale maps ASCII only.
  EXPECT_EQ(vekplat::CrtToLowerW(u'A'), u'a');
  EXPECT_EQ(vekplat::CrtToUpperW(u'z'), u'Z');
  EXPECT_EQ(vekplat::CrtToLowerW(u'\u00c9'), u'\u00c9');
  EXPECT_EQ(vekplat::CrtToLowerW(0xD800), 0xD800);
  // Collation by code point: the surrogate pair is one character above U+FFFF.
  const char16_t pair[] = u"\U0001F600";
  // U+FF21 tells the two orders apart: compared by UTF-16 units, the pair's first unit D83D is
  // below FF21, but as a code point 1F600 is above it.
  const char16_t wide[] = u"\uFF21";
  EXPECT_GT(vekplat::CrtCollateW(pair, 2, wide, 1), 0);
  EXPECT_EQ(vekplat::CrtCollateW(u"abX", 2, u"abY", 2), 0);
  // Only the a before the NUL counts, and as a prefix of ab it sorts first; the z is not reached
  // despite the length of 3.
  EXPECT_LT(vekplat::CrtCollateW(u"a\0z", 3, u"ab", 2), 0);  // stops at the NUL
  // A null pointer with length 0 is taken as empty text, which sorts before a.
  EXPECT_LT(vekplat::CrtCollateW(nullptr, 0, u"a", 1), 0);
}
