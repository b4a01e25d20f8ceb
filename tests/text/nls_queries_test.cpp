// Queries on the supported-languages list and the fixed tables.
#include "QALSysNLS.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "QALSysCLocale.h"
#include "platform/base.h"
#include "support/TestSupport.h"
#include "text/nls_support.h"

namespace {

// Eight entries, with English and Japanese listed twice under different second fields and code
// pages, so a result shows which of the two was taken. The tests below depend on both the order
// and the number of entries.
constexpr const char* kLanguages =
    "*NT*\n"
    "English              EN  en_US.1252   1252\n"
    "Japanese             JA  ja_JP.932    932\n"
    "English              EN  en_US.UTF-8  UTF-8\n"
    "Simplified_Chinese   CS  zh_CN.936    936\n"
    "Korean               KO  ko_KR.949    949\n"
    "Traditional_Chinese  CT  zh_TW.950    950\n"
    "Japanese             JU  ja_JP.UTF-8  UTF-8\n"
    "German               DE  de_DE.1252   1252\n"
    "*END*\n";

// Takes over the list: each node is deleted once its entry is written as "language/second", so the
// caller's pointer must not be used afterwards. A null list gives an empty vector.
std::vector<std::string> Languages(QALSysNLSNode* list) {
  std::vector<std::string> out;
  while (list) {
    out.push_back(list->entry.language + "/" + list->entry.second);
    // The link has to be read before the node that holds it is deleted.
    QALSysNLSNode* next = list->next;
    delete list;
    list = next;
  }
  return out;
}

// True when the second field starts with the argument, whatever its text: "J" accepts "JA" and
// "JU", and an empty argument would accept every entry. The argument must not be null.
int SecondIsJ(const QALSysNLSEntry& e, const char* argument) {
  return e.second.compare(0, std::strlen(argument), argument) == 0;
}

}  // namespace

TEST(GetNLSInformationA, TemplateMode) {
  vektest::LanguageFile file(kLanguages);
  using V = std::vector<std::string>;
  struct Row {
    const char* comment;
    // In the order language, second field, language string, code page. An empty field sets no
    // condition.
    QALSysNLSEntry templ;
    // The most nodes to return; zero or less asks for none.
    int wanted;
    int count;  // all matches
    V nodes;
  } rows[] = {
      {"language name, one node wanted", {"English", "", "", ""}, 1, 2, V{"English/EN"}},
      {"language name, all", {"English", "", "", ""}, 10, 2, V{"English/EN", "English/EN"}},
      {"none wanted: only counted", {"Japanese", "", "", ""}, 0, 2, V{}},
      {"below zero: none", {"Japanese", "", "", ""}, -3, 2, V{}},
      {"code page", {"", "", "", "UTF-8"}, 10, 2, V{"English/EN", "Japanese/JU"}},
      {"the entry's language string within the template's", {"", "", "xx ja_JP.932 yy", ""}, 10, 1,
       V{"Japanese/JA"}},
      {"the second field is never compared", {"German", "nothing", "", ""}, 10, 1, V{"German/DE"}},
      {"every field", {"Japanese", "", "ja_JP.UTF-8", "UTF-8"}, 10, 1, V{"Japanese/JU"}},
      {"an empty template takes all", {"", "", "", ""}, 3, 8, V{"English/EN", "Japanese/JA", "English/EN"}},
      {"case counts", {"english", "", "", ""}, 10, 0, V{}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.comment);
    QALSysNLSFilter filter;
    filter.entry = &r.templ;
    // The count goes in as the number of nodes wanted and comes back as the number of matches. For
    // the first row 1 goes in and 2 comes out, with a single node in the list.
    int count = r.wanted;
    QALSysNLSNode* list = nullptr;
    ASSERT_EQ(GetNLSInformationA(filter, 0, count, &list), S_OK);
    EXPECT_EQ(count, r.count);
    EXPECT_EQ(Languages(list), r.nodes);
  }
}

