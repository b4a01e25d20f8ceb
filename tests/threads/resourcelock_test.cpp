// VEKResourceLock in both forms and QALCreateResourceLock.
#include "VEKResourceLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/base.h"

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
