// QALSysSemaphore: creation, the fixed kind, and the resizable kind resized under waiters.
#include "QALSysSemaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <memory>
#include <thread>
#include <vector>

#include "platform/base.h"
#include "platform/sync.h"
#include "platform/sync_support.h"
#include "platform/threads.h"
#include "threads/internal/QALSysSemaphoreTestHooks.h"

namespace {

using SemPtr = std::unique_ptr<QALSysSemaphore>;

// Takes ownership of what the factory returns, so the semaphore is deleted when the SemPtr goes. A
// refused creation arrives here as a null pointer, which a test must rule out before it
// dereferences the result.
SemPtr Make(int maxCount, int initialCount, char kind) {
  return SemPtr(QALSysSemaphore::QALSysCreateSemaphore(maxCount, initialCount, kind));
}

// The out value starts at -5, which no test expects. A call that reports success without writing
// it therefore still fails in the caller's comparison.
int MaxOf(QALSysSemaphore& s) {
  int m = -5;
  EXPECT_EQ(s.GetMaxCount(m), S_OK);
  return m;
}

int CountOf(QALSysSemaphore& s) {
  int c = -5;
  EXPECT_EQ(s.GetCurrentCount(c), S_OK);
  return c;
}

// Units a semaphore gives without waiting.
int Drain(QALSysSemaphore& s) {
  // Each successful wait takes a unit for good, so the semaphore is empty afterwards and a test
  // that also wants the count must read it before draining. Any result other than S_OK ends the
  // loop, an error as well as a time-out.
  int n = 0;
  while (s.TimedWait(0) == S_OK) ++n;
  return n;
}

// Polls without a deadline: a condition that never comes true hangs the test instead of failing
// it.
template <class Pred>
void Until(Pred pred) {
  while (!pred()) std::this_thread::yield();
}

}  // namespace

TEST(QALSysSemaphore, CreationTable) {
  struct Row {
    const char* what;
    int maxCount, initialCount;
    char kind;
    bool created;
    // Compared only for rows that are created; the refused rows carry 0 as a filler. A maximum of
    // -1 reads back as 0x7FFFFFFF.
    int maxExpected;
  } rows[] = {
      {"(2, 3, 0): count above maximum", 2, 3, 0, false, 0},
      {"(-1, 5, 0): largest maximum", -1, 5, 0, true, 0x7FFFFFFF},
      {"(-1, 5, 1): resizable, largest maximum", -1, 5, 1, true, 0x7FFFFFFF},
      {"negative count", 3, -1, 0, false, 0},
      {"maximum below -1", -2, 0, 0, false, 0},
      {"maximum 0: the system refuses", 0, 0, 0, false, 0},
      {"resizable, maximum 0: refused as well", 0, 0, 1, false, 0},
      {"resizable, maximum 1", 1, 0, 1, true, 1},
      {"full", 3, 3, 0, true, 3},
      {"resizable", 4, 1, 1, true, 4},
      {"kind 2", 4, 1, 2, false, 0},
      {"kind -1", 4, 1, -1, false, 0},
  };
  for (const Row& r : rows) {
    SemPtr s = Make(r.maxCount, r.initialCount, r.kind);
    EXPECT_EQ(s != nullptr, r.created) << r.what;
    if (s) { EXPECT_EQ(MaxOf(*s), r.maxExpected) << r.what; }
  }
}

// The count starts at 1 of 2. The first zero wait takes it to 0, two posts bring it to 2, the
// third post is refused, and the last two waits take both units back.
TEST(QALSysSemaphore, FixedKind) {
  SemPtr s = Make(2, 1, QALSysSemaphore::kFixed);
  ASSERT_TRUE(s);
  // Of the negative time-outs only -1 is accepted, as a wait without limit; others are refused
  // before any unit is taken, so the next wait still finds the initial one.
  EXPECT_EQ(s->TimedWait(-5), E_INVALIDARG);
  EXPECT_EQ(s->TimedWait(INT_MIN), E_INVALIDARG);
  EXPECT_EQ(s->TimedWait(0), S_OK);
  EXPECT_EQ(s->TimedWait(0), S_FALSE);
  EXPECT_EQ(s->TimedWait(5), S_FALSE);
  EXPECT_EQ(s->Post(), S_OK);
  EXPECT_EQ(s->Post(), S_OK);
  EXPECT_EQ(s->Post(), HRESULT_FROM_WIN32(ERROR_TOO_MANY_POSTS)) << "past the maximum";
  EXPECT_EQ(s->Wait(), S_OK);
  EXPECT_EQ(s->TimedWait(-1), S_OK);
  // The 7 must survive: a fixed semaphore refuses the count query and leaves the caller's variable
  // alone.
  int c = 7;
  EXPECT_EQ(s->IncreaseCount(1, 1), E_NOTIMPL);
  EXPECT_EQ(s->DecreaseCount(-1), E_NOTIMPL);
  EXPECT_EQ(s->GetCurrentCount(c), E_NOTIMPL);
  EXPECT_EQ(c, 7);
}

