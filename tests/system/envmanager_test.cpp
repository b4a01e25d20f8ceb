// The environment manager: blocks, look-up order, the name table, tag recording and the
// expansion (against the Python model's cases in fixtures/expansion_cases.txt), entries
// rebuilt after they were recorded, argument suites, and memory shortage.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "QALSysEnvironmentManager.h"
#include "platform/base.h"
#include "support/TestSupport.h"

namespace {

// The fixture's texts: "\xHH" is one byte, "\x" alone the empty text.
std::string Unescape(const std::string& text) {
  // For a\x41 the match at index 1 finds both digits, adds the byte 41 and skips to the end, which
  // gives aA. A \x without two characters after it adds nothing. The fixture needs that form
  // because its fields are split at blanks, where an empty field could not be written.
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "\\x") != 0) {
      out.push_back(text[i]);
    } else if (i + 3 < text.size()) {
      // The two digits are read as hexadecimal, so bytes above 7F can be written in a plain text
      // fixture. Digits that are not hexadecimal make stoi throw.
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16)));
      i += 3;
    } else {
      ++i;
    }
  }
  return out;
}

// Returns a reference to the manager's own pointer, so callers see the block as it is now, even
// after a rebuild. A name other than official or static selects the dynamic block.
char**& Block(QALSysEnvironmentManager& m, const std::string& name) {
  if (name == "official") return m.OfficialEnviron;
  if (name == "static") return m.StaticEnviron;
  return m.DynamicEnviron;
}

// Fills three blocks of the given entries, in order: (block, text).
void Fill(QALSysEnvironmentManager& m, const std::vector<std::pair<std::string, std::string>>& entries) {
  // The entries are counted first because a block gets its size when it is built. A block without
  // entries is not built at all, since a size of 0 is refused.
  int counts[3] = {0, 0, 0};
  const char* names[3] = {"official", "static", "dynamic"};
  for (const auto& [block, text] : entries)
    for (int b = 0; b < 3; ++b)
      if (block == names[b]) ++counts[b];
  ASSERT_TRUE(counts[0] == 0 || m.BuildOfficialEnviron(static_cast<unsigned>(counts[0])) == 0);
  ASSERT_TRUE(counts[1] == 0 || m.BuildStaticEnviron(static_cast<unsigned>(counts[1])) == 0);
  ASSERT_TRUE(counts[2] == 0 || m.BuildDynamicEnviron(static_cast<unsigned>(counts[2])) == 0);
  // The next free slot of each block. Entries are stored in the order given, even when blocks
  // alternate: dynamic, static, dynamic fills dynamic 0, static 0, dynamic 1. Tags are recorded in
  // that same order.
  int next[3] = {0, 0, 0};
  for (const auto& [block, text] : entries) {
    for (int b = 0; b < 3; ++b) {
      if (block != names[b]) continue;
      m.BuildEnvironString(&Block(m, block)[next[b]++], text.c_str());
    }
  }
}

// A missing block or an empty slot becomes a visible text, because building a std::string from
// null is undefined.
std::string Entry(char** block, int i) { return block && block[i] ? block[i] : "(null)"; }

}  // namespace

TEST(QALSysEnvironmentManager, ExpansionAgreesWithTheModel) {
  std::ifstream in(vektest::DataPath("system/fixtures/expansion_cases.txt"));
  ASSERT_TRUE(in) << "fixtures/expansion_cases.txt";
  std::string line;
  int cases = 0;
  std::string name;
  std::vector<std::pair<std::string, std::string>> table, entries, expected;
  std::vector<int> expectedIndex;
  unsigned tags = 0;
  int result = 0;
  // Lines only collect data until an end line runs the case. Lines that are empty or start with #
  // are skipped.
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    // Declared inside the loop, so words missing from a line are empty and not left over from the
    // line before.
    std::string kind, a, b, c;
    words >> kind >> a >> b >> c;
    if (kind == "case") {
      // Starts a new case by emptying the lists. The tag count and the result are not reset here,
      // so each case in the fixture has to give both.
      name = a;
      table.clear();
      entries.clear();
      expected.clear();
      expectedIndex.clear();
    } else if (kind == "table") {
      table.emplace_back(Unescape(a), Unescape(b));
    } else if (kind == "official" || kind == "static" || kind == "dynamic") {
      entries.emplace_back(kind, Unescape(a));
    } else if (kind == "tags") {
      tags = static_cast<unsigned>(std::stoul(a));
    } else if (kind == "result") {
      result = std::stoi(a);
    } else if (kind == "expect") {
      // An expect line holds the block, the slot index and the escaped text, in that order.
      expected.emplace_back(a, Unescape(c));
      expectedIndex.push_back(std::stoi(b));
    } else if (kind == "end") {
      // Puts the case name into each failure message, as all cases share the same checks.
      SCOPED_TRACE("case " + name);
      ++cases;
      QALSysEnvironmentManager m;
      // Table values are looked up only by the expansion, so their order against the
      // block entries does not matter.
      for (const auto& [key, value] : table) ASSERT_EQ(m.PutEnvInTable(key.c_str(), value.c_str()), 0);
      Fill(m, entries);
      // Checked before the expansion, so a mistake in recording tags shows up apart from a mistake
      // in replacing them.
      EXPECT_EQ(m.TagCount(), tags);
      EXPECT_EQ(m.ExpandAllEnvironStrings(), result);
      for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(Entry(Block(m, expected[i].first), expectedIndex[i]), expected[i].second)
            << expected[i].first << " " << expectedIndex[i];
    }
  }
  // Without this a fixture that was cut short or no longer parsed would pass with few checks or
  // none.
  EXPECT_GT(cases, 400);
}

