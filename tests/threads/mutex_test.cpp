// VEKMutex, VEKSmartMutex, the process locks, QALCreateMutex and the slim entry points.
#include "VEKMutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "VEKSmartMutex.h"
#include "platform/base.h"
#include "platform/sync.h"
#include "threads/internal/VEKMutexTestHooks.h"

namespace {

// Whether another thread can take the mutex now (it is released again at once).
bool OtherThreadCanLock(VEKMutex& m) {
  int r = 1;
  // A separate thread is needed because the critical-section form lets its owner lock again, so
  // TryLock on the calling thread would succeed even while the mutex is held. On a lazy mutex this
  // TryLock also creates the implementation. The join makes the plain r readable afterwards.
  std::thread([&] {
    r = m.TryLock();
    if (r == 0) m.Unlock();
  }).join();
  return r == 0;
}

// Constant-initialised, and used by a load-time constructor of this executable before any
// C++ initialiser has run; the object must keep what that first Lock created.
constinit VEKSmartMutex g_earlyMutex(1);
// TryLock gives 0 or 1 in these tests, so -1 would show that the constructor below never ran. The
// constant initialiser matters: no later start-up code overwrites the result.
int g_earlyTryLock = -1;
// Priority 101 is the earliest that is not reserved for the implementation, and it runs ahead of
// constructors without a priority.
__attribute__((constructor(101))) void UseEarlyMutex() {
  g_earlyMutex.Lock();
  g_earlyTryLock = g_earlyMutex.TryLock();  // recursive: 0
  g_earlyMutex.Unlock();
  g_earlyMutex.Unlock();
}

}  // namespace

TEST(VEKMutex, ConstructorForms) {
  struct Row {
    const char* what;
    int lockNow, forceCriticalSection, lazy;
    int form;         // after construction: 0 none, 1 critical section, 2 slim
    bool lockedNow;   // held by the constructing thread
  } rows[] = {
      {"default", 0, 1, 0, 1, false},
      {"locked at once", 1, 1, 0, 1, true},
      {"slim", 0, 0, 0, 2, false},
      {"slim, locked at once", 1, 0, 0, 2, true},
      {"lazy", 0, 1, 1, 0, false},
      {"lazy ignores lockNow", 1, 0, 1, 0, false},
  };
  for (const Row& r : rows) {
    VEKMutex m(r.lockNow, r.forceCriticalSection, r.lazy);
    // The form and IsCreated are read before OtherThreadCanLock, whose TryLock creates a lazy
    // mutex. Read after it, the two lazy rows would show form 1 instead of 0.
    EXPECT_EQ(vek::test::MutexForm(m), r.form) << r.what;
    EXPECT_EQ(m.IsCreated() != 0, r.form != 0) << r.what;
    EXPECT_EQ(OtherThreadCanLock(m), !r.lockedNow) << r.what;
    if (r.lockedNow) m.Unlock();
  }
}

TEST(VEKMutex, LazyFirstLockCreatesCriticalSection) {
  // lazy and lockNow, and meant to be slim: the first Lock makes the critical section.
  VEKMutex m(1, 0, 1);
  EXPECT_FALSE(m.IsCreated());
  m.Unlock();  // nothing to unlock: does nothing
  EXPECT_FALSE(m.IsCreated());
  m.Lock();
  EXPECT_EQ(vek::test::MutexForm(m), 1);
  EXPECT_FALSE(OtherThreadCanLock(m));
  m.Unlock();
  EXPECT_TRUE(OtherThreadCanLock(m));

  VEKMutex t(0, 1, 1);
  EXPECT_EQ(t.TryLock(), 0) << "TryLock creates too";
  EXPECT_EQ(vek::test::MutexForm(t), 1);
  t.Unlock();
}

