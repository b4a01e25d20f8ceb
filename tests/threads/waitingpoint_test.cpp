// VEKWaitingPoint: built signalled or not, set or pulse broadcasts, reset, timed waits, and
// the wake-up that a pulse must not lose between a check under a lock and the wait.
#include "VEKWaitingPoint.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "VEKMutex.h"
#include "VEKThrDebug.h"
#include "platform/base.h"
#include "platform/sync.h"

TEST(VEKWaitingPoint, ConstructionTable) {
  struct Row {
    const char* what;
    int pulse, notSignalled;
    int32_t waitZero;  // Wait(0) right after construction
  } rows[] = {
      {"(0, 0): built signalled", 0, 0, 0},
      {"(0, -1): not signalled", 0, -1, -1},
      {"(0, 1): not signalled", 0, 1, -1},
      {"(1, 0): pulse mode, built signalled", 1, 0, 0},
      {"(1, -1): pulse mode, not signalled", 1, -1, -1},
  };
  for (const Row& r : rows) {
    VEKWaitingPoint wp(r.pulse, r.notSignalled);
    EXPECT_EQ(wp.Wait(0), r.waitZero) << r.what;
    EXPECT_EQ(wp.Wait(0), r.waitZero) << r.what << ": a wait takes nothing";
  }
  VEKWaitingPoint byDefault;
  EXPECT_EQ(byDefault.Wait(0), -1);
}

TEST(VEKWaitingPoint, SetBroadcastStaysUntilReset) {
  VEKWaitingPoint wp;
  wp.Broadcast();
  EXPECT_EQ(wp.Wait(-1), 0);
  EXPECT_EQ(wp.Wait(0), 0);
  wp.Reset();
  EXPECT_EQ(wp.Wait(1), -1);
}

TEST(VEKWaitingPoint, PulseReleasesOnlyThreadsWaitingNow) {
  VEKWaitingPoint wp(1, -1);
  wp.Broadcast();  // nobody waits: nothing stays
  EXPECT_EQ(wp.Wait(0), -1);

  constexpr int kWaiters = 4;
  std::atomic<int> released{0};
  std::vector<std::thread> threads;
  // Each waiter reads the broadcast count first, so the test can tell when all four are
  // committed; WaitAfter then catches a pulse that came before the thread slept.
  std::atomic<int> ready{0};
  uint64_t start = wp.GetBroadcastCount();
  for (int i = 0; i < kWaiters; ++i) {
    threads.emplace_back([&] {
      ++ready;
      if (wp.WaitAfter(start, -1) == 0) ++released;
    });
  }
  while (ready.load() != kWaiters) std::this_thread::yield();
  wp.Broadcast();
  for (auto& t : threads) t.join();
  EXPECT_EQ(released.load(), kWaiters);
  EXPECT_EQ(wp.Wait(0), -1) << "not signalled after a pulse";
  EXPECT_EQ(wp.GetBroadcastCount(), start + 1);
}

TEST(VEKWaitingPoint, WaitAfterCatchesPulseBetweenCheckAndWait) {
  VEKWaitingPoint wp(1, -1);
  VEKMutex lock;
  bool pending = false;
  // Waiter side: check under the lock, read the count, release, then (late) wait.
  lock.Lock();
  ASSERT_FALSE(pending);
  uint64_t seen = wp.GetBroadcastCount();
  lock.Unlock();
  // Sender side runs in between: sets the condition and pulses while nobody waits.
  std::thread([&] {
    lock.Lock();
    pending = true;
    lock.Unlock();
    wp.Broadcast();
  }).join();
  EXPECT_EQ(wp.Wait(0), -1) << "a plain wait has lost it";
  EXPECT_EQ(wp.WaitAfter(seen, -1), 0) << "the counted wait has not";
  EXPECT_EQ(wp.WaitAfter(wp.GetBroadcastCount(), 0), -1);
}

TEST(VEKWaitingPoint, FailedAllocationDoesNothing) {
  VEKThrDebugInit();  // the channel's own set-up allocates on the first construction
  for (long n : {1, 2}) {  // the event, then the record
    long objects = vekplat::test::KernelObjectCount();
    vekplat::test::FailNthAllocation(n);
    {
      VEKWaitingPoint wp(0, 0);
      vekplat::test::FailNthAllocation(0);
      EXPECT_EQ(wp.Wait(0), -1) << n;
      EXPECT_EQ(wp.Wait(-1), -1) << n << ": no wait without record";
      wp.Broadcast();
      wp.Reset();
      EXPECT_EQ(wp.GetBroadcastCount(), 0u);
      EXPECT_EQ(wp.WaitAfter(0, -1), -1);
    }
    EXPECT_EQ(vekplat::test::KernelObjectCount(), objects) << n;
  }
}

// A queue-like hand-over on a pulsing waiting point: the producer sets a flag under the
// lock and broadcasts after releasing it; the consumer checks under the lock and waits
// after releasing it. With the counted wait no round can hang.
TEST(VEKWaitingPoint, StressPulseHandOver) {
  VEKWaitingPoint wp(1, -1);
  VEKMutex lock;
  int pending = 0;
  constexpr int kRounds = 5000;
  std::thread consumer([&] {
    int taken = 0;
    while (taken < kRounds) {
      lock.Lock();
      if (pending > 0) {
        --pending;
        ++taken;
        lock.Unlock();
        continue;
      }
      uint64_t seen = wp.GetBroadcastCount();
      lock.Unlock();
      ASSERT_EQ(wp.WaitAfter(seen, -1), 0);
    }
  });
  std::vector<std::thread> producers;
  for (int p = 0; p < 4; ++p) {
    producers.emplace_back([&] {
      for (int i = 0; i < kRounds / 4; ++i) {
        lock.Lock();
        ++pending;
        lock.Unlock();
        wp.Broadcast();
      }
    });
  }
  for (auto& t : producers) t.join();
  consumer.join();
  EXPECT_EQ(pending, 0);
}

// A set-mode waiting point as a gate that opens and closes for many rounds: nobody passes
// a closed gate, and everybody passes an open one.
TEST(VEKWaitingPoint, StressGateRounds) {
  VEKWaitingPoint gate;
  constexpr int kThreads = 6;
  constexpr int kRounds = 1000;
  std::atomic<int> round{0};
  std::atomic<int> passed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int r = 0; r < kRounds; ++r) {
        while (round.load() <= r) std::this_thread::yield();
        ASSERT_EQ(gate.Wait(-1), 0);
        ++passed;
      }
    });
  }
  for (int r = 0; r < kRounds; ++r) {
    gate.Reset();
    round = r + 1;  // threads head for the closed gate
    ASSERT_EQ(passed.load(), r * kThreads) << "round " << r << ": passed a closed gate";
    gate.Broadcast();
    while (passed.load() != (r + 1) * kThreads) std::this_thread::yield();
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(passed.load(), kRounds * kThreads);
}
