// The pointer hash set: nice capacities, growth and shrinking, dense storage order, the
// look-ups by hash, removal (also of the first entry of a bucket), memory shortage, and a
// random walk against a model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "VEKSysSimpleHashTable.h"
#include "platform/base.h"

namespace {

// Elements are pointers to ints; hash and equality look at the value, so two distinct
// pointers can be equal. The hash of a value is the value itself.
unsigned int ValueHash(void* e) { return static_cast<unsigned int>(*static_cast<int*>(e)); }
// Answers non-zero for equal elements, the reverse of the list's compare hook, where zero means
// equal.
int ValueEqual(void* stored, void* probe) {
  return *static_cast<int*>(stored) == *static_cast<int*>(probe);
}

VEKSysSimpleHashTable ValueTable(int requested) {
  return VEKSysSimpleHashTable(requested, &ValueHash, &ValueEqual);
}

// Every stored element is found again, and Next walks the same order as Get.
void ExpectConsistent(const VEKSysSimpleHashTable& t) {
  // Next(nullptr) starts the walk. On an empty table it answers null, the loop is skipped and both
  // closing checks still hold.
  void* walked = t.Next(nullptr);
  for (int i = 0; i < t.Size(); ++i) {
    void* e = t.Get(i);
    ASSERT_NE(e, nullptr) << "node " << i;
    // Comparing pointers is enough even with ValueEqual: no two stored elements are equal, so the
    // look-up can only find e itself.
    EXPECT_EQ(t.Locate(e), e) << "node " << i;
    EXPECT_EQ(walked, e) << "node " << i;
    walked = t.Next(e);
  }
  EXPECT_EQ(walked, nullptr);
  EXPECT_EQ(t.Get(t.Size()), nullptr);
}

// Element i holds the value i. The vector is sized once and never grows, so the pointers given to
// a table stay valid as long as this object lives.
struct Ints {
  explicit Ints(int n) : values(static_cast<size_t>(n)) {
    for (int i = 0; i < n; ++i) values[static_cast<size_t>(i)] = i;
  }
  int* operator[](int i) { return &values[static_cast<size_t>(i)]; }
  std::vector<int> values;
};

}  // namespace

// A request is raised to the next nice number. From 32 that passes 33 = 3 x 11, 34, 35 and 36 and
// stops at 37; from 361 = 19 x 19 it passes 362 to 366, each divisible by 2, 3 or 5, and stops at
// 367. The minimum of 11 applies afterwards, which is why 1 gives 11.
TEST(VEKSysSimpleHashTable, CapacitiesAreNice) {
  struct Row {
    const char* what;
    int requested;
    int capacity;
  } rows[] = {
      {"default minimum", 0, 11},
      {"one is nice but below the minimum", 1, 11},
      {"12 gives the prime 13", 12, 13},
      {"22 gives 23", 22, 23},
      {"23 is nice", 23, 23},
      {"32 gives 37, the string map's size", 32, 37},
      {"529 = 23 x 23 is nice", 529, 529},
      {"528 is divisible by 2", 528, 529},
      {"1000 gives 1009", 1000, 1009},
      {"361 = 19 x 19 is not nice", 361, 367},
  };
  for (const Row& row : rows) {
    VEKSysSimpleHashTable t(row.requested, &VEKSimpleHashIt, &VEKSimpleHashCompare);
    EXPECT_EQ(t.Capacity(), row.capacity) << row.what << " (requested " << row.requested << ")";
  }
  VEKSysSimpleHashTable byDefault;
  EXPECT_EQ(byDefault.Capacity(), 11);
}

TEST(VEKSysSimpleHashTable, ReAllocateHasNoMinimum) {
  struct Row {
    const char* what;
    int requested;
    int capacity;
  } rows[] = {
      {"1 is nice", 1, 1},
      {"2 is nice", 2, 2},
      {"4 gives 5", 4, 5},
      {"0 doubles the capacity: nice(22)", 0, 23},
      {"negative doubles too", -3, 23},
  };
  for (const Row& row : rows) {
    // A fresh table for each row starts at capacity 11, which the doubling rows rely on: 2 x 11 =
    // 22 becomes 23.
    VEKSysSimpleHashTable t;
    EXPECT_EQ(t.ReAllocate(row.requested), 0) << row.what;
    EXPECT_EQ(t.Capacity(), row.capacity) << row.what;
  }
}

TEST(VEKSysSimpleHashTable, GrowsOnlyPastLoadOne) {
  Ints v(12);
  VEKSysSimpleHashTable t;
  for (int i = 0; i < 11; ++i) ASSERT_EQ(t.Insert(v[i]), 1);
  EXPECT_EQ(t.Capacity(), 11);
  // Eleven elements in eleven buckets are still accepted. The twelfth would exceed one per bucket,
  // so the table first doubles to 22, rounded up to 23.
  EXPECT_EQ(t.Insert(v[11]), 1);
  EXPECT_EQ(t.Capacity(), 23);
  EXPECT_EQ(t.Size(), 12);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(t.Get(i), v[i]) << "storage order kept by the rebuild";
  ExpectConsistent(t);
}

