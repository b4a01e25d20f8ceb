/*
 * Checks that elements leave the queue in the order they were pushed, PopLast giving the oldest,
 * and that a call that cannot succeed answers -1 at once. The queue holds only the caller's
 * pointers: it allocates a node for each push and leaves the elements alone when it is destroyed.
 * The last test has several threads push and pop together and then counts how often each element
 * came out.
 */
#include "QALSysTSDataQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/base.h"

namespace {
// The queue as the constructor makes it: unbounded and non-blocking.
class PlainQueue : public QALSysTSDataQueue {};
}  // namespace

TEST(QALSysTSDataQueue, NonBlockingQueueKeepsPushOrder) {
  PlainQueue q;
  // Starts non-null, so the check below proves that a failed pop writes null to it.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(q.PopLast(&out, 0), -1) << "empty queue";
  EXPECT_EQ(out, nullptr);
  int a = 1, b = 2, c = 3;
  EXPECT_EQ(q.PushFirst(&a, 0), 1);
  EXPECT_EQ(q.PushFirst(&b, 0), 1);
  EXPECT_EQ(q.PushFirst(&c, 0), 1);
  EXPECT_EQ(q.GetCurrentLength(), 3);
  for (int* want : {&a, &b, &c}) {
    EXPECT_EQ(q.PopLast(&out, 0), 1);
    EXPECT_EQ(out, want);
  }
  EXPECT_EQ(q.PopLast(&out, 0), -1);
  EXPECT_EQ(q.GetCurrentLength(), 0);
}

TEST(QALSysTSDataQueue, RefusesNullsAndReportsNoMemory) {
  PlainQueue q;
  EXPECT_EQ(q.PushFirst(nullptr, 0), -1);
  EXPECT_EQ(q.GetCurrentLength(), 0) << "nothing queued";
  EXPECT_EQ(q.PopLast(nullptr, 0), -1);
  int a = 1;
  vekplat::test::FailNthAllocation(1);
  EXPECT_EQ(q.PushFirst(&a, 0), -1) << "no node";
  vekplat::test::FailNthAllocation(0);
  EXPECT_EQ(q.GetCurrentLength(), 0);
}

TEST(QALSysTSDataQueue, DestructionLeavesTheElements) {
  // Addresses that fault when read or freed: a destructor that touched an element would
  // end the process. The nodes themselves are freed (ASan reports a leak otherwise).
  void* guards[] = {reinterpret_cast<void*>(uintptr_t{8}), reinterpret_cast<void*>(uintptr_t{16})};
  long allocations = 0;
  {
    PlainQueue q;
    for (void* g : guards) ASSERT_EQ(q.PushFirst(g, 0), 1);
    ASSERT_EQ(q.GetCurrentLength(), 2);
    allocations = vekplat::test::AllocationCount();
  }
  EXPECT_EQ(vekplat::test::AllocationCount(), allocations) << "destruction allocates nothing";
}

TEST(QALSysTSDataQueue, ManyThreadsPushAndPop) {
  PlainQueue q;
  constexpr int kThreads = 4, kEach = 2000;
  std::vector<int> items(kThreads * kEach);
  std::atomic<int> popped{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while the threads run; each thread pushes
    // its own range of 2000 items.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        ASSERT_EQ(q.PushFirst(&items[t * kEach + i], 0), 1);
        void* out = nullptr;
        if (q.PopLast(&out, 0) == 1) {
          // A plain increment is enough as long as the queue hands each pointer to one thread
          // only; an element given out twice would end above 1.
          static_cast<int*>(out)[0] += 1;
          popped.fetch_add(1);
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  void* out = nullptr;
  // A thread may have taken another's element or found the queue empty, so whatever is left is
  // drained here before the total of 8000 is checked.
  while (q.PopLast(&out, 0) == 1) {
    static_cast<int*>(out)[0] += 1;
    popped.fetch_add(1);
  }
  EXPECT_EQ(popped.load(), kThreads * kEach);
  for (int v : items) EXPECT_EQ(v, 1) << "each element comes out exactly once";
}
