// Interned texts and GUIDs, and the hash functions of the object model's tables.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "VEKComTypes.h"
#include "VEKInternedNames.h"
#include "VEKMetaClass.h"
#include "objectmodel/internal/VEKHash37.h"
#include "objectmodel/internal/VEKSlabPool.h"
#include "platform/base.h"
#include "support/TestSupport.h"
#include "objectmodel/internal/VEKInternedNamesTestHooks.h"

using namespace vekom::internal;

namespace {

// Fills the current arena so that the next text starts a new one.
void FillCurrentArena() {
  static unsigned counter = 0;
  const int free = vekom::test::StringPoolArenaFree();
  if (free <= 1) return;
  // A text of exactly free - 1 bytes (plus its NUL) that no test interns otherwise.
  std::string filler(static_cast<size_t>(free - 1), '\x7f');
  ++counter;
  for (size_t i = 0; i < filler.size() && i < 4; ++i)
    filler[i] = static_cast<char>(0x80 + ((counter >> (7 * i)) & 0x7F));
  ASSERT_NE(AddStringInDico(filler.c_str(), 1), nullptr);
  ASSERT_EQ(vekom::test::StringPoolArenaFree(), 0);
}

}  // namespace

TEST(AddStringInDico, EqualTextsShareOnePointer) {
  const char* abc = AddStringInDico("abc", 1);
  ASSERT_NE(abc, nullptr);
  EXPECT_STREQ(abc, "abc");
  std::string copy = "abc";
  EXPECT_EQ(AddStringInDico(copy.c_str(), 1), abc);
  EXPECT_EQ(VEKSysAddStringInDico(copy.c_str(), 0), abc);
  EXPECT_NE(abc, copy.c_str());
}

TEST(AddStringInDico, NeighbourTextGoesToTheSameArena) {
  if (vekom::test::StringPoolArenaFree() < 16) FillCurrentArena();
  const char* abc = AddStringInDico("abc", 1);
  const char* abd = AddStringInDico("abd", 1);
  ASSERT_NE(abc, nullptr);
  ASSERT_NE(abd, nullptr);
  EXPECT_NE(abc, abd);
  EXPECT_STREQ(abd, "abd");
  ASSERT_NE(vekom::test::StringPoolArenaOf(abc), nullptr);
  EXPECT_EQ(vekom::test::StringPoolArenaOf(abc), vekom::test::StringPoolArenaOf(abd));
}

TEST(AddStringInDico, ZeroInternReturnsTheTextItself) {
  const char text[] = "not stored";
  EXPECT_EQ(AddStringInDico(text, 0), text);
  EXPECT_EQ(AddStringInDico(nullptr, 0), nullptr);
  EXPECT_EQ(AddStringInDico(nullptr, 1), nullptr);
  EXPECT_EQ(VEKSysAddStringInDico(nullptr, 7), nullptr);
}