TEST(QALSysSemaphore, FixedWaitWakesOnPost) {
  SemPtr s = Make(1, 0, QALSysSemaphore::kFixed);
  // A plain variable is enough because it is read only after the join, which orders the thread's
  // write before the read.
  HRESULT hr = E_UNEXPECTED;
  std::thread t([&] { hr = s->Wait(); });
  // The post may come before or after the thread begins to wait. Both orders must end in S_OK,
  // since a unit posted early stays until it is taken.
  s->Post();
  t.join();
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(s->TimedWait(0), S_FALSE);
}

TEST(QALSysSemaphore, ResizableEdgeCases) {
  SemPtr s = Make(2, 2, QALSysSemaphore::kResizable);
  ASSERT_TRUE(s);
  // One step after the other on the same semaphore.
  struct Row {
    const char* what;
    bool increase;
    // For an increase, a is added to the maximum and the absolute value of b to the count. A
    // decrease uses a alone, takes it from both, and leaves b unused.
    int a, b;
    HRESULT expected;
    // State carried from row to row, so rows can't be reordered or removed alone. From 2/2, a
    // decrease of -1 gives 1/1, then (3, 1) gives 4/2. A refused row repeats the numbers of the
    // row before it, which shows that a failure changes nothing.
    int maxAfter, countAfter;
  } rows[] = {
      {"decrease -2: maximum would be 0", false, -2, 0, E_FAIL, 2, 2},
      {"decrease -1", false, -1, 0, S_OK, 1, 1},
      {"increase (3, 1)", true, 3, 1, S_OK, 4, 2},
      {"decrease 0", false, 0, 0, E_FAIL, 4, 2},
      {"decrease +1", false, 1, 0, E_FAIL, 4, 2},
      {"decrease below the count", false, -3, 0, E_FAIL, 4, 2},
      {"increase 0", true, 0, 0, E_FAIL, 4, 2},
      {"increase with |count| above the maximum step", true, 1, 2, E_FAIL, 4, 2},
      {"increase (2, -2): |count| counts", true, 2, -2, S_OK, 6, 4},
      {"increase (1, 0): count unchanged", true, 1, 0, S_OK, 7, 4},
      {"increase past the largest maximum", true, 0x7FFFFFFF, 0, E_FAIL, 7, 4},
      {"decrease smallest int", false, INT_MIN, 0, E_FAIL, 7, 4},
      {"decrease -4: count to 0", false, -4, 0, S_OK, 3, 0},
  };
  for (const Row& r : rows) {
    HRESULT hr = r.increase ? s->IncreaseCount(r.a, r.b) : s->DecreaseCount(r.a);
    EXPECT_EQ(hr, r.expected) << r.what;
    EXPECT_EQ(MaxOf(*s), r.maxAfter) << r.what;
    EXPECT_EQ(CountOf(*s), r.countAfter) << r.what;
  }
  // The count that is tracked is the count that the semaphore gives.
  EXPECT_EQ(Drain(*s), 0);
  EXPECT_EQ(s->Post(), S_OK);
  EXPECT_EQ(s->Post(), S_OK);
  EXPECT_EQ(s->Post(), S_OK);
  // The last row left maximum 3 and count 0, so three posts fit and the fourth does not. This kind
  // answers E_FAIL where the fixed kind answers with the too-many-posts code.
  EXPECT_EQ(s->Post(), E_FAIL) << "maximum 3";
  EXPECT_EQ(CountOf(*s), 3);
  EXPECT_EQ(Drain(*s), 3);
  EXPECT_EQ(CountOf(*s), 0);
  EXPECT_EQ(s->TimedWait(-2), E_INVALIDARG);
}

