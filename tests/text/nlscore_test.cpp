/*
 * Checks the process-wide language settings from registration of a listener through to the runtime
 * locale and the code page converter. A test sets the state directly with SetNLSEnvironment, or
 * puts LANG and a supported-languages file in place and lets InitNLSCore or the first query choose
 * an entry. Listeners run after the new state is in place and leave their traces in
 * namespace-scope recorders, which the assertions then read. Expected counts and S_OK results
 * assume that a test begins with no listeners, empty recorders and a decision still to be made.
 */
#include "QALSysNLSCore.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QALSysCLocale.h"
#include "QALSysCodePage.h"
#include "QALSysLifeCycle.h"
#include "QALSysNLS.h"
#include "platform/nls.h"
#include "support/TestSupport.h"
#include "text/internal/QALSysNLSCoreTestHooks.h"
#include "text/nls_support.h"

namespace {

// Holds one tagged string per notification, so a single comparison checks who was called, in which
// order and with which code page.
std::vector<std::string> g_calls;
void ListenerA(const QALSysNLSEnv& env) { g_calls.push_back(std::string("A:") + env.codePage); }
void ListenerB(const QALSysNLSEnv& env) { g_calls.push_back(std::string("B:") + env.codePage); }
// The remaining listeners leave g_calls alone: they serve to fill the table, so lists expected by
// the tests name A and B only.
void ListenerC(const QALSysNLSEnv&) {}
void ListenerD(const QALSysNLSEnv&) {}
void ListenerE(const QALSysNLSEnv&) {}

// Reads the state while it is being told about: it sees the new values.
void ReadingListener(const QALSysNLSEnv& env) {
  QALSysNLSEnv now;
  // A failed ASSERT returns from this listener, so nothing is pushed and the comparison of g_calls
  // in the test fails too.
  ASSERT_EQ(GetEnvNLSData(&now), S_OK);
  // Joins the code page read back, the one handed over and the character size, as in
  // "UTF-8/UTF-8/4". A state updated only after the notification would show an older value in the
  // first or last part.
  g_calls.push_back(std::string(now.codePage) + "/" + env.codePage + "/" +
                    std::to_string(QALGetMultiByteCharMaxSize()));
}

}  // namespace

TEST(QALSysNLSRegisterCallback, RefusesNullDuplicatesAndAFifth) {
  EXPECT_EQ(QALSysNLSRegisterCallback(nullptr), E_INVALIDARG);
  EXPECT_EQ(QALSysNLSRegisterCallback(ListenerA), S_OK);
  // 1 is S_FALSE, which is not an error code, so a caller who checks only for failure does not
  // notice a repeated registration.
  EXPECT_EQ(QALSysNLSRegisterCallback(ListenerA), 1) << "already registered";
  EXPECT_EQ(QALSysNLSRegisterCallback(ListenerB), S_OK);
  EXPECT_EQ(QALSysNLSRegisterCallback(ListenerC), S_OK);
  EXPECT_EQ(QALSysNLSRegisterCallback(ListenerD), S_OK);
  EXPECT_EQ(QALSysNLSRegisterCallback(ListenerE), E_FAIL) << "four are registered";
  // The search for a duplicate comes before the check for room: with the table full, ListenerD
  // still gets 1, where the new ListenerE got E_FAIL.
  EXPECT_EQ(QALSysNLSRegisterCallback(ListenerD), 1) << "a registered one is still found";
}

TEST(QALSysNLSRegisterCallback, ListenersAreCalledInRegistrationOrder) {
  // B goes in before A, so a list sorted by name could not pass for registration order.
  ASSERT_EQ(QALSysNLSRegisterCallback(ListenerB), S_OK);
  ASSERT_EQ(QALSysNLSRegisterCallback(ListenerA), S_OK);
  vek::test::SetNLSEnvironment("932", nullptr);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"B:932", "A:932"}));
}