TEST(QALSysEnvironmentManager, LookUpOrderAndExactNames) {
  QALSysEnvironmentManager m;
  // AB stands before A, so a look-up that compared only a prefix would find 1 for A and not 2. S
  // exists in two blocks with different values to show which block is searched first.
  Fill(m, {{"dynamic", "AB=1"}, {"dynamic", "A=2"}, {"static", "S=static"}, {"dynamic", "S=dynamic"},
           {"official", "O=official"}, {"dynamic", "NOEQUALS"}, {"dynamic", "E="}});
  struct Row {
    const char* what;
    const char* name;
    const char* value;  // null: not found
  } rows[] = {
      {"the exact name, not a prefix", "A", "2"},
      {"static before dynamic", "S", "static"},
      {"official", "O", "official"},
      {"an entry without = names nothing", "NOEQUALS", nullptr},
      {"empty value", "E", ""},
      {"absent", "Z", nullptr},
      {"a name longer than the entry's", "ABC", nullptr},
  };
  for (const Row& row : rows) {
    const char* got = m.GetEnv(row.name);
    if (!row.value)
      EXPECT_EQ(got, nullptr) << row.what;
    else
      EXPECT_STREQ(got, row.value) << row.what;
  }
  EXPECT_EQ(m.GetEnv(nullptr), nullptr);
  EXPECT_STREQ(m.GetOfficialEnv("O"), "official");
  // The official look-up does not fall back to the other blocks, although S exists in both of
  // them.
  EXPECT_EQ(m.GetOfficialEnv("S"), nullptr);
  EXPECT_EQ(m.GetEnvInTable("S"), nullptr);
  ASSERT_EQ(m.PutEnvInTable("S", "table"), 0);
  // The same name gave the static value above. The table entry now hides it.
  EXPECT_STREQ(m.GetEnv("S"), "table") << "the table comes first";
  EXPECT_STREQ(m.GetEnvInTable("S"), "table");
}

TEST(QALSysEnvironmentManager, TableValuesHandedOutStayValid) {
  QALSysEnvironmentManager m;
  ASSERT_EQ(m.PutEnvInTable("K", "one"), 0);
  // The pointer is kept across both changes below. Callers may hold such pointers, so freeing a
  // value when it is replaced would break them.
  const char* one = m.GetEnvInTable("K");
  ASSERT_EQ(m.PutEnvInTable("K", "two"), 0) << "a name present takes the new value";
  const char* two = m.GetEnvInTable("K");
  ASSERT_EQ(m.ReplaceEnvInTable("K", "three"), 0);
  EXPECT_STREQ(m.GetEnvInTable("K"), "three");
  EXPECT_STREQ(one, "one") << "replaced values are kept until the manager goes";
  EXPECT_STREQ(two, "two");
  // Replacing needs a name that is already in the table, while PutEnvInTable both adds and
  // overwrites.
  EXPECT_EQ(m.ReplaceEnvInTable("absent", "x"), -1);
  EXPECT_EQ(m.PutEnvInTable(nullptr, "x"), -1);
  EXPECT_EQ(m.PutEnvInTable("K", nullptr), -1);
}

