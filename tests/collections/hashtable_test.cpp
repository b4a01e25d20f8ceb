// The string-keyed table: chain order, the collision flag, replacing and removing, the
// default hash, destruction through the hooks, memory shortage, and the dump. Its
// diagnostics go to the thread-debug channel, which is off here: nothing reaches
// standard output (hashtable_env.cpp reads them with the channel on).
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>

#include "HashTableSupport.h"
#include "platform/base.h"
#include "support/TestSupport.h"

namespace {

// The keys of Print's dump: "0:a,b 2:c" for the slots that hold keys.
std::string Dump(TextTable& t) {
  vektest::CaptureStdout out;
  t.Print();
  const std::string text = out.Finish();
  // Group 2 is set on slot lines only and group 3 on key lines only; the ruled lines set neither
  // and merely count as consumed.
  std::regex line(R"(QALSysHashTable\.cpp\( *\d+\) : (Slot \[(\d+)\]|Key '([^']*)' \(0x[0-9a-f]+\)|=+|-+)\n)");
  // An ordered map, so the result lists slots in ascending order, and a slot without keys never
  // gets an entry.
  std::map<int, std::string> slots;
  int slot = -1;
  size_t consumed = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it) {
    consumed += static_cast<size_t>(it->length());
    // A slot line applies to the key lines after it: "Slot [0]", "Key 'a'", "Key 'b'" become "a,b"
    // under 0.
    if ((*it)[2].matched) slot = std::stoi((*it)[2].str());
    if ((*it)[3].matched) slots[slot] += (slots[slot].empty() ? "" : ",") + (*it)[3].str();
  }
  EXPECT_EQ(consumed, text.size()) << "every line of the dump has its form: " << text;
  std::string keys;
  for (const auto& [s, k] : slots) keys += (keys.empty() ? "" : " ") + std::to_string(s) + ":" + k;
  return keys;
}

}  // namespace

TEST(QALSysHashTable, ChainsKeepByteOrderAndTheFlagDecidesCollisions) {
  vektest::CaptureStdout out;
  {
    TextTable t(1, 1);
    EXPECT_EQ(t.Add("b", "B"), 0);
    EXPECT_EQ(t.Add("a", "A"), 0) << "goes before b: no collision";
    EXPECT_EQ(t.Add("c", "C"), 0) << "behind b: a collision, allowed";
    // As a signed char this byte is -23 and would sort before "a"; unsigned it is 233 and comes
    // after "c", which is 99.
    EXPECT_EQ(t.Add("\xE9", "E"), 0) << "bytes compare unsigned: after c";
    EXPECT_EQ(t.Text("c"), "C");
    // Finished before Dump, which starts a capture of its own on the same output.
    const std::string printed = out.Finish();
    EXPECT_EQ(printed, "") << "no diagnostic on standard output";
    EXPECT_EQ(Dump(t), "0:a,b,c,\xE9");
  }
  TextTable strict(1, 0);
  EXPECT_EQ(strict.Add("b", "B"), 0);
  EXPECT_EQ(strict.Add("a", "A"), 0) << "the head position needs no collision";
  EXPECT_EQ(strict.Add("c", "C"), -1) << "behind another key: refused";
  EXPECT_EQ(strict.Text("c"), "(null)");
  // Two copies, for "b" and "a": the collision is refused before the value hook is called, so
  // there is nothing to undo.
  EXPECT_EQ(strict.copies, 2) << "nothing made for the refused key";
  EXPECT_EQ(Dump(strict), "0:a,b");
}

TEST(QALSysHashTable, AddingAnExistingKeyReplacesItsValueOnce) {
  TextTable t;
  ASSERT_EQ(t.Add("k", "one"), 0);
  ASSERT_EQ(t.Add("k", "two"), 0);
  EXPECT_EQ(t.deletions, 1);
  EXPECT_EQ(t.Text("k"), "two");
  EXPECT_EQ(t.Replace("k", "three"), 0);
  EXPECT_EQ(t.deletions, 2);
  EXPECT_EQ(t.Text("k"), "three");
  // Replace never inserts, whereas Add does both: it creates a missing key and overwrites an
  // existing one.
  EXPECT_EQ(t.Replace("absent", "x"), -1);
  EXPECT_EQ(t.Text("absent"), "(null)");
}