TEST(AddStringInDico, ArenaEdgeAt4999And5000Bytes) {
  struct Row {
    const char* what;
    size_t length;
    bool interned;
  };
  const Row rows[] = {
      {"4999 bytes fill a new arena exactly", 4999, true},
      {"5000 bytes are refused", 5000, false},
      {"5001 bytes are refused", 5001, false},
      {"an empty text is interned", 0, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::string text(row.length, 'q');
    if (row.length) text[0] = static_cast<char>('A' + (&row - rows));
    const int arenasBefore = vekom::test::StringPoolArenaCount();
    const int freeBefore = vekom::test::StringPoolArenaFree();
    const char* interned = AddStringInDico(text.c_str(), 1);
    if (!row.interned) {
      EXPECT_EQ(interned, nullptr);
      EXPECT_EQ(vekom::test::StringPoolArenaCount(), arenasBefore);
      EXPECT_EQ(vekom::test::StringPoolArenaFree(), freeBefore);
      continue;
    }
    ASSERT_NE(interned, nullptr);
    EXPECT_EQ(std::strlen(interned), row.length);
    EXPECT_EQ(AddStringInDico(text.c_str(), 1), interned);
    if (row.length == 4999) {
      // The text and its NUL take the 5000 usable bytes of a fresh arena.
      EXPECT_EQ(vekom::test::StringPoolArenaFree(), 0);
      EXPECT_EQ(vekom::test::StringPoolArenaCount(), arenasBefore + (freeBefore < 5000 ? 1 : 0));
    }
  }
}

TEST(AddStringInDico, TextsOfOneBucketStayDistinctWhateverTheOrder) {
  // Short texts grouped by bucket; a bucket with several lengths and several texts of
  // one length exercises the ordered chain (longest first, then by bytes).
  std::map<int, std::vector<std::string>> byBucket;
  const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (char a : std::string(alphabet))
    for (char b : std::string(alphabet))
      for (char c : std::string(alphabet)) {
        std::string three = {'~', a, b, c};
        int length = 0;
        byBucket[ComputeStringKey(three.c_str(), length)].push_back(three);
        EXPECT_EQ(length, 4);
      }
  std::vector<std::string> group;
  for (auto& [bucket, texts] : byBucket)
    if (texts.size() >= 4) {
      group = texts;
      break;
    }
  ASSERT_GE(group.size(), 4u);
  // Add a longer and a shorter text of the same bucket when one exists among 2- and
  // 5-character texts; the chain then mixes lengths.
  int groupLength = 0;
  const int bucket = ComputeStringKey(group[0].c_str(), groupLength);
  for (char a : std::string(alphabet))
    for (char b : std::string(alphabet)) {
      std::string two = {a, b};
      std::string five = {'~', '~', a, b, 'z'};
      int length = 0;
      if (ComputeStringKey(two.c_str(), length) == bucket) group.push_back(two);
      if (ComputeStringKey(five.c_str(), length) == bucket) group.push_back(five);
    }
  std::vector<const char*> first;
  // Intern in reverse, then look up in order: every text keeps its own pointer.
  for (auto it = group.rbegin(); it != group.rend(); ++it)
    first.push_back(AddStringInDico(it->c_str(), 1));
  for (size_t i = 0; i < group.size(); ++i) {
    SCOPED_TRACE(group[i]);
    const char* p = AddStringInDico(group[i].c_str(), 1);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, group[i].c_str());
    EXPECT_EQ(p, first[group.size() - 1 - i]);
  }
}

