// Waits of threads that are cancelled (TerminateThread) in the middle, and mutex objects
// whose owner thread ends: every object stays usable.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/base.h"
#include "platform/sync.h"
#include "platform/threads.h"
#include "platform/sync_support.h"

using namespace vekplat;

using synctest::Join;
using synctest::ObjectCountBackTo;
using synctest::Objects;
using synctest::Start;
using synctest::UntilWaiters;

// For each kind of wait a thread is killed while it blocks; afterwards no object may still list it
// as a waiter, and each must accept a signal and serve another thread.
TEST(VekplatCancel, CancelledWaitLeavesEveryObjectUsable) {
  enum Shape { One, OneTimed, Any, All, After, Any64 };
  struct Row {
    const char* what;
    Shape shape;
    int objects;
  } rows[] = {
      {"wait-one without limit", One, 1},
      {"wait-one with a time-out", OneTimed, 1},
      {"wait-any of three", Any, 3},
      {"wait-all of three, two signalled", All, 3},
      {"wait after a signal count", After, 1},
      {"wait-any of 64", Any64, 64},
  };
  for (const Row& r : rows) {
    // Counted before the block creates anything, so the check after the block also covers the
    // thread and the events.
    const long objectsBefore = test::KernelObjectCount();
    {
      Objects o;
      std::vector<HANDLE> h;
      // For the wait-all, objects 1 and 2 start signalled and object 0 does not, so the thread
      // still blocks. The events are manual-reset and stay set once signalled.
      for (int i = 0; i < r.objects; ++i)
        h.push_back(o.Add(CreateEventW(nullptr, TRUE, r.shape == All && i > 0, nullptr)));
      std::atomic<bool> returned{false};
      auto body = [&]() -> uint32_t {
        switch (r.shape) {
          case One: WaitForSingleObject(h[0], INFINITE); break;
          // One hour in milliseconds: the timed path is taken, but the limit is not reached during
          // the test.
          case OneTimed: WaitForSingleObject(h[0], 3'600'000); break;
          case Any:
          case Any64: WaitForMultipleObjects(r.objects, h.data(), FALSE, INFINITE); break;
          case All: WaitForMultipleObjects(r.objects, h.data(), TRUE, INFINITE); break;
          // The count is read right before the wait and nobody signals in between, so the wait has
          // to block.
          case After: WaitForEventAfter(h[0], GetEventSignalCount(h[0]), INFINITE); break;
        }
        returned = true;
        return 0;
      };
      // The thread runs a local object that refers to other locals, so it must be joined before
      // this block ends.
      HANDLE thread = Start(&body);
      ASSERT_NE(thread, nullptr) << r.what;
      // Waits until the thread is linked to every object, the signalled ones included; otherwise
      // it could be killed before its wait had begun.
      for (HANDLE e : h) UntilWaiters(e, 1);
      EXPECT_TRUE(TerminateThread(thread, 99)) << r.what;
      // 99 is the code given to TerminateThread; a thread that ran to its end would give 0.
      EXPECT_EQ(Join(thread), 99u) << r.what;
      EXPECT_FALSE(returned.load()) << r.what << ": the wait did not return";
      for (HANDLE e : h) {
        EXPECT_EQ(test::KernelObjectWaiterCount(e), 0) << r.what << ": nothing left linked";
        EXPECT_TRUE(SetEvent(e)) << r.what;
      }
      // Another thread waits on them all and is served.
      uint32_t rc = WAIT_FAILED;
      // All events are set by now and stay set, so this wait must succeed at once; its limit is
      // infinite, so an object left broken would hang the test.
      std::thread([&] { rc = WaitForMultipleObjects(r.objects, h.data(), TRUE, INFINITE); }).join();
      EXPECT_EQ(rc, WAIT_OBJECT_0) << r.what;
    }
    EXPECT_TRUE(ObjectCountBackTo(objectsBefore)) << r.what << ": nothing leaked";
  }
}

namespace {
// A thread that is told to: cancels itself right after its sleep ends, before its wait can
// return (the wait has been satisfied then, and has taken what it waited for).
thread_local bool t_cancelOnWake = false;
// The main thread stores the handle before it signals the object, and the hook runs only after
// that signal, so the new thread finds its own handle here.
HANDLE g_self = nullptr;
HANDLE g_alwaysSet = nullptr;
// The hook is called for other threads too, such as those that check the objects afterwards; the
// thread-local flag makes it act only in the thread under test.
void CancelSelfOnWake() {
  if (!t_cancelOnWake) return;
  TerminateThread(g_self, 5);
  WaitForSingleObject(g_alwaysSet, 0);  // a cancellation point: the stack unwinds from here
}
}  // namespace