TEST(QALSysNLSRegisterCallback, ListenerReadsTheNewState) {
  ASSERT_EQ(QALSysNLSRegisterCallback(ReadingListener), S_OK);
  vek::test::SetNLSEnvironment("1252", nullptr);
  vek::test::SetNLSEnvironment("UTF-8", nullptr);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"1252/1252/1", "UTF-8/UTF-8/4"}));
}

TEST(GetEnvNLSData, FillsTheRecord) {
  EXPECT_EQ(GetEnvNLSData(nullptr), E_INVALIDARG);
  vek::test::SetNLSEnvironment("936", "zh_CN.936");
  QALSysNLSEnv env;
  // Fills the record with a nonzero pattern, so a field or terminator that GetEnvNLSData leaves
  // unwritten shows up in the comparisons below.
  std::memset(&env, 0x5A, sizeof env);
  ASSERT_EQ(GetEnvNLSData(&env), S_OK);
  EXPECT_STREQ(env.codePage, "936");
  EXPECT_STREQ(env.languageString, "zh_CN.936");
  // The name is "English" beside a zh_CN language string: it is not derived from that string but
  // belongs to an entry of the languages file, and none is applied here.
  EXPECT_STREQ(env.language, "English");
  EXPECT_STREQ(env.second, "");
  EXPECT_EQ(env.decimalPoint[0], u'.');
  EXPECT_EQ(env.decimalPoint[1], 0);
  EXPECT_EQ(env.maxCharSize, 2);
}

TEST(GetEnvNLSData, TextThatDoesNotFitStaysEmpty) {
  vek::test::SetNLSEnvironment("1234567890123456", std::string(31, 'x').c_str());
  QALSysNLSEnv env;
  ASSERT_EQ(GetEnvNLSData(&env), S_OK);
  // Text that is too long is dropped whole instead of being cut, since a shortened number would
  // name a different code page.
  EXPECT_STREQ(env.codePage, "") << "16 characters and the NUL do not fit";
  EXPECT_EQ(std::string(env.languageString), std::string(31, 'x')) << "31 and the NUL fit";
  // One character more than the 31 accepted above: 32 and the NUL need 33 places, so the field
  // comes back empty.
  vek::test::SetNLSEnvironment("1252", std::string(32, 'y').c_str());
  ASSERT_EQ(GetEnvNLSData(&env), S_OK);
  EXPECT_STREQ(env.languageString, "");
}

TEST(QALGetMultiByteCharMaxSize, FollowsTheCodePage) {
  struct Row {
    const char* codePage;
    int size;
    const char* what;
  } rows[] = {
      {"UTF-8", 4, "UTF-8 by name"}, {"65001", 4, "UTF-8 by number"},
      {"1252", 1, "single-byte page"}, {"932", 2, "double-byte page"},
      {"950", 2, "Big5"}, {"", 1, "no code page"},
      {"latin1", 1, "not a number"}, {"437", 1, "a page the platform does not serve"},
  };
  // The rows share one process state, and each call replaces the code page of the row before.
  // Names and numbers that are not recognised end at 1, the same as an empty code page.
  for (const Row& r : rows) {
    vek::test::SetNLSEnvironment(r.codePage, nullptr);
    EXPECT_EQ(QALGetMultiByteCharMaxSize(), r.size) << r.what;
  }
  // The third argument overrides the size derived from the page: 932 gave 2 in the table above and
  // gives 1 here.
  vek::test::SetNLSEnvironment("932", nullptr, 1);
  EXPECT_EQ(QALGetMultiByteCharMaxSize(), 1) << "as the runtime reports it";
}