TEST(QALSysEnvironmentManager, BlocksAreBuiltAndRebuilt) {
  QALSysEnvironmentManager m;
  EXPECT_EQ(m.BuildDynamicEnviron(0), -1);
  EXPECT_EQ(m.DynamicEnviron, nullptr);
  ASSERT_EQ(m.BuildDynamicEnviron(2), 0);
  EXPECT_EQ(m.DynamicEnviron[0], nullptr);
  // A block of 2 has a third slot that stays null and ends the array.
  EXPECT_EQ(m.DynamicEnviron[2], nullptr);
  ASSERT_EQ(m.BuildEnvironString(&m.DynamicEnviron[0], "X=${Y}"), 0);
  EXPECT_EQ(m.BuildDynamicEnviron(0), -1);
  EXPECT_STREQ(m.DynamicEnviron[0], "X=${Y}") << "a refused size changes nothing";
  // Building the dynamic block again discards its entries, and with them the tag recorded for X.
  ASSERT_EQ(m.BuildDynamicEnviron(1), 0);
  EXPECT_EQ(m.DynamicEnviron[0], nullptr) << "the old block is gone";
  ASSERT_EQ(m.BuildStaticEnviron(1), 0);
  ASSERT_EQ(m.BuildEnvironString(&m.StaticEnviron[0], "Y=1"), 0);
  // A static block behaves differently: the old array and its texts stay readable after the
  // rebuild, though look-ups no longer search them.
  char** oldStatic = m.StaticEnviron;
  ASSERT_EQ(m.BuildStaticEnviron(1), 0);
  EXPECT_STREQ(oldStatic[0], "Y=1") << "a static block built again keeps the old one alive";
  EXPECT_EQ(m.GetEnv("Y"), nullptr);
  // The tag of the discarded X entry must be forgotten as well. An expansion that still followed
  // it would reach into the freed block.
  EXPECT_EQ(m.ExpandAllEnvironStrings(), 0) << "the dynamic entry that held the tag is gone";
}

TEST(QALSysEnvironmentManager, BuildEnvironStringSlots) {
  QALSysEnvironmentManager m;
  EXPECT_EQ(m.BuildEnvironString(static_cast<char**>(nullptr), "X=1"), 0) << "null slot: nothing";
  ASSERT_EQ(m.BuildDynamicEnviron(1), 0);
  ASSERT_EQ(m.BuildEnvironString(&m.DynamicEnviron[0], "X=1"), 0);
  // The cast picks the char overload. A null text reports -1 and still empties the slot, so here
  // -1 does not mean that nothing changed.
  EXPECT_EQ(m.BuildEnvironString(&m.DynamicEnviron[0], static_cast<const char*>(nullptr)), -1);
  EXPECT_EQ(m.DynamicEnviron[0], nullptr) << "a null text clears the slot";
  // UTF-16 text in the environment code page, UTF-8 in this process (envmanager_env.cpp
  // has a Windows code page).
  const VEKUC2Bytes wide[] = u"W=\u00e9t\u00e9 \u4e00";
  // Seven units: W, =, three letters, a blank and one Han character. In UTF-8 they take 11 bytes,
  // so the buffer cannot be sized from the unit count alone.
  ASSERT_EQ(m.BuildEnvironString(&m.DynamicEnviron[0], wide, 7), 0);
  EXPECT_STREQ(m.GetEnv("W"), "\xC3\xA9t\xC3\xA9 \xE4\xB8\x80");
  // Three units end after the first accented letter, so the rest of the array must not be read.
  ASSERT_EQ(m.BuildEnvironString(&m.DynamicEnviron[0], wide, 3), 0) << "length units only";
  EXPECT_STREQ(m.GetEnv("W"), "\xC3\xA9");
  EXPECT_EQ(m.BuildEnvironString(&m.DynamicEnviron[0], static_cast<const VEKUC2Bytes*>(nullptr), 3), -1);
  EXPECT_EQ(m.DynamicEnviron[0], nullptr);
}

TEST(QALSysEnvironmentManager, TagsAreRecordedInOrderWithDuplicates) {
  QALSysEnvironmentManager m;
  ASSERT_EQ(m.BuildDynamicEnviron(2), 0);
  // Gives three tags. The last ${C has no closing brace and is not recorded.
  ASSERT_EQ(m.BuildEnvironString(&m.DynamicEnviron[0], "X=${A}-${B}-${A}-${C"), 0);
  // A tag runs from its ${ to the first closing brace, so the outer one becomes ${A${B} and the
  // final brace is plain text.
  ASSERT_EQ(m.BuildEnvironString(&m.DynamicEnviron[1], "Y=${A${B}}"), 0);
  std::vector<std::string> tags;
  for (unsigned i = 0; i < m.TagCount(); ++i) tags.push_back(m.Tag(i));
  EXPECT_EQ(tags, (std::vector<std::string>{"${A}", "${B}", "${A}", "${A${B}"}));
  // An index past the end gives null.
  EXPECT_EQ(m.Tag(99), nullptr);
}

