// The language core and its queries when a C++ allocation fails, at each allocation in
// turn: a failure is reported (or the call gives its empty answer), nothing is kept from
// it, and the next call without failure succeeds.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "QALSysCLocale.h"
#include "QALSysNLS.h"
#include "QALSysNLSCore.h"
#include "platform/nls.h"
#include "support/FailingNew.h"
#include "support/TestSupport.h"
#include "text/nls_support.h"

namespace {

// Three entries, all UTF-8. The list query below relies on this number: its expected 303 stands
// for three nodes and a count of three.
constexpr const char* kLanguages =
    "*NT*\nEnglish EN en_US.UTF-8 UTF-8\nGerman DE de_DE.UTF-8 UTF-8\nJapanese JA ja_JP.UTF-8 UTF-8\n";

// Runs call with the n-th allocation failing, n = 1, 2, ... until the call makes fewer
// allocations than n; check(result, failed) judges each run.
template <class Call, class Check>
void AtEveryAllocation(Call call, Check check) {
  // A call that makes three allocations runs four times: n = 1, 2 and 3 each fail one, and n = 4
  // is never reached. That last undisturbed run is judged too, with failed false, and then ends
  // the loop. The upper bound only keeps a call whose allocations never run out from looping
  // forever.
  for (long n = 1; n < 100000; ++n) {
    bool reached;
    decltype(call()) result;
    {
      // The inner block ends the failing before check runs, so the allocations made by the checks
      // and their messages are not counted. Remaining() has to be read while the object still
      // lives.
      vektest::FailNthNew fail(n);
      result = call();
      reached = fail.Remaining() == 0;
    }
    check(result, reached, n);
    if (!reached) return;
  }
  ADD_FAILURE() << "the allocations never ended";
}

}  // namespace

TEST(NLSMemoryShortage, InitNLSCoreIsNeverLeftHalfDone) {
  // LANG names German while the calls ask for Japanese, so finding Japanese below shows that the
  // argument decided and not the environment.
  vektest::ScopedEnv lang("LANG", std::string("de_DE.UTF-8"));
  vektest::LanguageFile file(kLanguages);
  int applied = 0;
  AtEveryAllocation(
      [] {
        // Each run has to start without settings; with those of the previous run still standing,
        // InitNLSCore would answer QALSysNLSCoreNothingToDo.
        DeInitNLSCore(0);
        return InitNLSCore("Japanese", false);
      },
      [&](int result, bool failed, long n) {
        // A run may succeed although an allocation failed, but then the settings must be complete.
        // Any other result is accepted only if a failure really happened.
        if (result == QALSysNLSCoreApplied) {
          ++applied;
          QALSysNLSEnv env;
          ASSERT_EQ(GetEnvNLSData(&env), S_OK);
          EXPECT_STREQ(env.language, "Japanese") << n;
          EXPECT_STREQ(env.languageString, "ja_JP.UTF-8") << n;
        } else {
          EXPECT_TRUE(failed) << n;
          EXPECT_EQ(result, QALSysNLSCoreNothingApplied) << n;
        }
        // This second call runs with no failure armed, and its answer shows what the first one
        // left behind.
        EXPECT_EQ(InitNLSCore("Japanese", false), failed && result != QALSysNLSCoreApplied
                                                      ? QALSysNLSCoreApplied
                                                      : QALSysNLSCoreNothingToDo)
            << "a failure is tried again, a success stands: " << n;
      });
  EXPECT_GE(applied, 1);
}

TEST(NLSMemoryShortage, ListQueries) {
  vektest::ScopedEnv lang("LANG", std::string("ja_JP.UTF-8"));
  vektest::LanguageFile file(kLanguages);
  AtEveryAllocation(
      [] {
        QALSysNLSEntry templ;
        QALSysNLSFilter filter;
        filter.entry = &templ;
        int count = 10;
        QALSysNLSNode* list = nullptr;
        const HRESULT hr = GetNLSInformationA(filter, 0, count, &list);
        int nodes = 0;
        while (list) {
          QALSysNLSNode* next = list->next;
          delete list;
          list = next;
          ++nodes;
        }
        // Packs both numbers into one result: three nodes and a count of three give 303, while a
        // list cut short to two nodes would give 203 and be rejected.
        return hr == S_OK ? nodes * 100 + count : hr;
      },
      [](HRESULT result, bool, long n) {
        EXPECT_TRUE(result == 303 || result == E_OUTOFMEMORY) << result << " at " << n;
      });
  AtEveryAllocation(
      [] {
        HRESULT hr = S_OK;
        const std::string page = GetCodePageByLanguage("German", &hr);
        return page + "/" + std::to_string(hr);
      },
      [](const std::string& result, bool, long n) {
        EXPECT_TRUE(result == "UTF-8/0" || result == "/" + std::to_string(E_OUTOFMEMORY) || result.empty())
            << result << " at " << n;
      });
  AtEveryAllocation(
      [] {
        QALSysNLSEntry entry;
        return DetectNLSCoreFromEnvironment(entry) ? entry.language : std::string("none");
      },
      [](const std::string& result, bool failed, long n) {
        EXPECT_TRUE(result == "Japanese" || (failed && (result == "none" || result.empty())))
            << result << " at " << n;
      });
  HRESULT hr = E_FAIL;
  EXPECT_EQ(GetCodePageByLanguage("Japanese", &hr), "UTF-8");
  EXPECT_EQ(hr, S_OK);
}

TEST(NLSMemoryShortage, RuntimeLocaleNames) {
  HRESULT hr = E_FAIL;
  QALSysCLocale::ThreadLC scope(LC_NUMERIC, "German_Germany.utf8", &hr);
  ASSERT_EQ(hr, S_OK) << "./build.sh generates de_DE.UTF-8";
  AtEveryAllocation(
      [] {
        VEKUC2Bytes buffer[QALSysNLSLocaleNameSize];
        // The function must return a string even when it fails, because a std::u16string can't be
        // built from a null pointer.
        return std::u16string(QALGetNormalizedLocaleNameFromCLocale(LC_NUMERIC, buffer, 85));
      },
      [](const std::u16string& name, bool failed, long n) {
        EXPECT_TRUE(name == u"de-DE" || (failed && name.empty())) << n;
      });
  AtEveryAllocation(
      [] {
        // Another category than LC_NUMERIC, as the check at the end still expects the German
        // numeric locale.
        const char* name = vekplat::CrtSetLocale(LC_TIME, "Japanese_Japan.utf8");
        return std::string(name ? name : "<null>");
      },
      [](const std::string& name, bool failed, long n) {
        EXPECT_TRUE(name == "Japanese_Japan.utf8" || (failed && name == "<null>")) << n;
      });
  VEKUC2Bytes buffer[QALSysNLSLocaleNameSize];
  EXPECT_EQ(std::u16string(QALGetNormalizedLocaleNameFromCLocale(LC_NUMERIC, buffer, 85)), u"de-DE");
}