TEST(QALSysSemaphore, ResizedUnderEightWaitersLosesNoUnit) {
  SemPtr s = Make(2, 0, QALSysSemaphore::kResizable);
  ASSERT_TRUE(s);
  constexpr int kWaiters = 8;
  std::atomic<int> acquired{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kWaiters; ++i) {
    threads.emplace_back([&] {
      // The increment comes after Wait has returned, so for a moment a thread is neither a waiter
      // nor counted as acquired. The polls below look at both numbers for that reason.
      if (s->Wait() == S_OK) ++acquired;
    });
  }
  // All eight must be waiting before the resize, otherwise it would not be tested against threads
  // that are already blocked.
  Until([&] { return vek::test::ResizableSemaphoreWaiters(s.get()) == kWaiters; });
  // Three units come with the resize: exactly three waiters go.
  ASSERT_EQ(s->IncreaseCount(10, 3), S_OK);
  Until([&] {
    return acquired.load() == 3 && vek::test::ResizableSemaphoreWaiters(s.get()) == kWaiters - 3;
  });
  EXPECT_EQ(CountOf(*s), 0);
  EXPECT_EQ(MaxOf(*s), 12);
  // Shrinks and growths while five wait: each unit goes to a waiter or is taken back.
  EXPECT_EQ(s->DecreaseCount(-4), E_FAIL) << "count 0: nothing to take away";
  // One unit is added and the next call tries to take it back while five threads want it. If the
  // decrease wins, acquired stays at 3; if a waiter wins, it becomes 4. Both outcomes are right.
  ASSERT_EQ(s->IncreaseCount(1, 1), S_OK);
  HRESULT back = s->DecreaseCount(-1);  // E_FAIL when a waiter had the unit already
  EXPECT_TRUE(back == S_OK || back == E_FAIL) << back;
  // Lets a thread that has just been woken finish its increment, so that the number still to be
  // served can be worked out.
  Until([&] {
    return vek::test::ResizableSemaphoreWaiters(s.get()) + acquired.load() == kWaiters;
  });
  int left = kWaiters - acquired.load();
  // Exactly one post for each thread left: 5 if the unit was taken back, 4 if a waiter got it. One
  // fewer would leave a join hanging, one more would leave a unit for the final drain.
  for (int i = 0; i < left; ++i) ASSERT_EQ(s->Post(), S_OK);
  for (auto& t : threads) t.join();
  EXPECT_EQ(acquired.load(), kWaiters);
  EXPECT_EQ(CountOf(*s), 0) << "no unit made up";
  EXPECT_EQ(Drain(*s), 0);
}

TEST(QALSysSemaphore, ResizableTimedWaitTimesOut) {
  SemPtr s = Make(1, 0, QALSysSemaphore::kResizable);
  EXPECT_EQ(s->TimedWait(0), S_FALSE);
  EXPECT_EQ(s->TimedWait(5), S_FALSE);
  EXPECT_EQ(vek::test::ResizableSemaphoreWaiters(s.get()), 0) << "time-outs leave the count";
  EXPECT_EQ(s->Post(), S_OK);
  EXPECT_EQ(s->TimedWait(5), S_OK);
}

// Units are conserved while threads wait, post and resize at once:
// initial + posts + growth - shrink - acquisitions == what is left.
TEST(QALSysSemaphore, StressResizeConservesUnits) {
  SemPtr s = Make(1000, 0, QALSysSemaphore::kResizable);
  ASSERT_TRUE(s);
  std::atomic<long> acquired{0}, posted{0}, grown{0}, shrunk{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      while (!stop.load()) {
        // The short time-out lets a taker come back to look at the stop flag even when no more
        // units arrive.
        if (s->TimedWait(2) == S_OK) ++acquired;
      }
    });
  }
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 3000; ++i)
        if (s->Post() == S_OK) ++posted;
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; i < 500; ++i) {
      // Only successful calls enter the sums. A decrease may well fail here because the takers
      // have emptied the count, and that is no error.
      if (s->IncreaseCount(2, 2) == S_OK) grown += 2;
      if (s->DecreaseCount(-1) == S_OK) ++shrunk;
    }
  });
  // Relies on the order of creation: takers are 0 to 5, posters 6 and 7, the resizer 8. The takers
  // are stopped last, so they compete for units during all posts and resizes.
  for (size_t i = 6; i < threads.size(); ++i) threads[i].join();
  stop = true;
  for (int i = 0; i < 6; ++i) threads[i].join();
  // Read after every thread has been joined and before Drain empties the semaphore.
  long left = CountOf(*s);
  EXPECT_EQ(posted + grown - shrunk - acquired, left);
  EXPECT_EQ(Drain(*s), left) << "the semaphore gives what it counts";
}