TEST(GetNLSInformationA, CallbackModeAndResults) {
  vektest::LanguageFile file(kLanguages);
  QALSysNLSFilter filter;
  // Mode 1 ignores the template and asks this function about the entries, handing it the filter's
  // argument.
  filter.match = &SecondIsJ;
  filter.argument = "J";
  int count = 5;
  QALSysNLSNode* list = nullptr;
  ASSERT_EQ(GetNLSInformationA(filter, 1, count, &list), S_OK);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(Languages(list), (std::vector<std::string>{"Japanese/JA", "Japanese/JU"}));

  // Lives on the stack and only serves as a recognisable address, so it must never reach
  // Languages(), which deletes what it is given.
  QALSysNLSNode sentinel;
  QALSysNLSNode* untouched = &sentinel;
  filter.argument = "Q";
  count = 5;
  ASSERT_EQ(GetNLSInformationA(filter, 1, count, &untouched), S_OK);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(untouched, &sentinel) << "nothing matched: the list pointer stays";

  // Set again before the call, so the zero found afterwards must have been written by the failing
  // call itself.
  count = 5;
  EXPECT_EQ(GetNLSInformationA(filter, 2, count, &list), E_INVALIDARG);
  EXPECT_EQ(count, 0);
  count = 5;
  EXPECT_EQ(GetNLSInformationA(QALSysNLSFilter{}, 0, count, &list), E_FAIL) << "no template";
  EXPECT_EQ(GetNLSInformationA(QALSysNLSFilter{}, 1, count, &list), E_FAIL) << "no function";
  count = 5;
  filter.argument = "J";
  EXPECT_EQ(GetNLSInformationA(filter, 1, count, nullptr), S_OK) << "counting without a list";
  EXPECT_EQ(count, 2);
}

TEST(GetNLSInformationA, AnEmptyListIsUnexpected) {
  // Without the "*NT*" heading no entry is read. That is an error, unlike a filter that matches
  // nothing in a filled list, which gives S_OK and a count of zero.
  vektest::LanguageFile file("no section\n");
  QALSysNLSEntry templ;
  QALSysNLSFilter filter;
  filter.entry = &templ;
  int count = 3;
  QALSysNLSNode* list = nullptr;
  EXPECT_EQ(GetNLSInformationA(filter, 0, count, &list), E_UNEXPECTED);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(list, nullptr);
}

TEST(GetNLSInformationA, FailedNodeAllocationKeepsNoNode) {
  vektest::LanguageFile file(kLanguages);
  QALSysNLSEntry templ;
  QALSysNLSFilter filter;
  filter.entry = &templ;
  bool failedOnce = false;
  // Small n hit an allocation of the query and must give E_OUTOFMEMORY with no list and a zero
  // count, even if some nodes had been built by then. Once n is beyond the last allocation, the
  // query has to return the four nodes wanted out of eight matches.
  for (long n = 1; n < 20; ++n) {
    int count = 4;
    QALSysNLSNode* list = nullptr;
    vekplat::test::FailNthAllocation(n);
    const HRESULT hr = GetNLSInformationA(filter, 0, count, &list);
    // Disarms the failure before the checks run, so that it can't strike a later allocation.
    vekplat::test::FailNthAllocation(0);
    if (hr == E_OUTOFMEMORY) {
      failedOnce = true;
      EXPECT_EQ(list, nullptr) << n;
      EXPECT_EQ(count, 0) << n;
    } else {
      ASSERT_EQ(hr, S_OK) << n;
      EXPECT_EQ(Languages(list).size(), 4u) << n;
    }
  }
  // Without this the test would also pass if no failure ever reached the query.
  EXPECT_TRUE(failedOnce);
}

TEST(GetCodePageByLanguage, FirstEntryOfTheName) {
  vektest::LanguageFile file(kLanguages);
  struct Row {
    const char* language;
    const char* page;
    HRESULT result;
  } rows[] = {
      {"Japanese", "932", S_OK},          // the first of two
      {"German", "1252", S_OK},
      {"Klingon", "", E_FAIL},            // not in the file
      {"japanese", "", E_FAIL},           // case counts
      {nullptr, "", E_FAIL},
  };
  for (const Row& r : rows) {
    // A value that no row expects, so each row proves that the result was written.
    HRESULT hr = 12345;
    EXPECT_EQ(GetCodePageByLanguage(r.language, &hr), r.page) << (r.language ? r.language : "null");
    EXPECT_EQ(hr, r.result);
  }
  EXPECT_EQ(GetCodePageByLanguage("German", nullptr), "1252") << "the result pointer may be null";
}

