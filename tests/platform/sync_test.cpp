// The platform's locks and kernel objects: critical sections, the slim lock and its
// condition variable, events, semaphores, mutex and thread objects, handles and waits.
#include "platform/sync.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "platform/base.h"
#include "platform/sync_support.h"

using namespace vekplat;

using synctest::Eventually;
using synctest::Objects;
using synctest::Until;
using synctest::UntilWaiters;

// Entries are counted per owner. The hold count goes 1, 2, then 1 after the first leave, where
// another thread is still refused, and 0 after the second, where it gets in.
TEST(VekplatCriticalSection, OwnerEntersAgainOtherThreadIsRefused) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EXPECT_TRUE(TryEnterCriticalSection(&cs));  // recursive
  BOOL other = TRUE;
  // The try has to come from a second thread, since the owner would simply enter again. Joining at
  // once means the plain variable is read only after the thread has ended.
  std::thread([&] { other = TryEnterCriticalSection(&cs); }).join();
  EXPECT_FALSE(other);
  LeaveCriticalSection(&cs);
  std::thread([&] { other = TryEnterCriticalSection(&cs); }).join();
  EXPECT_FALSE(other) << "still held once";
  LeaveCriticalSection(&cs);
  std::thread([&] {
    other = TryEnterCriticalSection(&cs);
    // Ownership belongs to the thread that entered, so that thread must leave before it ends.
    // Otherwise the section would still be held when it is deleted below.
    if (other) LeaveCriticalSection(&cs);
  }).join();
  EXPECT_TRUE(other);
  DeleteCriticalSection(&cs);
}

TEST(VekplatSRWLock, TryAcquireTable) {
  // What a try-acquire gives while the lock is in each state.
  struct Row {
    const char* state;
    int readers;
    bool writer;
    BOOLEAN tryExclusive;
    BOOLEAN tryShared;
  } rows[] = {
      {"free", 0, false, 1, 1},
      {"one reader", 1, false, 0, 1},
      {"three readers", 3, false, 0, 1},
      {"writer (same thread asks again: not recursive)", 0, true, 0, 0},
  };
  // Each row gets a fresh lock, brought into its state by this one thread. That works because the
  // try calls return instead of blocking, even in the row where the thread itself is the writer.
  for (const Row& r : rows) {
    SRWLOCK lock = SRWLOCK_INIT;
    for (int i = 0; i < r.readers; ++i) AcquireSRWLockShared(&lock);
    if (r.writer) AcquireSRWLockExclusive(&lock);
    BOOLEAN ex = TryAcquireSRWLockExclusive(&lock);
    // An exclusive lock that was obtained goes back at once, so the shared try below sees only the
    // row's own state. In the free row both tries succeed for this reason.
    if (ex) ReleaseSRWLockExclusive(&lock);
    BOOLEAN sh = TryAcquireSRWLockShared(&lock);
    if (sh) ReleaseSRWLockShared(&lock);
    EXPECT_EQ(ex, r.tryExclusive) << r.state;
    EXPECT_EQ(sh, r.tryShared) << r.state;
    for (int i = 0; i < r.readers; ++i) ReleaseSRWLockShared(&lock);
    if (r.writer) ReleaseSRWLockExclusive(&lock);
    // Each acquire in the loop has its release, so the lock word must be null again. A hold left
    // behind by any of the calls would show here.
    EXPECT_EQ(lock.Ptr, nullptr) << r.state << ": free again";
  }
}

// A blocked writer must not be starved by a stream of readers. This thread keeps one shared hold,
// a writer queues behind it, and shared tries from here must then start to fail although only a
// reader owns the lock.
TEST(VekplatSRWLock, WaitingWriterHoldsOffNewReaders) {
  SRWLOCK lock = SRWLOCK_INIT;
  // This hold keeps the writer out for as long as the probe loop runs. The probe gives back each
  // shared lock it obtains, so exactly this one hold is left to release afterwards.
  AcquireSRWLockShared(&lock);
  std::atomic<bool> writerIn{false};
  std::thread writer([&] {
    AcquireSRWLockExclusive(&lock);
    writerIn = true;
    ReleaseSRWLockExclusive(&lock);
  });
  // Once the writer waits, a new reader is refused.
  Until([&] { return !TryAcquireSRWLockShared(&lock) || (ReleaseSRWLockShared(&lock), false); });
  EXPECT_FALSE(writerIn.load());
  // Dropping the last shared hold is what lets the writer in. Joining before this line would never
  // return.
  ReleaseSRWLockShared(&lock);
  writer.join();
  EXPECT_TRUE(writerIn.load());
  EXPECT_TRUE(TryAcquireSRWLockShared(&lock));
  ReleaseSRWLockShared(&lock);
}

TEST(VekplatSRWLock, ExclusiveCountsWithoutLoss) {
  SRWLOCK lock = SRWLOCK_INIT;
  // A plain integer on purpose: only the exclusive lock keeps the increments from overlapping.
  // Eight threads with 20000 rounds each must give exactly 160000, and any smaller number means
  // two holders were inside together.
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        AcquireSRWLockExclusive(&lock);
        ++counter;
        ReleaseSRWLockExclusive(&lock);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 8 * 20000);
}