TEST(AddStringInDico, FailedArenaAllocationReturnsNullAndKeepsNothing) {
  ASSERT_NE(AddStringInDico("warm-up text", 1), nullptr);
  FillCurrentArena();
  const int arenas = vekom::test::StringPoolArenaCount();
  vekplat::test::FailNthAllocation(1);
  EXPECT_EQ(AddStringInDico("needs a new arena", 1), nullptr);
  vekplat::test::FailNthAllocation(0);
  EXPECT_EQ(vekom::test::StringPoolArenaCount(), arenas);
  const char* p = AddStringInDico("needs a new arena", 1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(AddStringInDico("needs a new arena", 1), p);
  EXPECT_EQ(vekom::test::StringPoolArenaCount(), arenas + 1);
}

TEST(ComputeStringKey, BucketAndLength) {
  int length = -1;
  EXPECT_EQ(ComputeStringKey("MetaObject", length), 12082);
  EXPECT_EQ(length, 10);
  EXPECT_EQ(ComputeStringKey(nullptr, length), 0);
  EXPECT_EQ(length, 0);
}

TEST(Hash37, TableOfKnownValues) {
  // Expected values from tests/objectmodel/fixtures/gen_hash37.py.
  struct Row {
    const char* what;
    std::string text;
    uint32_t in20480;
    uint32_t in4096;
  };
  const Row rows[] = {
      {"empty text", "", 0, 0},
      {"one character", "a", 97, 97},
      {"two characters", "ab", 3687, 3687},
      {"interface name", "MetaObject", 12082, 3890},
      {"byte 0xFF counts as -1", "\xff", 12287, 4095},
      {"bytes 0x80 0x7F signed", "\x80\x7f", 7679, 3583},
      {"class name", "VEKBaseUnknown", 10105, 1913},
      {"long text wraps at 32 bits", std::string(200, 'x'), 10816, 2624},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(NameHash37(row.text.c_str(), 20480), row.in20480);
    EXPECT_EQ(NameHash37(row.text.c_str(), 4096), row.in4096);
    EXPECT_EQ(BytesHash37(row.text.data(), row.text.size(), 20480), row.in20480);
  }
  EXPECT_EQ(DictionaryNameHash37("VEKBaseUnknown", "MetaObject", 20480), 1571u);
  EXPECT_EQ(DictionaryNameHash37("VEKBase", "UnknownMetaObject", 20480), 1571u);
  EXPECT_EQ(DictionaryKeyHash37(CLSID_VEKBaseUnknown, CLSID_VEKMetaClass, 4096), 3087u);
  EXPECT_EQ(GUIDPoolHash(IID_IUnknown), 2586u);
  EXPECT_EQ(GUIDPoolHash(CLSID_VEKBaseUnknown), 1361u);
}

TEST(InternGUID, EqualValuesShareOneCopy) {
  GUID a = CLSID_VEKMetaClass;
  const GUID* pa = InternGUID(&a);
  ASSERT_NE(pa, nullptr);
  EXPECT_NE(pa, &a);
  EXPECT_TRUE(*pa == a);
  GUID b = a;
  EXPECT_EQ(InternGUID(&b), pa);
  b.Data4[7] ^= 1;
  const GUID* pb = InternGUID(&b);
  ASSERT_NE(pb, nullptr);
  EXPECT_NE(pb, pa);
  EXPECT_EQ(InternGUID(nullptr), nullptr);
}

TEST(InternGUID, GuidsOfOneBucketStayDistinct) {
  // Raising Data4[0] (weight 8) by 9 and lowering Data4[1] (weight 9) by 8 keeps the
  // pool hash, so all these GUIDs share one bucket.
  std::vector<GUID> guids;
  for (uint8_t k = 0; k < 9; ++k)
    guids.push_back(
        GUID{0x5EED0001u,
             7,
             9,
             {static_cast<uint8_t>(9 * k), static_cast<uint8_t>(200 - 8 * k), 3, 4, 5, 6, 7, 8}});
  for (const GUID& g : guids) ASSERT_EQ(GUIDPoolHash(g), GUIDPoolHash(guids[0]));
  std::vector<const GUID*> pooled;
  for (const GUID& g : guids) pooled.push_back(InternGUID(&g));
  for (size_t i = 0; i < guids.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(pooled[i], nullptr);
    EXPECT_TRUE(*pooled[i] == guids[i]);
    EXPECT_EQ(InternGUID(&guids[i]), pooled[i]);
    for (size_t j = 0; j < i; ++j) EXPECT_NE(pooled[i], pooled[j]);
  }
}

TEST(InternGUID, NodesComeFromSlabsByDefault) {
  std::vector<GUID> guids;
  for (uint32_t i = 0; i < 50; ++i)
    guids.push_back(GUID{0xABC00000u + i, 1, 2, {9, 9, 9, 9, 9, 9, 9, 9}});
  ASSERT_NE(InternGUID(&guids[0]), nullptr);  // the first may start a slab
  const long before = vekplat::test::AllocationCount();
  for (size_t i = 1; i < guids.size(); ++i) ASSERT_NE(InternGUID(&guids[i]), nullptr);
  EXPECT_LE(vekplat::test::AllocationCount() - before, 1);
}

// ---- the slab allocator ---------------------------------------------------------------
// Test pools are static: their slabs stay reachable, as those of the library's pools do.

TEST(SlabPool, ObjectSizeIsFixedByTheFirstRequestInMultiplesOf8) {
  struct Row {
    const char* what;
    size_t first;   // size of the first request
    size_t stride;  // distance between consecutive objects
  };
  const Row rows[] = {
      {"one byte still holds a free-list link", 1, 8},
      {"a multiple of 8 is kept", 8, 8},
      {"9 rounds up to 16", 9, 16},
      {"17 rounds up to 24", 17, 24},
      {"40 is kept", 40, 40},
  };
  static SlabPool pools[] = {{4, "VEK_TEST_NO_SUCH_SWITCH"}, {4, "VEK_TEST_NO_SUCH_SWITCH"},
                             {4, "VEK_TEST_NO_SUCH_SWITCH"}, {4, "VEK_TEST_NO_SUCH_SWITCH"},
                             {4, "VEK_TEST_NO_SUCH_SWITCH"}};
  static_assert(std::size(pools) == std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.what);
    SlabPool& pool = pools[i];
    auto* a = static_cast<unsigned char*>(pool.Allocate(row.first));
    auto* b = static_cast<unsigned char*>(pool.Allocate(row.first));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(static_cast<size_t>(b - a), row.stride);
    EXPECT_NE(pool.Allocate(row.stride), nullptr) << "the rounded size fits";
    EXPECT_EQ(pool.Allocate(row.stride + 1), nullptr) << "more than the fixed size";
    EXPECT_EQ(pool.SlabCount(), 1u);
  }
}