TEST(VEKMutex, TryLockByOwnerDependsOnForm) {
  VEKMutex cs;
  // Lock and TryLock raise the owner's count to 2. The first Unlock leaves 1, which still keeps
  // other threads out, and the second frees the mutex.
  cs.Lock();
  EXPECT_EQ(cs.TryLock(), 0) << "recursive";
  cs.Unlock();
  EXPECT_FALSE(OtherThreadCanLock(cs)) << "one more Unlock needed";
  cs.Unlock();
  EXPECT_TRUE(OtherThreadCanLock(cs));

  VEKMutex slim(0, 0, 0);
  ASSERT_EQ(vek::test::MutexForm(slim), 2);
  slim.Lock();
  // The slim form refuses even its owner. The refused call took nothing, so a single Unlock frees
  // the mutex.
  EXPECT_EQ(slim.TryLock(), 1) << "not recursive";
  slim.Unlock();
  EXPECT_EQ(slim.TryLock(), 0);
  slim.Unlock();
}

TEST(VEKMutex, FailedCreationDoesNotLockAndIsRetried) {
  VEKMutex m(0, 1, 1);
  vekplat::test::FailNthAllocation(1);
  EXPECT_EQ(m.TryLock(), 1);
  EXPECT_FALSE(m.IsCreated());
  // Each arming fails one allocation and is then used up. It is therefore armed again before Lock,
  // while the TryLock inside OtherThreadCanLock succeeds without a reset.
  vekplat::test::FailNthAllocation(1);
  m.Lock();  // returns without locking
  EXPECT_FALSE(m.IsCreated());
  EXPECT_TRUE(OtherThreadCanLock(m)) << "retried: created now, and free";
  EXPECT_TRUE(m.IsCreated());

  vekplat::test::FailNthAllocation(1);
  VEKMutex eager;  // its allocation fails: created at the first Lock instead
  EXPECT_FALSE(eager.IsCreated());
  eager.Lock();
  EXPECT_TRUE(eager.IsCreated());
  eager.Unlock();
  // Zero disarms the hook, so that nothing stays armed for the tests that follow.
  vekplat::test::FailNthAllocation(0);
}

TEST(VEKMutex, NewYieldsNullWhenMemoryIsExhausted) {
  vekplat::test::FailNthAllocation(1);
  VEKMutex* m = new VEKMutex();
  // A failed new of this class gives null rather than throwing, so callers have to test the
  // pointer.
  EXPECT_EQ(m, nullptr);
  vekplat::test::FailNthAllocation(0);
  m = new VEKMutex();
  ASSERT_NE(m, nullptr);
  delete m;
}

TEST(VEKSmartMutex, StaticUsedBeforeInitialisersKeepsItsLock) {
  EXPECT_EQ(g_earlyTryLock, 0);
  // The mutex is lazy, so an initialiser that built it again after UseEarlyMutex would leave it
  // not created.
  EXPECT_TRUE(g_earlyMutex.IsCreated()) << "the first Lock's implementation was kept";
  EXPECT_EQ(vek::test::MutexForm(g_earlyMutex), 1);
  EXPECT_TRUE(OtherThreadCanLock(g_earlyMutex)) << "and it is free";
}

TEST(VEKSmartMutex, FormsAndLaziness) {
  VEKSmartMutex eager;
  EXPECT_EQ(vek::test::MutexForm(eager), 1);
  VEKSmartMutex lazy(1);
  EXPECT_FALSE(lazy.IsCreated());
  lazy.Lock();
  EXPECT_EQ(lazy.TryLock(), 0);
  lazy.Unlock();
  lazy.Unlock();
  EXPECT_EQ(vek::test::MutexForm(lazy), 1);
}

TEST(VEKMutex, LazyCreationRaceMakesOneImplementation) {
  for (int round = 0; round < 50; ++round) {
    // A new lazy mutex each round gives the eight threads another first Lock to race for.
    VEKMutex m(0, 1, 1);
    // Deliberately not atomic: only the mutex protects it. If two threads each made an
    // implementation, both could be inside at once and increments would be lost, leaving less than
    // 8 * 200 = 1,600.
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < 200; ++i) {
          m.Lock();
          ++counter;
          m.Unlock();
        }
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 8 * 200);
  }
}