TEST(QALSysSemaphore, FailedAllocationGivesNull) {
  for (char kind : {QALSysSemaphore::kFixed, QALSysSemaphore::kResizable}) {
    for (long n = 1; n <= 3; ++n) {
      long objects = vekplat::test::KernelObjectCount();
      vekplat::test::FailNthAllocation(n);
      SemPtr s = Make(3, 1, kind);
      vekplat::test::FailNthAllocation(0);
      // An n beyond the allocations that a creation makes lets it succeed, and then nothing is
      // checked. When it fails, the kernel objects made on the way must be gone again.
      if (!s) { EXPECT_EQ(vekplat::test::KernelObjectCount(), objects) << int(kind) << "/" << n; }
    }
  }
  vekplat::test::FailNthAllocation(1);
  SemPtr none = Make(3, 1, QALSysSemaphore::kFixed);
  vekplat::test::FailNthAllocation(0);
  EXPECT_EQ(none, nullptr);
}

TEST(QALSysSemaphore, LongTimedWaitsOutliveResizes) {
  // A timed wait moved to a new inner semaphore by a resize goes on with what is left of
  // its own time-out; the largest time-outs are long waits, not at once over.
  struct Row {
    const char* what;
    char kind;
    int ms;
    int resizes;
  } rows[] = {
      {"fixed, largest int", QALSysSemaphore::kFixed, INT_MAX, 0},
      {"resizable, largest int", QALSysSemaphore::kResizable, INT_MAX, 0},
      {"resizable, largest int, three growths", QALSysSemaphore::kResizable, INT_MAX, 3},
      {"resizable, no limit, three growths", QALSysSemaphore::kResizable, -1, 3},
  };
  for (const Row& r : rows) {
    SemPtr s = Make(1, 0, r.kind);
    ASSERT_TRUE(s) << r.what;
    std::atomic<bool> done{false};
    HRESULT hr = E_UNEXPECTED;
    std::thread t([&] {
      hr = s->TimedWait(r.ms);
      done = true;
    });
    if (r.kind == QALSysSemaphore::kResizable) {
      // Runs once more than there are resizes: three growths give four checks, one before each
      // growth and one after the last. Looking at done in the poll keeps an early return from
      // spinning forever.
      for (int i = 0; i <= r.resizes; ++i) {
        Until([&] { return done.load() || vek::test::ResizableSemaphoreWaiters(s.get()) == 1; });
        ASSERT_FALSE(done.load()) << r.what << ": returned after " << i << " resizes";
        if (i < r.resizes) { ASSERT_EQ(s->IncreaseCount(1, 0), S_OK) << r.what; }
      }
    }
    EXPECT_FALSE(done.load()) << r.what;
    EXPECT_EQ(s->Post(), S_OK) << r.what;
    t.join();
    EXPECT_EQ(hr, S_OK) << r.what;
    EXPECT_EQ(s->TimedWait(0), S_FALSE) << r.what << ": the one unit was taken";
  }
}

// A thread killed while it waits leaves the semaphore's books as they were: no waiter is
// counted any more, and a resize and the units behave.
TEST(QALSysSemaphore, WaiterKilledInItsWaitLeavesTheBooksRight) {
  // Covers the wait without limit and the one with a time-out. An hour is long enough that the
  // wait can't end by itself before the kill.
  for (int ms : {-1, 3'600'000}) {
    SemPtr s = Make(2, 0, QALSysSemaphore::kResizable);
    ASSERT_TRUE(s);
    std::atomic<bool> returned{false};
    auto body = [&]() -> uint32_t {
      (void)s->TimedWait(ms);
      returned = true;
      return 0;
    };
    HANDLE t = synctest::Start(&body);
    ASSERT_NE(t, nullptr);
    // The kill must hit a thread that is already counted as a waiter, or there would be no books
    // to put right.
    Until([&] { return vek::test::ResizableSemaphoreWaiters(s.get()) == 1; });
    EXPECT_TRUE(vekplat::TerminateThread(t, 2));
    EXPECT_EQ(synctest::Join(t), 2u);
    EXPECT_FALSE(returned.load());
    EXPECT_EQ(vek::test::ResizableSemaphoreWaiters(s.get()), 0) << ms;
    EXPECT_EQ(s->Post(), S_OK);
    // One unit from the post and one from the resize give count 2, and the maximum goes from 2 to
    // 4.
    EXPECT_EQ(s->IncreaseCount(2, 1), S_OK);
    EXPECT_EQ(MaxOf(*s), 4);
    EXPECT_EQ(CountOf(*s), 2);
    EXPECT_EQ(Drain(*s), 2) << "no unit lost to the killed waiter";
  }
}
