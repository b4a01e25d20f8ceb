// The environment converter across language changes: the NLS core's listener swaps in a
// new converter and retires the old one, which stays usable.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "QALSysCodePage.h"
#include "QALSysNLSCore.h"
#include "QALSysUCAlgorithm.h"
#include "VEKInterUnicodeString.h"
#include "platform/base.h"
#include "text/internal/QALSysCodePageTestHooks.h"
#include "text/internal/QALSysNLSCoreTestHooks.h"

using U16 = std::u16string;

namespace {

U16 ToUTF16(const QALSysCodePage& cp, const std::string& mb) {
  std::vector<VEKUC2Bytes> out(mb.size() + 1);
  int count = 0;
  cp.ConvertMBCSToUTF16(mb.data(), static_cast<int>(mb.size()), out.data(), &count);
  return U16(out.data(), count > 0 ? static_cast<size_t>(count) : 0);
}

// The same two bytes read under each code page of the swap test.
const std::string kProbe = "\xC3\xA9";
U16 ExpectedProbe(unsigned int codePage) {
  switch (codePage) {
    case 65001: return u"\u00E9";
    case 1252: return u"\u00C3\u00A9";
    case 932: return u"\uFF83\uFF69";  // two half-width katakana
    default: return u"\u00C3\u00A9";  // identity
  }
}

// Holds the first thread that reaches the hook until it is released; later callers pass.
struct HookGate {
  std::mutex mutex;
  std::condition_variable changed;
  int calls = 0;
  bool entered = false;
  bool released = false;
};
HookGate g_gate;

void HoldTheFirstCaller() {
  std::unique_lock<std::mutex> lock(g_gate.mutex);
  if (g_gate.calls++ > 0) return;
  g_gate.entered = true;
  g_gate.changed.notify_all();
  g_gate.changed.wait(lock, [] { return g_gate.released; });
}

}  // namespace

TEST(QALSysCodePage, ALanguageChangeReplacesAConverterPublishedDuringTheFirstRegistration) {
  // One thread is held in the first GetEnvConverter of the process just before the
  // listener is registered; meanwhile another thread publishes the converter. A language
  // change after that must still reach the process converter.
  vek::test::SetCodePageBeforeListenerHook(&HoldTheFirstCaller);
  std::thread first([] { (void)QALSysCodePage::GetEnvConverter(); });
  {
    std::unique_lock<std::mutex> lock(g_gate.mutex);
    g_gate.changed.wait(lock, [] { return g_gate.entered; });
  }
  EXPECT_TRUE(QALSysCodePage::GetEnvConverter().IsUTF8());
  vek::test::SetNLSEnvironment("1252", nullptr);
  const unsigned int afterChange = QALSysCodePage::GetEnvConverter().GetCodePage();
  {
    std::lock_guard<std::mutex> lock(g_gate.mutex);
    g_gate.released = true;
  }
  g_gate.changed.notify_all();
  first.join();
  vek::test::SetCodePageBeforeListenerHook(nullptr);
  EXPECT_EQ(afterChange, 1252u);
  EXPECT_EQ(QALSysCodePage::GetEnvConverter().GetCodePage(), 1252u)
      << "also after the first call ends";
}

TEST(QALSysCodePage, ReferenceTakenBeforeASwapKeepsItsCodePage) {
  (void)QALSysCodePage::GetEnvConverter();  // registers the listener
  vek::test::SetNLSEnvironment("UTF-8", "en_US.UTF-8");
  const QALSysCodePage& before = QALSysCodePage::GetEnvConverter();
  ASSERT_TRUE(before.IsUTF8());

  vek::test::SetNLSEnvironment("1252", "en_US.1252");
  const QALSysCodePage& after = QALSysCodePage::GetEnvConverter();
  EXPECT_NE(&before, &after);
  EXPECT_EQ(after.GetCodePage(), 1252u);
  EXPECT_STREQ(after.GetName(), "1252");
  EXPECT_EQ(&QALSysCodePage::GetEnvConverter(), &after) << "published once";

  EXPECT_EQ(ToUTF16(before, kProbe), u"\u00E9") << "the old converter still reads UTF-8";
  EXPECT_EQ(ToUTF16(after, kProbe), u"\u00C3\u00A9");
  EXPECT_TRUE(before.IsUTF8());
  EXPECT_STREQ(before.GetName(), "UTF-8");
}

