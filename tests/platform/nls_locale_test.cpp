// The platform's locale table and the Windows runtime's locale functions over glibc.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <locale.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/base.h"
#include "platform/modules.h"
#include "platform/nls.h"
#include "support/TestSupport.h"

namespace {

using vekplat::CrtConfigThreadLocale;
using vekplat::CrtSetLocale;

// Copies each char into one char16_t without decoding, so it is meant for ASCII text; a multi-byte
// UTF-8 character would become several units.
std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Gives the answer as narrow text, or "<fail>" for a refusal, so that a refusal can stand in a
// table of wanted values like any other answer. The size passed counts char16_t units, not bytes,
// and the narrowing keeps the low byte only, which is enough for ASCII answers.
std::string Info(const char16_t* name, uint32_t type) {
  char16_t data[128];
  if (vekplat::GetLocaleInfoEx(name, type, data, 128) == 0) return "<fail>";
  std::string out;
  for (const char16_t* p = data; *p; ++p) out.push_back(static_cast<char>(*p));
  return out;
}

// A std::string must not be built from null, so null becomes the text "<null>". A refused row has
// null on both sides of the comparison and the two then match as strings.
std::string Str(const char* s) { return s ? s : "<null>"; }

// The sibling library's per-thread switch, found as the library finds it.
int SiblingSwitch(int on) {
  using Fn = int (*)(int);
  // The lookup runs once, on the first call, and C++ makes that initialization thread-safe. A
  // missing function fails the test at each call and yields -1, which no caller here accepts.
  static const Fn fn = reinterpret_cast<Fn>(
      vekplat::GetProcAddress(vekplat::GetModuleHandleA("VEKSysTS"), "QALSysCLocaleSetPerThread"));
  EXPECT_NE(fn, nullptr);
  return fn ? fn(on) : -1;
}

// The glibc locales that ./build.sh generates.
bool Installed(const char* name) {
  // newlocale builds a separate object and makes it current nowhere, so probing does not disturb
  // the locale the tests are about to examine.
  locale_t probe = newlocale(LC_ALL_MASK, name, nullptr);
  if (probe) freelocale(probe);
  return probe != nullptr;
}

// A failed ASSERT returns from this helper only: the calling test is marked as failed but goes on
// with its next statement.
void RequireTestLocales() {
  for (const char* name : {"en_US.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8", "ja_JP.UTF-8", "ru_RU.UTF-8"})
    ASSERT_TRUE(Installed(name)) << name << " is not installed: ./build.sh generates it";
}

}  // namespace