// A copy that fails leaves the old value in place (the copy is made before the old value
// is destroyed).
TEST(QALSysHashTable, FailedCopyKeepsTheOldValue) {
  TextTable t;
  ASSERT_EQ(t.Add("k", "kept"), 0);
  t.copyFails = true;
  EXPECT_EQ(t.Add("k", "new"), -1);
  EXPECT_EQ(t.Replace("k", "new"), -1);
  EXPECT_EQ(t.Add("other", "x"), -1) << "a new key needs its copy";
  t.copyFails = false;
  EXPECT_EQ(t.Text("k"), "kept");
  EXPECT_EQ(t.Text("other"), "(null)");
  // Not even the old value was destroyed, so the three failed calls left the table as it was.
  EXPECT_EQ(t.deletions, 0);
}

TEST(QALSysHashTable, BadArgumentsAndNoTable) {
  TextTable t;
  EXPECT_EQ(t.Add(nullptr, "v"), -1);
  EXPECT_EQ(t.Add("k", nullptr), -1);
  EXPECT_EQ(t.Get(nullptr), nullptr);
  EXPECT_EQ(t.Remove(nullptr), -1);
  EXPECT_EQ(t.Replace("k", nullptr), -1);
  // A slot count of zero or less still gives a usable object, but one without a table: each call
  // reports failure and Print writes nothing.
  for (int slots : {0, -5}) {
    TextTable none(slots);
    EXPECT_EQ(none.Add("k", "v"), -1) << slots << " slots";
    EXPECT_EQ(none.Get("k"), nullptr);
    EXPECT_EQ(none.Remove("k"), -1);
    EXPECT_EQ(none.Replace("k", "v"), -1);
    vektest::CaptureStdout out;
    none.Print();
    EXPECT_EQ(out.Finish(), "");
  }
  TextTable erased;
  ASSERT_EQ(erased.Add("k", "v"), 0);
  // Erase gives up the table itself and not just its entries, so the object can't be filled again.
  // The destructor calls Erase once more, which must therefore be harmless on an erased table.
  erased.EraseNow();
  EXPECT_EQ(erased.deletions, 1);
  EXPECT_EQ(erased.Add("k", "v"), -1);
  EXPECT_EQ(erased.Get("k"), nullptr);
}

TEST(QALSysHashTable, RemoveDestroysTheEntry) {
  TextTable t(1, 1);
  for (const char* k : {"a", "b", "c"}) ASSERT_EQ(t.Add(k, k), 0);
  EXPECT_EQ(t.Remove("b"), 0);
  EXPECT_EQ(t.deletions, 1);
  EXPECT_EQ(t.Remove("b"), -1);
  // Taking out the middle entry must join its neighbours; removing "a" next covers the other case,
  // where the slot itself has to point to a new first entry.
  EXPECT_EQ(Dump(t), "0:a,c");
  EXPECT_EQ(t.Remove("a"), 0) << "the head";
  EXPECT_EQ(Dump(t), "0:c");
}

TEST(QALSysHashTable, DestructionDestroysEveryValue) {
  int deletions = 0;
  {
    // Erase has to run from a subclass destructor, while the subclass's delete hook can still be
    // reached. The count goes out through a pointer because the table no longer exists when it is
    // checked.
    struct Counting : TextTable {
      int* out;
      explicit Counting(int* o) : TextTable(1, 1), out(o) {}
      ~Counting() override {
        Erase();
        *out = deletions;
      }
    } t(&deletions);
    for (const char* k : {"x", "y", "z"}) ASSERT_EQ(t.Add(k, k), 0);
  }
  EXPECT_EQ(deletions, 3);
}