TEST(VekplatConditionVariable, TimesOutAndWakes) {
  SRWLOCK lock = SRWLOCK_INIT;
  CONDITION_VARIABLE cv = CONDITION_VARIABLE_INIT;
  // The sleep releases this lock and takes it again before it returns, so it must be held in the
  // mode the last argument names. A 0 there stands for exclusive.
  AcquireSRWLockExclusive(&lock);
  SetLastError(0);
  EXPECT_FALSE(SleepConditionVariableSRW(&cv, &lock, 1, 0));
  EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
  // Holds the lock again after the time-out.
  EXPECT_FALSE(TryAcquireSRWLockShared(&lock));
  bool ready = false;
  // The thread starts while the lock is held here, so it can't set the flag before the sleep below
  // lets go of the lock. The wake-up therefore can't slip in between the check of the flag and the
  // sleep. The flag itself needs no atomic, as both sides touch it under the lock.
  std::thread t([&] {
    AcquireSRWLockExclusive(&lock);
    ready = true;
    ReleaseSRWLockExclusive(&lock);
    WakeConditionVariable(&cv);
  });
  while (!ready) SleepConditionVariableSRW(&cv, &lock, INFINITE, 0);
  ReleaseSRWLockExclusive(&lock);
  t.join();
  EXPECT_TRUE(ready);

  // Shared mode: reacquired shared.
  AcquireSRWLockShared(&lock);
  EXPECT_FALSE(SleepConditionVariableSRW(&cv, &lock, 1, CONDITION_VARIABLE_LOCKMODE_SHARED));
  // A second shared hold is possible only if the sleep took the lock back as shared. Had it come
  // back exclusive, this try would be refused. Two releases follow, one for this hold and one for
  // the first.
  EXPECT_TRUE(TryAcquireSRWLockShared(&lock));
  ReleaseSRWLockShared(&lock);
  ReleaseSRWLockShared(&lock);
}

// Both events start signalled. Waiting leaves a manual-reset event set until ResetEvent, while the
// first successful wait on an auto-reset event clears it, so the same pair of waits ends
// differently.
TEST(VekplatEvent, ManualAndAutoReset) {
  Objects o;
  HANDLE manual = o.Add(CreateEventW(nullptr, TRUE, TRUE, nullptr));
  HANDLE autoEv = o.Add(CreateEventW(nullptr, FALSE, TRUE, nullptr));
  ASSERT_TRUE(manual && autoEv);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0) << "stays signalled";
  EXPECT_EQ(WaitForSingleObject(autoEv, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(autoEv, 0), WAIT_TIMEOUT) << "taken by the first wait";
  EXPECT_TRUE(ResetEvent(manual));
  EXPECT_EQ(WaitForSingleObject(manual, 1), WAIT_TIMEOUT);
  EXPECT_TRUE(SetEvent(autoEv));
  EXPECT_EQ(WaitForSingleObject(autoEv, INFINITE), WAIT_OBJECT_0);
}

// A pulse lets go the threads that wait at that moment and leaves the event unsignalled. Manual
// reset frees all of them, auto reset just one, and with nobody waiting the pulse is lost.
TEST(VekplatEvent, PulseWakesExactlyTheCurrentWaiters) {
  struct Row {
    const char* what;
    BOOL manualReset;
    int waiters;
    int released;
  } rows[] = {
      {"manual reset, three waiters: all go", TRUE, 3, 3},
      {"auto reset, three waiters: one goes", FALSE, 3, 1},
      {"manual reset, nobody waiting: nothing kept", TRUE, 0, 0},
  };
  for (const Row& r : rows) {
    Objects o;
    HANDLE ev = o.Add(CreateEventW(nullptr, r.manualReset, FALSE, nullptr));
    std::atomic<int> released{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < r.waiters; ++i) {
      threads.emplace_back([&] {
        if (WaitForSingleObject(ev, INFINITE) == WAIT_OBJECT_0) ++released;
      });
    }
    // Each thread must be counted as a waiter before the pulse. One that came later would miss it
    // and stay in its wait without limit.
    UntilWaiters(ev, r.waiters);
    EXPECT_TRUE(PulseEvent(ev));
    // In the auto-reset row the count goes from 3 to 2; in the manual-reset row with three waiters
    // it goes from 3 to 0.
    UntilWaiters(ev, r.waiters - r.released);
    EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_TIMEOUT) << r.what << ": not signalled after";
    // A woken thread raises this counter only after its wait has returned, which can be later than
    // the drop in the waiter count. The counter therefore needs a wait of its own.
    Until([&] { return released.load() == r.released; });
    // Release the rest so that the threads end.
    for (int i = r.released; i < r.waiters; ++i) {
      // Only the auto-reset row gets here. With i = 1 it sees 2 waiters and pulses, and with i = 2
      // it holds back until 1 is left and pulses again. Waiting for the count makes sure that one
      // pulse has done its work before the next is sent.
      UntilWaiters(ev, r.waiters - i);
      PulseEvent(ev);
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(released.load(), r.waiters) << r.what;
  }
}

