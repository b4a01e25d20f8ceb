// VEKResourceLock in both forms and QALCreateResourceLock.
#include "VEKResourceLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/base.h"
#include "platform/sync_support.h"
#include "platform/threads.h"
#include "threads/internal/VEKResourceLockTestHooks.h"

namespace {

template <class Pred>
void Until(Pred pred) {
  while (!pred()) std::this_thread::yield();
}

VEKResourceLock* g_hookLock = nullptr;
std::atomic<int> g_hookCalls{0};

// Runs on the writer's thread after it released the mutex and before it waits.
void ReleaseTheReaderNow() {
  ++g_hookCalls;
  if (VEKResourceLock* l = g_hookLock) {
    g_hookLock = nullptr;
    l->ReadUnlock();
  }
}

void SignalWriterWaits() { ++g_hookCalls; }

std::atomic<int> g_heldBack{0};
void SignalReaderHeldBack() { ++g_heldBack; }

VEKResourceLock* g_doomed = nullptr;
int g_destroyed = 0;
// Runs once WriteUnlock has freed the lock: as a thread that takes it then may, destroys it.
void DestroyTheFreedLock() {
  if (VEKResourceLock* l = g_doomed) {
    g_doomed = nullptr;
    l->WriteLock();
    l->WriteUnlock();  // nested: the hook finds nothing more to do
    delete l;
    ++g_destroyed;
  }
}

}  // namespace

TEST(VEKResourceLock, ConstructorForms) {
  struct Row {
    const char* what;
    unsigned char argument;
    int form;  // 1 waiting point, 2 slim
  } rows[] = {
      {"default argument 1", 1, 1},
      {"0: slim", 0, 2},
      {"any other value: waiting point", 7, 1},
  };
  for (const Row& r : rows) {
    VEKResourceLock l(r.argument);
    EXPECT_EQ(vek::test::ResourceLockForm(l), r.form) << r.what;
  }
  VEKResourceLock byDefault;
  EXPECT_EQ(vek::test::ResourceLockForm(byDefault), 1);
}

TEST(VEKResourceLock, WriterMayReadAndWriteAgainInWaitingPointForm) {
  VEKResourceLock l;
  l.WriteLock();
  l.ReadLock();
  l.ReadUnlock();
  l.WriteLock();
  l.WriteUnlock();
  l.WriteUnlock();
  // Free again: another thread writes.
  bool wrote = false;
  std::thread([&] {
    l.WriteLock();
    wrote = true;
    l.WriteUnlock();
  }).join();
  EXPECT_TRUE(wrote);
}

TEST(VEKResourceLock, ReadersShareAndWriterWaitsForTheLast) {
  for (unsigned char form : {1, 0}) {
    VEKResourceLock l(form);
    l.ReadLock();
    bool secondReader = false;
    std::thread([&] {
      l.ReadLock();
      secondReader = true;
      l.ReadUnlock();
    }).join();
    EXPECT_TRUE(secondReader) << "form arg " << int(form);
    l.ReadLock();  // two read locks held by this thread
    std::atomic<bool> wrote{false};
    g_hookCalls = 0;
    vek::test::SetResourceLockWriterWaitHook(form == 1 ? &SignalWriterWaits : nullptr);
    std::thread writer([&] {
      l.WriteLock();
      wrote = true;
      l.WriteUnlock();
    });
    if (form == 1) Until([] { return g_hookCalls.load() >= 1; });
    l.ReadUnlock();
    EXPECT_FALSE(wrote.load()) << "one reader left";
    l.ReadUnlock();
    writer.join();
    vek::test::SetResourceLockWriterWaitHook(nullptr);
    EXPECT_TRUE(wrote.load());
  }
}

TEST(VEKResourceLock, LastReaderBetweenWritersUnlockAndWaitIsNotMissed) {
  VEKResourceLock l;
  l.ReadLock();
  l.ReadLock();
  std::thread([&] { l.ReadUnlock(); }).join();  // one of several readers left
  g_hookLock = &l;
  g_hookCalls = 0;
  vek::test::SetResourceLockWriterWaitHook(&ReleaseTheReaderNow);
  // The writer finds one reader, releases the mutex; the last reader leaves right then,
  // before the writer waits. The writer must still wake.
  bool wrote = false;
  std::thread([&] {
    l.WriteLock();
    wrote = true;
    l.WriteUnlock();
  }).join();
  vek::test::SetResourceLockWriterWaitHook(nullptr);
  EXPECT_TRUE(wrote);
  EXPECT_GE(g_hookCalls.load(), 1);
}

