// The abstract list: the five kinds, ordered adds and duplicates, the cursor and its
// wrapping, removals, ownership of the stored copies, a subclass that forgets to empty the
// list, null copies and memory shortage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QALSysList.h"
#include "platform/base.h"

namespace {

// An item: compared by key only; tag tells equal items apart.
struct Item {
  int key;
  int tag;
};

// Copies items; counts copies, deletions and comparisons.
class ItemList : public QALSysList {
 public:
  // The kind is a plain int so that tests can loop over it and keep it in table rows.
  explicit ItemList(int type = 2, bool duplicates = true)
      : QALSysList(static_cast<QALSysListType>(type), duplicates) {}
  // Must run here, while the overrides below still exist: once this destructor has finished, the
  // base class can no longer reach ChildDeleteItem and the copies would leak.
  ~ItemList() override { removeall(); }

  // The counters are mutable because the hooks that update them are const.
  mutable int copies = 0;
  mutable int deletions = 0;
  mutable int comparisons = 0;
  bool copyFails = false;

 protected:
  void* ChildCopyItem(const void* item) const override {
    // Returns before the count and the allocation, so a failed copy leaves copies as it was.
    if (copyFails) return nullptr;
    ++copies;
    return new Item(*static_cast<const Item*>(item));
  }
  void ChildDeleteItem(void* stored) const override {
    ++deletions;
    delete static_cast<Item*>(stored);
  }
  int ChildCompareItem(const void* stored, const void* item) const override {
    ++comparisons;
    // Positive when the stored key is the larger, zero for equal keys whatever the tags: {2, 0}
    // against {2, 9} gives 0. The keys used here are small, so the subtraction cannot overflow.
    return static_cast<const Item*>(stored)->key - static_cast<const Item*>(item)->key;
  }
};

// "key.tag key.tag ..." from GetFirst / GetNext, at most Count() items (circular kinds
// wrap around).
std::string Forward(ItemList& l) {
  std::string out;
  auto* p = static_cast<Item*>(l.GetFirst());
  // The count bounds the walk because kinds 4 and 5 never answer null at the end; the null test
  // ends it early at an element whose copy is null. The walk moves the list's cursor, so a test
  // must not rely on a cursor position across a call to Forward.
  for (unsigned n = 0; p && n < l.Count(); ++n, p = static_cast<Item*>(l.GetNext())) {
    if (!out.empty()) out += ' ';
    out += std::to_string(p->key) + "." + std::to_string(p->tag);
  }
  return out;
}

void AddAll(ItemList& l, std::initializer_list<Item> items) {
  for (const Item& i : items) l.Add(&i);
}

}  // namespace

TEST(QALSysList, EmptyListAnswersNull) {
  for (int type = 1; type <= 5; ++type) {
    ItemList l(type);
    EXPECT_EQ(l.GetFirst(), nullptr) << "kind " << type;
    EXPECT_EQ(l.GetLast(), nullptr) << "kind " << type;
    EXPECT_EQ(l.GetNext(), nullptr) << "kind " << type;
    EXPECT_EQ(l.GetPrevious(), nullptr) << "kind " << type;
    EXPECT_EQ(l.Head(), nullptr) << "kind " << type;
    EXPECT_EQ(l.Tail(), nullptr) << "kind " << type;
    EXPECT_EQ(l.Count(), 0u) << "kind " << type;
    // The u suffix selects removal by index; a bare 0 would convert equally well to a null item
    // pointer.
    l.Remove(0u);
    Item i{1, 0};
    l.Remove(&i);
    EXPECT_EQ(l.Add(nullptr), nullptr) << "kind " << type;
    EXPECT_EQ(l.Count(), 0u);
  }
}