TEST(QALSysHashTable, DefaultHashIsDjb2OverSignedBytes) {
  TextTable t;
  // The hash starts at 5381 and, for each byte, multiplies by 33 and adds the byte as a signed
  // value. For "\xE9" that is 177573 - 23 = 177550; an unsigned byte would give 177806.
  struct Row {
    const char* what;
    const char* key;
    uint32_t hash;
  } rows[] = {
      {"empty", "", 5381u},
      {"A", "A", 5381u * 33u + 65u},
      {"byte 0xE9 counts as -23", "\xE9", 5381u * 33u - 23u},
      {"two bytes", "ab", (5381u * 33u + 97u) * 33u + 98u},
  };
  for (const Row& row : rows) EXPECT_EQ(t.Hash(row.key), row.hash) << row.what;
  // The same value as a plain number, so the check doesn't rest on the formula in the rows alone;
  // the dump test below derives its slot from it.
  EXPECT_EQ(t.Hash("A"), 177638u);
}

TEST(QALSysHashTable, MemoryShortageStoresNothing) {
  for (long n = 1; n <= 2; ++n) {  // the entry, then the key's copy
    TextTable t;
    vekplat::test::FailNthAllocation(n);
    EXPECT_EQ(t.Add("k", "v"), -1) << "allocation " << n;
    vekplat::test::FailNthAllocation(0);
    EXPECT_EQ(t.Get("k"), nullptr);
    // The difference is checked rather than each counter, so the value may be copied before or
    // after the failing allocation as long as a copy already made is destroyed again.
    EXPECT_EQ(t.copies - t.deletions, 0) << "no value left behind";
  }
  for (long n = 1; n <= 2; ++n) {  // the table record, then the slots
    // Armed before the constructor runs, since that is where both allocations happen. A
    // constructor returns no result, so the shortage first shows when Add fails.
    vekplat::test::FailNthAllocation(n);
    TextTable t;
    vekplat::test::FailNthAllocation(0);
    EXPECT_EQ(t.Add("k", "v"), -1) << "allocation " << n;
  }
}

TEST(QALSysHashTable, DumpListsEverySlot) {
  TextTable t(3, 1);
  ASSERT_EQ(t.Add("A", "1"), 0);  // 177638 % 3 = 2
  vektest::CaptureStdout out;
  t.Print();
  const std::string text = out.Finish();
  // The pattern has to match the whole output: a rule of 42 equals signs, every slot in order
  // including the empty ones, each key under its slot, and a rule of 42 dashes. Line numbers and
  // the address may vary.
  std::regex form(
      "QALSysHashTable\\.cpp\\( *\\d+\\) : ={42}\n"
      "QALSysHashTable\\.cpp\\( *\\d+\\) : Slot \\[0\\]\n"
      "QALSysHashTable\\.cpp\\( *\\d+\\) : Slot \\[1\\]\n"
      "QALSysHashTable\\.cpp\\( *\\d+\\) : Slot \\[2\\]\n"
      "QALSysHashTable\\.cpp\\( *\\d+\\) : Key 'A' \\(0x[0-9a-f]+\\)\n"
      "QALSysHashTable\\.cpp\\( *\\d+\\) : -{42}\n");
  EXPECT_TRUE(std::regex_match(text, form)) << text;
}

namespace {

// Values from a fixed pool, and no Erase: the base destructor must not call the hooks.
char g_values[3][2] = {"x", "y", "z"};
int g_poolDeletes = 0;
// The values are static, so leaving them undestroyed leaks nothing, and the delete hook only has
// to count its calls.
class Forgetful : public QALSysHashTable {
 public:
  Forgetful() : QALSysHashTable(1, 1) {}

 protected:
  void* ChildCopyValue(const void* value) override {
    // Picks the pool entry by first character, which is enough for the one-letter values used
    // here; anything else counts as a failed copy.
    for (auto& v : g_values)
      if (v[0] == *static_cast<const char*>(value)) return v;
    return nullptr;
  }
  void ChildDeleteValue(void*) override { ++g_poolDeletes; }
  int ChildCompareValue(const void*, const void*) override { return 0; }
};

}  // namespace

TEST(QALSysHashTable, SubclassThatForgetsToEraseDoesNotCrash) {
  // Created with new so that the destructor runs at a chosen point, before the counter is read.
  auto* t = new Forgetful;
  for (const char* k : {"x", "y", "z"}) ASSERT_EQ(t->Add(k, k), 0);
  delete t;  // a hook called here would be a pure virtual call; keys and entries are freed
  EXPECT_EQ(g_poolDeletes, 0);
}