TEST(VEKResourceLock, FailedAllocationDoesNothing) {
  vekplat::test::FailNthAllocation(1);
  VEKResourceLock l;
  vekplat::test::FailNthAllocation(0);
  EXPECT_EQ(vek::test::ResourceLockForm(l), 0);
  l.WriteLock();
  l.ReadLock();
  l.ReadUnlock();
  l.WriteUnlock();

  vekplat::test::FailNthAllocation(1);
  VEKResourceLock* p = new VEKResourceLock();
  vekplat::test::FailNthAllocation(0);
  EXPECT_EQ(p, nullptr);
}

// Whichever allocation of the waiting-point form fails, the lock either works or does
// nothing; a writer never waits for ever on a waiting point that is not there.
TEST(VEKResourceLock, FailedAllocationAtEveryStepNeverHangs) {
  for (long n = 1; n <= 6; ++n) {
    vekplat::test::FailNthAllocation(n);
    VEKResourceLock l;
    vekplat::test::FailNthAllocation(0);
    const int form = vek::test::ResourceLockForm(l);
    EXPECT_TRUE(form == 0 || form == 1) << n;
    l.ReadLock();
    std::atomic<bool> wrote{false};
    g_hookCalls = 0;
    vek::test::SetResourceLockWriterWaitHook(&SignalWriterWaits);
    std::thread writer([&] {
      l.WriteLock();
      wrote = true;
      l.WriteUnlock();
    });
    if (form == 1) {
      Until([] { return g_hookCalls.load() >= 1; });
      EXPECT_FALSE(wrote.load()) << n << ": the writer waits for the reader";
    }
    l.ReadUnlock();
    writer.join();
    vek::test::SetResourceLockWriterWaitHook(nullptr);
    EXPECT_TRUE(wrote.load()) << n;
  }
}

TEST(QALCreateResourceLock, ModesTable) {
  VEKResourceLock existing;
  struct Row {
    const char* what;
    bool startNull;
    uint32_t mode;
    bool replaced;
  } rows[] = {
      {"mode 1 on null", true, 1, true},
      {"mode 1 on a lock", false, 1, false},
      {"mode 0 on a lock", false, 0, true},
      {"mode 2", true, 2, false},
  };
  for (const Row& r : rows) {
    VEKResourceLock* target = r.startNull ? nullptr : &existing;
    VEKResourceLock* before = target;
    QALCreateResourceLock(target, r.mode);
    EXPECT_EQ(target != before, r.replaced) << r.what;
    if (target != before) {
      ASSERT_NE(target, nullptr) << r.what;
      EXPECT_EQ(vek::test::ResourceLockForm(*target), 1) << r.what;
      delete target;
    }
  }
}

// Readers and writers on many threads: a writer is alone, readers never see a half-made
// update, and every round ends.
TEST(VEKResourceLock, StressReadersAndWriters) {
  for (unsigned char form : {1, 0}) {
    VEKResourceLock l(form);
    std::atomic<int> readersIn{0}, writersIn{0};
    long a = 0, b = 0;
    std::atomic<long> violations{0};
    constexpr int kRounds = 3000;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
          l.ReadLock();
          ++readersIn;
          if (writersIn.load() != 0 || a != b) ++violations;
          --readersIn;
          l.ReadUnlock();
        }
      });
    }
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
          l.WriteLock();
          if (writersIn.fetch_add(1) != 0 || readersIn.load() != 0) ++violations;
          ++a;
          ++b;
          writersIn.fetch_sub(1);
          l.WriteUnlock();
        }
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(violations.load(), 0) << "form arg " << int(form);
    EXPECT_EQ(a, 4L * kRounds);
  }
}

// Readers that come while a writer waits for the readers inside block until it is done.
TEST(VEKResourceLock, WaitingWriterHoldsBackNewReaders) {
  VEKResourceLock l;
  std::atomic<int> order{0}, writerAt{0}, readerAt{0};
  g_hookCalls = 0;
  g_heldBack = 0;
  vek::test::SetResourceLockWriterWaitHook(&SignalWriterWaits);
  vek::test::SetResourceLockReaderHeldBackHook(&SignalReaderHeldBack);
  l.ReadLock();
  std::thread writer([&] {
    l.WriteLock();
    writerAt = ++order;
    l.WriteUnlock();
  });
  Until([] { return g_hookCalls.load() >= 1; });  // the writer waits for this reader
  std::thread reader([&] {
    l.ReadLock();
    readerAt = ++order;
    l.ReadUnlock();
  });
  Until([&] { return readerAt.load() != 0 || g_heldBack.load() != 0; });
  l.ReadUnlock();
  writer.join();
  reader.join();
  vek::test::SetResourceLockWriterWaitHook(nullptr);
  vek::test::SetResourceLockReaderHeldBackHook(nullptr);
  EXPECT_EQ(writerAt.load(), 1) << "the writer went first";
  EXPECT_EQ(readerAt.load(), 2) << "the reader that came while it waited went after it";
}