// Each row builds a fresh list, adds its items in the order given and compares the walk from the
// head. In the row with equal items, 2.0 goes before 1.0, then 2.1 and 2.2 each pass the equal
// items already stored and stop before 1.0, which gives 2.0 2.1 2.2 1.0.
TEST(QALSysList, KindsDecideOrderAndDuplicates) {
  struct Row {
    const char* what;
    int type;
    bool duplicates;
    std::vector<Item> added;
    const char* order;  // key.tag from the head
  } rows[] = {
      {"kind 2 appends", 2, true, {{1, 0}, {3, 0}, {2, 0}, {3, 1}}, "1.0 3.0 2.0 3.1"},
      {"kind 1 orders high to low", 1, true, {{1, 0}, {3, 0}, {2, 0}}, "3.0 2.0 1.0"},
      {"kind 3 keeps equal items in insertion order, before the smaller",
       3, true, {{1, 0}, {2, 0}, {2, 1}, {2, 2}}, "2.0 2.1 2.2 1.0"},
      {"kind 3 without duplicates refuses an equal item", 3, false, {{2, 0}, {1, 0}, {2, 1}}, "2.0 1.0"},
      {"kind 5 orders like 3", 5, true, {{1, 0}, {3, 0}, {2, 0}}, "3.0 2.0 1.0"},
      {"kind 4 appends", 4, true, {{1, 0}, {3, 0}, {2, 0}}, "1.0 3.0 2.0"},
      {"kind 2 without duplicates refuses an equal item", 2, false, {{1, 0}, {2, 0}, {1, 1}}, "1.0 2.0"},
      {"kind 0 behaves like 2", 0, true, {{2, 0}, {1, 0}}, "2.0 1.0"},
      {"kind 9 behaves like 2", 9, true, {{2, 0}, {3, 0}}, "2.0 3.0"},
  };
  for (const Row& row : rows) {
    ItemList l(row.type, row.duplicates);
    for (const Item& i : row.added) l.Add(&i);
    EXPECT_EQ(Forward(l), row.order) << row.what;
  }
}

TEST(QALSysList, RefusedDuplicateChangesNothing) {
  ItemList l(3, false);
  AddAll(l, {{2, 0}, {1, 0}});
  // Taken after the two accepted adds, so that any later rise comes from the refused one. The list
  // has to look for an equal item before it copies.
  const int copies = l.copies;
  Item equal{2, 9};
  EXPECT_EQ(l.Add(&equal), nullptr);
  EXPECT_EQ(l.Count(), 2u);
  EXPECT_EQ(l.copies, copies) << "no copy made";
}

// An append needs no position, and with duplicates allowed there is no equal item to look for, so
// the compare hook has no reason to run.
TEST(QALSysList, AppendingWithDuplicatesNeverCompares) {
  ItemList l;  // kind 2, duplicates allowed: the default
  AddAll(l, {{5, 0}, {5, 1}, {4, 0}, {6, 0}});
  EXPECT_EQ(l.comparisons, 0);
  EXPECT_EQ(Forward(l), "5.0 5.1 4.0 6.0");
}

TEST(QALSysList, AddReturnsTheRecordWhoseFirstFieldIsTheCopy) {
  ItemList l;
  Item i{7, 1};
  void* record = l.Add(&i);
  ASSERT_NE(record, nullptr);
  // Reads the record's address as a pointer to its first field, so this holds only while the
  // copy's pointer stays first in the record.
  auto* stored = *static_cast<Item**>(record);
  EXPECT_NE(stored, &i) << "a copy, not the caller's item";
  EXPECT_EQ(stored->key, 7);
  EXPECT_EQ(l.Head(), stored);
}

// For kind 4 the fourth step wraps from 3 to 1, GetLast answers the head 1, and GetPrevious wraps
// back from there to 3. Kind 2 runs off the end instead, shown as "-", and its GetLast answers the
// real tail 3.
TEST(QALSysList, CircularKindsWrapAndGoToTheHeadForLast) {
  struct Row {
    int type;
    const char* walk;  // GetFirst, GetNext x3, then GetLast, GetPrevious
  } rows[] = {
      {4, "1 2 3 1 | 1 3"},
      {5, "3 2 1 3 | 3 1"},
      {2, "1 2 3 - | 3 2"},
      {1, "3 2 1 - | 1 2"},
  };
  for (const Row& row : rows) {
    ItemList l(row.type);
    AddAll(l, {{1, 0}, {2, 0}, {3, 0}});
    // The conditional yields a std::string in both branches, which the concatenations below depend
    // on.
    auto key = [](void* p) { return p ? std::to_string(static_cast<Item*>(p)->key) : "-"; };
    std::string walk = key(l.GetFirst());
    for (int i = 0; i < 3; ++i) walk += " " + key(l.GetNext());
    walk += " | " + key(l.GetLast());
    walk += " " + key(l.GetPrevious());
    EXPECT_EQ(walk, row.walk) << "kind " << row.type;
  }
}