TEST(QALSysNLSRegisterCallback, FourHostListenersLeaveRoomForTheConverter) {
  ASSERT_EQ(QALSysNLSRegisterCallback(ListenerA), S_OK);
  ASSERT_EQ(QALSysNLSRegisterCallback(ListenerB), S_OK);
  ASSERT_EQ(QALSysNLSRegisterCallback(ListenerC), S_OK);
  ASSERT_EQ(QALSysNLSRegisterCallback(ListenerD), S_OK);
  vek::test::SetNLSEnvironment("1252", nullptr);
  // The first request for the converter also registers its listener. That succeeds with all four
  // host places taken, because library listeners have room of their own.
  EXPECT_EQ(QALSysCodePage::GetEnvConverter().GetCodePage(), 1252u);
  vek::test::SetNLSEnvironment("932", nullptr);
  EXPECT_EQ(QALSysCodePage::GetEnvConverter().GetCodePage(), 932u) << "the converter heard of it";
  // The converter's listener neither used up nor freed a host place, so the limit for hosts is
  // unchanged.
  EXPECT_EQ(QALSysNLSRegisterCallback(ListenerE), E_FAIL) << "still four for hosts";
  // Drops the entries from the 1252 and 932 changes, leaving just the UTF-8 notification to
  // compare.
  g_calls.clear();
  vek::test::SetNLSEnvironment("UTF-8", nullptr);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"A:UTF-8", "B:UTF-8"}));
  EXPECT_TRUE(QALSysCodePage::GetEnvConverter().IsUTF8());
}

TEST(QALSysNLSRegisterCallback, ARefusedConverterListenerIsReportedAndTriedAgain) {
  // The library's room is full: the converter is told no and says so, publishes nothing
  // that a change would miss, and registers on a later call once there is room.
  for (QALSysNLSCallback l : {ListenerA, ListenerB, ListenerC, ListenerD})
    ASSERT_EQ(vek::test::RegisterLibraryNLSListener(l), S_OK);
  // The library's room also ends at four, which is what makes the converter's own registration
  // fail below.
  EXPECT_EQ(vek::test::RegisterLibraryNLSListener(ListenerE), E_FAIL);
  vek::test::SetNLSEnvironment("1252", nullptr);
  // Held by pointer so that a second capture can take its place for the later half of the test.
  auto err = std::make_unique<vektest::CaptureStderr>();
  const QALSysCodePage& first = QALSysCodePage::GetEnvConverter();
  (void)QALSysCodePage::GetEnvConverter();
  // Two calls were made and both were refused, yet the text appears once: the report is not
  // repeated with every retry.
  EXPECT_EQ(err->Finish(),
            "ERROR: QALSysCodePage::GetEnvConverter - the NLS core refused the language-change "
            "listener!\n")
      << "reported once";
  EXPECT_EQ(first.GetCodePage(), 1252u);
  vek::test::SetNLSEnvironment("932", nullptr);
  EXPECT_EQ(QALSysCodePage::GetEnvConverter().GetCodePage(), 932u)
      << "without the listener each call follows the settings";
  // The newer converter for 932 is a separate object. Overwriting the old one in place would
  // change the page under a caller who still holds the reference.
  EXPECT_EQ(first.GetCodePage(), 1252u) << "an earlier reference stays valid";

  err = std::make_unique<vektest::CaptureStderr>();
  // Frees exactly one place, which the next GetEnvConverter call takes. ListenerE is refused again
  // afterwards, and that shows the retry succeeded.
  vek::test::RemoveNLSListener(ListenerD);
  EXPECT_EQ(QALSysCodePage::GetEnvConverter().GetCodePage(), 932u);  // registers now
  EXPECT_EQ(vek::test::RegisterLibraryNLSListener(ListenerE), E_FAIL) << "the converter took the room";
  vek::test::SetNLSEnvironment("949", nullptr);
  EXPECT_EQ(QALSysCodePage::GetEnvConverter().GetCodePage(), 949u);
  // This capture began before the removal, so it also covers the successful registration, which
  // prints nothing.
  EXPECT_EQ(err->Finish(), "");
}

// ---- the core over a supported-languages file ----------------------------------------------