// The rows follow one another in one process with different variables, so a name remembered from
// the first call would fail the next row. The order tested is LC_ALL, then LANG, then en-US when
// neither gives a usable name.
TEST(GetUserDefaultLocaleName, ComesFromTheEnvironmentOnEveryCall) {
  struct Row {
    const char* comment;
    // nullopt means that the variable is absent, which differs from the empty string: an empty
    // LC_ALL is present but passed over, and LANG then decides.
    std::optional<std::string> lcAll, lang;
    std::u16string want;
  } rows[] = {
      {"LC_ALL wins", std::string("de_DE.UTF-8"), std::string("fr_FR.UTF-8"), u"de-DE"},
      {"LANG", std::nullopt, std::string("fr_CA.ISO-8859-1"), u"fr-CA"},
      {"modifier dropped", std::nullopt, std::string("ca_ES@valencia"), u"ca-ES"},
      {"language only", std::nullopt, std::string("ja"), u"ja"},
      {"outside the table, well formed", std::nullopt, std::string("hy_AM.UTF-8"), u"hy-AM"},
      {"C locale", std::string("C"), std::nullopt, u"en-US"},
      {"POSIX", std::nullopt, std::string("POSIX"), u"en-US"},
      {"nothing set", std::nullopt, std::nullopt, u"en-US"},
      {"malformed", std::nullopt, std::string("x_y_z!"), u"en-US"},
      {"code set alone", std::nullopt, std::string(".UTF-8"), u"en-US"},
      {"empty LC_ALL is skipped", std::string(""), std::string("it_IT"), u"it-IT"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    // Both variables are given in each row, so the environment of the person running the test
    // cannot decide the result.
    vektest::ScopedEnv all("LC_ALL", row.lcAll);
    vektest::ScopedEnv lang("LANG", row.lang);
    char16_t buffer[vekplat::LOCALE_NAME_MAX_LENGTH];
    // Zero means failure, and the buffer is not initialized, so the test must stop here before
    // reading it.
    ASSERT_GT(vekplat::GetUserDefaultLocaleName(buffer, vekplat::LOCALE_NAME_MAX_LENGTH), 0);
    EXPECT_EQ(std::u16string(buffer), row.want);
  }
}

// Three kinds of name are covered: those in the table, the empty name of the invariant locale, and
// well-formed names outside the table. For the last kind hy-AM can be split into "hy" and "AM",
// but an abbreviation or a code page cannot be read from a name, so these are refused.
TEST(GetLocaleInfoEx, AnswersFromTheTable) {
  using namespace vekplat;
  struct Row {
    const char16_t* name;
    uint32_t type;
    const char* want;  // "<fail>" for a refusal
  } rows[] = {
      {u"en-US", LOCALE_SISO639LANGNAME, "en"},       // ISO codes
      {u"en-US", LOCALE_SISO3166CTRYNAME, "US"},
      {u"en-US", LOCALE_SABBREVLANGNAME, "ENU"},      // Windows' abbreviations
      {u"en-US", LOCALE_SABBREVCTRYNAME, "USA"},
      {u"en-US", LOCALE_SENGLISHLANGUAGENAME, "English"},
      {u"en-US", LOCALE_SENGLISHCOUNTRYNAME, "United States"},
      {u"en-US", LOCALE_SLOCALIZEDLANGUAGENAME, "English"},  // the interface is English
      {u"en-US", LOCALE_SLOCALIZEDCOUNTRYNAME, "United States"},
      {u"en-US", LOCALE_IDEFAULTANSICODEPAGE, "1252"},
      {u"en-us", LOCALE_SNAME, "en-US"},              // names compare without case
      {u"de-DE", LOCALE_SABBREVLANGNAME, "DEU"},
      {u"ja-JP", LOCALE_IDEFAULTANSICODEPAGE, "932"},
      {u"zh-CN", LOCALE_IDEFAULTANSICODEPAGE, "936"},
      {u"ko-KR", LOCALE_IDEFAULTANSICODEPAGE, "949"},
      {u"zh-TW", LOCALE_IDEFAULTANSICODEPAGE, "950"},
      {u"ru-RU", LOCALE_IDEFAULTANSICODEPAGE, "1251"},
      {u"pl-PL", LOCALE_IDEFAULTANSICODEPAGE, "1250"},
      {u"th-TH", LOCALE_IDEFAULTANSICODEPAGE, "874"},
      {u"de", LOCALE_SISO3166CTRYNAME, "DE"},         // a language alone: its first locale
      {u"", LOCALE_SABBREVLANGNAME, "IVL"},           // the invariant locale
      {u"hy-AM", LOCALE_SISO639LANGNAME, "hy"},       // outside the table: what the name says
      {u"hy-AM", LOCALE_SISO3166CTRYNAME, "AM"},
      {u"hy-AM", LOCALE_SNAME, "hy-AM"},
      {u"hy-AM", LOCALE_SABBREVLANGNAME, "<fail>"},   // ... and nothing more
      {u"hy-AM", LOCALE_IDEFAULTANSICODEPAGE, "<fail>"},
      {u"en_US", LOCALE_SNAME, "<fail>"},             // not a Windows name
      {u"C", LOCALE_SNAME, "<fail>"},
      {u"en-US", 0x12345, "<fail>"},                  // unknown type
  };
  for (const Row& r : rows) {
    // A narrow stream does not print char16_t text as characters, so the name is narrowed for the
    // failure message.
    const std::u16string name(r.name);
    EXPECT_EQ(Info(r.name, r.type), r.want) << std::string(name.begin(), name.end()) << " type " << r.type;
  }
}

// Sizes count the terminating zero: "en-US" has 5 characters, so asking gives 6, a buffer of 5 is
// refused and one of 6 is just enough.
TEST(GetLocaleInfoEx, SizesAndErrors) {
  using namespace vekplat;
  char16_t data[8];
  EXPECT_EQ(GetLocaleInfoEx(u"en-US", LOCALE_SNAME, nullptr, 0), 6) << "size 0 asks";
  EXPECT_EQ(GetLocaleInfoEx(u"en-US", LOCALE_SNAME, data, 5), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(GetLocaleInfoEx(u"en-US", LOCALE_SNAME, data, 6), 6);
  // The name and the type fail with different errors. xx-YY is outside the table and has no
  // abbreviation, which is an invalid parameter; a known name with an unknown type is an invalid
  // flag.
  EXPECT_EQ(GetLocaleInfoEx(u"xx-YY", LOCALE_SABBREVLANGNAME, data, 8), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(GetLocaleInfoEx(u"en-US", 0x12345, data, 8), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
  // LC_ALL would win over LANG, so it has to be absent for the Russian name to become the user
  // default.
  vektest::ScopedEnv all("LC_ALL", std::nullopt);
  vektest::ScopedEnv lang("LANG", std::string("ru_RU.UTF-8"));
  EXPECT_EQ(Info(nullptr, LOCALE_SNAME), "ru-RU") << "null is the user default";
}

// Best fit keeps the language and replaces an unknown region, so en-ZZ becomes en-US, and it
// completes a language alone, so pt becomes pt-BR. An unknown language and a name with an
// underscore have nothing to fit and are refused.
TEST(ResolveLocaleName, BestFitAndKernel32EntryPoint) {
  struct Row {
    const char16_t* name;
    const char16_t* want;  // null: refused
  } rows[] = {
      {u"en-US", u"en-US"}, {u"EN-us", u"en-US"}, {u"en-ZZ", u"en-US"}, {u"de", u"de-DE"},
      {u"pt", u"pt-BR"},    {u"zh-TW", u"zh-TW"}, {u"", u""},           {u"C", nullptr},
      {u"xx-YY", nullptr},  {u"en_US", nullptr},
  };
  using Fn = int (*)(const char16_t*, char16_t*, int);
  vekplat::HMODULE kernel = vekplat::GetModuleHandleA("Kernel32.dll");
  ASSERT_NE(kernel, nullptr);
  auto fn = reinterpret_cast<Fn>(vekplat::GetProcAddress(kernel, "ResolveLocaleName"));
  ASSERT_NE(fn, nullptr) << "looked up by name, as the language core does";
  for (const Row& r : rows) {
    // Each row runs through the pointer found by name and through the function itself, so the two
    // must agree. The static_cast also makes the compiler reject a function whose signature
    // differs from Fn, which the reinterpret_cast above cannot do.
    for (Fn resolve : {fn, static_cast<Fn>(&vekplat::ResolveLocaleName)}) {
      // The buffer starts with text that no row wants; otherwise a call that wrote nothing could
      // pass the row whose result is the empty name.
      char16_t out[vekplat::LOCALE_NAME_MAX_LENGTH] = u"junk";
      const int n = resolve(r.name, out, vekplat::LOCALE_NAME_MAX_LENGTH);
      if (!r.want) {
        EXPECT_EQ(n, 0);
      } else {
        EXPECT_EQ(std::u16string(out), r.want);
        // The count includes the terminating zero, so the invariant locale returns 1 and stays
        // distinct from the 0 of a refusal.
        EXPECT_EQ(n, static_cast<int>(std::u16string(r.want).size()) + 1);
      }
    }
  }
}

// Validity uses no best fit: fr-ZZ is refused here, although ResolveLocaleName accepts en-ZZ by
// falling back to en-US. Case does not matter, and null is refused while the empty name is valid.
TEST(IsValidLocaleName, TableNamesLanguagesAndInvariant) {
  EXPECT_TRUE(vekplat::IsValidLocaleName(u"fr-FR"));
  EXPECT_TRUE(vekplat::IsValidLocaleName(u"fr-fr"));
  EXPECT_TRUE(vekplat::IsValidLocaleName(u"fr"));
  EXPECT_TRUE(vekplat::IsValidLocaleName(u""));
  EXPECT_FALSE(vekplat::IsValidLocaleName(u"fr-ZZ"));
  EXPECT_FALSE(vekplat::IsValidLocaleName(u"English_United States.1252"));
  EXPECT_FALSE(vekplat::IsValidLocaleName(nullptr));
}

TEST(EnumSystemLocalesEx, WalksTheTableUntilTheCallbackStops) {
  std::vector<std::u16string> names;
  // The callback is a plain function pointer, so the lambda can capture nothing and the vector
  // travels through the integer parameter instead.
  auto collect = [](char16_t* name, uint32_t flags, intptr_t param) -> BOOL {
    auto* v = reinterpret_cast<std::vector<std::u16string>*>(param);
    v->push_back(name);
    EXPECT_EQ(flags, vekplat::LOCALE_WINDOWS);
    // The size is checked after the push, so the third name is still collected and the walk ends
    // there.
    return v->size() < 3 ? TRUE : FALSE;
  };
  // Stopping early from the callback still counts as success; only the null callback below makes
  // the function return FALSE.
  EXPECT_TRUE(vekplat::EnumSystemLocalesEx(collect, 0, reinterpret_cast<intptr_t>(&names), nullptr));
  // This fixes the order of the first three table entries, so inserting a locale before en-CA
  // breaks the test.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"en-US", u"en-GB", u"en-CA"}));
  EXPECT_FALSE(vekplat::EnumSystemLocalesEx(nullptr, 0, 0, nullptr));
}

// Each row sets one category and compares the name reported back, which is often not the one
// given: ENU_USA comes back with full names and the ANSI page of the locale, 1252.
TEST(CrtSetLocale, LocaleStringsOfTheWindowsRuntime) {
  RequireTestLocales();
  vektest::ScopedEnv all("LC_ALL", std::nullopt);
  // The user default fills in what a row leaves out. The code set in LANG is not taken over: an
  // empty locale gives German_Germany.1252, while ".utf8" supplies the page itself and gives
  // German_Germany.utf8.
  vektest::ScopedEnv lang("LANG", std::string("de_DE.UTF-8"));
  struct Row {
    const char* comment;
    const char* locale;
    const char* reported;  // null: refused
  } rows[] = {
      {"C", "C", "C"},
      {"long names", "English_United States.1252", "English_United States.1252"},
      {"abbreviations, ANSI page", "ENU_USA", "English_United States.1252"},
      {"abbreviations with a page", "DEU_DEU.1252", "German_Germany.1252"},
      {"any case", "deu_deu.utf8", "German_Germany.utf8"},
      {"language alone", "French", "French_France.1252"},
      {"ISO codes and a glibc code set", "ja_JP.UTF-8", "Japanese_Japan.utf8"},
      {"ACP", "Russian_Russia.ACP", "Russian_Russia.1251"},
      {"double-byte page", "Japanese_Japan.932", "Japanese_Japan.932"},
      {"a Windows name keeps its form", "fr-FR", "fr-FR"},
      {"... with a page", "fr-FR.UTF-8", "fr-FR.utf8"},
      {"code page alone: the user default", ".utf8", "German_Germany.utf8"},
      {"empty: the user default", "", "German_Germany.1252"},
      {"glibc name taken back", "C.UTF-8", "C.UTF-8"},
      {"unknown language", "Klingon", nullptr},
      {"unknown country", "German_Japan", nullptr},
      {"a page the runtime does not serve", "German_Germany.437", nullptr},
      {"not a page", "German_Germany.latin", nullptr},
      {"not a table name", "de-ZZ", nullptr},
      {"a path is never a locale", "../../etc/passwd", nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.comment);
    // A null locale asks without changing anything. Str copies the name, so the later comparison
    // does not depend on how long the returned pointer stays valid.
    const std::string before = Str(CrtSetLocale(LC_NUMERIC, nullptr));
    EXPECT_EQ(Str(CrtSetLocale(LC_NUMERIC, r.locale)), Str(r.reported)) << r.locale;
    if (!r.reported) {
      // A refused name must leave the category as it was, which is the name left by the last row
      // that succeeded.
      EXPECT_EQ(Str(CrtSetLocale(LC_NUMERIC, nullptr)), before) << "nothing changed";
    }
  }
  EXPECT_EQ(CrtSetLocale(LC_MESSAGES, "C"), nullptr) << "not a category of the Windows runtime";
  EXPECT_EQ(vekplat::GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(CrtSetLocale, LcAllReportsOneNameOrEachCategory) {
  RequireTestLocales();
  ASSERT_STREQ(CrtSetLocale(LC_ALL, "English_United States.utf8"), "English_United States.utf8");
  // Changing one category after all were set makes them differ, which is what forces the composite
  // form below.
  ASSERT_STREQ(CrtSetLocale(LC_NUMERIC, "de-DE"), "de-DE");
  const std::string composite = Str(CrtSetLocale(LC_ALL, nullptr));
  // The five categories come in alphabetical order, and each keeps the form in which it was set:
  // de-DE is not turned into long names.
  EXPECT_EQ(composite,
            "LC_COLLATE=English_United States.utf8;LC_CTYPE=English_United States.utf8;"
            "LC_MONETARY=English_United States.utf8;LC_NUMERIC=de-DE;LC_TIME=English_United "
            "States.utf8");
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "de_DE.UTF-8") << "glibc's locale behind it";
  // Everything returns to "C" first, so the composite name has to bring back every category by
  // itself. It also shows that equal categories are again reported as a single name.
  ASSERT_STREQ(CrtSetLocale(LC_ALL, "C"), "C");
  EXPECT_EQ(Str(CrtSetLocale(LC_ALL, composite.c_str())), composite) << "a composite name sets back";
  // One bad part refuses the whole string: here an unknown category after a good one, and below
  // the same category named twice.
  EXPECT_EQ(CrtSetLocale(LC_ALL, "LC_NUMERIC=C;LC_BOGUS=C"), nullptr);
  EXPECT_EQ(CrtSetLocale(LC_ALL, "LC_NUMERIC=C;LC_NUMERIC=C"), nullptr) << "a category twice";
}

// The name is set behind the back of CrtSetLocale, so the query has to work from the locale glibc
// has in use: fr_FR.UTF-8 is translated to the long form, while C.UTF-8 is reported as it stands.
TEST(CrtSetLocale, ALocaleSetThroughGlibcIsReportedUnderItsWindowsName) {
  RequireTestLocales();
  ASSERT_NE(std::setlocale(LC_ALL, "fr_FR.UTF-8"), nullptr);
  EXPECT_STREQ(CrtSetLocale(LC_CTYPE, nullptr), "French_France.utf8");
  ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
  EXPECT_STREQ(CrtSetLocale(LC_CTYPE, nullptr), "C.UTF-8");
  EXPECT_EQ(vekplat::CrtMbCurMax(), 4);
}

TEST(CrtConfigThreadLocale, ChangesStayWithTheThread) {
  RequireTestLocales();
  ASSERT_STREQ(CrtSetLocale(LC_ALL, "C"), "C");
  // Zero changes nothing and returns the current mode; an unknown value such as 7 gives -1.
  EXPECT_EQ(CrtConfigThreadLocale(0), vekplat::_DISABLE_PER_THREAD_LOCALE);
  EXPECT_EQ(CrtConfigThreadLocale(7), -1);
  EXPECT_EQ(vekplat::GetLastError(), ERROR_INVALID_PARAMETER);
  std::thread t([] {
    // The result is the mode before the call, so switching on reports the disabled mode and only
    // the query after it shows the new one.
    EXPECT_EQ(CrtConfigThreadLocale(vekplat::_ENABLE_PER_THREAD_LOCALE), vekplat::_DISABLE_PER_THREAD_LOCALE);
    EXPECT_EQ(CrtConfigThreadLocale(0), vekplat::_ENABLE_PER_THREAD_LOCALE);
    EXPECT_STREQ(CrtSetLocale(LC_NUMERIC, nullptr), "C") << "the copy starts as the process locale";
    EXPECT_STREQ(CrtSetLocale(LC_NUMERIC, "German_Germany.1252"), "German_Germany.1252");
    char text[32];
    // Formatting a number shows that the C library itself follows the thread's locale, and not
    // just the reported name: the decimal point turns into a comma.
    std::snprintf(text, sizeof text, "%.1f", 2.5);
    EXPECT_STREQ(text, "2,5");
    EXPECT_EQ(CrtConfigThreadLocale(vekplat::_DISABLE_PER_THREAD_LOCALE), vekplat::_ENABLE_PER_THREAD_LOCALE);
    // Switching off puts the thread back on the process locale, so its German setting is gone.
    EXPECT_STREQ(CrtSetLocale(LC_NUMERIC, nullptr), "C");
  });
  t.join();
  EXPECT_STREQ(CrtSetLocale(LC_NUMERIC, nullptr), "C") << "the process locale never changed";
  char text[32];
  // The same format on the main thread still gives a point, so the comma stayed within the other
  // thread.
  std::snprintf(text, sizeof text, "%.1f", 2.5);
  EXPECT_STREQ(text, "2.5");
}

TEST(CrtConfigThreadLocale, TheSiblingSwitchAndTheRuntimeShareTheThreadsObject) {
  RequireTestLocales();
  // A process locale other than "C" makes the inheritance visible: the new thread must report this
  // name and its two-byte maximum.
  ASSERT_STREQ(CrtSetLocale(LC_ALL, "Japanese_Japan.932"), "Japanese_Japan.932");
  std::thread t([] {
    // A failed ASSERT leaves only the lambda, so the join below still runs.
    ASSERT_EQ(SiblingSwitch(1), 0);
    EXPECT_EQ(CrtConfigThreadLocale(0), vekplat::_ENABLE_PER_THREAD_LOCALE);
    EXPECT_STREQ(CrtSetLocale(LC_CTYPE, nullptr), "Japanese_Japan.932") << "the process's name";
    EXPECT_EQ(vekplat::CrtMbCurMax(), 2);
    // The runtime may replace the object; the sibling frees whatever the thread uses.
    for (int i = 0; i < 50; ++i) {
      // Even rounds set English and odd rounds Russian, so every call asks for a locale other than
      // the current one.
      ASSERT_NE(CrtSetLocale(LC_ALL, i % 2 ? "Russian_Russia.1251" : "English_United States.utf8"), nullptr);
    }
    // The sibling switches off a locale that the runtime has changed since the sibling switched it
    // on, so both must agree on which object the thread owns now.
    EXPECT_EQ(SiblingSwitch(0), 0);
    EXPECT_EQ(CrtConfigThreadLocale(0), vekplat::_DISABLE_PER_THREAD_LOCALE);
  });
  t.join();
  EXPECT_STREQ(CrtSetLocale(LC_CTYPE, nullptr), "Japanese_Japan.932");
}

// The refusal is set on the main thread only. The second thread starts while it is in force and
// must still be able to switch its mode on and off.
TEST(CrtConfigThreadLocale, RefusalHookIsPerThread) {
  vekplat::test::SetCrtPerThreadRefused(true);
  EXPECT_EQ(CrtConfigThreadLocale(vekplat::_ENABLE_PER_THREAD_LOCALE), -1);
  EXPECT_EQ(vekplat::GetLastError(), ERROR_NOT_SUPPORTED);
  std::thread t([] {
    EXPECT_EQ(CrtConfigThreadLocale(vekplat::_ENABLE_PER_THREAD_LOCALE), vekplat::_DISABLE_PER_THREAD_LOCALE);
    EXPECT_EQ(CrtConfigThreadLocale(vekplat::_DISABLE_PER_THREAD_LOCALE), vekplat::_ENABLE_PER_THREAD_LOCALE);
  });
  t.join();
  // The refusal has to end here: the checks below need the switch to work again, and so would any
  // later test on this thread.
  vekplat::test::SetCrtPerThreadRefused(false);
  EXPECT_EQ(CrtConfigThreadLocale(vekplat::_ENABLE_PER_THREAD_LOCALE), vekplat::_DISABLE_PER_THREAD_LOCALE);
  // Leaves the main thread on the process locale, as it was when the test began.
  EXPECT_EQ(CrtConfigThreadLocale(vekplat::_DISABLE_PER_THREAD_LOCALE), vekplat::_ENABLE_PER_THREAD_LOCALE);
}

// The maximum is 1 for single-byte pages, 2 for page 932 and 4 for UTF-8. Japanese_Japan names no
// page and gets 2 through its ANSI page, 932.
TEST(CrtMbCurMax, FollowsTheCodePageOfLcCtype) {
  RequireTestLocales();
  struct Row {
    const char* locale;
    int want;
  } rows[] = {
      {"C", 1}, {"English_United States.1252", 1}, {"English_United States.utf8", 4},
      {"Japanese_Japan.932", 2}, {"Japanese_Japan", 2}, {"ru-RU", 1},
  };
  for (const Row& r : rows) {
    ASSERT_NE(CrtSetLocale(LC_CTYPE, r.locale), nullptr) << r.locale;
    EXPECT_EQ(vekplat::CrtMbCurMax(), r.want) << r.locale;
  }
  // A double-byte locale in another category must not count, so LC_NUMERIC gets one while LC_CTYPE
  // goes back to "C".
  ASSERT_NE(CrtSetLocale(LC_NUMERIC, "Japanese_Japan.932"), nullptr);
  ASSERT_NE(CrtSetLocale(LC_CTYPE, "C"), nullptr);
  EXPECT_EQ(vekplat::CrtMbCurMax(), 1) << "only LC_CTYPE counts";
}

TEST(CrtSetMbcp, TakesServedCodePages) {
  // Expects that nothing in this process has set a code page before.
  EXPECT_EQ(vekplat::CrtGetMbcp(), 0);
  EXPECT_EQ(vekplat::CrtSetMbcp(932), 0);
  EXPECT_EQ(vekplat::CrtGetMbcp(), 932);
  EXPECT_EQ(vekplat::CrtSetMbcp(437), -1);
  EXPECT_EQ(vekplat::CrtSetMbcp(-3), -1);
  // Both refused values must leave the earlier page in place.
  EXPECT_EQ(vekplat::CrtGetMbcp(), 932);
}

TEST(CrtLocaleConv, ConventionsOfTheThreadsLocaleWithWideCopies) {
  RequireTestLocales();
  ASSERT_NE(CrtSetLocale(LC_ALL, "French_France.utf8"), nullptr);
  // The pointer is kept across the locale change below, to check that a later call returns the
  // same record.
  const vekplat::CrtLConv* c = vekplat::CrtLocaleConv();
  EXPECT_STREQ(c->decimal_point, ",");
  EXPECT_EQ(std::u16string(c->_W_decimal_point), u",");
  // The separator is a narrow no-break space, three bytes in UTF-8 but a single unit in the wide
  // copy.
  EXPECT_EQ(std::u16string(c->_W_thousands_sep), u"\u202f");
  EXPECT_EQ(std::u16string(c->_W_currency_symbol), u"\u20ac");
  // The grouping string holds numbers, not digits: one byte of value 3 means groups of three.
  EXPECT_STREQ(c->grouping, "\3");
  EXPECT_EQ(c->frac_digits, 2);
  ASSERT_NE(CrtSetLocale(LC_ALL, "C"), nullptr);
  // This call brings the record up to date, so it must come before the fields are read through c
  // again.
  EXPECT_EQ(vekplat::CrtLocaleConv(), c) << "one record per thread, refreshed";
  EXPECT_EQ(std::u16string(c->_W_decimal_point), u".");
  EXPECT_EQ(std::u16string(c->_W_thousands_sep), u"");
  EXPECT_EQ(c->int_frac_digits, 127) << "CHAR_MAX: not available";
}

TEST(OpenTextFileForReading, WindowsPathsToHostFiles) {
  namespace fs = std::filesystem;
  // The process id keeps test runs that overlap on one machine out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("vek-nls-open-" + std::to_string(::getpid()));
  fs::create_directories(dir / "NLS");
  // The temporary stream is destroyed at the end of the statement, which writes the text out and
  // closes the file before anything opens it.
  std::ofstream(dir / "NLS" / "SUPPLANG_K4") << "text\n";
  const std::string host = dir.string();
  struct Row {
    std::string path;
    bool opens;
  } rows[] = {
      {host + "/NLS/SUPPLANG_K4", true},
      {host + "\\NLS\\SUPPLANG_K4", true},       // either separator
      {"C:" + host + "\\NLS\\SUPPLANG_K4", true},  // drive C is the root
      {"c:" + host + "/NLS/SUPPLANG_K4", true},
      {"D:" + host + "\\NLS\\SUPPLANG_K4", false},  // no other drive
      {"\\\\server\\share\\SUPPLANG_K4", false},    // no UNC path
      {host + "\\NLS", false},                      // a directory is no file
      {host + "\\NLS\\missing", false},
      {"", false},
  };
  for (const Row& r : rows) {
    const std::u16string path = U16(r.path);
    std::FILE* f = vekplat::OpenTextFileForReading(path.c_str());
    EXPECT_EQ(f != nullptr, r.opens) << r.path;
    if (f) {
      // Filled with zeros, so that a failed read compares an empty string and not uninitialized
      // memory.
      char line[16] = {};
      EXPECT_NE(std::fgets(line, sizeof line, f), nullptr);
      EXPECT_STREQ(line, "text\n");
      // The caller owns the returned stream and closes it with the ordinary C function.
      std::fclose(f);
    }
  }
  EXPECT_EQ(vekplat::OpenTextFileForReading(nullptr), nullptr);
  fs::remove_all(dir);
}
