// The string block pool: size classes, limits, flush, disable and per-thread caches.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "QALStringPool.h"
#include "VEKInterUnicodeString.h"
#include "platform/base.h"
#include "text/internal/QALStringPoolTestHooks.h"

namespace {

namespace pooltest = vek::stringpool::test;

// Class c takes sizes from 8c+1 to 8c+8 bytes, so the last one, class 11, ends at 96 and larger
// requests go to the heap.
constexpr int kClasses = 12;

// Adds up the classes as the calling thread sees them. Tests that look at another thread's blocks
// use pooltest::TotalHeldBlocks instead.
int HeldTotal() {
  int n = 0;
  for (int c = 0; c < kClasses; ++c) n += pooltest::HeldBlocks(c);
  return n;
}

// Pooling on for the calling thread for the test's scope; the caches are flushed at both
// ends so every test starts from empty classes.
struct Pooling {
  Pooling() {
    QALStringPoolFlush();
    QALStringPoolSetForCurrentThrd(true);
  }
  ~Pooling() {
    // Switching pooling off does not release held blocks, so the flush is still needed, and it
    // works with pooling off.
    QALStringPoolSetForCurrentThrd(false);
    QALStringPoolFlush();
  }
};

}  // namespace

// Uses no Pooling object because it checks the state at load. It needs limits that nothing has
// lowered yet: QALStringPoolDisable and QALStringDeInit both leave them at 0.
TEST(QALStringPool, LoadSetsEveryLimitTo256) {
  for (int c = 0; c < kClasses; ++c) EXPECT_EQ(pooltest::Limit(c), 256) << "class " << c;
  EXPECT_EQ(pooltest::Limit(kClasses), -1);
  EXPECT_FALSE(pooltest::IsPoolingOn());  // the library never switches it on itself
}