TEST(VEKMutex, GlobalMutexExistsFromLoad) {
  EXPECT_TRUE(VEKMutex::_mutexGlobal.IsCreated());
  EXPECT_EQ(vek::test::MutexForm(VEKMutex::_mutexGlobal), 1);
}

namespace {
std::atomic<int> g_redirectedLocks{0};
std::atomic<int> g_redirectedUnlocks{0};
struct Redirect : VEKMutex {
  void CountingLock() {
    ++g_redirectedLocks;
    // Calls Lock directly; going through LockF would lead back to this function while the hook is
    // set.
    Lock();
  }
  void CountingUnlock() {
    ++g_redirectedUnlocks;
    Unlock();
  }
};
}  // namespace

TEST(VEKMutex, LockHooksRedirectTheProcessLocks) {
  g_redirectedLocks = 0;
  g_redirectedUnlocks = 0;
  // The hooks are static and serve the whole process, so the old values are kept and put back
  // before the test ends.
  auto oldLock = VEKMutex::LockF;
  auto oldUnlock = VEKMutex::UnlockF;
  EXPECT_EQ(oldLock, &VEKMutex::Lock);
  EXPECT_EQ(oldUnlock, &VEKMutex::Unlock);
  EXPECT_EQ(VEKMutex::TryLockF, &VEKMutex::TryLock);
  VEKMutex::LockF = static_cast<void (VEKMutex::*)()>(&Redirect::CountingLock);
  VEKMutex::UnlockF = static_cast<void (VEKMutex::*)()>(&Redirect::CountingUnlock);
  VEKMutex lazy(0, 1, 1);
  lazy.Lock();  // creation under _mutexGlobal, through the hooks
  lazy.Unlock();
  lazy.Lock();  // already created: no process lock
  lazy.Unlock();
  EXPECT_EQ(VEKSysMTGlobalMutex(1, nullptr, 0), 1);
  EXPECT_EQ(VEKSysMTGlobalMutex(2, nullptr, 0), 0);
  VEKMutex::LockF = oldLock;
  VEKMutex::UnlockF = oldUnlock;
  // One lock comes from creating the lazy mutex and one from VEKSysMTGlobalMutex(1, ...), which
  // makes 2. The lazy mutex's own Lock and Unlock calls do not pass through the hooks.
  EXPECT_EQ(g_redirectedLocks.load(), 2);
  EXPECT_EQ(g_redirectedUnlocks.load(), 2);
}

TEST(VEKSysMTGlobalMutex, OperationsTable) {
  struct Row {
    const char* what;
    int operation;
    const char* name;
    int flags;
    int expected;
  } rows[] = {
      {"lock with a name", 1, "x", 0, -1},
      {"lock with flags 5", 1, nullptr, 5, -1},
      {"operation 3", 3, nullptr, 0, -1},
      {"operation 0", 0, nullptr, 0, -1},
      {"lock", 1, nullptr, 0, 1},
      {"lock again, same thread", 1, nullptr, 0, 1},
      {"unlock", 2, nullptr, 0, 0},
      {"unlock", 2, nullptr, 0, 0},
  };
  // The rows depend on their order, because they run on one thread and share the process lock. The
  // refused rows take nothing, the two locks raise the count to 2 and the two unlocks return it to
  // 0. Without one of those unlocks, the thread below would wait for ever.
  for (const Row& r : rows)
    EXPECT_EQ(VEKSysMTGlobalMutex(r.operation, r.name, r.flags), r.expected) << r.what;
  bool otherGotIt = false;
  std::thread([&] {
    otherGotIt = VEKSysMTGlobalMutex(1, nullptr, 0) == 1;
    VEKSysMTGlobalMutex(2, nullptr, 0);
  }).join();
  EXPECT_TRUE(otherGotIt) << "released as often as taken";
}