namespace {

// The columns are language, short name, language string and code page. The order matters to the
// tests: en_US.1252 is the first English entry, en_GB.1252 the last, and German has no UTF-8
// entry, so de_DE.UTF-8 can match only without its code page.
constexpr const char* kLanguages =
    "Supported languages\n"
    "*NT*\n"
    "English   EN  en_US.1252   1252\n"
    "English   EN  en_US.UTF-8  UTF-8\n"
    "German    DE  de_DE.1252   1252\n"
    "Japanese  JA  ja_JP.932    932\n"
    "English   GB  en_GB.1252   1252\n"
    "*END*\n";

// Counts applied decisions, one notification each, and keeps a copy of the language name to
// compare after the listener has returned.
int g_told = 0;
std::string g_lastLanguage;
void Counting(const QALSysNLSEnv& env) {
  ++g_told;
  g_lastLanguage = env.language;
}

// Reading the record is a query and so runs a decision that is still pending; callers use it to
// trigger one. EXPECT is used because ASSERT cannot stand in a function that returns a value.
QALSysNLSEnv Record() {
  QALSysNLSEnv env;
  EXPECT_EQ(GetEnvNLSData(&env), S_OK);
  return env;
}

}  // namespace

TEST(InitNLSCore, ResultsOfTheDecision) {
  vektest::ScopedEnv lang("LANG", std::string("de_DE.UTF-8"));
  EXPECT_EQ(InitNLSCore(nullptr, false), QALSysNLSCoreNothingApplied) << "no file: ran, applied nothing";
  // A run that applied nothing leaves the decision pending. Were the mark cleared here, the file
  // created next would not be read by an unforced call.
  EXPECT_EQ(InitNLSCore(nullptr, false), QALSysNLSCoreNothingApplied) << "the mark stays: again";
  vektest::LanguageFile file(kLanguages);
  ASSERT_EQ(QALSysNLSRegisterCallback(Counting), S_OK);
  EXPECT_EQ(InitNLSCore(nullptr, false), QALSysNLSCoreApplied) << "the file is read on the next try";
  EXPECT_EQ(g_lastLanguage, "German");
  EXPECT_EQ(InitNLSCore(nullptr, false), QALSysNLSCoreNothingToDo);
  // Naming the language already in effect counts as no request, unlike "Japanese" below, which
  // applies without force.
  EXPECT_EQ(InitNLSCore("German", false), QALSysNLSCoreNothingToDo) << "the state's language";
  EXPECT_EQ(InitNLSCore(nullptr, true), QALSysNLSCoreApplied) << "forced";
  EXPECT_EQ(InitNLSCore("Japanese", false), QALSysNLSCoreApplied) << "another language";
  EXPECT_EQ(g_lastLanguage, "Japanese");
  // Empty and null differ: null with no mark set does nothing, while "" makes a new choice from
  // LANG and so replaces Japanese with German.
  EXPECT_EQ(InitNLSCore("", false), QALSysNLSCoreApplied) << "empty: from the environment";
  EXPECT_EQ(g_lastLanguage, "German");
  // The argument has no effect on the result. The call sets the mark again, so the unforced call
  // after it applies the settings.
  EXPECT_EQ(DeInitNLSCore(12345), 0);
  EXPECT_EQ(InitNLSCore(nullptr, false), QALSysNLSCoreApplied) << "marked again";
  // The five are the first read of the file, the forced run, Japanese, the empty name and the run
  // after DeInitNLSCore. Results of nothing to do notify nobody.
  EXPECT_EQ(g_told, 5);
}

namespace {
int g_reentered = -1;
QALSysNLSEnv g_seen{};
int g_chosenInside = -1;
void Reentering(const QALSysNLSEnv&) {
  // Force gets past the question whether anything is pending, so here the guard against a nested
  // run gives the answer. Without that guard the listener would call itself without end.
  g_reentered = InitNLSCore(nullptr, true);
  // Without force the cleared mark is seen first, so the answer is nothing to do instead of
  // reentered.
  g_chosenInside = InitNLSCore(nullptr, false);
  // A query inside a listener is allowed: no decision is pending any more, so it returns the state
  // just applied.
  g_seen = Record();
}
}  // namespace

