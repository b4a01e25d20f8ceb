// The language core under threads: queries while the settings are chosen again and again,
// first queries that race, and scopes of the runtime locale on many threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "QALSysCLocale.h"
#include "QALSysCodePage.h"
#include "QALSysNLS.h"
#include "QALSysNLSCore.h"
#include "support/TestSupport.h"
#include "text/nls_support.h"

namespace {

// All entries share UTF-8, so the readers can expect one fixed conversion result and code page
// whichever language is chosen at that moment.
constexpr const char* kLanguages =
    "*NT*\nEnglish EN en_US.UTF-8 UTF-8\nGerman DE de_DE.UTF-8 UTF-8\nJapanese JA ja_JP.UTF-8 UTF-8\n";

bool OneOf(const char* text, std::initializer_list<const char*> values) {
  for (const char* v : values)
    if (std::strcmp(text, v) == 0) return true;
  return false;
}

}  // namespace

TEST(NLSThreads, FirstQueriesRace) {
  vektest::ScopedEnv lang("LANG", std::string("ja_JP.UTF-8"));
  vektest::LanguageFile file(kLanguages);
  std::atomic<int> ready{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      // A starting gate: each thread reports in and then waits until all eight have, so that their
      // first queries overlap as far as possible.
      ready.fetch_add(1);
      while (ready.load() < 8) std::this_thread::yield();
      QALSysNLSEnv env;
      // Threads only count what went wrong; the expectation is checked on the main thread after
      // the joins.
      if (GetEnvNLSData(&env) != S_OK || std::strcmp(env.language, "Japanese") != 0) ++wrong;
      if (!QALSysCodePage::GetEnvConverter().IsUTF8()) ++wrong;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(NLSThreads, QueriesWhileTheSettingsAreChosenAgain) {
  vektest::ScopedEnv lang("LANG", std::string("en_US.UTF-8"));
  vektest::LanguageFile file(kLanguages);
  // Settles on English before any reader starts, so the readers can meet only the three languages
  // they accept.
  ASSERT_EQ(InitNLSCore(nullptr, false), QALSysNLSCoreApplied);
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&, i] {
      int n = 0;
      // Does at least 50 rounds even if the main thread has already finished its own.
      while (!stop.load() || n < 50) {
        ++n;
        QALSysNLSEnv env;
        if (GetEnvNLSData(&env) != S_OK || !OneOf(env.language, {"English", "German", "Japanese"})) ++wrong;
        char runtime[QALSysNLSLocaleNameSize];
        QALSysCLocaleEnvironGet(runtime);
        char translated[QALSysNLSLocaleNameSize];
        QALSysCLocale::GetLocaleStringFromLangString("de_DE.UTF-8", translated, sizeof translated);
        if (!OneOf(translated, {"DEU_DEU.UTF-8"})) ++wrong;
        if (GetCodePageByLanguage(i % 2 ? "German" : "Japanese", nullptr) != "UTF-8") ++wrong;
        const QALSysCodePage& converter = QALSysCodePage::GetEnvConverter();
        VEKUC2Bytes out[8];
        int count = 0;
        // The bytes C3 A9 are the UTF-8 form of U+00E9, so two bytes must become one UTF-16 unit.
        converter.ConvertMBCSToUTF16("\xC3\xA9", 2, out, &count);
        if (count != 1 || out[0] != 0xE9) ++wrong;
      }
    });
  }
  const char* languages[] = {"German", "Japanese", "English"};
  for (int round = 0; round < 60; ++round) {
    QALSysNLSSetDefaultLanguage(languages[round % 3]);
    // Every fifth round also drops the settings, so the query below has to build them anew and
    // still find the language just set, although LANG says English all along. Rounds 0, 5 and 10
    // do this with German, English and Japanese in turn.
    if (round % 5 == 0) DeInitNLSCore(0);
    QALSysNLSEnv env;
    ASSERT_EQ(GetEnvNLSData(&env), S_OK);
    EXPECT_STREQ(env.language, languages[round % 3]);
  }
  // Must come before the joins, because the readers run until they see it.
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(NLSThreads, ScopesOnManyThreadsAtOnce) {
  const char* locales[] = {"German_Germany.utf8", "French_France.utf8", "English_United States.utf8",
                           "Russian_Russia.utf8", "Japanese_Japan.utf8", "C"};
  // The decimal point of the locale at the same index in the array above; the two must be kept in
  // step.
  const char* points[] = {",", ",", ".", ",", ".", "."};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i) {
    threads.emplace_back([&, i] {
      for (int round = 0; round < 300; ++round) {
        // Shifts each thread's start by one: thread 0 goes through 0, 1, 2 and thread 1 through 1,
        // 2, 3, so different locales tend to be in force at the same time.
        const int k = (i + round) % 6;
        HRESULT hr = E_FAIL;
        QALSysCLocale::ThreadLC scope(LC_NUMERIC, locales[k], &hr);
        if (FAILED(hr)) ++wrong;
        char text[16];
        // Prints "0.5" or "0,5", so the decimal point is at index 1. A scope that leaked into
        // another thread would show up here as the wrong character.
        std::snprintf(text, sizeof text, "%.1f", 0.5);
        if (text[1] != points[k][0]) ++wrong;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}