TEST(QALSysCodePage, SwapFollowsTheRecord) {
  (void)QALSysCodePage::GetEnvConverter();
  struct Row {
    const char* codePage;
    const char* name;
    unsigned int number;
    bool valid;
    int maxCharSize;
    const char* what;
  } rows[] = {
      {"932", "932", 932, true, 2, "double-byte page"},
      {"UTF-8", "UTF-8", 65001, true, 4, "UTF-8"},
      {"65001", "65001", 65001, true, 4, "UTF-8 by number"},
      {"", "Identity", 0, false, 1, "an entry without a code page"},
      {"1251", "1251", 1251, true, 1, "single-byte page"},
  };
  for (const Row& r : rows) {
    vek::test::SetNLSEnvironment(r.codePage, "xx_XX");
    const QALSysCodePage& cp = QALSysCodePage::GetEnvConverter();
    EXPECT_STREQ(cp.GetName(), r.name) << r.what;
    EXPECT_EQ(cp.GetCodePage(), r.number) << r.what;
    EXPECT_EQ(cp.IsValid(), r.valid) << r.what;
    EXPECT_EQ(cp.GetMaxCharSize(), r.maxCharSize) << r.what;
  }
}

TEST(QALSysCodePage, MaxCharSizeCoversTheDoubleBytePage) {
  // The C runtime may report 1 for a page it does not know; output sized by the
  // converter's maximum character size must still hold every character.
  (void)QALSysCodePage::GetEnvConverter();
  vek::test::SetNLSEnvironment("932", "ja_JP.932", 1);
  const QALSysCodePage& cp = QALSysCodePage::GetEnvConverter();
  EXPECT_EQ(cp.GetCodePage(), 932u);
  ASSERT_EQ(cp.GetMaxCharSize(), 2);
  const U16 text = u"\u65E5\u672C";
  std::vector<char> out(static_cast<size_t>(cp.GetMaxCharSize()) * text.size() + 1);
  int count = 0;
  cp.ConvertUTF16ToMBCS(text.data(), static_cast<int>(text.size()), out.data(), &count);
  EXPECT_EQ(std::string(out.data(), static_cast<size_t>(count)), "\x93\xFA\x96\x7B");
}

TEST(QALSysCodePage, FailedAllocationInASwapIsRebuiltLater) {
  const QALSysCodePage& first = QALSysCodePage::GetEnvConverter();
  vekplat::test::FailNthAllocation(1);  // the converter of the change
  vek::test::SetNLSEnvironment("1252", nullptr);
  vekplat::test::FailNthAllocation(0);
  const QALSysCodePage& next = QALSysCodePage::GetEnvConverter();
  EXPECT_NE(&next, &first);
  EXPECT_EQ(next.GetCodePage(), 1252u) << "built again from the current settings";
  EXPECT_EQ(&QALSysCodePage::GetEnvConverter(), &next);
  EXPECT_FALSE(first.GetName() == nullptr) << "the old converter is still alive";
}

TEST(QALSysCodePage, MultibyteReadersFollowTheSwap) {
  (void)QALSysCodePage::GetEnvConverter();
  vek::test::SetNLSEnvironment("932", nullptr);
  unsigned int code = 0;
  EXPECT_EQ(QAL::internal::_GetNextMbcs(code, "\x82\xA0"), 2);
  EXPECT_EQ(code, 0x3042u);
  vek::test::SetNLSEnvironment("UTF-8", nullptr);
  EXPECT_EQ(QAL::internal::_GetNextMbcs(code, "\xE3\x81\x82"), 3);
  EXPECT_EQ(code, 0x3042u);
  EXPECT_EQ(QALSysUCAlgorithm::HashV3FromMBCS("\xE3\x81\x82", 3, 0),
            QALSysUCAlgorithm::HashV3FromUCS2(u"\u3042", 1, 0));
}