TEST(SlabPool, TakesTheCurrentSlabThenTheFreeListThenANewSlab) {
  static SlabPool pool(3, "VEK_TEST_NO_SUCH_SWITCH");
  constexpr size_t kSize = 16;
  enum Op { kAlloc, kRelease };
  struct Step {
    const char* what;
    Op op;
    int slot;       // kAlloc: slot that receives the object; kRelease: slot given back
    int sameAs;     // kAlloc: slot whose object must come back (-1: a fresh one)
    int nextTo;     // kAlloc: slot whose successor in its slab it must be (-1: none)
    uint32_t slabs; // slab count after the step
  };
  const Step steps[] = {
      {"first object starts a slab", kAlloc, 0, -1, -1, 1},
      {"second object from the same slab", kAlloc, 1, -1, 0, 1},
      {"an object given back", kRelease, 0, -1, -1, 1},
      {"the slab's last object before the free list", kAlloc, 2, -1, 1, 1},
      {"then the free list", kAlloc, 3, 0, -1, 1},
      {"then a new slab", kAlloc, 4, -1, -1, 2},
      {"which is filled in turn", kAlloc, 5, -1, 4, 2},
  };
  unsigned char* objects[6] = {};
  unsigned char* released[6] = {};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.op == kRelease) {
      std::memset(objects[step.slot], 0xAB, kSize);
      released[step.slot] = objects[step.slot];
      pool.Release(objects[step.slot]);
    } else {
      auto* p = static_cast<unsigned char*>(pool.Allocate(kSize));
      ASSERT_NE(p, nullptr);
      objects[step.slot] = p;
      for (size_t k = 0; k < kSize; ++k) ASSERT_EQ(p[k], 0) << "objects come zeroed";
      if (step.sameAs >= 0) {
        EXPECT_EQ(p, released[step.sameAs]);
      } else {
        for (unsigned char* q : released) EXPECT_NE(p, q);
      }
      if (step.nextTo >= 0) { EXPECT_EQ(p, objects[step.nextTo] + kSize); }
    }
    EXPECT_EQ(pool.SlabCount(), step.slabs);
  }
}

TEST(SlabPool, SwitchVariableAllocatesEachObjectSeparately) {
  struct Row {
    const char* what;
    const char* variable;
    bool set;
    long heapAllocations;  // for three objects
    uint32_t slabs;
  };
  const Row rows[] = {
      {"switch present (even empty): one allocation per object", "VEK_TEST_SLAB_SWITCH_A", true, 3,
       0},
      {"switch absent: one slab for all three", "VEK_TEST_SLAB_SWITCH_B", false, 1, 1},
  };
  static SlabPool pools[] = {{100, "VEK_TEST_SLAB_SWITCH_A"}, {100, "VEK_TEST_SLAB_SWITCH_B"}};
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.what);
    vektest::ScopedEnv env(row.variable,
                           row.set ? std::optional<std::string>("") : std::nullopt);
    SlabPool& pool = pools[i];
    const long before = vekplat::test::AllocationCount();
    void* objects[3];
    for (void*& p : objects) ASSERT_NE(p = pool.Allocate(24), nullptr);
    EXPECT_EQ(vekplat::test::AllocationCount() - before, row.heapAllocations);
    EXPECT_EQ(pool.SlabCount(), row.slabs);
    EXPECT_EQ(pool.OneByOne(), row.set);
    if (row.set)
      for (void* p : objects) pool.Release(p);
  }
}