// An entry recorded for expansion and then rebuilt: the expansion works on what the slot
// holds now and never reads the freed text.
TEST(QALSysEnvironmentManager, RebuiltEntriesAreNotReadAfterTheyGo) {
  QALSysEnvironmentManager m;
  ASSERT_EQ(m.BuildDynamicEnviron(3), 0);
  ASSERT_EQ(m.BuildEnvironString(&m.DynamicEnviron[0], "X=${A}"), 0);
  ASSERT_EQ(m.BuildEnvironString(&m.DynamicEnviron[1], "A=1"), 0);
  ASSERT_EQ(m.BuildEnvironString(&m.DynamicEnviron[0], "X=plain"), 0);  // frees the first
  // Recorded after slot 0 was rebuilt, so the pass has a live tag to replace next to the one that
  // has gone.
  ASSERT_EQ(m.BuildEnvironString(&m.DynamicEnviron[2], "Z=${A}"), 0);
  EXPECT_EQ(m.ExpandAllEnvironStrings(), 0);
  EXPECT_STREQ(m.DynamicEnviron[0], "X=plain");
  EXPECT_STREQ(m.DynamicEnviron[2], "Z=1");
  // A second pass: the expanded entries are tracked, and hold no tag any more.
  ASSERT_EQ(m.BuildEnvironString(&m.DynamicEnviron[1], "A=2"), 0);
  EXPECT_EQ(m.ExpandAllEnvironStrings(), 0);
  EXPECT_STREQ(m.DynamicEnviron[2], "Z=1");
}

TEST(QALSysEnvironmentManager, ExpansionReportsMemoryShortage) {
  // Each allocation of one pass fails in turn (three per tag: the value, the new entry,
  // its tracked copy): the tag concerned stays whole in the entry and the pass says so.
  for (long n = 1; n <= 7; ++n) {
    // A new manager for each round, since the expansion changes the entries it works on.
    QALSysEnvironmentManager m;
    Fill(m, {{"dynamic", "X=${A}-${B}"}, {"dynamic", "A=1"}, {"dynamic", "B=2"}});
    // Armed after the entries are stored, so the count starts with the expansion's own
    // allocations.
    vekplat::test::FailNthAllocation(n);
    const int result = m.ExpandAllEnvironStrings();
    // With n at 7 the two tags use only six allocations, so the failure is still pending and has
    // to be switched off here.
    vekplat::test::FailNthAllocation(0);
    const std::string x = m.DynamicEnviron[0];
    // Failures 1 to 3 hit the tag A and 4 to 6 the tag B. The other tag is still replaced, so one
    // shortage does not stop the pass: n = 2 gives X=${A}-2 and n = 5 gives X=1-${B}.
    const char* expected = n <= 3 ? "X=${A}-2" : n <= 6 ? "X=1-${B}" : "X=1-2";
    EXPECT_EQ(x, expected) << "allocation " << n;
    EXPECT_EQ(result, n <= 6 ? -1 : 0) << "allocation " << n;
  }
}

TEST(QALSysEnvironmentManager, MemoryShortageWhileBuilding) {
  QALSysEnvironmentManager m;
  vekplat::test::FailNthAllocation(1);
  EXPECT_EQ(m.BuildDynamicEnviron(2), -1);
  vekplat::test::FailNthAllocation(0);
  EXPECT_EQ(m.DynamicEnviron, nullptr);
  ASSERT_EQ(m.BuildDynamicEnviron(2), 0);
  ASSERT_EQ(m.BuildEnvironString(&m.DynamicEnviron[0], "X=old"), 0);
  vekplat::test::FailNthAllocation(1);
  // The new copy has to exist before the old text is released, otherwise a shortage would lose the
  // entry.
  EXPECT_EQ(m.BuildEnvironString(&m.DynamicEnviron[0], "X=new"), -1);
  vekplat::test::FailNthAllocation(0);
  EXPECT_STREQ(m.DynamicEnviron[0], "X=old") << "the slot as it was";
  vekplat::test::FailNthAllocation(2);  // the copy works, the tag's copy does not
  // Here -1 comes with a changed slot: the text is in place, but without a recorded tag. A caller
  // cannot take -1 as proof that the old entry is still there.
  EXPECT_EQ(m.BuildEnvironString(&m.DynamicEnviron[1], "Y=${X}"), -1);
  vekplat::test::FailNthAllocation(0);
  EXPECT_STREQ(m.DynamicEnviron[1], "Y=${X}") << "stored, its tag not recorded";
  vekplat::test::FailNthAllocation(1);
  EXPECT_EQ(m.PutEnvInTable("K", "v"), -1);
  vekplat::test::FailNthAllocation(0);
  EXPECT_EQ(m.GetEnvInTable("K"), nullptr);
  ASSERT_EQ(m.BuildStaticEnviron(1), 0);
  vekplat::test::FailNthAllocation(2);  // the new block works, keeping the old one does not
  EXPECT_EQ(m.BuildStaticEnviron(1), -1);
  vekplat::test::FailNthAllocation(0);
}