TEST(InitNLSCore, AListenerSeesTheNewStateAndCannotStartASecondRun) {
  vektest::ScopedEnv lang("LANG", std::string("ja_JP.932"));
  vektest::LanguageFile file(kLanguages);
  ASSERT_EQ(QALSysNLSRegisterCallback(Reentering), S_OK);
  ASSERT_EQ(InitNLSCore(nullptr, false), QALSysNLSCoreApplied);
  EXPECT_EQ(g_reentered, QALSysNLSCoreReentered);
  EXPECT_EQ(g_chosenInside, QALSysNLSCoreNothingToDo) << "the mark is cleared before listeners run";
  EXPECT_STREQ(g_seen.language, "Japanese");
  EXPECT_STREQ(g_seen.codePage, "932");
}

TEST(InitNLSCore, ADefaultLanguageMissingFromTheFileIsChosenOnce) {
  vektest::ScopedEnv lang("LANG", std::string("de_DE.UTF-8"));
  vektest::LanguageFile file(kLanguages);
  ASSERT_EQ(QALSysNLSRegisterCallback(Counting), S_OK);
  QALSysNLSSetDefaultLanguage("Klingon");
  // The first query, and so the one that runs the decision. "Klingon" has no entry, and LANG then
  // leads to German through "de_DE" without its code page.
  const QALSysCodePage* converter = &QALSysCodePage::GetEnvConverter();
  EXPECT_EQ(g_told, 1);
  EXPECT_EQ(g_lastLanguage, "German") << "the environment's entry instead";
  // The state says German while the default stays "Klingon", so comparing the two would find a
  // difference at each query. Twenty rounds of three queries must still leave g_told at 1.
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(Record().language, std::string("German"));
    EXPECT_EQ(QALGetMultiByteCharMaxSize(), 1);
    EXPECT_EQ(&QALSysCodePage::GetEnvConverter(), converter) << "no converter is retired per query";
  }
  EXPECT_EQ(g_told, 1) << "no query applies the settings again";
  // A name the file could not supply is remembered as dealt with, so asking for it again does not
  // repeat the fallback.
  EXPECT_EQ(InitNLSCore("Klingon", false), QALSysNLSCoreNothingToDo);
  DeInitNLSCore(0);
  EXPECT_EQ(InitNLSCore("Klingon", false), QALSysNLSCoreApplied) << "until marked";
}

TEST(InitNLSCore, AnEmptyDefaultLanguageIsChosenOnce) {
  vektest::ScopedEnv lang("LANG", std::string("en_US.UTF-8"));
  vektest::LanguageFile file(kLanguages);
  ASSERT_EQ(QALSysNLSRegisterCallback(Counting), S_OK);
  QALSysNLSSetDefaultLanguage("");
  // An empty default means a choice from LANG. The whole string en_US.UTF-8 selects the second
  // English entry, not the first, and the nine queries after it apply nothing.
  for (int i = 0; i < 10; ++i) EXPECT_STREQ(Record().languageString, "en_US.UTF-8");
  EXPECT_EQ(g_told, 1);
}