TEST(QALCreateMutex, ModesTable) {
  VEKMutex existing;
  struct Row {
    const char* what;
    bool startNull;
    // Mode 1 creates a mutex only where the pointer is null, mode 0 stores a new one in either
    // case, and mode 2 changes nothing.
    uint32_t mode;
    bool replaced;  // a new mutex is stored
  } rows[] = {
      {"mode 1 on null", true, 1, true},
      {"mode 1 on a mutex", false, 1, false},
      {"mode 0 on a mutex", false, 0, true},
      {"mode 0 on null", true, 0, true},
      {"mode 2", false, 2, false},
      {"mode 2 on null", true, 2, false},
  };
  for (const Row& r : rows) {
    // Mode 0 overwrites the pointer without deleting the mutex it named, which is why a stack
    // object can stand here. The new mutex belongs to the caller, who deletes it below.
    VEKMutex* target = r.startNull ? nullptr : &existing;
    VEKMutex* before = target;
    QALCreateMutex(target, r.mode);
    EXPECT_EQ(target != before, r.replaced) << r.what;
    if (target != before) {
      ASSERT_NE(target, nullptr) << r.what;
      EXPECT_EQ(vek::test::MutexForm(*target), 1) << r.what;
      delete target;
    }
  }
}

TEST(QALCreateMutex, ConcurrentFirstCallsMakeOne) {
  for (int round = 0; round < 20; ++round) {
    VEKMutex* target = nullptr;
    std::vector<VEKMutex*> seen(8);
    std::vector<std::thread> threads;
    // Holds the threads until all have been started, so that their first calls overlap.
    std::atomic<bool> go{false};
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        while (!go) std::this_thread::yield();
        QALCreateMutex(target, 1);
        // Other threads may still be inside QALCreateMutex on the same pointer, so it is read
        // atomically.
        seen[t] = std::atomic_ref<VEKMutex*>(target).load();
      });
    }
    go = true;
    for (auto& t : threads) t.join();
    ASSERT_NE(target, nullptr);
    for (VEKMutex* p : seen) EXPECT_EQ(p, target);
    delete target;
  }
}

TEST(QALCreateMutex, FailedAllocationStoresNull) {
  VEKMutex existing;
  VEKMutex* target = &existing;
  vekplat::test::FailNthAllocation(1);
  QALCreateMutex(target, 0);
  vekplat::test::FailNthAllocation(0);
  // Mode 0 does not keep the old pointer when the allocation fails; a caller with no other copy of
  // it loses the old mutex.
  EXPECT_EQ(target, nullptr);
}

TEST(QALSysSRWLockLoadEntryPoints, FillsTheEightInOrder) {
  // Starts zeroed, so that an entry the call did not fill shows up as null.
  QALSysEntryPoint table[QALSysSRWLockEntryPointCount] = {};
  ASSERT_EQ(QALSysSRWLockLoadEntryPoints(table), S_OK);
  for (int i = 0; i < QALSysSRWLockEntryPointCount; ++i) EXPECT_NE(table[i], nullptr) << i;
  EXPECT_EQ(table[0], reinterpret_cast<QALSysEntryPoint>(&vekplat::InitializeSRWLock));
  // Entries stored in the wrong order would pass the null check above, so chosen positions are
  // compared by address, the last one (7) included.
  EXPECT_EQ(table[3], reinterpret_cast<QALSysEntryPoint>(&vekplat::TryAcquireSRWLockExclusive));
  EXPECT_EQ(table[6], reinterpret_cast<QALSysEntryPoint>(&vekplat::TryAcquireSRWLockShared));
  EXPECT_EQ(table[7], reinterpret_cast<QALSysEntryPoint>(&vekplat::SleepConditionVariableSRW));
  EXPECT_EQ(QALSysSRWLockLoadEntryPoints(nullptr), S_OK) << "null table: result only";
}
