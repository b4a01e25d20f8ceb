// The C runtime locale: scopes per thread and their fallback, conventions as UTF-16 text.
#include "QALSysCLocale.h"

#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "QALSysNLS.h"
#include "platform/base.h"
#include "platform/nls.h"
#include "support/TestSupport.h"

namespace {

// A null locale makes the call a query that changes nothing. The placeholder is needed because a
// std::string must not be built from a null pointer.
std::string Name(int category) {
  const char* name = QALSysCLocale::SetLocale(category, nullptr);
  return name ? name : "<null>";
}

// The apostrophe flag asks for digit grouping, so the text shows both the separator and the
// decimal point in force for the calling thread: 1234567.5 gives "1.234.567,50" in German and
// "1234567.50" in C.
std::string Formatted(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%'.2f", value);
  return text;
}

std::u16string W(const VEKUC2Bytes* s) { return s ? s : u"<null>"; }

}  // namespace

TEST(QALSysCLocaleThreadLC, Results) {
  struct Row {
    const char* comment;
    int category;
    const char* locale;
    HRESULT want;
  } rows[] = {
      {"a new locale", LC_NUMERIC, "German_Germany.1252", S_OK},
      {"a Windows name", LC_MONETARY, "ja-JP", S_OK},
      {"null", LC_NUMERIC, nullptr, E_FAIL},
      {"refused", LC_NUMERIC, "Klingon_Qonos", E_INVALIDARG},
      {"not a category", LC_MESSAGES, "C", E_INVALIDARG},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.comment);
    // The name of all categories together, so that a change left behind in a category other than
    // the row's would show as well.
    const std::string before = Name(LC_ALL);
    {
      // A value that no row expects, so a constructor that leaves the result unwritten fails the
      // comparison.
      HRESULT hr = 12345;
      QALSysCLocale::ThreadLC scope(r.category, r.locale, &hr);
      EXPECT_EQ(hr, r.want);
      if (r.want == S_OK) {
        EXPECT_EQ(QALSysCLocaleIsPerThread(), 1);
        EXPECT_NE(Name(r.category), "C");
      }
    }
    EXPECT_EQ(Name(LC_ALL), before) << "the scope is undone";
    EXPECT_EQ(QALSysCLocaleIsPerThread(), 0) << "per-thread mode off again";
  }
  QALSysCLocale::ThreadLC noResult(LC_NUMERIC, "C", nullptr);  // the result pointer may be null
}

TEST(QALSysCLocaleThreadLC, ThePerThreadLocaleNeverReachesOtherThreads) {
  HRESULT hr = E_FAIL;
  QALSysCLocale::ThreadLC scope(LC_NUMERIC, "German_Germany.utf8", &hr);
  ASSERT_EQ(hr, S_OK) << "./build.sh generates de_DE.UTF-8";
  EXPECT_EQ(Formatted(1234567.5), "1.234.567,50");
  std::string other;
  // The thread starts while the scope is active and formats with the process locale. Joining at
  // once makes it safe to read its string afterwards.
  std::thread([&] { other = Formatted(1234567.5); }).join();
  EXPECT_EQ(other, "1234567.50") << "the process stays in C";
  scope.Reset();
  EXPECT_EQ(Formatted(1234567.5), "1234567.50");
  scope.Reset();  // a second Reset does nothing
  EXPECT_EQ(Name(LC_NUMERIC), "C");
}

TEST(QALSysCLocaleThreadLC, TheLocaleInForceGivesSFalseAndStays) {
  // The call returns the mode it replaced, so this also asserts that the test starts with
  // per-thread mode off.
  ASSERT_EQ(QALSysCLocaleSetPerThread(true), vekplat::_DISABLE_PER_THREAD_LOCALE);
  ASSERT_NE(QALSysCLocale::SetLocale(LC_NUMERIC, "French_France.utf8"), nullptr);
  {
    HRESULT hr = E_FAIL;
    QALSysCLocale::ThreadLC same(LC_NUMERIC, "French_France.utf8", &hr);
    // S_FALSE tells that the requested locale was already in force, so the end of this scope must
    // restore neither a name nor the mode.
    EXPECT_EQ(hr, S_FALSE);
  }
  EXPECT_EQ(Name(LC_NUMERIC), "French_France.utf8");
  EXPECT_EQ(QALSysCLocaleIsPerThread(), 1) << "the thread keeps its own mode";
  {
    HRESULT hr = E_FAIL;
    // Scopes nest and unwind in reverse: the refused one inside has nothing to undo, and this one
    // then puts the French name back.
    QALSysCLocale::ThreadLC other(LC_NUMERIC, "Russian_Russia.utf8", &hr);
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(Name(LC_NUMERIC), "Russian_Russia.utf8");
    {
      QALSysCLocale::ThreadLC refused(LC_NUMERIC, "nowhere", &hr);
      EXPECT_EQ(hr, E_INVALIDARG);
      EXPECT_EQ(Name(LC_NUMERIC), "Russian_Russia.utf8") << "a refusal changes nothing";
    }
  }
  EXPECT_EQ(Name(LC_NUMERIC), "French_France.utf8") << "the saved name comes back";
  EXPECT_EQ(QALSysCLocaleIsPerThread(), 1);
}