TEST(QALSysNLSSetDefaultLanguage, ALanguageOfTheFileIsApplied) {
  vektest::ScopedEnv lang("LANG", std::string("en_US.UTF-8"));
  vektest::LanguageFile file(kLanguages);
  QALSysNLSSetDefaultLanguage("Japanese");
  QALSysNLSEnv env = Record();
  EXPECT_STREQ(env.language, "Japanese");
  EXPECT_STREQ(env.second, "JA");
  EXPECT_STREQ(env.languageString, "ja_JP.932");
  EXPECT_STREQ(env.codePage, "932");
  EXPECT_EQ(env.maxCharSize, 2);
  EXPECT_STREQ(QALSysCodePage::GetEnvConverter().GetName(), "932");
  // Setting a default only makes a decision pending. The record and then the converter both follow
  // it, from 932 to 1252.
  QALSysNLSSetDefaultLanguage("German");
  EXPECT_STREQ(Record().language, "German") << "a new default is applied by the next query";
  EXPECT_STREQ(QALSysCodePage::GetEnvConverter().GetName(), "1252");
  QALSysNLSSetDefaultLanguage(nullptr);
  // LANG would give en_US.UTF-8, so German here shows that clearing the default does not start a
  // new choice from the environment.
  EXPECT_STREQ(Record().language, "German") << "cleared: nothing to do";
}

// Walks through the matching steps. For "fr_FR.1252" nothing matches French, so an English entry
// with page 1252 is sought after the first one: en_US.UTF-8 has another page and en_GB.1252 is
// taken. "fr_FR" names no page and gets the first English entry.
TEST(InitNLSCore, MatchingTheEnvironmentLanguage) {
  struct Row {
    const char* comment;
    const char* lang;
    const char* want;  // language string of the chosen entry, null: none
  } rows[] = {
      {"the entry holds the whole language string", "ja_JP.932", "ja_JP.932"},
      {"... also without a code page", "en_US", "en_US.1252"},
      {"else the language without its code page begins the entry's", "de_DE.UTF-8", "de_DE.1252"},
      {"English fallback: a later entry of that code page", "fr_FR.UTF-8", "en_US.UTF-8"},
      {"... the first English entry is not looked at", "fr_FR.1252", "en_GB.1252"},
      {"... without a code page the first English entry", "fr_FR", "en_US.1252"},
      {"the whole string first, over the whole list", "en_GB.1252", "en_GB.1252"},
  };
  vektest::LanguageFile file(kLanguages);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.comment);
    vektest::ScopedEnv lang("LANG", std::string(r.lang));
    QALSysNLSEntry entry;
    // Makes the choice without applying it, so the entry can be compared before the core runs on
    // the same LANG.
    ASSERT_EQ(DetectNLSCoreFromEnvironment(entry), r.want != nullptr);
    EXPECT_EQ(entry.languageString, r.want);
    // The row before cleared the mark; without setting it again InitNLSCore would report nothing
    // to do and keep that row's entry.
    DeInitNLSCore(0);
    ASSERT_EQ(InitNLSCore(nullptr, false), QALSysNLSCoreApplied);
    EXPECT_STREQ(Record().languageString, r.want) << "the core chooses the same";
  }
}

TEST(InitNLSCore, PrecedenceOfTheTwoTests) {
  // The first entry begins with "ja_JP" and would win if both tests were tried entry by entry. The
  // second holds "ja_JP.932" in the middle of its string, so containment does not require a match
  // at the start.
  vektest::LanguageFile file("*NT*\nPrefix P ja_JP.UTF-8 UTF-8\nWhole W xja_JP.932x 932\n");
  vektest::ScopedEnv lang("LANG", std::string("ja_JP.932"));
  QALSysNLSEntry entry;
  ASSERT_TRUE(DetectNLSCoreFromEnvironment(entry));
  EXPECT_EQ(entry.language, "Whole") << "containment over the whole list before the prefix test";
}

