// Concurrent readers of one shared representation: second views and the hash key are
// built lazily by whichever thread asks first, and published without locks.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "QALStringPool.h"
#include "VEKInterUnicodeString.h"
#include "text/internal/QALStringPoolTestHooks.h"
#include "support/TextFixtures.h"

namespace {

using vektest::MakeMBCS;
using vektest::MakeUCS;

using Rep = VEKInterUnicodeString;

constexpr int kThreads = 8;
// The race for a first build is over once the views exist, so a round needs a fresh
// representation; repeating it varies how the threads interleave.
constexpr int kRounds = 200;

// Starts all threads at once so that they race for the first build.
class StartLine {
 public:
  explicit StartLine(int n) : m_waiting(n) {}
  void Arrive() {
    // With n = 8 the eighth arrival takes the count from 1 to 0 and lets the spinning threads go.
    // The count does not go up again, so an object serves one start, and n must equal the number
    // of arriving threads or they spin forever.
    m_waiting.fetch_sub(1);
    while (m_waiting.load() > 0) std::this_thread::yield();
  }

 private:
  std::atomic<int> m_waiting;
};

// The same text as kUnits in UTF-8: 22 bytes against 16 UTF-16 units, because the accented letters
// take 2 bytes, the euro sign 3, and the last character 4 bytes but a surrogate pair in UTF-16.
const std::string kBytes = "h\xc3\xa9llo w\xc3\xb6rld \xe2\x82\xac \xf0\x9f\x98\x80";
const std::u16string kUnits = u"h\u00e9llo w\u00f6rld \u20ac \U0001F600";

}  // namespace

TEST(VEKInterUnicodeStringThreads, SharedMultibyteBuildsOneUTF16ViewAndOneKey) {
  Rep* probe = MakeUCS(kUnits);
  // The expected key comes from a UTF-16 representation while the threads ask a multibyte one, so
  // the test also requires that the key does not depend on the form the text was created in.
  const unsigned expected = probe->ComputeHashKey();
  probe->Release();
  for (int round = 0; round < kRounds; ++round) {
    Rep* rep = MakeMBCS(kBytes);
    StartLine start(kThreads);
    std::vector<std::thread> threads;
    std::atomic<int> bad{0};
    for (int t = 0; t < kThreads; ++t) {
      // Taken by the main thread before the new thread exists, so the count cannot reach zero
      // before that thread has run.
      rep->AddRef();  // each thread holds a copy
      threads.emplace_back([&, t] {
        start.Arrive();
        // Odd threads ask for the key first and even ones for the view first, so both orders of
        // lazy building compete within one round.
        if (t % 2) {
          if (rep->ComputeHashKey() != expected) ++bad;
          if (std::u16string(rep->ConvertToUCChar()) != kUnits) ++bad;
        } else {
          if (std::u16string(rep->ConvertToUCChar()) != kUnits) ++bad;
          if (rep->GetLengthInChar() != static_cast<int>(kUnits.size())) ++bad;
          if (rep->ComputeHashKey() != expected) ++bad;
        }
        if (std::string(rep->ConvertToChar()) != kBytes) ++bad;
        rep->Release();
      });
    }
    for (auto& th : threads) th.join();
    ASSERT_EQ(bad.load(), 0) << "round " << round;
    // One creation plus eight AddRef calls make 9 references; the eight releases in the threads
    // leave 1.
    EXPECT_EQ(rep->GetRefCount(), 1);
    EXPECT_TRUE(rep->HasSecondView());
    EXPECT_FALSE(rep->IsHashKeyStale());
    EXPECT_EQ(rep->Release(), 0);
  }
}

TEST(VEKInterUnicodeStringThreads, SharedUTF16BuildsOneMultibyteView) {
  Rep* probe = MakeUCS(kUnits);
  const unsigned expected = probe->ComputeHashKey();
  probe->Release();
  for (int round = 0; round < kRounds; ++round) {
    Rep* rep = MakeUCS(kUnits);
    StartLine start(kThreads);
    std::vector<std::thread> threads;
    std::atomic<int> bad{0};
    for (int t = 0; t < kThreads; ++t) {
      rep->AddRef();
      threads.emplace_back([&] {
        start.Arrive();
        if (std::string(rep->ConvertToChar()) != kBytes) ++bad;
        if (rep->GetLengthInByte() != static_cast<int>(kBytes.size())) ++bad;
        if (rep->ComputeHashKey() != expected) ++bad;
        rep->Release();
      });
    }
    for (auto& th : threads) th.join();
    // The fatal check stands after the joins: leaving the loop body with joinable threads in the
    // vector would terminate the process.
    ASSERT_EQ(bad.load(), 0) << "round " << round;
    EXPECT_EQ(rep->Release(), 0);
  }
}

TEST(VEKInterUnicodeStringThreads, PoolingThreadsReadAndDropSharedCopies) {
  // Readers with pooling on race for the views; the losing buffers and the last release
  // go to the caches of whichever thread drops them.
  for (int round = 0; round < kRounds / 4; ++round) {
    Rep* reps[2] = {MakeMBCS(kBytes), MakeUCS(kUnits)};
    StartLine start(kThreads);
    std::vector<std::thread> threads;
    std::atomic<int> bad{0};
    for (int t = 0; t < kThreads; ++t) {
      for (Rep* r : reps) r->AddRef();
      threads.emplace_back([&] {
        QALStringPoolSetForCurrentThrd(true);
        start.Arrive();
        for (Rep* r : reps) {
          if (std::u16string(r->ConvertToUCChar()) != kUnits) ++bad;
          if (std::string(r->ConvertToChar()) != kBytes) ++bad;
          // The key is not compared here; the call adds one more lazy build to the race.
          r->ComputeHashKey();
          r->Release();
        }
      });
    }
    // The threads may still be reading; the references taken for them above keep both
    // representations alive. The main thread must not touch reps after this loop.
    for (Rep* r : reps) r->Release();  // the main thread's copies go first
    for (auto& th : threads) th.join();
    ASSERT_EQ(bad.load(), 0) << "round " << round;
  }
  // Read after the last join, when the pooling threads have ended, so a block still held here
  // would have outlived its thread's cache.
  EXPECT_EQ(vek::stringpool::test::TotalHeldBlocks(), 0);
}