TEST(VEKSysSimpleHashTable, EqualElementIsNotStoredTwice) {
  int a = 7, b = 7, c = 8;
  VEKSysSimpleHashTable t = ValueTable(0);
  EXPECT_EQ(t.Insert(&a), 1);
  EXPECT_EQ(t.Insert(&a), 0) << "the same pointer";
  EXPECT_EQ(t.Insert(&b), 0) << "an equal element";
  EXPECT_EQ(t.Size(), 1);
  // Getting &a and not &b tells the caller that its own pointer was not taken over, which matters
  // to whoever has to release the element.
  EXPECT_EQ(t.InsertAndReturn(&b), &a) << "the stored one comes back";
  EXPECT_EQ(t.InsertAndReturn(&c), &c) << "a new one is stored and returned";
  EXPECT_EQ(t.Size(), 2);
  EXPECT_EQ(t.Locate(&b), &a);
  EXPECT_EQ(t.Insert(nullptr), -1) << "null is never stored";
  EXPECT_EQ(t.InsertAndReturn(nullptr), nullptr);
  EXPECT_EQ(t.Size(), 2);
}

// Storage stays dense: after 0 1 2 3 4 loses 0, the last node fills the gap and the order is 4 1 2
// 3. Removing 3, now last, leaves 4 1 2. A removal therefore changes the position of another
// element, and a loop over Get that removes as it goes must allow for that.
TEST(VEKSysSimpleHashTable, RemovalMovesTheLastNodeIntoTheGap) {
  Ints v(5);
  VEKSysSimpleHashTable t;
  for (int i = 0; i < 5; ++i) ASSERT_EQ(t.Insert(v[i]), 1);
  EXPECT_EQ(t.Remove(v[0]), v[0]);
  EXPECT_EQ(t.Get(0), v[4]);
  EXPECT_EQ(t.Size(), 4);
  EXPECT_EQ(t.Remove(v[0]), nullptr) << "already gone";
  EXPECT_EQ(t.Remove(nullptr), nullptr);
  EXPECT_EQ(t.Remove(v[3]), v[3]) << "the last node goes without a move";
  EXPECT_EQ(t.Get(0), v[4]);
  EXPECT_EQ(t.Get(1), v[1]);
  EXPECT_EQ(t.Get(2), v[2]);
  ExpectConsistent(t);
}