TEST(InitNLSCore, NoEnglishEntryAppliesNothing) {
  vektest::LanguageFile file("*NT*\nGerman DE de_DE.1252 1252\n");
  vektest::ScopedEnv lang("LANG", std::string("fr_FR.UTF-8"));
  QALSysNLSEntry entry;
  EXPECT_FALSE(DetectNLSCoreFromEnvironment(entry));
  EXPECT_EQ(InitNLSCore(nullptr, false), QALSysNLSCoreNothingApplied);
  const QALSysNLSEnv env = Record();
  EXPECT_STREQ(env.language, "English") << "nothing applied";
  EXPECT_STREQ(env.languageString, "fr_FR.UTF-8") << "the environment's language and code page";
  EXPECT_STREQ(env.codePage, "UTF-8");
  EXPECT_EQ(env.maxCharSize, 4);
  // The result above left the decision pending, so the file is read again at the next query. It
  // has no *END* line, and the added entry therefore still falls into the *NT* section.
  std::ofstream(file.Path(), std::ios::app) << "English EN en_US.UTF-8 UTF-8\n";
  EXPECT_STREQ(Record().languageString, "en_US.UTF-8") << "the next query tries again";
}

TEST(InitNLSCore, AnAppliedEntrySetsTheRuntimeAndTheState) {
  // LC_ALL takes precedence over LANG, so a value inherited from the shell would change the user's
  // locale and with it the strings expected here.
  vektest::ScopedEnv all("LC_ALL", std::nullopt);
  vektest::ScopedEnv lang("LANG", std::string("de_DE.1252"));
  vektest::LanguageFile file(kLanguages);
  ASSERT_EQ(InitNLSCore(nullptr, false), QALSysNLSCoreApplied);
  const QALSysNLSEnv env = Record();
  EXPECT_STREQ(env.language, "German");
  EXPECT_EQ(std::u16string(env.decimalPoint), u",") << "the decimal point of the runtime locale";
  EXPECT_EQ(env.maxCharSize, 1);
  char runtime[QALSysNLSLocaleNameSize];
  // The entry's de_DE is also the user's locale, so the string needs no language part, only the
  // page.
  EXPECT_STREQ(QALSysCLocaleEnvironGet(runtime), ".1252") << "the user's own locale, code page 1252";
  VEKUC2Bytes name[QALSysNLSLocaleNameSize];
  EXPECT_EQ(std::u16string(QALGetUserDefaultLocaleName(name)), u"de-DE");
  EXPECT_STREQ(QALSysCLocale::SetLocale(LC_ALL, nullptr), "German_Germany.1252");
  EXPECT_EQ(QALSysCLocaleIsPerThread(), 1) << "the thread is switched to per-thread mode";
  EXPECT_EQ(vekplat::CrtGetMbcp(), 1252);
  std::set<std::string> languages;
  GetSupportedLanguageList(languages);
  // Five entries give three names, as the set keeps one "English" for the three English lines.
  EXPECT_EQ(languages, (std::set<std::string>{"English", "German", "Japanese"}));
  EXPECT_STREQ(QALSysCodePage::GetEnvConverter().GetLocaleString(), ".1252")
      << "the converter's runtime locale string";
}

TEST(InitNLSCore, ALanguageOfAnotherFormatIsTranslatedIntoAbbreviations) {
  vektest::ScopedEnv all("LC_ALL", std::nullopt);
  vektest::ScopedEnv lang("LANG", std::string("en_US.UTF-8"));
  vektest::LanguageFile file(kLanguages);
  QALSysNLSSetDefaultLanguage("German");
  char runtime[QALSysNLSLocaleNameSize];
  // The user is en_US and the entry de_DE, so ".1252" alone would select the wrong language; the
  // abbreviations name German explicitly. This query applies the pending default, with no call of
  // InitNLSCore.
  EXPECT_STREQ(QALSysCLocaleEnvironGet(runtime), "DEU_DEU.1252");
  EXPECT_STREQ(QALSysCLocale::SetLocale(LC_NUMERIC, nullptr), "German_Germany.1252");
  EXPECT_STREQ(QALSysCodePage::GetEnvConverter().GetLocaleString(), "DEU_DEU.1252");
}