TEST(GetCodePageByLanguage, WithoutFileEmpty) {
  vektest::ScopedEnv nls("QALSysNLSInstallPath", std::nullopt);
  // Starts as success, so E_FAIL can only come from the call.
  HRESULT hr = S_OK;
  EXPECT_EQ(GetCodePageByLanguage("English", &hr), "");
  EXPECT_EQ(hr, E_FAIL);
}

TEST(GetLocaleTypeFromCP, CJKKinds) {
  vektest::LanguageFile file(kLanguages);
  struct Row {
    const char* page;
    // In this file 1 goes with Japanese, 2 with Korean, 3 with Traditional Chinese and 4 with
    // Simplified Chinese; 0 means that no such entry has the page.
    int kind;
  } rows[] = {
      {"932", 1}, {"949", 2}, {"950", 3}, {"936", 4},
      {"UTF-8", 1},  // the last CJK entry of that page decides (Japanese JU)
      {"1252", 0}, {"", 0}, {nullptr, 0},
  };
  for (const Row& r : rows) EXPECT_EQ(GetLocaleTypeFromCP(r.page), r.kind) << (r.page ? r.page : "null");
}

TEST(QALGetANSICodePageByLanguage, TheFixedTable) {
  struct Row {
    const char* language;
    const char* page;  // null: not in the table
  } rows[] = {
      {"English", "1252"}, {"French", "1252"}, {"German", "1252"}, {"Dutch", "1252"},
      {"Danish", "1252"}, {"Spanish", "1252"}, {"Italian", "1252"}, {"Portuguese", "1252"},
      {"Swedish", "1252"}, {"Finnish", "1252"}, {"Icelandic", "1252"}, {"Japanese", "932"},
      {"Simplified_Chinese", "936"}, {"Korean", "949"}, {"Czech", "1250"}, {"Polish", "1250"},
      {"Russian", "1251"}, {"Traditional_Chinese", "950"},
      {"russian", nullptr},   // exact, case-sensitive
      {"Greek", nullptr},     // not in the table
      {"", nullptr},
  };
  for (const Row& r : rows) {
    // Three bytes more than the function may use. They are filled with '#' and must still hold it
    // after the call, whether or not the language was found.
    char page[QALSysNLSCodePageTextSize + 3];
    std::memset(page, '#', sizeof page);
    const HRESULT hr = QALGetANSICodePageByLanguage(r.language, page);
    if (r.page) {
      EXPECT_EQ(hr, S_OK) << r.language;
      EXPECT_STREQ(page, r.page) << r.language;
    } else {
      // The literal is too large for a signed 32-bit number and is therefore unsigned; the cast
      // gives both sides the same type.
      EXPECT_EQ(hr, static_cast<HRESULT>(0x80070002)) << r.language;
      EXPECT_EQ(page[0], '#') << "nothing written";
    }
    // Built with an explicit length because these bytes have no terminating NUL.
    EXPECT_EQ(std::string(page + QALSysNLSCodePageTextSize, 3), "###") << "never past its size";
  }
  char page[8];
  EXPECT_EQ(QALGetANSICodePageByLanguage(nullptr, page), E_INVALIDARG);
  EXPECT_EQ(QALGetANSICodePageByLanguage("English", nullptr), E_INVALIDARG);
}

TEST(QALGetANSICodePageByLanguage, BoundedBySize) {
  char page[8];
  std::memset(page, '#', sizeof page);
  // The size counts the NUL, so the three digits of "932" fit exactly into 4.
  EXPECT_EQ(QALGetANSICodePageByLanguage("Japanese", page, 4), S_OK);
  EXPECT_STREQ(page, "932");
  std::memset(page, '#', sizeof page);
  // A page that doesn't fit is refused as a whole: the buffer keeps its '#' and no shortened "125"
  // appears.
  EXPECT_EQ(QALGetANSICodePageByLanguage("English", page, 4), E_INVALIDARG) << "1252 and NUL need 5";
  EXPECT_EQ(page[0], '#');
  EXPECT_EQ(QALGetANSICodePageByLanguage("English", page, 5), S_OK);
  EXPECT_STREQ(page, "1252");
}