TEST(QALSysCLocaleThreadLC, WithoutPerThreadLocalesTheProcessLocaleChangesUnderTheLock) {
  // With the per-thread mode refused, a scope has to change the locale of the whole process and
  // holds a lock until it is reset or destroyed.
  vekplat::test::SetCrtPerThreadRefused(true);
  HRESULT hr = E_FAIL;
  {
    QALSysCLocale::ThreadLC scope(LC_NUMERIC, "German_Germany.utf8", &hr);
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(QALSysCLocaleIsPerThread(), 0);
    EXPECT_EQ(Formatted(2.5), "2,50");
    // Another scope of the fallback waits for this one.
    std::atomic<bool> entered{false};
    std::thread waiter([&] {
      vekplat::test::SetCrtPerThreadRefused(true);
      HRESULT inner = E_FAIL;
      QALSysCLocale::ThreadLC second(LC_NUMERIC, "C", &inner);
      entered = true;
      // The waiter gets the lock after the Reset below, which restored C first; its own request
      // for C therefore finds that locale in force. Releasing the lock before restoring would let
      // it see the German locale.
      EXPECT_EQ(inner, S_FALSE) << "the first scope had set C back";
    });
    // The number of turns is limited because the waiter is expected to stay blocked: waiting for
    // the flag itself would not end while this scope holds the lock.
    for (int i = 0; i < 200 && !entered; ++i) std::this_thread::yield();
    EXPECT_FALSE(entered.load()) << "the lock is held for the scope";
    // Must come before the join. The waiter needs the lock this scope holds, so joining first
    // would leave both threads waiting for each other.
    scope.Reset();
    waiter.join();
    EXPECT_TRUE(entered.load());
  }
  EXPECT_EQ(Name(LC_NUMERIC), "C");
  {
    QALSysCLocale::ThreadLC same(LC_NUMERIC, "C", &hr);
    EXPECT_EQ(hr, S_FALSE);
  }
  {
    QALSysCLocale::ThreadLC refused(LC_NUMERIC, "nowhere", &hr);
    EXPECT_EQ(hr, E_INVALIDARG);
  }
  std::thread([] {
    HRESULT inner = E_FAIL;
    QALSysCLocale::ThreadLC after(LC_NUMERIC, "C", &inner);
    EXPECT_EQ(inner, S_OK) << "a refused scope released the lock";
  }).join();
  // The refusal is switched off again so that it does not outlast the test.
  vekplat::test::SetCrtPerThreadRefused(false);
}

TEST(QALSysCLocaleThreadLC, AFailedSaveIsReported) {
  ASSERT_EQ(QALSysCLocaleSetPerThread(true), vekplat::_DISABLE_PER_THREAD_LOCALE);
  // Armed right before the scope so that the failing allocation is the one that saves the old
  // locale name. An argument of 0 disarms it, which is done before the checks run.
  vekplat::test::FailNthAllocation(1);
  HRESULT hr = E_FAIL;
  {
    // The per-thread attempt cannot save the old name; the fallback saves it and sets.
    QALSysCLocale::ThreadLC scope(LC_NUMERIC, "German_Germany.utf8", &hr);
    vekplat::test::FailNthAllocation(0);
    EXPECT_EQ(hr, S_OK);
  }
  EXPECT_EQ(Name(LC_NUMERIC), "C");
  vekplat::test::FailNthAllocation(1);
  // Now the fallback is the one way left, and its own save meets the failing allocation. Nothing
  // remains to try, so the scope reports E_OUTOFMEMORY and the locale stays C.
  vekplat::test::SetCrtPerThreadRefused(true);
  // The returned mode shows that per-thread mode was still on: the first scope, though it ended up
  // in the fallback, left the thread's own mode as it was.
  ASSERT_EQ(QALSysCLocaleSetPerThread(false), vekplat::_ENABLE_PER_THREAD_LOCALE);
  {
    QALSysCLocale::ThreadLC scope(LC_NUMERIC, "German_Germany.utf8", &hr);
    vekplat::test::FailNthAllocation(0);
    EXPECT_EQ(hr, E_OUTOFMEMORY);
  }
  vekplat::test::SetCrtPerThreadRefused(false);
  EXPECT_EQ(Name(LC_NUMERIC), "C");
}