// The signal count closes the gap between deciding to wait and waiting. A caller reads the count
// first and later asks for any signal after that number, so a pulse in between isn't lost.
TEST(VekplatEvent, WaitAfterSeesPulseSentBeforeTheWait) {
  Objects o;
  HANDLE ev = o.Add(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  // The count must be read before the pulse. Read afterwards, it would already include the pulse
  // and the wait for a later signal would not end.
  uint64_t before = GetEventSignalCount(ev);
  EXPECT_TRUE(PulseEvent(ev));  // nobody waits: a plain wait would miss it
  EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_TIMEOUT);
  // The event itself is unsignalled by now, so this returns only because the count has moved from
  // before to before + 1. With the current count as the start, as in the next line, there is
  // nothing newer and the wait times out.
  EXPECT_EQ(WaitForEventAfter(ev, before, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForEventAfter(ev, GetEventSignalCount(ev), 1), WAIT_TIMEOUT);
  EXPECT_TRUE(SetEvent(ev));
  // One pulse and one set make two signals.
  EXPECT_EQ(GetEventSignalCount(ev), before + 2);
  EXPECT_EQ(ResetEvent(ev), TRUE);
  EXPECT_EQ(GetEventSignalCount(ev), before + 2) << "a reset is no signal";
}

TEST(VekplatSemaphore, CreateAndReleaseTable) {
  struct Row {
    const char* what;
    int32_t initial, maximum;
    bool created;
  } rows[] = {
      {"empty", 0, 1, true},
      {"full", 3, 3, true},
      {"largest", 0, 0x7FFFFFFF, true},
      {"initial above maximum", 4, 3, false},
      {"negative initial", -1, 3, false},
      {"maximum 0", 0, 0, false},
  };
  for (const Row& r : rows) {
    // Clears the error left by an earlier row, so the code checked below must come from this
    // creation.
    SetLastError(0);
    HANDLE h = CreateSemaphoreW(nullptr, r.initial, r.maximum, nullptr);
    EXPECT_EQ(h != nullptr, r.created) << r.what;
    if (!h) {
      EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << r.what;
      continue;
    }
    CloseHandle(h);
  }
  Objects o;
  // Starts with 1 unit of at most 2. The first release reports the old count 1 and makes it 2. The
  // second would make 3, so it fails and adds nothing, which the two successful waits and the
  // time-out of the third confirm.
  HANDLE s = o.Add(CreateSemaphoreW(nullptr, 1, 2, nullptr));
  int32_t previous = -1;
  EXPECT_TRUE(ReleaseSemaphore(s, 1, &previous));
  EXPECT_EQ(previous, 1);
  EXPECT_FALSE(ReleaseSemaphore(s, 1, &previous));
  EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
  EXPECT_EQ(previous, 1) << "untouched on failure";
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
  // A release of zero units is refused as a bad argument, not accepted as a call without effect.
  EXPECT_FALSE(ReleaseSemaphore(s, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// The creating thread owns the mutex from the start, and its wait raises the hold count to 2. Two
// releases free it, and a third is refused because the thread no longer owns it.
TEST(VekplatMutexObject, OwnedRecursivelyByOneThread) {
  Objects o;
  HANDLE m = o.Add(CreateMutexW(nullptr, TRUE, nullptr));
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0) << "owner takes it again";
  uint32_t other = 0;
  BOOL otherRelease = TRUE;
  // The second thread can neither take the mutex nor release it for its owner. Its failed release
  // must leave the hold count alone, or the two releases below would not both succeed.
  std::thread([&] {
    other = WaitForSingleObject(m, 0);
    otherRelease = ReleaseMutex(m);
  }).join();
  EXPECT_EQ(other, WAIT_TIMEOUT);
  EXPECT_FALSE(otherRelease);
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_FALSE(ReleaseMutex(m));
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  std::thread([&] {
    other = WaitForSingleObject(m, INFINITE);
    // The thread gives the mutex back before it ends, so no ended thread is left as its owner.
    otherRelease = ReleaseMutex(m);
  }).join();
  EXPECT_EQ(other, WAIT_OBJECT_0);
  EXPECT_TRUE(otherRelease);
}

TEST(VekplatMutexObject, HandsOverToAWaiter) {
  Objects o;
  HANDLE m = o.Add(CreateMutexW(nullptr, TRUE, nullptr));
  std::atomic<bool> owned{false};
  std::thread t([&] {
    EXPECT_EQ(WaitForSingleObject(m, INFINITE), WAIT_OBJECT_0);
    owned = true;
    EXPECT_TRUE(ReleaseMutex(m));
  });
  // Only once the thread is counted as waiting does the release below hand the mutex to a blocked
  // waiter. Released earlier, the mutex might just be found free, and the hand-over would go
  // untested.
  UntilWaiters(m, 1);
  EXPECT_FALSE(owned.load());
  EXPECT_TRUE(ReleaseMutex(m));
  t.join();
  EXPECT_TRUE(owned.load());
}

TEST(VekplatWait, MultipleObjectsTable) {
  // Events e0..e3, each signalled or not; semaphores take a unit when acquired.
  struct Row {
    const char* what;
    bool signalled[4];
    BOOL waitAll;
    uint32_t ms;
    uint32_t expected;
  } rows[] = {
      {"any: only the third", {false, false, true, false}, FALSE, 0, WAIT_OBJECT_0 + 2},
      {"any: lowest of two", {false, true, true, false}, FALSE, 0, WAIT_OBJECT_0 + 1},
      {"any: none, no wait", {false, false, false, false}, FALSE, 0, WAIT_TIMEOUT},
      {"any: none, short wait", {false, false, false, false}, FALSE, 5, WAIT_TIMEOUT},
      {"all: every one", {true, true, true, true}, TRUE, 0, WAIT_OBJECT_0},
      {"all: one missing", {true, true, false, true}, TRUE, 0, WAIT_TIMEOUT},
      {"all: one missing, short wait", {true, false, true, true}, TRUE, 5, WAIT_TIMEOUT},
  };
  // The events are manual reset, so a wait doesn't change them and the rows depend only on their
  // flags. Wait-any reports WAIT_OBJECT_0 plus the lowest signalled index, so flags 1 and 2 give +
  // 1. A satisfied wait-all reports plain WAIT_OBJECT_0.
  for (const Row& r : rows) {
    Objects o;
    HANDLE h[4];
    for (int i = 0; i < 4; ++i)
      h[i] = o.Add(CreateEventW(nullptr, TRUE, r.signalled[i] ? TRUE : FALSE, nullptr));
    EXPECT_EQ(WaitForMultipleObjects(4, h, r.waitAll, r.ms), r.expected) << r.what;
  }
}

// A wait-all must never hold a part of its objects. The semaphore and the event are made available
// one at a time, and each time the one that is there can still be taken by this thread, which
// shows that the blocked wait has reserved nothing.
TEST(VekplatWait, WaitAllTakesEverythingAtOnce) {
  Objects o;
  HANDLE sem = o.Add(CreateSemaphoreW(nullptr, 1, 5, nullptr));
  HANDLE ev = o.Add(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  HANDLE both[2] = {sem, ev};
  // The semaphore alone is not enough: its unit stays.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_TIMEOUT);
  std::thread t([&] { EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, INFINITE), WAIT_OBJECT_0); });
  // The thread must be inside its wait before the unit is taken away. If it started later, it
  // would not be tested as a waiter from whom an object disappears.
  UntilWaiters(ev, 1);
  EXPECT_EQ(WaitForSingleObject(sem, 0), WAIT_OBJECT_0);  // takes the unit from under it
  SetEvent(ev);
  UntilWaiters(ev, 1);  // event set, semaphore empty: still waiting
  EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_OBJECT_0);  // and the event is still there
  // The wait above cleared the auto-reset event, so it has to be set again. The thread still
  // sleeps after this, as the semaphore is empty, and goes on with the release of one unit in the
  // next line.
  SetEvent(ev);
  ReleaseSemaphore(sem, 1, nullptr);
  t.join();
  EXPECT_EQ(WaitForSingleObject(sem, 0), WAIT_TIMEOUT) << "unit taken by the wait-all";
  EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_TIMEOUT) << "auto-reset event taken too";
}