TEST(QALStringPool, SizesMapToClassesAndRoundedSizes) {
  Pooling on;
  struct Row {
    const char* what;
    size_t size;
    // The size rounded up to a multiple of 8. Heap blocks are rounded too: 97 gives 104, although
    // no class holds it.
    size_t rounded;
    int cls;  // -1: heap
  } rows[] = {
      {"size 0 goes to the heap", 0, 0, -1},
      {"one byte, class 0", 1, 8, 0},
      {"eight bytes, class 0", 8, 8, 0},
      {"nine bytes, class 1", 9, 16, 1},
      {"twenty bytes, class 2", 20, 24, 2},
      {"32 bytes, class 3", 32, 32, 3},
      {"96 bytes, class 11", 96, 96, 11},
      {"97 bytes goes to the heap", 97, 104, -1},
      {"large block", 4000, 4000, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    size_t rounded = 12345;
    void* block = StringPoolAlloc(row.size, &rounded);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(rounded, row.rounded);
    std::memset(block, 0xA5, rounded);  // the whole rounded size is usable
    StringPoolFree(block, row.size);
    if (row.cls < 0) {
      EXPECT_EQ(HeldTotal(), 0);
      // A heap request raises the counter by one and a pop from a class leaves it alone, which is
      // how the tests tell the two apart.
      const long before = vekplat::test::AllocationCount();
      void* again = StringPoolAlloc(row.size, nullptr);
      EXPECT_EQ(vekplat::test::AllocationCount(), before + 1);  // from the heap
      StringPoolFree(again, row.size);
      continue;
    }
    EXPECT_EQ(pooltest::HeldBlocks(row.cls), 1);
    const long before = vekplat::test::AllocationCount();
    void* again = StringPoolAlloc(row.size, &rounded);
    EXPECT_EQ(again, block);  // popped from the class
    EXPECT_EQ(rounded, row.rounded);
    EXPECT_EQ(vekplat::test::AllocationCount(), before);
    EXPECT_EQ(pooltest::HeldBlocks(row.cls), 0);
    StringPoolFree(again, row.rounded);  // the rounded size names the same class
    EXPECT_EQ(pooltest::HeldBlocks(row.cls), 1);
    // Blocks left here would be counted by HeldTotal in a later heap row: the 97-byte row expects
    // 0 right after the 96-byte row has held a block.
    QALStringPoolFlush();
  }
}

TEST(QALStringPool, A300BlockFreeKeeps256AndSendsTheRestToTheHeap) {
  Pooling on;
  std::vector<void*> blocks;
  // All 300 are out at once; allocating and freeing in turn would reuse one block and never reach
  // the limit.
  for (int i = 0; i < 300; ++i) blocks.push_back(StringPoolAlloc(20, nullptr));
  for (void* b : blocks) StringPoolFree(b, 20);
  EXPECT_EQ(pooltest::HeldBlocks(2), 256);  // the 24-byte class
  EXPECT_EQ(HeldTotal(), 256);
  // Taking 300 again: 256 come from the class, 44 from the heap.
  const long before = vekplat::test::AllocationCount();
  blocks.clear();
  for (int i = 0; i < 300; ++i) blocks.push_back(StringPoolAlloc(20, nullptr));
  EXPECT_EQ(vekplat::test::AllocationCount() - before, 44);
  EXPECT_EQ(pooltest::HeldBlocks(2), 0);
  for (void* b : blocks) StringPoolFree(b, 20);
}

TEST(QALStringPool, FlushReportsWhetherAnythingWasHeld) {
  Pooling on;
  EXPECT_EQ(QALStringPoolFlush(), 0);  // empty classes
  StringPoolFree(StringPoolAlloc(40, nullptr), 40);
  EXPECT_EQ(pooltest::HeldBlocks(4), 1);
  EXPECT_EQ(QALStringPoolFlush(), 1);
  EXPECT_EQ(pooltest::HeldBlocks(4), 0);
  EXPECT_EQ(QALStringPoolFlush(), 0);
}

TEST(QALStringPool, DisableSendsFreesToTheHeapButHeldBlocksAreStillTaken) {
  Pooling on;
  void* held = StringPoolAlloc(16, nullptr);
  StringPoolFree(held, 16);
  ASSERT_EQ(pooltest::HeldBlocks(1), 1);
  // Sets the limits to 0 without emptying the classes. The limit matters when a block is freed,
  // not when one is taken, so the block in class 1 stays available.
  QALStringPoolDisable();
  for (int c = 0; c < kClasses; ++c) EXPECT_EQ(pooltest::Limit(c), 0);
  StringPoolFree(StringPoolAlloc(24, nullptr), 24);
  EXPECT_EQ(pooltest::HeldBlocks(2), 0);  // freed to the heap
  long before = vekplat::test::AllocationCount();
  void* again = StringPoolAlloc(16, nullptr);
  EXPECT_EQ(again, held);  // still taken from the class
  EXPECT_EQ(vekplat::test::AllocationCount(), before);
  before = vekplat::test::AllocationCount();
  void* next = StringPoolAlloc(16, nullptr);
  EXPECT_EQ(vekplat::test::AllocationCount(), before + 1);
  StringPoolFree(again, 16);
  StringPoolFree(next, 16);
  EXPECT_EQ(pooltest::HeldBlocks(1), 0);
}

TEST(QALStringPool, DeInitEmptiesAndStopsCaching) {
  Pooling on;
  StringPoolFree(StringPoolAlloc(8, nullptr), 8);
  StringPoolFree(StringPoolAlloc(96, nullptr), 96);
  ASSERT_EQ(HeldTotal(), 2);
  // Unlike QALStringPoolDisable this also empties the classes, and unlike QALStringPoolFlush it
  // returns 0 even though two blocks were held.
  EXPECT_EQ(QALStringDeInit(), 0);
  EXPECT_EQ(QALStringDeInit(42), 0);  // the argument is ignored
  EXPECT_EQ(pooltest::TotalHeldBlocks(), 0);
  for (int c = 0; c < kClasses; ++c) EXPECT_EQ(pooltest::Limit(c), 0);
  StringPoolFree(StringPoolAlloc(8, nullptr), 8);
  EXPECT_EQ(HeldTotal(), 0);
}

// Has no Pooling object since it starts with pooling off, so it must switch off and flush by
// itself before it ends.
TEST(QALStringPool, WithoutPoolingEverythingUsesTheHeap) {
  ASSERT_FALSE(pooltest::IsPoolingOn());
  StringPoolFree(StringPoolAlloc(24, nullptr), 24);
  EXPECT_EQ(HeldTotal(), 0);
  QALStringPoolSetForCurrentThrd(true);
  EXPECT_TRUE(pooltest::IsPoolingOn());
  StringPoolFree(StringPoolAlloc(24, nullptr), 24);
  EXPECT_EQ(HeldTotal(), 1);
  QALStringPoolSetForCurrentThrd(false);
  EXPECT_FALSE(pooltest::IsPoolingOn());
  const long before = vekplat::test::AllocationCount();
  void* b = StringPoolAlloc(24, nullptr);  // pooling off: the held block is not taken
  EXPECT_EQ(vekplat::test::AllocationCount(), before + 1);
  StringPoolFree(b, 24);
  EXPECT_EQ(HeldTotal(), 1);
  EXPECT_EQ(QALStringPoolFlush(), 1);
}

TEST(QALStringPool, NullFreeIsIgnoredAndFailedAllocationReportsTheSize) {
  Pooling on;
  StringPoolFree(nullptr, 24);
  EXPECT_EQ(HeldTotal(), 0);
  StringPoolFree(nullptr, 200);
  size_t rounded = 0;
  // Makes the next heap allocation fail. Class 2 must be empty here, or a held block would meet
  // the request without reaching the heap. The rounded size, 24 for 20, is reported even so.
  vekplat::test::FailNthAllocation(1);
  EXPECT_EQ(StringPoolAlloc(20, &rounded), nullptr);
  EXPECT_EQ(rounded, 24u);
  vekplat::test::FailNthAllocation(0);
}

TEST(QALStringPool, BlocksFreedByAThreadGoToThatThreadsCache) {
  Pooling on;
  void* mine = StringPoolAlloc(32, nullptr);
  std::thread([&] {
    QALStringPoolSetForCurrentThrd(true);
    StringPoolFree(mine, 32);  // allocated by another thread, kept here
    EXPECT_EQ(pooltest::HeldBlocks(3), 1);
    EXPECT_EQ(pooltest::TotalHeldBlocks(), 1);
  }).join();
  EXPECT_EQ(pooltest::HeldBlocks(3), 0);
  // The thread's cache went back to the heap when it ended.
  EXPECT_EQ(pooltest::TotalHeldBlocks(), 0);
  EXPECT_EQ(QALStringPoolFlush(), 0);
}

namespace {
// Frees a block in the thread's last destructors, after the pool cache has gone.
struct LateFree {
  void* block = nullptr;
  ~LateFree() { StringPoolFree(block, 40); }
};
// Thread-local objects are destroyed in reverse order of construction, so a thread must touch this
// before its pool cache exists; otherwise the free would run while the cache is still there.
thread_local LateFree t_late;
}  // namespace

TEST(QALStringPool, ThreadExitFreesTheCacheAndLaterFreesUseTheHeap) {
  const int caches = pooltest::RegisteredCaches();
  std::thread([&] {
    t_late.block = StringPoolAlloc(40, nullptr);  // constructed first, destroyed last
    QALStringPoolSetForCurrentThrd(true);
    // Each round takes back the block the round before freed, so ten rounds leave one block in
    // class 4. With one in class 0 and one in class 7, the total is 3.
    for (int i = 0; i < 10; ++i) StringPoolFree(StringPoolAlloc(40, nullptr), 40);
    StringPoolFree(StringPoolAlloc(8, nullptr), 8);
    StringPoolFree(StringPoolAlloc(64, nullptr), 64);
    EXPECT_EQ(HeldTotal(), 3);
    EXPECT_EQ(pooltest::RegisteredCaches(), caches + 1);
  }).join();
  EXPECT_EQ(pooltest::RegisteredCaches(), caches);
  EXPECT_EQ(pooltest::TotalHeldBlocks(), 0);
}

TEST(QALStringPool, FlushEmptiesTheCachesOfEveryThread) {
  std::mutex m;
  std::condition_variable cv;
  int stage = 0;
  std::thread worker([&] {
    QALStringPoolSetForCurrentThrd(true);
    for (int size : {8, 24, 48, 96}) StringPoolFree(StringPoolAlloc(size, nullptr), size);
    std::unique_lock<std::mutex> lock(m);
    stage = 1;
    cv.notify_all();
    // The wait releases m so the main thread can go on, and it keeps this thread alive: its exit
    // would free the cache and leave the flush nothing to find.
    cv.wait(lock, [&] { return stage == 2; });  // idle while the flush runs
    EXPECT_EQ(HeldTotal(), 0);
  });
  {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return stage == 1; });
    EXPECT_EQ(pooltest::TotalHeldBlocks(), 4);
    EXPECT_EQ(QALStringPoolFlush(), 1);
    EXPECT_EQ(pooltest::TotalHeldBlocks(), 0);
    stage = 2;
    cv.notify_all();
  }
  // The join stands outside the scope of the lock, since the worker must get m back to leave its
  // wait; joining with m held would hang.
  worker.join();
}