TEST(QALSysCLocale, TwoThreadsFormatUnderTheirOwnLocalesAtOnce) {
  struct Side {
    const char* locale;
    std::string number;
    std::u16string point, separator;
    // A plain int is enough: one thread writes it, and the main thread reads it after the join.
    int mismatches = 0;
  } sides[] = {{"German_Germany.utf8", "1.234.567,50", u",", u"."},
               {"English_United States.utf8", "1,234,567.50", u".", u","}};
  // Neither thread starts comparing before both scopes are set, so the two locales are in force at
  // the same time during the loops.
  std::atomic<int> ready{0};
  auto run = [&](Side* side) {
    HRESULT hr = E_FAIL;
    QALSysCLocale::ThreadLC scope(LC_NUMERIC, side->locale, &hr);
    // A non-fatal check on purpose: returning here would skip the increment below and leave the
    // other thread spinning forever.
    EXPECT_EQ(hr, S_OK) << side->locale;
    ready.fetch_add(1);
    while (ready.load() < 2) std::this_thread::yield();
    for (int i = 0; i < 2000; ++i) {
      QALSysCLocale::LConv conv;
      QALSysCLocale::GetLCConv(conv);
      // Compares the runtime's own formatting with the converted conventions. A locale leaking
      // across would turn "1.234.567,50" into "1,234,567.50" and swap point and separator.
      if (Formatted(1234567.5) != side->number || W(conv.decimal_point()) != side->point ||
          W(conv.thousands_sep()) != side->separator)
        ++side->mismatches;
    }
  };
  std::thread a(run, &sides[0]);
  std::thread b(run, &sides[1]);
  a.join();
  b.join();
  for (const Side& s : sides) EXPECT_EQ(s.mismatches, 0) << s.locale;
}

TEST(QALSysCLocaleLConv, AccessorsBeforeAndAfterGetLCConv) {
  ASSERT_EQ(QALSysCLocaleSetPerThread(true), vekplat::_DISABLE_PER_THREAD_LOCALE);
  QALSysCLocale::LConv conv;
  EXPECT_EQ(conv.decimal_point(), nullptr) << "nothing read yet";
  EXPECT_EQ(conv.frac_digits(), 0);
  ASSERT_NE(QALSysCLocale::SetLocale(LC_ALL, "Japanese_Japan.utf8"), nullptr);
  QALSysCLocale::GetLCConv(conv);
  EXPECT_EQ(W(conv.decimal_point()), u".");
  EXPECT_EQ(W(conv.currency_symbol()), u"\uffe5");
  EXPECT_EQ(W(conv.int_curr_symbol()), u"JPY ");
  // Grouping holds numbers, not characters: the byte value 3, groups of three digits, arrives as
  // one UTF-16 unit with the value 3.
  EXPECT_EQ(W(conv.grouping()), std::u16string(1, u'\3'));
  EXPECT_EQ(conv.frac_digits(), 0);
  EXPECT_EQ(conv.n_sign_posn(), 4);
  // Compares the pointers, not the texts: a repeated request must hand back the same buffer, so a
  // pointer obtained earlier stays usable.
  EXPECT_EQ(conv.decimal_point(), conv.decimal_point()) << "kept after the first request";
}

TEST(QALSysCLocaleLConv, CopiesOwnTheirTexts) {
  ASSERT_EQ(QALSysCLocaleSetPerThread(true), vekplat::_DISABLE_PER_THREAD_LOCALE);
  ASSERT_NE(QALSysCLocale::SetLocale(LC_ALL, "Russian_Russia.utf8"), nullptr);
  // On the heap so that it can be destroyed before the copies are read; a copy sharing its buffers
  // would then point to freed memory.
  auto* source = new QALSysCLocale::LConv;
  QALSysCLocale::GetLCConv(*source);
  // Of the texts checked below, the currency symbol alone is requested from the source before
  // copying. The copies thus cover a text already asked for and others first asked for after the
  // source is gone.
  ASSERT_EQ(W(source->currency_symbol()), u"\u20bd");
  QALSysCLocale::LConv copy(*source);
  QALSysCLocale::LConv assigned;
  assigned = *source;
  delete source;
  EXPECT_EQ(W(copy.currency_symbol()), u"\u20bd");
  EXPECT_EQ(W(copy.decimal_point()), u",");
  EXPECT_EQ(W(assigned.thousands_sep()), u"\u202f");
}