// The first entry of a bucket goes while the bucket holds more: the head follows.
TEST(VEKSysSimpleHashTable, RemovingTheFirstEntryOfABucketKeepsTheChain) {
  // Values 0, 11, 22, 33 share bucket 0 of 11; 5 is elsewhere and last in storage order.
  int values[] = {0, 11, 22, 33, 5};
  struct Row {
    const char* what;
    int removed;  // index into values
  } rows[] = {
      {"head of a chain of four", 0},
      {"middle of the chain", 1},
      {"end of the chain", 3},
      {"alone in its bucket and last in storage", 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    VEKSysSimpleHashTable t = ValueTable(0);
    // The reference is needed: the table keeps the address, and a loop variable held by value
    // would offer the same address in every round.
    for (int& x : values) ASSERT_EQ(t.Insert(&x), 1);
    EXPECT_EQ(t.Remove(&values[row.removed]), &values[row.removed]);
    // Looks up all five, so a chain cut at the removed entry shows up as a neighbour that can no
    // longer be found.
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(t.Locate(&values[i]), i == row.removed ? nullptr : &values[i]) << "value " << values[i];
    ExpectConsistent(t);
    // A new address with an equal value: it is accepted only if no trace of the removed element is
    // left in the chain.
    int again = values[row.removed];
    EXPECT_EQ(t.Insert(&again), 1) << "can be stored again";
    ExpectConsistent(t);
  }
}

// With capacity 47, 16 elements are still more than a third (3 x 16 = 48), while 15 are not (3 x
// 15 = 45), so the shrink comes exactly at the step to 15. The new size leaves a tenth spare: 15 x
// 1.1 = 16.5, cut to 16 and raised to 17.
TEST(VEKSysSimpleHashTable, ShrinksWhenAThirdFullWithTwelveOrMore) {
  Ints v(24);
  VEKSysSimpleHashTable t(47, &VEKSimpleHashIt, &VEKSimpleHashCompare);
  ASSERT_EQ(t.Capacity(), 47);
  for (int i = 0; i < 24; ++i) ASSERT_EQ(t.Insert(v[i]), 1);
  // Takes out eight elements, from 24 down to 16, and the capacity must hold at each step.
  for (int i = 23; i >= 16; --i) {
    t.Remove(v[i]);
    EXPECT_EQ(t.Capacity(), 47) << "with " << t.Size() << " left";
  }
  t.Remove(v[15]);
  EXPECT_EQ(t.Size(), 15);
  EXPECT_EQ(t.Capacity(), 17) << "nice(trunc(15 x 1.1)) = nice(16)";
  ExpectConsistent(t);

  Ints w(12);
  VEKSysSimpleHashTable wide(101, &VEKSimpleHashIt, &VEKSimpleHashCompare);
  for (int i = 0; i < 12; ++i) ASSERT_EQ(wide.Insert(w[i]), 1);
  // 11 of 101 is far below a third, so only the lower bound on the count prevents a shrink here.
  wide.Remove(w[0]);
  EXPECT_EQ(wide.Capacity(), 101) << "11 left: never shrinks";
}

TEST(VEKSysSimpleHashTable, LooksUpByHashValue) {
  // Hash = value % 100: 1 and 101 share hash 1; 12 shares bucket 1 of 11 with other hash.
  auto hash = [](void* e) { return static_cast<unsigned int>(*static_cast<int*>(e) % 100); };
  int one = 1, hundredOne = 101, twelve = 12;
  VEKSysSimpleHashTable t(0, hash, &ValueEqual);
  ASSERT_EQ(t.Insert(&twelve), 1);
  ASSERT_EQ(t.Insert(&one), 1);
  ASSERT_EQ(t.Insert(&hundredOne), 1);
  // The chain of bucket 1 also holds 12, which was stored first, so the look-up has to compare the
  // full hash and not just the bucket.
  EXPECT_EQ(t.KeyLocate(1), &one) << "first with that exact hash, in chain order";
  EXPECT_EQ(t.NextWithKey(&one), &hundredOne);
  EXPECT_EQ(t.NextWithKey(&hundredOne), nullptr);
  EXPECT_EQ(t.KeyLocate(12), &twelve);
  EXPECT_EQ(t.NextWithKey(&twelve), nullptr);
  EXPECT_EQ(t.KeyLocate(23), nullptr) << "bucket 1 holds others, none with hash 23";
  // Its hash 45 falls into bucket 1 as well (45 = 4 x 11 + 1), so the chain is not empty and the
  // element itself has to be missed.
  int absent = 45;
  EXPECT_EQ(t.NextWithKey(&absent), nullptr);
  EXPECT_EQ(t.NextWithKey(nullptr), nullptr);
}

TEST(VEKSysSimpleHashTable, PositionsOutsideTheNodesAreNull) {
  VEKSysSimpleHashTable t;
  EXPECT_EQ(t.Next(nullptr), nullptr);
  EXPECT_EQ(t.Get(0), nullptr);
  int a = 1;
  ASSERT_EQ(t.Insert(&a), 1);
  EXPECT_EQ(t.Get(-1), nullptr);
  EXPECT_EQ(t.Get(t.Size()), nullptr);
  int b = 2;
  EXPECT_EQ(t.Next(&b), nullptr) << "not stored";
  EXPECT_EQ(t.Next(&a), nullptr) << "after the last";
  // Drops the elements but leaves a working table, as the insert at the end shows.
  t.RemoveAll();
  EXPECT_EQ(t.Size(), 0);
  EXPECT_EQ(t.Capacity(), 11);
  EXPECT_EQ(t.Locate(&a), nullptr);
  EXPECT_EQ(t.Insert(&a), 1);
}

TEST(VEKSysSimpleHashTable, ConstructionRetriesWithHalfTheSize) {
  // The first block of each construction cannot be allocated.
  struct Row {
    const char* what;
    int requested;
    int capacity;  // 0: no block
  } rows[] = {
      {"100 fails: 50 gives 53", 100, 53},
      {"42 fails: 21 is above 20, nice(21) = 23", 42, 23},
      {"41 fails: 20 is not above 20", 41, 0},
      {"default fails: no block", 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Fails one allocation only, so the retry with half the size can succeed: 100 fails, 50 passes
    // 51 and 52 and gets 53. Halving goes on only while the half is above 20.
    vekplat::test::FailNthAllocation(1);
    VEKSysSimpleHashTable t(row.requested, &VEKSimpleHashIt, &VEKSimpleHashCompare);
    vekplat::test::FailNthAllocation(0);
    EXPECT_EQ(t.Capacity(), row.capacity);
    int a = 1;
    // Without a block every call must answer its failure value and not reach for a bucket;
    // RemoveAll has to cope with this too.
    if (row.capacity == 0) {
      EXPECT_EQ(t.Insert(&a), -1);
      EXPECT_EQ(t.InsertAndReturn(&a), nullptr);
      EXPECT_EQ(t.Locate(&a), nullptr);
      EXPECT_EQ(t.Get(0), nullptr);
      EXPECT_EQ(t.Next(nullptr), nullptr);
      EXPECT_EQ(t.Remove(&a), nullptr);
      EXPECT_EQ(t.Size(), 0);
      EXPECT_EQ(t.KeyLocate(0), nullptr);
      EXPECT_EQ(t.ReAllocate(0), -1) << "no capacity to double";
      t.RemoveAll();
    } else {
      EXPECT_EQ(t.Insert(&a), 1);
      EXPECT_EQ(t.Locate(&a), &a);
    }
  }
}

// A negative request read as unsigned asks for more buckets than an int holds: no block
// is tried, and the halving stops at once.
TEST(VEKSysSimpleHashTable, NegativeRequestGivesNoBlock) {
  // An unchanged count shows that the request was turned down before any allocation, and not that
  // an allocation failed.
  const long before = vekplat::test::AllocationCount();
  VEKSysSimpleHashTable t(-1, &VEKSimpleHashIt, &VEKSimpleHashCompare);
  EXPECT_EQ(vekplat::test::AllocationCount(), before);
  EXPECT_EQ(t.Capacity(), 0);
  int a = 1;
  EXPECT_EQ(t.Insert(&a), -1);
  EXPECT_EQ(t.Size(), 0);
}

TEST(VEKSysSimpleHashTable, FailedGrowthKeepsEverything) {
  Ints v(12);
  VEKSysSimpleHashTable t;
  for (int i = 0; i < 11; ++i) ASSERT_EQ(t.Insert(v[i]), 1);
  // Armed again before each call, because one failure uses it up. Every path that grows must get
  // its new block before it gives up the old one, or the eleven elements would be lost.
  vekplat::test::FailNthAllocation(1);
  EXPECT_EQ(t.Insert(v[11]), -1);
  vekplat::test::FailNthAllocation(1);
  EXPECT_EQ(t.InsertAndReturn(v[11]), nullptr);
  vekplat::test::FailNthAllocation(1);
  EXPECT_EQ(t.ReAllocate(100), -1);
  vekplat::test::FailNthAllocation(0);
  EXPECT_EQ(t.Capacity(), 11);
  EXPECT_EQ(t.Size(), 11);
  EXPECT_EQ(t.Locate(v[11]), nullptr);
  for (int i = 0; i < 11; ++i) EXPECT_EQ(t.Get(i), v[i]);
  ExpectConsistent(t);
  EXPECT_EQ(t.Insert(v[11]), 1) << "grows once memory is back";
}

// A request that is too small is not refused. Putting the elements back triggers the usual growth,
// and the storage order survives it.
TEST(VEKSysSimpleHashTable, ReAllocateBelowTheCountStillHoldsAll) {
  Ints v(11);
  VEKSysSimpleHashTable t;
  for (int i = 0; i < 11; ++i) ASSERT_EQ(t.Insert(v[i]), 1);
  EXPECT_EQ(t.ReAllocate(5), 0);
  EXPECT_EQ(t.Capacity(), 11) << "5, then nice(10) = 11 holds the 11";
  for (int i = 0; i < 11; ++i) EXPECT_EQ(t.Get(i), v[i]);
  ExpectConsistent(t);
}

// Random inserts and removals against a std::set, with many values per bucket.
TEST(VEKSysSimpleHashTable, RandomWalkAgreesWithAModel) {
  Ints v(400);
  // Only seven different hashes, so with up to about 300 elements the chains hold some 40 each,
  // and most removals have neighbours to keep linked.
  auto hash = [](void* e) { return static_cast<unsigned int>(*static_cast<int*>(e) % 7); };
  VEKSysSimpleHashTable t(0, hash, &ValueEqual);
  std::set<int> model;
  // The fixed seed gives the same sequence on every run, so a reported step can be reproduced.
  std::mt19937 rng(12345);
  for (int step = 0; step < 20000; ++step) {
    const int x = static_cast<int>(rng() % 400);
    // Inserts are twice as likely as removals, and above 300 elements a removal is forced, so the
    // table keeps crossing between growth and removal.
    if (rng() % 3 == 0 || model.size() > 300) {
      EXPECT_EQ(t.Remove(v[x]), model.erase(x) ? v[x] : nullptr) << "step " << step;
    } else {
      EXPECT_EQ(t.Insert(v[x]), model.insert(x).second ? 1 : 0) << "step " << step;
    }
    ASSERT_EQ(t.Size(), static_cast<int>(model.size())) << "step " << step;
    // The full check walks every element, so it runs only every 97th step, about 200 times in all.
    if (step % 97 == 0) {
      ExpectConsistent(t);
      EXPECT_LE(t.Size(), t.Capacity());
      for (int y : model) EXPECT_EQ(t.Locate(v[y]), v[y]);
    }
  }
}