TEST(QALStringPool, TwoThreadsPoolAtOnce) {
  // Two pooling threads build and drop strings of every pooled size and hand half of
  // them to the other thread, which frees them into its own cache.
  constexpr int kRounds = 4000;
  std::mutex m;
  std::vector<VEKInterUnicodeString*> handoff[2];
  auto work = [&](int self) {
    QALStringPoolSetForCurrentThrd(true);
    for (int i = 0; i < kRounds; ++i) {
      // Steps of 7 modulo 70 give thread 0 the lengths 1, 8, up to 64 and thread 1 the lengths 2,
      // 9, up to 65. In UTF-16, 64 units take 128 bytes, so texts beyond the largest class are
      // mixed in.
      const int n = 1 + (i * 7 + self) % 70;
      const bool ucs = (i + self) % 3 == 0;
      VEKInterUnicodeString* rep =
          ucs ? VEKInterUnicodeString::NewUCSRep(n) : VEKInterUnicodeString::NewMBCSRep(n);
      ASSERT_NE(rep, nullptr);
      const char fill = static_cast<char>('a' + (i + self) % 26);
      if (ucs)
        for (int k = 0; k < n; ++k) rep->_GetUCSMain()[k] = static_cast<char16_t>(fill);
      else
        std::memset(rep->_GetMBCSMain(), fill, static_cast<size_t>(n));
      // A second view exercises blocks of other sizes.
      EXPECT_EQ(rep->GetLengthInChar(), n);
      EXPECT_EQ(rep->GetLengthInByte(), n);
      const char* text = rep->ConvertToChar();
      for (int k = 0; k < n; ++k) ASSERT_EQ(text[k], fill) << "round " << i;
      if (i % 2) {
        std::lock_guard<std::mutex> lock(m);
        handoff[1 - self].push_back(rep);
      } else {
        rep->Release();
      }
      std::vector<VEKInterUnicodeString*> mine;
      {
        std::lock_guard<std::mutex> lock(m);
        // Takes the whole list at once so the releases below run without the lock and both threads
        // can use their pools together.
        mine.swap(handoff[self]);
      }
      for (VEKInterUnicodeString* r : mine) r->Release();
    }
    QALStringPoolSetForCurrentThrd(false);
  };
  std::thread a(work, 0), b(work, 1);
  a.join();
  b.join();
  // A thread that finishes first may leave texts handed to it after its last swap. The main thread
  // has pooling off, so releasing them puts no block into a cache and the total below can be 0.
  for (auto& list : handoff)
    for (VEKInterUnicodeString* r : list) r->Release();
  EXPECT_EQ(pooltest::TotalHeldBlocks(), 0);  // both caches went with their threads
}
