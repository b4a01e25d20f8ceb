// VEKUnicodeString case mapping against the simple case mappings of the Unicode data as ICU
// has them (u_tolower, u_toupper), in a Unicode C runtime locale (C.UTF-8); and the
// locale order of SortCompare against an ICU collator of the same locale.
#include <gtest/gtest.h>
#include <unicode/coll.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <clocale>
#include <memory>
#include <string>
#include <utility>

#include "VEKUnicodeString.h"
#include "support/TestSupport.h"
#include "text/nls_support.h"
#include "text/unicodestring_support.h"

using namespace ustest;

namespace {

// Every unit of the basic plane except the surrogates, in one string.
std::u16string AllUnits() {
  std::u16string units;
  for (uint32_t u = 1; u < 0x10000; ++u)
    if (u < 0xD800 || u > 0xDFFF) units.push_back(static_cast<char16_t>(u));
  return units;
}

// ICU's simple mapping of one unit; a mapping that leaves the basic plane keeps the unit.
char16_t IcuMap(char16_t u, bool lower) {
  const UChar32 mapped = lower ? u_tolower(u) : u_toupper(u);
  return mapped <= 0xFFFF ? static_cast<char16_t>(mapped) : u;
}

}  // namespace

TEST(VEKUnicodeStringCase, UTF16MappingAgreesWithICUSimpleMappings) {
  ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
  const std::u16string units = AllUnits();
  for (bool lower : {true, false}) {
    SCOPED_TRACE(lower ? "ToLower" : "ToUpper");
    VEKUnicodeString s = FromU16(units);
    const VEKUnicodeString original(s);
    ASSERT_EQ(lower ? s.ToLower() : s.ToUpper(), S_OK);
    const std::u16string got = U16(s);
    ASSERT_EQ(got.size(), units.size());
    int differences = 0;
    int changed = 0;
    for (size_t i = 0; i < units.size(); ++i) {
      const char16_t want = IcuMap(units[i], lower);
      changed += want != units[i];
      if (got[i] != want && ++differences <= 10)
        ADD_FAILURE() << std::hex << "U+" << static_cast<unsigned>(units[i]) << " gave U+"
                      << static_cast<unsigned>(got[i]) << ", ICU U+" << static_cast<unsigned>(want);
    }
    EXPECT_EQ(differences, 0);
    EXPECT_GT(changed, 1000);
    EXPECT_EQ(U16(original), units);  // the shared original is untouched
  }
}

TEST(VEKUnicodeStringCase, MultibyteMappingIsByteWiseASCII) {
  ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
  std::string bytes;
  for (int b = 1; b < 0x80; ++b) bytes.push_back(static_cast<char>(b));
  bytes += "\xc3\x89t\xc3\xa9";  // "Été": not single bytes, left as they are
  for (bool lower : {true, false}) {
    SCOPED_TRACE(lower ? "ToLower" : "ToUpper");
    VEKUnicodeString s(bytes.c_str());
    ASSERT_EQ(lower ? s.ToLower() : s.ToUpper(), S_OK);
    EXPECT_EQ(QAL::GetMainRepEncoding(s), QALStringMainRepMBCS);
    const std::string got(s.ConvertToChar(), static_cast<size_t>(s.GetLengthInByte()));
    ASSERT_EQ(got.size(), bytes.size());
    for (size_t i = 0; i < 0x7F; ++i)
      EXPECT_EQ(static_cast<char16_t>(static_cast<unsigned char>(got[i])), IcuMap(static_cast<unsigned char>(bytes[i]), lower))
          << "byte " << i + 1;
    EXPECT_EQ(got.substr(0x7F), lower ? "\xc3\x89t\xc3\xa9" : "\xc3\x89T\xc3\xa9");
  }
  // The same text with a UTF-16 main view maps its letters fully.
  VEKUnicodeString u = FromU16(u"\u00c9t\u00e9");
  ASSERT_EQ(u.ToUpper(), S_OK);
  EXPECT_EQ(U16(u), u"\u00c9T\u00c9");
}

TEST(VEKUnicodeStringCase, CompareIgnoresCaseThroughTheRuntimeLocale) {
  ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
  EXPECT_EQ(FromU16(u"\u00c9T\u00c9").Compare(FromU16(u"\u00e9t\u00e9")), 1);
  EXPECT_EQ(FromU16(u"\u0391\u03a9").Compare(VEKUnicodeString("\xce\xb1\xcf\x89")), 1);  // Greek
  EXPECT_EQ(FromU16(u"\u00c9").Compare(FromU16(u"E")), 0);
}

TEST(VEKUnicodeStringCase, LocaleOrderAgreesWithAnICUCollator) {
  const char16_t* words[] = {u"apple", u"Apple", u"\u00e4pple", u"zebra", u"Zebra", u"\u00e9t\u00e9",
                             u"ete", u"\u4e2d", u"10", u"9", u"a-b", u"ab", u"", u"\U0001F600"};
  (void)EnvIsUTF8();  // the environment code page is chosen before the language changes
  const std::pair<const char*, const char*> languages[] = {
      {"English", "en_US"}, {"Swedish", "sv_SE"}, {"German", "de_DE"}};
  for (const auto& [language, locale] : languages) {
    SCOPED_TRACE(locale);
    vektest::ApplyLanguage(language, locale);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale(locale), status));
    ASSERT_TRUE(U_SUCCESS(status));
    for (const char16_t* a : words) {
      for (const char16_t* b : words) {
        const int want = collator->compare(icu::UnicodeString(a), icu::UnicodeString(b), status);
        for (Kind k : Kinds()) {
          SCOPED_TRACE(Name(k));
          if (Unfit(k, {ToU8(a)})) continue;  // not in the environment code page
          EXPECT_EQ(Make(k, ToU8(a)).SortCompare(FromU16(b), 1), want)
              << Text(FromU16(a)) << " vs " << Text(FromU16(b));
        }
      }
    }
  }
}