// The wait has taken its object but never returns to the caller, so the unit, signal or ownership
// would be lost unless the cancelled wait gave it back.
TEST(VekplatCancel, CancelledAfterBeingSatisfiedGivesBackWhatItTook) {
  enum Shape { Semaphore, AutoEvent, Mutex, AllOfTwo };
  struct Row {
    const char* what;
    Shape shape;
  } rows[] = {
      {"a semaphore unit", Semaphore},
      {"an auto-reset event", AutoEvent},
      {"a mutex handed over", Mutex},
      {"a wait-all of a semaphore and an auto-reset event", AllOfTwo},
  };
  Objects keep;
  g_alwaysSet = keep.Add(CreateEventW(nullptr, TRUE, TRUE, nullptr));
  test::SetWaitWokenHook(&CancelSelfOnWake);
  for (const Row& r : rows) {
    Objects o;
    HANDLE h[2] = {};
    int n = 1;
    switch (r.shape) {
      case Semaphore: h[0] = o.Add(CreateSemaphoreW(nullptr, 0, 1, nullptr)); break;
      case AutoEvent: h[0] = o.Add(CreateEventW(nullptr, FALSE, FALSE, nullptr)); break;
      // The main thread owns the mutex from the start, so the other thread has to wait until it is
      // released below.
      case Mutex: h[0] = o.Add(CreateMutexW(nullptr, TRUE, nullptr)); break;
      case AllOfTwo:
        h[0] = o.Add(CreateSemaphoreW(nullptr, 0, 1, nullptr));
        h[1] = o.Add(CreateEventW(nullptr, FALSE, FALSE, nullptr));
        n = 2;
        break;
    }
    std::atomic<bool> returned{false};
    auto body = [&]() -> uint32_t {
      // Set inside the thread, because the flag is thread-local and each thread has its own copy.
      t_cancelOnWake = true;
      if (n == 1) {
        WaitForSingleObject(h[0], INFINITE);
      } else {
        WaitForMultipleObjects(n, h, TRUE, INFINITE);
      }
      returned = true;
      return 0;
    };
    g_self = Start(&body);
    ASSERT_NE(g_self, nullptr) << r.what;
    // The thread must already be blocked, or it would take the object without sleeping and the
    // wake hook would have no sleep to follow.
    for (int i = 0; i < n; ++i) UntilWaiters(h[i], 1);
    switch (r.shape) {
      case Semaphore: ReleaseSemaphore(h[0], 1, nullptr); break;
      case AutoEvent: SetEvent(h[0]); break;
      case Mutex: ReleaseMutex(h[0]); break;
      case AllOfTwo:
        // The semaphore alone does not satisfy the wait-all; only the event that follows lets the
        // thread take both.
        ReleaseSemaphore(h[0], 1, nullptr);
        SetEvent(h[1]);
        break;
    }
    EXPECT_EQ(Join(g_self), 5u) << r.what;
    EXPECT_FALSE(returned.load()) << r.what;
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(test::KernelObjectWaiterCount(h[i]), 0) << r.what;
      // Given back: another thread takes it now, and not as abandoned.
      uint32_t rc = WAIT_FAILED;
      // A limit of 0 demands that the object is available already. The checking thread releases
      // the mutex before it ends, since ending as its owner would abandon it.
      std::thread([&] {
        rc = WaitForSingleObject(h[i], 0);
        if (r.shape == Mutex && rc == WAIT_OBJECT_0) ReleaseMutex(h[i]);
      }).join();
      EXPECT_EQ(rc, WAIT_OBJECT_0) << r.what << ", object " << i;
    }
  }
  // The hook is global and would otherwise still be called in later tests.
  test::SetWaitWokenHook(nullptr);
}

TEST(VekplatMutexObject, OwnerThatEndsAbandonsIt) {
  enum End { Returns, ReturnsHoldingTwice, Killed };
  struct Row {
    const char* what;
    End end;
  } rows[] = {
      {"owner returns holding it", Returns},
      {"owner returns holding it twice", ReturnsHoldingTwice},
      {"owner killed in another wait", Killed},
  };
  for (const Row& r : rows) {
    Objects o;
    HANDLE m = o.Add(CreateMutexW(nullptr, FALSE, nullptr));
    HANDLE never = o.Add(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    auto owner = [&]() -> uint32_t {
      WaitForSingleObject(m, INFINITE);
      // The owner now holds the mutex two deep, and its end must drop both levels, not one.
      if (r.end == ReturnsHoldingTwice) WaitForSingleObject(m, INFINITE);
      if (r.end == Killed) WaitForSingleObject(never, INFINITE);
      return 0;
    };
    HANDLE t = Start(&owner);
    ASSERT_NE(t, nullptr);
    if (r.end == Killed) {
      // The owner takes the mutex before it waits on this event, so a waiter here proves that it
      // holds the mutex when it is killed.
      UntilWaiters(never, 1);
      TerminateThread(t, 1);
    }
    Join(t);
    // The abandoned result still grants ownership. The second wait makes the depth 2, so two
    // releases succeed and the third fails.
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_ABANDONED_0) << r.what << ": taken, abandoned";
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0) << r.what << ": owned now, recursively";
    EXPECT_TRUE(ReleaseMutex(m)) << r.what;
    EXPECT_TRUE(ReleaseMutex(m)) << r.what;
    EXPECT_FALSE(ReleaseMutex(m)) << r.what;
    uint32_t rc = WAIT_FAILED;
    // Needs another thread: a zero wait here could succeed for the main thread merely because it
    // still owned the mutex.
    std::thread([&] {
      rc = WaitForSingleObject(m, 0);
      ReleaseMutex(m);
    }).join();
    EXPECT_EQ(rc, WAIT_OBJECT_0) << r.what << ": free and no longer abandoned";
  }
}