TEST(QALSysList, CursorStopsAtTheEndsAndStaysThere) {
  ItemList l;
  AddAll(l, {{1, 0}, {2, 0}});
  EXPECT_NE(l.GetLast(), nullptr);
  EXPECT_EQ(l.GetNext(), nullptr);
  EXPECT_EQ(l.GetNext(), nullptr) << "a null cursor stays null";
  // Stepping back does not resume from a cursor that ran past the tail; GetFirst is called below
  // to set it again.
  EXPECT_EQ(l.GetPrevious(), nullptr);
  l.GetFirst();
  EXPECT_EQ(l.GetPrevious(), nullptr) << "past the head";
  // Head and Tail do not move the cursor.
  l.GetFirst();
  EXPECT_EQ(static_cast<Item*>(l.Tail())->key, 2);
  // Getting 2 here shows that Tail left the cursor on 1; had it moved to the tail, this step would
  // answer null.
  EXPECT_EQ(static_cast<Item*>(l.GetNext())->key, 2);
  EXPECT_EQ(static_cast<Item*>(l.Head())->key, 1);
}

TEST(QALSysList, RemoveByIndex) {
  struct Row {
    const char* what;
    unsigned index;
    const char* left;
    int deletions;
  } rows[] = {
      {"index past the count", 5, "1.0 2.0 3.0", 0},
      {"index equal to the count", 3, "1.0 2.0 3.0", 0},
      {"the head", 0, "2.0 3.0", 1},
      {"the middle", 1, "1.0 3.0", 1},
      {"the tail", 2, "1.0 2.0", 1},
  };
  for (const Row& row : rows) {
    ItemList l;
    AddAll(l, {{1, 0}, {2, 0}, {3, 0}});
    l.Remove(row.index);
    EXPECT_EQ(Forward(l), row.left) << row.what;
    EXPECT_EQ(l.deletions, row.deletions) << row.what;
    // One deletion out of three items leaves two, so the expected deletions also select the
    // expected count.
    EXPECT_EQ(l.Count(), row.deletions ? 2u : 3u) << row.what;
  }
}

// The probe {1, 5} matches both 1.0 and 1.1, since only keys are compared. The first call takes
// 1.0, the second 1.1, and the third finds nothing and must not call the delete hook.
TEST(QALSysList, RemoveByItemTakesTheFirstEqualOnly) {
  ItemList l;
  AddAll(l, {{1, 0}, {2, 0}, {1, 1}});
  Item one{1, 5};
  l.Remove(&one);
  EXPECT_EQ(Forward(l), "2.0 1.1");
  l.Remove(&one);
  EXPECT_EQ(Forward(l), "2.0");
  l.Remove(&one);
  EXPECT_EQ(Forward(l), "2.0");
  EXPECT_EQ(l.deletions, 2);
}

// Kind 5 wraps, so a search that waited for a null at the end would go round for ever. An absent
// key must end the search after one round at the latest.
TEST(QALSysList, RemoveOfAnAbsentItemFromACircularListEnds) {
  ItemList l(5);
  AddAll(l, {{1, 0}, {2, 0}, {3, 0}});
  Item absent{9, 0};
  l.Remove(&absent);
  EXPECT_EQ(Forward(l), "3.0 2.0 1.0");
  EXPECT_EQ(l.deletions, 0);
}

TEST(QALSysList, CursorOnARemovedElementStopsInsteadOfDangling) {
  ItemList l;
  AddAll(l, {{1, 0}, {2, 0}, {3, 0}});
  l.GetFirst();
  l.GetNext();  // on 2
  // Index 1 is the element under the cursor. The list has to notice this and clear the cursor, or
  // the next step would read a released record.
  l.Remove(1u);
  EXPECT_EQ(l.GetNext(), nullptr);
  EXPECT_EQ(l.GetPrevious(), nullptr);
  EXPECT_EQ(Forward(l), "1.0 3.0");
}

namespace {

// Counts live copies in a counter that outlives the list.
class CountedList : public QALSysList {
 public:
  explicit CountedList(int* live) : QALSysList(QALSysListSorted), m_live(live) {}
  ~CountedList() override { removeall(); }