// WriteUnlock touches nothing of the lock once it is free: the thread that takes it next
// may destroy it.
TEST(VEKResourceLock, WriteUnlockLeavesTheLockAloneOnceFree) {
  g_destroyed = 0;
  for (unsigned char form : {1, 0}) {
    auto* l = new VEKResourceLock(form);
    g_doomed = l;
    vek::test::SetResourceLockWriteUnlockedHook(&DestroyTheFreedLock);
    l->WriteLock();
    l->WriteUnlock();
    vek::test::SetResourceLockWriteUnlockedHook(nullptr);
    if (g_doomed) {  // the slim form has no hook
      g_doomed = nullptr;
      delete l;
    }
  }
  EXPECT_EQ(g_destroyed, 1);
}

// The last reader wakes the writer and leaves the lock alone afterwards: a writer that
// destroys the lock at once is safe, round after round.
TEST(VEKResourceLock, WriterMayDestroyTheLockOnceIn) {
  for (int round = 0; round < 300; ++round) {
    auto* l = new VEKResourceLock;
    l->ReadLock();
    g_hookCalls = 0;
    vek::test::SetResourceLockWriterWaitHook(&SignalWriterWaits);
    std::thread writer([&] {
      l->WriteLock();
      l->WriteUnlock();
      delete l;
    });
    Until([] { return g_hookCalls.load() >= 1; });
    vek::test::SetResourceLockWriterWaitHook(nullptr);
    l->ReadUnlock();  // the last reader: its broadcast lets the writer in
    writer.join();
  }
}

// Many readers that keep overlapping, and writers: every writer gets in, and the round ends.
TEST(VEKResourceLock, WritersGetPastOverlappingReaders) {
  VEKResourceLock l;
  std::atomic<bool> done{false};
  std::atomic<int> inside{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      while (!done.load()) {
        l.ReadLock();
        ++inside;
        for (int spin = 0; spin < 100 && inside.load() < 2 && !done.load(); ++spin)
          std::this_thread::yield();
        --inside;
        l.ReadUnlock();
      }
    });
  }
  std::atomic<int> writes{0};
  std::thread writer([&] {
    for (int i = 0; i < 200; ++i) {
      l.WriteLock();
      ++writes;
      l.WriteUnlock();
    }
    done = true;
  });
  writer.join();
  for (auto& t : readers) t.join();
  EXPECT_EQ(writes.load(), 200);
}

// A writer killed while it waits for the readers gives the lock up: the readers go on,
// new readers and writers get in.
TEST(VEKResourceLock, WriterKilledWhileWaitingGivesTheLockUp) {
  VEKResourceLock l;
  l.ReadLock();
  g_hookCalls = 0;
  vek::test::SetResourceLockWriterWaitHook(&SignalWriterWaits);
  std::atomic<bool> wrote{false};
  auto writer = [&]() -> uint32_t {
    l.WriteLock();
    wrote = true;
    l.WriteUnlock();
    return 0;
  };
  HANDLE t = synctest::Start(&writer);
  ASSERT_NE(t, nullptr);
  Until([] { return g_hookCalls.load() >= 1; });
  vek::test::SetResourceLockWriterWaitHook(nullptr);
  EXPECT_TRUE(vekplat::TerminateThread(t, 6));
  EXPECT_EQ(synctest::Join(t), 6u);
  EXPECT_FALSE(wrote.load());
  bool readerIn = false, writerIn = false;
  std::thread([&] {
    l.ReadLock();  // not held back any more
    readerIn = true;
    l.ReadUnlock();
  }).join();
  l.ReadUnlock();
  std::thread([&] {
    l.WriteLock();
    writerIn = true;
    l.WriteUnlock();
  }).join();
  EXPECT_TRUE(readerIn);
  EXPECT_TRUE(writerIn);
}