TEST(VekplatMutexObject, WaitersOfAnOwnerThatEndsSeeItAbandoned) {
  Objects o;
  HANDLE m = o.Add(CreateMutexW(nullptr, FALSE, nullptr));
  HANDLE never = o.Add(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  HANDLE set = o.Add(CreateEventW(nullptr, TRUE, TRUE, nullptr));
  HANDLE release = o.Add(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  auto owner = [&]() -> uint32_t {
    WaitForSingleObject(m, INFINITE);
    WaitForSingleObject(release, INFINITE);
    return 0;  // ends holding it
  };
  HANDLE t = Start(&owner);
  // The owner reaches this wait only after taking the mutex, so both waiters started below are
  // sure to block on it.
  UntilWaiters(release, 1);
  uint32_t any = WAIT_FAILED, all = WAIT_FAILED;
  std::thread anyWaiter([&] {
    HANDLE pair[2] = {never, m};
    any = WaitForMultipleObjects(2, pair, FALSE, INFINITE);
    // The mutex is at index 1 of the pair, so both results carry + 1. It is released in either
    // case, or the other waiter would get it abandoned a second time when this thread ends.
    if (any == WAIT_ABANDONED_0 + 1 || any == WAIT_OBJECT_0 + 1) ReleaseMutex(m);
  });
  std::thread allWaiter([&] {
    HANDLE pair[2] = {set, m};
    all = WaitForMultipleObjects(2, pair, TRUE, INFINITE);
    // A normal wait-all returns plain WAIT_OBJECT_0, while an abandoned one adds the index of the
    // mutex, here 1.
    if (all == WAIT_ABANDONED_0 + 1 || all == WAIT_OBJECT_0) ReleaseMutex(m);
  });
  // Both must be queued before the owner is let go, so that its end finds two waiters to choose
  // from.
  UntilWaiters(m, 2);
  SetEvent(release);
  Join(t);
  anyWaiter.join();
  allWaiter.join();
  // One of the two took it abandoned; the other got it freed by the first, normally.
  const bool anyFirst = any == WAIT_ABANDONED_0 + 1;
  EXPECT_EQ(any, anyFirst ? WAIT_ABANDONED_0 + 1 : WAIT_OBJECT_0 + 1);
  EXPECT_EQ(all, anyFirst ? WAIT_OBJECT_0 : WAIT_ABANDONED_0 + 1);
}

TEST(VekplatMutexObject, KilledOwnerReleasesItToTheThreadWaitingBehind) {
  // Round after round a thread takes the mutex and is killed while it holds it; the thread
  // waiting behind it gets it, abandoned.
  Objects o;
  HANDLE m = o.Add(CreateMutexW(nullptr, FALSE, nullptr));
  HANDLE never = o.Add(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  for (int round = 0; round < 20; ++round) {
    auto owner = [&]() -> uint32_t {
      HANDLE pair[2] = {m, never};
      // The mutex is free at the start of each round and the event is never set, so this returns
      // at once with index 0, holding the mutex.
      WaitForMultipleObjects(2, pair, FALSE, INFINITE);  // takes m
      WaitForSingleObject(never, INFINITE);
      return 0;
    };
    HANDLE t = Start(&owner);
    UntilWaiters(never, 1);
    uint32_t rc = WAIT_FAILED;
    std::thread behind([&] {
      rc = WaitForSingleObject(m, INFINITE);
      // Leaves the mutex free for the owner of the next round and clears the abandoned state, so
      // every round starts alike.
      ReleaseMutex(m);
    });
    // The second thread must be waiting before the kill, so that the mutex passes to a thread
    // already in the queue.
    UntilWaiters(m, 1);
    TerminateThread(t, 3);
    EXPECT_EQ(Join(t), 3u);
    behind.join();
    EXPECT_EQ(rc, WAIT_ABANDONED_0) << "round " << round;
  }
}