TEST(QALGetNormalizedLocaleNameFromCLocale, WindowsNamesOfRuntimeLocales) {
  VEKUC2Bytes buffer[QALSysNLSLocaleNameSize];
  // The first three calls are refused for their arguments: LC_ALL is no single category, the
  // buffer is null, and 84 is one below the size demanded. The answer is an empty string and not
  // null, even without a buffer. The fourth call is valid and needs the C locale still in force,
  // so it comes before the scopes below.
  EXPECT_EQ(std::u16string(QALGetNormalizedLocaleNameFromCLocale(LC_ALL, buffer, 85)), u"");
  EXPECT_EQ(std::u16string(QALGetNormalizedLocaleNameFromCLocale(LC_NUMERIC, nullptr, 85)), u"");
  EXPECT_EQ(std::u16string(QALGetNormalizedLocaleNameFromCLocale(LC_NUMERIC, buffer, 84)), u"");
  EXPECT_EQ(std::u16string(QALGetNormalizedLocaleNameFromCLocale(LC_NUMERIC, buffer, 85)), u"")
      << "the C locale has no Windows name";
  struct Row {
    const char* locale;
    const char16_t* want;
  } rows[] = {
      {"English_United States.1252", u"en-US"},  // English names
      {"DEU_DEU.1252", u"de-DE"},                // set by abbreviations, reported by name
      {"fr-FR", u"fr-FR"},                       // a Windows name itself
      {"ja_JP.UTF-8", u"ja-JP"},
      {"Russian", u"ru-RU"},
  };
  for (const Row& r : rows) {
    HRESULT hr = E_FAIL;
    // One scope per row, alive for both queries, since the function takes no locale name and
    // answers for the one in force.
    QALSysCLocale::ThreadLC scope(LC_NUMERIC, r.locale, &hr);
    ASSERT_TRUE(SUCCEEDED(hr)) << r.locale << ": ./build.sh generates the glibc locales";
    for (int again = 0; again < 2; ++again) {  // the second answer comes from the map
      const VEKUC2Bytes* got = QALGetNormalizedLocaleNameFromCLocale(LC_NUMERIC, buffer, 85);
      // The result is the caller's own buffer, so it is valid only as long as that buffer and is
      // overwritten by the next query into it.
      EXPECT_EQ(got, buffer);
      EXPECT_EQ(std::u16string(got), r.want) << r.locale;
    }
  }
}

TEST(QALGetCxxLocale, OneLocaleForTheProcess) {
  const std::locale& first = QALGetCxxLocale();
  // Compares addresses: the same object must be returned again, not an equal copy.
  EXPECT_EQ(&QALGetCxxLocale(), &first);
  EXPECT_EQ(first.name(), std::locale().name());
}

TEST(DetectNLSCoreFromEnvironment, AppliesNothing) {
  vektest::LanguageFile file(kLanguages);
  // The file has two Japanese entries; this language string belongs to the second one, so "JU" is
  // expected and not "JA".
  vektest::ScopedEnv lang("LANG", std::string("ja_JP.UTF-8"));
  QALSysNLSEntry entry;
  ASSERT_TRUE(DetectNLSCoreFromEnvironment(entry));
  EXPECT_EQ(entry.language, "Japanese");
  EXPECT_EQ(entry.second, "JU");
  QALSysNLSEnv env;
  ASSERT_EQ(GetEnvNLSData(&env), S_OK);  // the core runs now, from the same environment
  EXPECT_STREQ(env.second, "JU");
  // Hides the path that the LanguageFile above has set. Being declared later, this object is
  // destroyed first, before the file's own setting is undone.
  vektest::ScopedEnv nls("QALSysNLSInstallPath", std::nullopt);
  QALSysNLSEntry none;
  EXPECT_FALSE(DetectNLSCoreFromEnvironment(none)) << "no file";
  EXPECT_EQ(none.language, "");
}