TEST(QALSysEnvironmentManager, ArgumentSuites) {
  QALSysEnvironmentManager m;
  EXPECT_EQ(m.GetMainFirst(), nullptr);
  char a0[] = "prog", a1[] = "-x";
  char* argv[] = {a0, a1};
  EXPECT_EQ(m.AddMain(nullptr, 2), -1);
  EXPECT_EQ(m.AddMain(argv, 0), -1);
  ASSERT_EQ(m.AddMain(argv, 2), 0);
  // Adds a second suite behind the first. The line is split by the quoting rules, so it gives
  // three arguments.
  ASSERT_EQ(m.AddMain("run \"a b\" c"), 0);
  // Starts the walk over the suites. GetMainNext goes on from there and gives null after the last
  // one.
  QALSysEnvironArgumentSuiteItem* first = m.GetMainFirst();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->count, 2);
  // The manager copies the strings, so the caller's array may change or go away afterwards.
  EXPECT_NE(first->argv[0], a0) << "private copies";
  EXPECT_STREQ(first->argv[1], "-x");
  EXPECT_EQ(first->argv[2], nullptr);
  // first and current both start at the suite's first argument, while position starts at -1,
  // before it.
  EXPECT_EQ(first->first, first->argv[0]);
  EXPECT_EQ(first->current, first->argv[0]);
  EXPECT_EQ(first->position, -1);
  EXPECT_EQ(first->counter, 0);
  EXPECT_EQ(first->data.value16, 0);
  QALSysEnvironArgumentSuiteItem* second = m.GetMainNext();
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(second->count, 3);
  EXPECT_STREQ(second->argv[1], "a b");
  EXPECT_EQ(m.GetMainNext(), nullptr);
  m.SetCurrentSuiteItem(second);
  EXPECT_EQ(m.GetCurrentSuiteItem(), second);
  // Besides emptying the list this clears the current item, which would otherwise point to a suite
  // that has gone.
  ASSERT_EQ(m.AddMain(static_cast<const char*>(nullptr)), 0);
  EXPECT_EQ(m.GetMainFirst(), nullptr) << "a null line empties the suites";
  EXPECT_EQ(m.GetCurrentSuiteItem(), nullptr);
  // Each of four allocations fails in turn. The suites were emptied above, so a null first item
  // shows that the incomplete suite was not linked in.
  for (long n = 1; n <= 4; ++n) {
    vekplat::test::FailNthAllocation(n);
    EXPECT_EQ(m.AddMain(argv, 2), -1) << "allocation " << n;
    vekplat::test::FailNthAllocation(0);
    EXPECT_EQ(m.GetMainFirst(), nullptr) << "nothing half made";
  }
}

TEST(QALSysEnvironmentManager, StaticArgumentHelpers) {
  char** array = nullptr;
  EXPECT_EQ(QALSysEnvironmentManager::BuildArgumentArrayA(0, &array), -1);
  EXPECT_EQ(QALSysEnvironmentManager::BuildArgumentArrayA(2, nullptr), -1);
  ASSERT_EQ(QALSysEnvironmentManager::BuildArgumentArrayA(2, &array), 0);
  // New slots are null, which BuildArgumentString relies on to tell an empty slot from one holding
  // a string to replace.
  EXPECT_EQ(array[0], nullptr);
  EXPECT_EQ(array[1], nullptr);
  EXPECT_EQ(QALSysEnvironmentManager::BuildArgumentString(&array[0], "one"), 0);
  EXPECT_EQ(QALSysEnvironmentManager::BuildArgumentString(&array[0], "two"), 0);
  EXPECT_STREQ(array[0], "two");
  // Here a null text empties the slot and counts as success, while BuildEnvironString returns -1
  // for it.
  EXPECT_EQ(QALSysEnvironmentManager::BuildArgumentString(&array[0], nullptr), 0);
  EXPECT_EQ(array[0], nullptr);
  EXPECT_EQ(QALSysEnvironmentManager::BuildArgumentString(nullptr, "x"), -1);
  // Frees the array only. Slot 0 was emptied above and slot 1 was never filled, so no string is
  // left behind.
  vekplat::Free(array);
}