TEST(InitNLSCore, RefusedLocaleStringsFallBack) {
  // The user's locale (hy-AM) is outside the table: ".1252" is refused, then "en-US" is set
  // and "" (the user default) refused again.
  vektest::ScopedEnv all("LC_ALL", std::nullopt);
  vektest::ScopedEnv lang("LANG", std::string("hy_AM.1252"));
  vektest::LanguageFile file("*NT*\nArmenian AM hy_AM.1252 1252\n");
  // The entry counts as applied even though the runtime refuses its locale string; only the locale
  // falls back.
  ASSERT_EQ(InitNLSCore(nullptr, false), QALSysNLSCoreApplied);
  char runtime[QALSysNLSLocaleNameSize];
  // What is kept is the string that was finally set, not the ".1252" first derived from the entry.
  EXPECT_STREQ(QALSysCLocaleEnvironGet(runtime), "en-US");
  EXPECT_STREQ(QALSysCLocale::SetLocale(LC_ALL, nullptr), "en-US");
  VEKUC2Bytes name[QALSysNLSLocaleNameSize];
  EXPECT_EQ(std::u16string(QALGetUserDefaultLocaleName(name)), u"") << "no Windows name fits";
}

TEST(QALSysCLocale, GetLocaleStringFromLangStringTranslates) {
  vektest::ScopedEnv all("LC_ALL", std::nullopt);
  vektest::ScopedEnv lang("LANG", std::string("en_US.UTF-8"));  // user default en_US.1252
  struct Row {
    const char* languageString;
    const char* want;
  } rows[] = {
      {"", ""},                               // nothing
      {"en_US.1252", ".1252"},                // the user's own locale
      {"en_US.UTF-8", ".UTF-8"},
      {"en_US", ""},
      {"de_DE.1252", "DEU_DEU.1252"},         // another one: its abbreviations
      {"ja_JP", "JPN_JPN"},
      {"xx_XX.1252", ".1252"},                // no Windows name: the code page only
      {"de_DE.12345678901234567890", "DEU_DEU.1234567890123456"},  // 16 characters of page
  };
  for (const Row& r : rows) {
    // A new uninitialised buffer for each row, so even the rows that want "" depend on the
    // function writing the NUL.
    char buffer[QALSysNLSLocaleNameSize];
    EXPECT_STREQ(QALSysCLocale::GetLocaleStringFromLangString(r.languageString, buffer, sizeof buffer),
                 r.want)
        << r.languageString;
  }
}

TEST(QALSysCLocale, GetLocaleStringFromLangStringEndsWithinTheBuffer) {
  vektest::ScopedEnv lang("LANG", std::string("en_US.UTF-8"));
  char buffer[8];
  std::memset(buffer, '#', sizeof buffer);
  // Size 4 within an 8-byte buffer leaves room for three characters and the NUL; the other four
  // bytes serve as a guard.
  EXPECT_EQ(QALSysCLocale::GetLocaleStringFromLangString("de_DE.1252", buffer, 4), buffer);
  EXPECT_STREQ(buffer, "DEU") << "cut and ended with a NUL";
  EXPECT_EQ(std::string(buffer + 4, 4), "####") << "nothing written past the size";
  // With size 0 there is no room even for a NUL, so the "DEU" of the call before must survive.
  EXPECT_EQ(QALSysCLocale::GetLocaleStringFromLangString("de_DE.1252", buffer, 0), buffer);
  EXPECT_STREQ(buffer, "DEU");
  EXPECT_EQ(QALSysCLocale::GetLocaleStringFromLangString("de_DE.1252", nullptr, 8), nullptr);
}

TEST(QALSysLifeCycle, InitialisationRunsTheLanguageCore) {
  vektest::ScopedEnv lang("LANG", std::string("ja_JP.932"));
  vektest::LanguageFile file(kLanguages);
  ASSERT_EQ(QALSysNLSRegisterCallback(Counting), S_OK);
  ASSERT_EQ(QALSysLifeCycleDispatchInitialization(), 0);
  // Checked before any query, so the one notification comes from the initialisation itself.
  EXPECT_EQ(g_told, 1);
  EXPECT_EQ(g_lastLanguage, "Japanese");
}