// Each round signals another of the three events, and the result must name its index. The events
// are auto reset, so the wait also consumes the signal.
TEST(VekplatWait, WaitAnyWakesOnTheObjectThatIsSignalled) {
  for (int which = 0; which < 3; ++which) {
    Objects o;
    HANDLE h[3];
    for (auto& e : h) e = o.Add(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    uint32_t got = 0;
    std::thread t([&] { got = WaitForMultipleObjects(3, h, FALSE, INFINITE); });
    UntilWaiters(h[2], 1);
    SetEvent(h[which]);
    t.join();
    EXPECT_EQ(got, WAIT_OBJECT_0 + which);
    // Being woken by one object must take the thread off the waiter lists of the other two as
    // well. A leftover entry would show as a count of 1.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(test::KernelObjectWaiterCount(h[i]), 0) << i;
  }
}

TEST(VekplatWait, BadArgumentsFail) {
  Objects o;
  HANDLE ev = o.Add(CreateEventW(nullptr, TRUE, TRUE, nullptr));
  // One handle more than the limit of 64. All entries are the same event, so the row with 64
  // handles passes the check of the count but is refused in a wait-all for its duplicates.
  std::vector<HANDLE> many(65, ev);
  HANDLE twice[2] = {ev, ev};
  HANDLE withNull[2] = {ev, nullptr};
  struct Row {
    const char* what;
    uint32_t count;
    const HANDLE* handles;
    BOOL waitAll;
    uint32_t expected;
    uint32_t error;
  } rows[] = {
      {"no handle", 0, many.data(), FALSE, WAIT_FAILED, ERROR_INVALID_PARAMETER},
      {"65 handles", 65, many.data(), FALSE, WAIT_FAILED, ERROR_INVALID_PARAMETER},
      {"null array", 1, nullptr, FALSE, WAIT_FAILED, ERROR_INVALID_PARAMETER},
      {"null handle", 2, withNull, FALSE, WAIT_FAILED, ERROR_INVALID_HANDLE},
      {"same handle twice, wait-all", 2, twice, TRUE, WAIT_FAILED, ERROR_INVALID_PARAMETER},
      {"same handle twice, wait-any", 2, twice, FALSE, WAIT_OBJECT_0, ERROR_SUCCESS},
      {"64 handles", 64, many.data(), TRUE, WAIT_FAILED, ERROR_INVALID_PARAMETER},
  };
  for (const Row& r : rows) {
    // A value that no row expects, so the code checked below must have been written by the call.
    // This holds for the successful row too: there the wait itself has to set ERROR_SUCCESS.
    SetLastError(12345);
    EXPECT_EQ(WaitForMultipleObjects(r.count, r.handles, r.waitAll, 0), r.expected) << r.what;
    EXPECT_EQ(GetLastError(), r.error) << r.what;
  }
  SetLastError(0);
  EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(WaitForSingleObject(INVALID_HANDLE_VALUE, 0), WAIT_FAILED);
  EXPECT_FALSE(SetEvent(nullptr));
  // A valid handle is not enough: the kind of object behind it is checked as well. The semaphore
  // is refused as an event here, and the event as a mutex below.
  HANDLE sem = o.Add(CreateSemaphoreW(nullptr, 0, 1, nullptr));
  EXPECT_FALSE(SetEvent(sem)) << "not an event";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(ReleaseMutex(ev));
  // Objects with a name are not supported, so the creation gives null with an error of its own and
  // does not quietly make an unnamed event.
  EXPECT_EQ(CreateEventW(nullptr, TRUE, TRUE, u"named"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

// Exactly the largest number of handles allowed, all distinct. Unsetting the last one, index 63,
// shows that a wait-all looks at the whole array, while a wait-any is satisfied by index 0.
TEST(VekplatWait, SixtyFourDistinctHandlesWaitAll) {
  Objects o;
  HANDLE h[64];
  for (auto& e : h) e = o.Add(CreateEventW(nullptr, TRUE, TRUE, nullptr));
  EXPECT_EQ(WaitForMultipleObjects(64, h, TRUE, 0), WAIT_OBJECT_0);
  ResetEvent(h[63]);
  EXPECT_EQ(WaitForMultipleObjects(64, h, TRUE, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForMultipleObjects(64, h, FALSE, 0), WAIT_OBJECT_0);
}

TEST(VekplatWait, AcquisitionTable) {
  // What a wait takes: wait-any only the lowest signalled object, wait-all everything or,
  // when it fails or times out, nothing at all.
  enum Kind { AutoSet, AutoUnset, Sem1, Sem0, MutexFree };
  struct Row {
    const char* what;
    Kind kinds[3];
    BOOL waitAll;
    uint32_t ms;
    uint32_t expected;
    // An object that was never signalled is false here too. In the first row, index 0 was unset
    // from the start, index 1 was consumed by the wait, and index 2 keeps its unit.
    bool availableAfter[3];  // another thread can still take the object
  } rows[] = {
      {"any: the lowest signalled goes, the higher stays", {AutoUnset, AutoSet, Sem1}, FALSE, 0,
       WAIT_OBJECT_0 + 1, {false, false, true}},
      {"any: a semaphore unit before a set event", {Sem0, Sem1, AutoSet}, FALSE, 0,
       WAIT_OBJECT_0 + 1, {false, false, true}},
      {"any: a free mutex is taken", {AutoUnset, MutexFree, AutoSet}, FALSE, 0,
       WAIT_OBJECT_0 + 1, {false, false, true}},
      {"all, no wait, one missing: nothing taken", {AutoSet, Sem1, AutoUnset}, TRUE, 0,
       WAIT_TIMEOUT, {true, true, false}},
      {"all, timed out, one missing: nothing taken", {AutoSet, Sem1, AutoUnset}, TRUE, 5,
       WAIT_TIMEOUT, {true, true, false}},
      {"all, timed out, mutex not taken", {AutoSet, Sem0, MutexFree}, TRUE, 5, WAIT_TIMEOUT,
       {true, false, true}},
      {"all: every one taken", {AutoSet, Sem1, MutexFree}, TRUE, 0, WAIT_OBJECT_0,
       {false, false, false}},
  };
  for (const Row& r : rows) {
    Objects o;
    HANDLE h[3];
    for (int i = 0; i < 3; ++i) {
      switch (r.kinds[i]) {
        case AutoSet: h[i] = CreateEventW(nullptr, FALSE, TRUE, nullptr); break;
        case AutoUnset: h[i] = CreateEventW(nullptr, FALSE, FALSE, nullptr); break;
        case Sem1: h[i] = CreateSemaphoreW(nullptr, 1, 5, nullptr); break;
        case Sem0: h[i] = CreateSemaphoreW(nullptr, 0, 5, nullptr); break;
        case MutexFree: h[i] = CreateMutexW(nullptr, FALSE, nullptr); break;
      }
      // The handle goes into the list before the check, so the objects already made for this row
      // are closed also when the assertion leaves the test.
      ASSERT_NE(o.Add(h[i]), nullptr) << r.what;
    }
    EXPECT_EQ(WaitForMultipleObjects(3, h, r.waitAll, r.ms), r.expected) << r.what;
    for (int i = 0; i < 3; ++i) {
      uint32_t probe = WAIT_FAILED;
      // The probe needs a thread of its own because a mutex is recursive. In the rows where this
      // thread has taken the mutex, it could take it again, and the mutex would wrongly look
      // available.
      std::thread([&] {
        probe = WaitForSingleObject(h[i], 0);
        // A mutex the probe obtained is given back before its thread ends, so it isn't left with
        // an ended owner.
        if (probe == WAIT_OBJECT_0 && r.kinds[i] == MutexFree) ReleaseMutex(h[i]);
      }).join();
      EXPECT_EQ(probe == WAIT_OBJECT_0, r.availableAfter[i]) << r.what << ", object " << i;
    }
  }
}

TEST(VekplatWait, LargeTimeOutsWaitUntilSignalled) {
  // Time-outs near and above 2^31 ms are long waits, not at once over.
  const uint32_t timeouts[] = {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, INFINITE};
  for (uint32_t ms : timeouts) {
    for (BOOL multiple : {FALSE, TRUE}) {
      Objects o;
      // The second event is signalled already, so the wait-all depends on the first one alone,
      // just like the single wait.
      HANDLE h[2] = {o.Add(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
                     o.Add(CreateEventW(nullptr, TRUE, TRUE, nullptr))};
      std::atomic<bool> done{false};
      uint32_t rc = WAIT_FAILED;
      std::thread t([&] {
        rc = multiple ? WaitForMultipleObjects(2, h, TRUE, ms) : WaitForSingleObject(h[0], ms);
        done = true;
      });
      // Ends when the thread is counted as a waiter or has already returned. Without the second
      // way out, a wait that gave up too early would hang the test here and never reach the check
      // below.
      Until([&] { return done.load() || test::KernelObjectWaiterCount(h[0]) == 1; });
      EXPECT_FALSE(done.load()) << ms << ": returned before the signal";
      SetEvent(h[0]);
      t.join();
      EXPECT_EQ(rc, WAIT_OBJECT_0) << ms << (multiple ? ", wait-all" : "");
    }
  }

  // The condition variable: a long time-out is no time-out.
  SRWLOCK lock = SRWLOCK_INIT;
  CONDITION_VARIABLE cv = CONDITION_VARIABLE_INIT;
  bool ready = false;
  bool asleep = false;
  bool timedOut = false;
  std::thread waiter([&] {
    AcquireSRWLockExclusive(&lock);
    // Whoever sees this flag under the lock knows that the waiter is in its sleep, because the
    // waiter holds the lock from before this line until the sleep releases it.
    asleep = true;  // the lock is released only inside the sleep
    while (!ready) {
      if (!SleepConditionVariableSRW(&cv, &lock, 0xFFFFFFFEu, 0)) timedOut = true;
    }
    ReleaseSRWLockExclusive(&lock);
  });
  // Looks under the lock until the waiter is asleep, and sets the other flag within the same hold.
  // The waiter therefore can't test the flag between these two steps and miss the change.
  for (bool seen = false; !seen;) {
    AcquireSRWLockExclusive(&lock);
    seen = asleep;
    if (seen) ready = true;
    ReleaseSRWLockExclusive(&lock);
  }
  WakeConditionVariable(&cv);
  waiter.join();
  EXPECT_FALSE(timedOut);
}

// A wait holds its own reference to each object. Closing the only handle of the event takes away
// the handle, but the object stays counted until the wait ends through the other event.
TEST(VekplatHandle, ClosedWhileWaitedOnLivesUntilTheWaitEnds) {
  long before = test::KernelObjectCount();
  HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(ev && stop);
  uint32_t rc = WAIT_FAILED;
  std::thread t([&] {
    HANDLE both[2] = {ev, stop};
    rc = WaitForMultipleObjects(2, both, FALSE, INFINITE);
  });
  // The close must come after the wait has begun. Before that, the thread would pass an already
  // closed handle and its wait would fail.
  UntilWaiters(stop, 1);
  EXPECT_TRUE(CloseHandle(ev));  // the last handle: the wait keeps the object
  EXPECT_EQ(test::KernelObjectCount(), before + 2);
  EXPECT_TRUE(SetEvent(stop));
  // The count falls to before + 1 only once the wait has dropped its reference, so the thread is
  // joined first. What remains is the stop event.
  t.join();
  EXPECT_EQ(rc, WAIT_OBJECT_0 + 1);
  EXPECT_EQ(test::KernelObjectCount(), before + 1) << "gone with the wait";
  EXPECT_TRUE(CloseHandle(stop));
  EXPECT_EQ(test::KernelObjectCount(), before);
}

// The count is of objects, not handles. A duplicate is a second handle with another value for the
// same object, so the count stays at before + 1 until both handles are closed, in whatever order.
TEST(VekplatHandle, ReferencesKeepTheObject) {
  long before = test::KernelObjectCount();
  HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE dup = DuplicateHandle(ev);
  ASSERT_NE(dup, nullptr);
  EXPECT_NE(dup, ev) << "a handle of its own";
  EXPECT_EQ(test::KernelObjectCount(), before + 1);
  EXPECT_TRUE(CloseHandle(ev));
  EXPECT_EQ(test::KernelObjectCount(), before + 1) << "the duplicate keeps it";
  EXPECT_TRUE(SetEvent(dup));
  EXPECT_EQ(WaitForSingleObject(dup, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(dup));
  EXPECT_EQ(test::KernelObjectCount(), before);
  EXPECT_FALSE(CloseHandle(nullptr));
  EXPECT_EQ(DuplicateHandle(nullptr), nullptr);
}

// Pseudo-handles are refused as objects, never read; closing the current thread's does nothing.
TEST(VekplatHandle, PseudoHandlesAreNotObjects) {
  const HANDLE thread = GetCurrentThread();
  SetLastError(0);
  EXPECT_TRUE(CloseHandle(thread));
  // Covers the small negative values, among them INVALID_HANDLE_VALUE, which is -1. Taken for
  // pointers they would be invalid addresses, so the calls have to refuse them by value.
  for (intptr_t v = -6; v <= -1; ++v) {
    const HANDLE h = reinterpret_cast<HANDLE>(v);
    SCOPED_TRACE(v);
    SetLastError(0);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(SetEvent(h));
    EXPECT_EQ(DuplicateHandle(h), nullptr);
    // The current thread's pseudo-handle is left out because closing it reports success, as
    // checked above.
    if (h != thread) { EXPECT_FALSE(CloseHandle(h)); }
  }
}

TEST(VekplatHandle, FailedAllocationIsReported) {
  // Makes the next counted allocation fail; 0 turns this off again. The check in between is an
  // EXPECT and not an ASSERT, so the line that turns it off is reached even when the check fails.
  vekplat::test::FailNthAllocation(1);
  SetLastError(0);
  EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  vekplat::test::FailNthAllocation(0);
}

// No real thread stands behind this object. The test gives it an id and ends it by hand, so it can
// check the state before and after the end without depending on timing.
TEST(VekplatThreadObject, SignalledWhenEnded) {
  Objects o;
  HANDLE t = o.Add(CreateThreadObject(4242));
  EXPECT_EQ(GetThreadId(t), 4242u);
  uint32_t code = 0;
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  std::thread waiter([&] { EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0); });
  UntilWaiters(t, 1);
  // Signals the object and stores the exit code, which was STILL_ACTIVE until now. Like a
  // manual-reset event, the object stays signalled for later waits.
  EXPECT_TRUE(SetThreadObjectEnded(t, 7));
  waiter.join();
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0) << "stays signalled";
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 7u);
  EXPECT_EQ(GetThreadId(nullptr), 0u);
}

// Four producers release 5000 units each and six consumers take them one at a time. Every unit
// must be taken exactly once: a lost wake-up would hang the run, and a unit given out twice would
// spoil the final count.
TEST(VekplatWait, StressManyThreadsOnSemaphoreAndEvents) {
  Objects o;
  HANDLE sem = o.Add(CreateSemaphoreW(nullptr, 0, 0x7FFFFFFF, nullptr));
  HANDLE stop = o.Add(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  constexpr int kUnits = 20000;
  std::atomic<int> taken{0};
  std::vector<std::thread> consumers;
  for (int t = 0; t < 6; ++t) {
    consumers.emplace_back([&] {
      // The semaphore comes first because the lowest signalled index wins, so a unit that is there
      // is preferred to the stop event.
      HANDLE both[2] = {sem, stop};
      for (;;) {
        uint32_t r = WaitForMultipleObjects(2, both, FALSE, INFINITE);
        if (r == WAIT_OBJECT_0) {
          // fetch_add returns the old value, so the sum equals kUnits for exactly one consumer,
          // the one that took the last unit. The stop event is manual reset, so this one set ends
          // all six threads.
          if (taken.fetch_add(1) + 1 == kUnits) SetEvent(stop);
        } else {
          ASSERT_EQ(r, WAIT_OBJECT_0 + 1);
          return;
        }
      }
    });
  }
  std::vector<std::thread> producers;
  for (int t = 0; t < 4; ++t) {
    producers.emplace_back([&] {
      for (int i = 0; i < kUnits / 4; ++i) ASSERT_TRUE(ReleaseSemaphore(sem, 1, nullptr));
    });
  }
  for (auto& t : producers) t.join();
  for (auto& t : consumers) t.join();
  EXPECT_EQ(taken.load(), kUnits);
  EXPECT_EQ(WaitForSingleObject(sem, 0), WAIT_TIMEOUT);
}

TEST(VekplatHandle, ClosedHandleIsRefusedByEveryCall) {
  HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE sem = CreateSemaphoreW(nullptr, 0, 3, nullptr);
  HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
  HANDLE thread = CreateThreadObject(77);
  ASSERT_TRUE(ev && sem && mutex && thread);
  // Taken while the four objects still exist, so the expected count after closing is this number
  // less 4.
  const long objects = test::KernelObjectCount();
  for (HANDLE h : {ev, sem, mutex, thread}) EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(test::KernelObjectCount(), objects - 4);
  uint32_t code = 0;
  int32_t previous = 0;
  HANDLE pair[2] = {ev, sem};
  // The calls run while the array is being initialised, in the order of the rows, and the loop
  // below only judges what they reported. GetEventSignalCount returns a plain number without a
  // failure value, so its row goes by the last error instead.
  struct Row {
    const char* what;
    bool succeeded;  // the call reported success
  } rows[] = {
      {"SetEvent", SetEvent(ev) != FALSE},
      {"ResetEvent", ResetEvent(ev) != FALSE},
      {"PulseEvent", PulseEvent(ev) != FALSE},
      {"GetEventSignalCount", (GetEventSignalCount(ev), GetLastError() != ERROR_INVALID_HANDLE)},
      {"WaitForEventAfter", WaitForEventAfter(ev, 0, 0) != WAIT_FAILED},
      {"ReleaseSemaphore", ReleaseSemaphore(sem, 1, &previous) != FALSE},
      {"ReleaseMutex", ReleaseMutex(mutex) != FALSE},
      {"GetExitCodeThread", GetExitCodeThread(thread, &code) != FALSE},
      {"GetThreadId", GetThreadId(thread) != 0},
      {"SetThreadObjectEnded", SetThreadObjectEnded(thread, 1) != FALSE},
      {"WaitForSingleObject", WaitForSingleObject(ev, 0) != WAIT_FAILED},
      {"WaitForMultipleObjects", WaitForMultipleObjects(2, pair, FALSE, 0) != WAIT_FAILED},
      {"DuplicateHandle", DuplicateHandle(sem) != nullptr},
      {"second CloseHandle", CloseHandle(ev) != FALSE},
  };
  for (const Row& r : rows) EXPECT_FALSE(r.succeeded) << r.what;
  SetLastError(0);
  EXPECT_FALSE(CloseHandle(mutex));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(test::KernelObjectCount(), objects - 4) << "nothing came back";
}

// Closing affects one handle value only. A second close of the same value must fail and must not
// use up the reference the duplicate holds, or the object would vanish under the duplicate.
TEST(VekplatHandle, SecondCloseFailsAndTheDuplicateLivesOn) {
  const long objects = test::KernelObjectCount();
  const long handles = test::HandleCount();
  HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE dup = DuplicateHandle(ev);
  ASSERT_TRUE(ev && dup);
  // Two handles but one object: the two counters are separate, and both must be back at their
  // start values at the end.
  EXPECT_EQ(test::HandleCount(), handles + 2);
  EXPECT_TRUE(CloseHandle(ev));
  SetLastError(0);
  EXPECT_FALSE(CloseHandle(ev)) << "closed already";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(test::KernelObjectCount(), objects + 1) << "the duplicate keeps the object";
  // A waiter on the duplicate is still woken through it.
  uint32_t rc = WAIT_FAILED;
  std::thread t([&] { rc = WaitForSingleObject(dup, INFINITE); });
  UntilWaiters(dup, 1);
  EXPECT_TRUE(SetEvent(dup));
  t.join();
  EXPECT_EQ(rc, WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(dup));
  EXPECT_FALSE(CloseHandle(dup));
  EXPECT_EQ(test::KernelObjectCount(), objects);
  EXPECT_EQ(test::HandleCount(), handles);
}

TEST(VekplatHandle, StaleHandleOfAReusedSlotIsRefused) {
  HANDLE old = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  ASSERT_NE(old, nullptr);
  EXPECT_TRUE(CloseHandle(old));
  // The freed slot is the next one handed out, with a new generation.
  Objects o;
  HANDLE fresh = o.Add(CreateSemaphoreW(nullptr, 1, 1, nullptr));
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh, old);
  SetLastError(0);
  // If the old value were accepted, this wait would take the new semaphore's only unit, and the
  // close below would remove the new handle. The last check of the test would then fail.
  EXPECT_EQ(WaitForSingleObject(old, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(CloseHandle(old));
  EXPECT_EQ(WaitForSingleObject(fresh, 0), WAIT_OBJECT_0) << "the new object is untouched";
}

TEST(VekplatHandle, ValuesNeverIssuedAreRefused) {
  int local = 0;
  Objects o;
  HANDLE real = o.Add(CreateEventW(nullptr, TRUE, TRUE, nullptr));
  // The rows below build near misses from a genuine value. Its upper 32 bits hold the generation,
  // so masking them off gives generation 0 and adding 1 << 32 gives the next one, both with the
  // index of a live slot.
  const uintptr_t r = reinterpret_cast<uintptr_t>(real);
  struct Row {
    const char* what;
    uintptr_t value;
  } rows[] = {
      {"small odd number", 0x1},
      {"small even number", 0x1000},
      {"address of a local", reinterpret_cast<uintptr_t>(&local)},
      {"address of a heap block", reinterpret_cast<uintptr_t>(o.handles.data())},
      {"a real handle with generation 0", r & 0xFFFFFFFFu},
      {"a real handle, next generation", r + (uintptr_t{1} << 32)},
      {"a real handle, low bit cleared", r & ~uintptr_t{1}},
      {"an index far beyond the table", (uintptr_t{1} << 32) | 0xFFFFFFFFu},
      {"top bit set", ~uintptr_t{0} << 40},
  };
  for (const Row& row : rows) {
    const HANDLE h = reinterpret_cast<HANDLE>(row.value);
    SetLastError(0);
    EXPECT_FALSE(SetEvent(h)) << row.what;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << row.what;
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED) << row.what;
    EXPECT_EQ(DuplicateHandle(h), nullptr) << row.what;
    EXPECT_FALSE(CloseHandle(h)) << row.what;
    // This query reports no error of its own: for a value that names no object it answers 0.
    EXPECT_EQ(test::KernelObjectWaiterCount(h), 0) << row.what;
  }
  // The live event must still work after all the refused calls, above all after the closes tried
  // with values that differ from its handle only by a bit or a generation.
  EXPECT_EQ(WaitForSingleObject(real, 0), WAIT_OBJECT_0);
}

TEST(VekplatHandle, FailedAllocationOfEveryStepLeavesNothing) {
  const long objects = test::KernelObjectCount();
  const long handles = test::HandleCount();
  // Made before any failure is set up, so DuplicateHandle has a valid source in each round.
  HANDLE keep = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(keep, nullptr);
  for (long n = 1; n <= 2; ++n) {
    // Lets the first, then the second allocation from here on fail. Which of the three calls this
    // hits depends on how many allocations each one makes, so the check below asks only that at
    // least one of them gave null.
    vekplat::test::FailNthAllocation(n);
    HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE sem = CreateSemaphoreW(nullptr, 0, 1, nullptr);
    HANDLE dup = DuplicateHandle(keep);
    // Turned off before the results are checked, so the failure can't strike anything but the
    // three calls above.
    vekplat::test::FailNthAllocation(0);
    // Whichever step failed gave null; the others are real and close cleanly.
    for (HANDLE h : {ev, sem, dup})
      if (h) { EXPECT_TRUE(CloseHandle(h)) << n; }
    EXPECT_TRUE(!ev || !sem || !dup) << "allocation " << n << " failed somewhere";
  }
  EXPECT_TRUE(CloseHandle(keep));
  EXPECT_EQ(test::KernelObjectCount(), objects);
  EXPECT_EQ(test::HandleCount(), handles);
}

namespace {
// The hook is a plain function without a context argument, so the test passes it its objects, and
// gets its result back, through these globals.
HANDLE g_lockedEvent = nullptr;
HANDLE g_otherEvent = nullptr;
HANDLE g_otherSemaphore = nullptr;
std::atomic<bool> g_otherDone{false};
bool g_otherDoneWhileLocked = false;
// The thread is started inside the hook but joined only after SetEvent has returned, so it has to
// outlive the hook's own scope.
std::optional<std::thread> g_other;

// Runs while SetEvent holds g_lockedEvent's lock: another thread works on other objects.
void WorkOnOtherObjects(HANDLE event) {
  // The new thread calls SetEvent on another event, which runs this hook again. Without this check
  // it would start a further thread over the one still running.
  if (event != g_lockedEvent) return;
  g_other.emplace([] {
    SetEvent(g_otherEvent);
    WaitForSingleObject(g_otherEvent, 0);
    ResetEvent(g_otherEvent);
    ReleaseSemaphore(g_otherSemaphore, 1, nullptr);
    HANDLE both[2] = {g_otherEvent, g_otherSemaphore};
    // Does not block: the event was reset, but the unit released just before satisfies the
    // semaphore.
    WaitForMultipleObjects(2, both, FALSE, INFINITE);
    HANDLE made = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    CloseHandle(made);
    g_otherDone = true;
  });
  // A bounded wait, because a thread that needed the held lock could never finish while this hook
  // runs. In that case the result is false, SetEvent goes on and frees the lock, and the test
  // fails without hanging.
  g_otherDoneWhileLocked = Eventually([] { return g_otherDone.load(); });
}
}  // namespace

// Threads on objects that share nothing never wait for each other.
TEST(VekplatKernelObjects, ObjectsShareNoLock) {
  Objects o;
  g_lockedEvent = o.Add(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  g_otherEvent = o.Add(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  g_otherSemaphore = o.Add(CreateSemaphoreW(nullptr, 0, 5, nullptr));
  test::SetEventLockedHook(&WorkOnOtherObjects);
  EXPECT_TRUE(SetEvent(g_lockedEvent));
  test::SetEventLockedHook(nullptr);
  // Joined after SetEvent has given up its lock, so the thread can end even if it was blocked on
  // it. A thread object that is still joinable must not be destroyed by the reset below.
  g_other->join();
  g_other.reset();
  EXPECT_TRUE(g_otherDoneWhileLocked) << "the other objects waited for this event's lock";
}

namespace {
CONDITION_VARIABLE* g_doomedCv = nullptr;
void* g_doomedPage = nullptr;
int g_destroyed = 0;
// Stands for a woken thread that destroys the variable: the page becomes inaccessible.
void DestroyTheVariable(CONDITION_VARIABLE* cv) {
  if (cv != g_doomedCv) return;
  // From here on, any read or write of the variable raises a memory fault and ends the process.
  // That is how a late touch by the waker shows itself.
  mprotect(g_doomedPage, 4096, PROT_NONE);
  ++g_destroyed;
}
}  // namespace

// A waker touches the variable no more once it has woken the sleepers' sequence: a woken
// thread may destroy it at once.
TEST(VekplatConditionVariable, WakerLeavesTheVariableAloneOnceWoken) {
  for (bool all : {false, true}) {
    // Page protection applies to whole pages, so the variable gets a page to itself and no other
    // data becomes inaccessible with it.
    g_doomedPage = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(g_doomedPage, MAP_FAILED);
    g_doomedCv = ::new (g_doomedPage) CONDITION_VARIABLE(CONDITION_VARIABLE_INIT);
    test::SetConditionWakeHook(&DestroyTheVariable);
    if (all) {
      WakeAllConditionVariable(g_doomedCv);
    } else {
      WakeConditionVariable(g_doomedCv);
    }
    test::SetConditionWakeHook(nullptr);
    munmap(g_doomedPage, 4096);
  }
  // One call of the hook for each kind of wake-up. Without this count the test would also pass if
  // the hook never ran.
  EXPECT_EQ(g_destroyed, 2) << "destroyed inside both wake-ups, and not touched afterwards";
}

// Sleepers that destroy their variable as soon as they are woken, many rounds.
TEST(VekplatConditionVariable, WokenThreadDestroysItAtOnce) {
  SRWLOCK lock = SRWLOCK_INIT;
  for (int round = 0; round < 300; ++round) {
    // On the heap, so that the sleeper can destroy it while the waker's call is perhaps still
    // running. A waker that touched it afterwards would be using freed memory.
    auto* cv = new CONDITION_VARIABLE(CONDITION_VARIABLE_INIT);
    bool ready = false;
    std::atomic<bool> asleep{false};
    std::thread sleeper([&] {
      AcquireSRWLockExclusive(&lock);
      // Set while the lock is held, so once the main thread has seen it and then obtained the
      // lock, the sleeper must have released it inside its sleep.
      asleep = true;
      while (!ready) SleepConditionVariableSRW(cv, &lock, INFINITE, 0);
      ReleaseSRWLockExclusive(&lock);
      delete cv;  // at once, while the waker may still be in its call
    });
    Until([&] { return asleep.load(); });
    AcquireSRWLockExclusive(&lock);
    ready = true;
    ReleaseSRWLockExclusive(&lock);
    // Odd rounds wake all and even rounds wake one, so each call gets 150 of the 300 rounds.
    if (round % 2) {
      WakeAllConditionVariable(cv);
    } else {
      WakeConditionVariable(cv);
    }
    // The sleeper uses this round's flags by reference, so it must have ended before they go out
    // of scope.
    sleeper.join();
  }
}