TEST(QALSysCodePage, SwapWhileOtherThreadsConvert) {
  (void)QALSysCodePage::GetEnvConverter();
  constexpr int kReaders = 4;
  constexpr int kSwaps = 300;
  std::atomic<bool> stop{false};
  std::atomic<int> mismatches{0};
  std::atomic<long> conversions{0};
  std::vector<std::set<const QALSysCodePage*>> seen(kReaders);
  std::vector<std::thread> readers;
  for (int i = 0; i < kReaders; ++i) {
    readers.emplace_back([&, i] {
      while (!stop.load(std::memory_order_relaxed)) {
        const QALSysCodePage& cp = QALSysCodePage::GetEnvConverter();
        seen[i].insert(&cp);
        if (ToUTF16(cp, kProbe) != ExpectedProbe(cp.IsValid() ? cp.GetCodePage() : 0))
          mismatches.fetch_add(1);
        conversions.fetch_add(1, std::memory_order_relaxed);
      }
    });
  }
  const char* const pages[] = {"1252", "932", "UTF-8", "latin1"};
  // Readers convert between any two swaps, and after the last one.
  auto letReadersConvert = [&] {
    const long done = conversions.load();
    while (conversions.load() < done + kReaders) std::this_thread::yield();
  };
  letReadersConvert();
  for (int k = 0; k < kSwaps; ++k) {
    vek::test::SetNLSEnvironment(pages[k % 4], nullptr);
    letReadersConvert();
  }
  stop.store(true);
  for (auto& t : readers) t.join();
  EXPECT_EQ(mismatches.load(), 0);
  // Every converter a reader ever saw, retired or not, still converts with its own page.
  for (const auto& set : seen)
    for (const QALSysCodePage* cp : set)
      EXPECT_EQ(ToUTF16(*cp, kProbe), ExpectedProbe(cp->IsValid() ? cp->GetCodePage() : 0))
          << cp->GetName();
  EXPECT_EQ(QALSysCodePage::GetEnvConverter().GetCodePage(), 0u) << "the last swap: latin1";
}

// Threads that build one second view while the code page changes publish one conversion:
// the view's length is always the length of the published text.
TEST(QALSysCodePage, SecondViewAndItsLengthComeFromOneConversionAcrossSwaps) {
  vek::test::SetNLSEnvironment("UTF-8", nullptr);
  (void)QALSysCodePage::GetEnvConverter();
  const std::u16string units(2000, u'\u00e9');  // 4000 bytes in UTF-8, 2000 in 1252
  constexpr int kBuilders = 6;
  constexpr int kRounds = 300;
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    for (int k = 0; !stop.load(std::memory_order_relaxed); ++k)
      vek::test::SetNLSEnvironment(k % 2 ? "UTF-8" : "1252", nullptr);
  });
  int mismatches = 0;
  for (int round = 0; round < kRounds; ++round) {
    VEKInterUnicodeString* rep = VEKInterUnicodeString::NewUCSRep(static_cast<int>(units.size()));
    std::memcpy(rep->_GetUCSMain(), units.data(), units.size() * sizeof(char16_t));
    std::atomic<int> bad{0};
    std::atomic<int> waiting{kBuilders};
    std::vector<std::thread> builders;
    for (int t = 0; t < kBuilders; ++t) {
      rep->AddRef();
      builders.emplace_back([&] {
        waiting.fetch_sub(1);
        while (waiting.load() > 0) std::this_thread::yield();
        const char* text = rep->ConvertToChar();
        if (static_cast<size_t>(rep->GetLengthInByte()) != std::strlen(text)) bad.fetch_add(1);
        rep->Release();
      });
    }
    for (auto& b : builders) b.join();
    mismatches += bad.load();
    rep->Release();
  }
  stop.store(true);
  swapper.join();
  EXPECT_EQ(mismatches, 0);
}