 protected:
  void* ChildCopyItem(const void* item) const override {
    ++*m_live;
    return new Item(*static_cast<const Item*>(item));
  }
  void ChildDeleteItem(void* stored) const override {
    --*m_live;
    delete static_cast<Item*>(stored);
  }
  int ChildCompareItem(const void* stored, const void* item) const override {
    return static_cast<const Item*>(stored)->key - static_cast<const Item*>(item)->key;
  }

 private:
  // Borrowed, not owned: the destructor still counts down through it, so the int must be declared
  // before the list and outlive it.
  int* m_live;
};

}  // namespace

TEST(QALSysList, DestructionDestroysEveryCopyOnce) {
  int live = 0;
  {
    CountedList l(&live);
    // The loop variable dies after each round, so the list can rely only on its own copies. Four
    // adds raise the counter to 4 and the removal below brings it to 3.
    for (Item i : {Item{1, 0}, Item{2, 0}, Item{2, 1}, Item{0, 0}}) l.Add(&i);
    l.Remove(0u);
    EXPECT_EQ(live, 3);
  }
  EXPECT_EQ(live, 0) << "each remaining copy destroyed once (ASan reports a double delete)";
}

namespace {

// Stores pointers into a fixed pool (nothing allocated) and forgets removeall: the base
// destructor must not call the then pure hooks.
Item g_pool[4];
int g_forgetfulDeletes = 0;
class ForgetfulList : public QALSysList {
 public:
  ForgetfulList() = default;
  ~ForgetfulList() override = default;

 protected:
  void* ChildCopyItem(const void* item) const override {
    const int key = static_cast<const Item*>(item)->key;
    // The key doubles as the pool index, so only keys 0 to 3 may be added, each to its own slot.
    g_pool[key] = *static_cast<const Item*>(item);
    return &g_pool[key];
  }
  // Only counts, as the pool is static and its items must not be passed to delete.
  void ChildDeleteItem(void*) const override { ++g_forgetfulDeletes; }
  int ChildCompareItem(const void* stored, const void* item) const override {
    return static_cast<const Item*>(stored)->key - static_cast<const Item*>(item)->key;
  }
};

}  // namespace

TEST(QALSysList, SubclassThatForgetsToEmptyDoesNotCrash) {
  auto* l = new ForgetfulList;
  for (int k = 0; k < 4; ++k) {
    Item i{k, 0};
    ASSERT_NE(l->Add(&i), nullptr);
  }
  // A hook called from the base destructor would be a pure virtual call (abort); the
  // records themselves are released (the leak checker would report them).
  delete l;
  EXPECT_EQ(g_forgetfulDeletes, 0);
}

TEST(QALSysList, NullCopyIsAnElementThatReadsAsNull) {
  ItemList l(3);
  AddAll(l, {{5, 0}});
  l.copyFails = true;
  Item three{3, 0};
  // A non-null answer separates this case from a shortage of records, where Add answers null and
  // stores nothing.
  EXPECT_NE(l.Add(&three), nullptr) << "the record is stored with a null copy";
  l.copyFails = false;
  EXPECT_EQ(l.Count(), 2u);
  EXPECT_EQ(static_cast<Item*>(l.GetFirst())->key, 5);
  EXPECT_EQ(l.GetNext(), nullptr) << "reads like the end";
  Item four{4, 0};
  l.Add(&four);  // steps over the null copy: it is not below 4
  Item one{1, 0};
  l.Add(&one);
  l.Remove(&one);  // the walk stops at the null copy: 1 stays
  // The elements are 5, the null copy, 4 and 1. The last removal never reached 1, so nothing was
  // deleted.
  EXPECT_EQ(l.Count(), 4u);
  EXPECT_EQ(l.deletions, 0);
}

TEST(QALSysList, MemoryShortageLeavesTheListUnchanged) {
  for (int type : {2, 3}) {
    ItemList l(type);
    AddAll(l, {{1, 0}, {2, 0}});
    // Armed only once both items are stored, so that the failure falls into the Add under test;
    // passing 0 afterwards disarms it before the list is examined.
    vekplat::test::FailNthAllocation(1);
    Item i{3, 0};
    EXPECT_EQ(l.Add(&i), nullptr) << "kind " << type;
    vekplat::test::FailNthAllocation(0);
    EXPECT_EQ(l.Count(), 2u);
    EXPECT_EQ(l.copies, 2) << "no copy made for a record that could not be had";
    EXPECT_EQ(Forward(l), type == 2 ? "1.0 2.0" : "2.0 1.0");
  }
}