// A thread's cached objects go back to the slab pool when the thread ends: the next
// thread is served from them without a new slab.
TEST(ThreadCachedPool, CacheOfAnEndedThreadIsGivenBack) {
  static ThreadCachedPool pool(ThreadCachedPool::kBatch + 8, "VEK_TEST_NO_SUCH_SWITCH");
  constexpr size_t kSize = 24;
  std::thread([] {
    std::vector<void*> objects;
    for (uint32_t i = 0; i < ThreadCachedPool::kBatch; ++i) objects.push_back(pool.Allocate(kSize));
    for (void* p : objects) {
      ASSERT_NE(p, nullptr);
      pool.Release(p);
    }
  }).join();
  EXPECT_EQ(pool.SlabCount(), 1u);
  std::vector<void*> objects;
  for (uint32_t i = 0; i < ThreadCachedPool::kBatch + 8; ++i) {
    auto* p = static_cast<unsigned char*>(pool.Allocate(kSize));
    ASSERT_NE(p, nullptr);
    for (size_t k = 0; k < kSize; ++k) ASSERT_EQ(p[k], 0) << "objects come zeroed";
    std::memset(p, 0xCD, kSize);
    objects.push_back(p);
  }
  EXPECT_EQ(pool.SlabCount(), 1u) << "the ended thread's objects were used";
  EXPECT_EQ(pool.Allocate(kSize + 8), nullptr) << "more than the fixed size";
  // Freed on another thread than the one that allocated them, and reused there.
  std::thread([&] {
    for (void* p : objects) pool.Release(p);
    for (uint32_t i = 0; i < ThreadCachedPool::kBatch + 8; ++i) EXPECT_NE(pool.Allocate(kSize), nullptr);
  }).join();
  EXPECT_EQ(pool.SlabCount(), 1u);
}

// A thread's cache keeps at most kMaxCached objects; the surplus goes back in batches.
TEST(ThreadCachedPool, SurplusGoesBackToThePool) {
  static ThreadCachedPool pool(1000, "VEK_TEST_NO_SUCH_SWITCH");
  std::vector<void*> objects;
  for (uint32_t i = 0; i < 1000; ++i) objects.push_back(pool.Allocate(16));
  for (void* p : objects) pool.Release(p);
  // Another thread finds the surplus in the pool, without a new slab.
  std::thread([] {
    for (uint32_t i = 0; i < 1000 - ThreadCachedPool::kMaxCached; ++i)
      ASSERT_NE(pool.Allocate(16), nullptr);
    EXPECT_EQ(pool.SlabCount(), 1u);
  }).join();
}

TEST(ThreadCachedPool, FailedSlabGivesNull) {
  static ThreadCachedPool pool(100, "VEK_TEST_NO_SUCH_SWITCH");
  vekplat::test::FailNthAllocation(1);
  EXPECT_EQ(pool.Allocate(16), nullptr);
  vekplat::test::FailNthAllocation(0);
  EXPECT_EQ(pool.SlabCount(), 0u);
  EXPECT_NE(pool.Allocate(16), nullptr) << "the next allocation tries again";
  EXPECT_EQ(pool.SlabCount(), 1u);
}

// The text pool's slabs hold 2000 nodes, the GUID pool's 1000.
TEST(InternedPools, NodesPerSlab) {
  static uint32_t serial = 0;
  struct Row {
    const char* what;
    int perSlab;
    bool (*internNew)();
    int (*slabCount)();
  };
  const Row rows[] = {
      {"text nodes", 2000,
       [] { return AddStringInDico(("slab-text-" + std::to_string(++serial)).c_str(), 1) != nullptr; },
       &vekom::test::StringNodeSlabCount},
      {"GUID nodes", 1000,
       [] {
         const GUID g = {0x51AB0000u + ++serial, 0x51AB, 0x51AB, {1, 2, 3, 4, 5, 6, 7, 8}};
         return InternGUID(&g) != nullptr;
       },
       &vekom::test::GuidNodeSlabCount},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Fill the current slab until a new one starts.
    const int start = row.slabCount();
    for (int n = 0; row.slabCount() == start; ++n) {
      ASSERT_LE(n, row.perSlab);
      ASSERT_TRUE(row.internNew());
    }
    const int slabs = row.slabCount();
    // The new slab gave one node; perSlab - 1 more fit, the next starts another slab.
    for (int i = 1; i < row.perSlab; ++i) {
      ASSERT_TRUE(row.internNew());
      ASSERT_EQ(row.slabCount(), slabs) << "node " << i;
    }
    ASSERT_TRUE(row.internNew());
    EXPECT_EQ(row.slabCount(), slabs + 1);
  }
}