TEST(QALSysCLocaleLConv, WithoutPerThreadLocalesEverythingIsCopiedAtOnce) {
  ASSERT_NE(QALSysCLocale::SetLocale(LC_ALL, "French_France.utf8"), nullptr);
  // With per-thread mode off another thread may change the process locale at any time, so
  // GetLCConv cannot leave texts to be fetched on first access.
  ASSERT_EQ(QALSysCLocaleIsPerThread(), 0);
  QALSysCLocale::LConv conv;
  QALSysCLocale::GetLCConv(conv);
  // Changed before any accessor has run: a text fetched on first access would now give the "." of
  // C instead of the French ",".
  ASSERT_NE(QALSysCLocale::SetLocale(LC_ALL, "C"), nullptr);
  EXPECT_EQ(W(conv.decimal_point()), u",") << "copied before the change";
  EXPECT_EQ(W(conv.mon_thousands_sep()), u"\u202f");
  EXPECT_EQ(W(conv.positive_sign()), u"");
  EXPECT_EQ(conv.p_sep_by_space(), 1);
}

// The name is recorded once per process. This test expects the German name and the next one C, so
// each needs a process in which nothing has been recorded yet.
TEST(QALSysCLocale, LocaleBeforeLoadIsRecordedOnce) {
  // Goes straight to the runtime, because QALSysCLocale::SetLocale would itself record the name in
  // force before changing it.
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "./build.sh generates de_DE.UTF-8";
  EXPECT_STREQ(GetLocaleBeforeLoad(), "German_Germany.utf8");
  ASSERT_NE(QALSysCLocale::SetLocale(LC_ALL, "C"), nullptr);
  EXPECT_STREQ(GetLocaleBeforeLoad(), "German_Germany.utf8");
}

TEST(QALSysCLocale, TheFirstSetLocaleRecordsTheLocaleBeforeLoad) {
  ASSERT_NE(QALSysCLocale::SetLocale(LC_ALL, "ja-JP"), nullptr);
  // Nothing asked for the name before the change, so C can come back here because SetLocale
  // recorded it before it switched to Japanese.
  EXPECT_STREQ(GetLocaleBeforeLoad(), "C");
}

TEST(QALSysCLocale, WideSetLocale) {
  EXPECT_EQ(W(QALSysCLocale::_TSetLocale(LC_TIME, u"German_Germany.1252")), u"German_Germany.1252");
  EXPECT_EQ(W(QALSysCLocale::_TSetLocale(LC_TIME, nullptr)), u"German_Germany.1252");
  // A refused name gives a null pointer, which is compared directly; W would turn it into a
  // placeholder text.
  EXPECT_EQ(QALSysCLocale::_TSetLocale(LC_TIME, u"Deutsch_\u00d6sterreich"), nullptr);
  EXPECT_EQ(QALSysCLocale::_TSetLocale(LC_TIME, u"Klingon"), nullptr);
}

TEST(QALSysCLocaleSetPerThread, ResultsAndTheRuntimeLocaleString) {
  // Three kinds of result: 0 when the mode is already as asked, the replaced mode after a change,
  // and -1 when the runtime refuses.
  EXPECT_EQ(QALSysCLocaleSetPerThread(false), 0) << "already off";
  EXPECT_EQ(QALSysCLocaleSetPerThread(true), vekplat::_DISABLE_PER_THREAD_LOCALE);
  EXPECT_EQ(QALSysCLocaleSetPerThread(true), 0) << "already on";
  EXPECT_EQ(QALSysCLocaleIsPerThread(), 1);
  EXPECT_EQ(QALSysCLocaleSetPerThread(false), vekplat::_ENABLE_PER_THREAD_LOCALE);
  vekplat::test::SetCrtPerThreadRefused(true);
  EXPECT_EQ(QALSysCLocaleSetPerThread(true), -1);
  vekplat::test::SetCrtPerThreadRefused(false);
}
