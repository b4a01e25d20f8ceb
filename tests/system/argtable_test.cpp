// The command-line option table: the rules of QALSysTSSetArg, look-up, addition and
// removal, memory shortage, and readers beside a writer.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QALSysTSArg.h"
#include "VEKSysTSUnicodeString.h"
#include "VEKUnicodeString.h"
#include "platform/base.h"

namespace {

// What the table holds for a name: nullopt when absent; else hasValue, setByProgram and
// the value text ("<untouched>" when the value string was left alone).
struct Found {
  int hasValue;
  int setByProgram;
  std::string value;
  bool operator==(const Found&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Found& f) {
  return out << "{" << f.hasValue << ", " << f.setByProgram << ", \"" << f.value << "\"}";
}

std::optional<Found> Get(const char* name) {
  int hasValue = -1, setByProgram = -1;
  VEKUnicodeString value("<untouched>");
  const HRESULT hr = QALSysTSGetArg(name, hasValue, setByProgram, value);
  if (hr == VEK_E_NOTFOUND) {
    EXPECT_EQ(hasValue, -1) << name << ": outputs untouched";
    return std::nullopt;
  }
  EXPECT_EQ(hr, S_OK) << name;
  return Found{hasValue, setByProgram, value.ConvertToChar()};
}

Found Flag() { return {0, 0, "<untouched>"}; }
Found Value(const char* text) { return {1, 0, text}; }

void Set(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ASSERT_EQ(QALSysTSSetArg(static_cast<int>(args.size()), argv.data()), 0);
}

}  // namespace

TEST(QALSysTSSetArg, RulesOfTheTable) {
  struct Row {
    std::vector<std::string> args;  // argv[0] first
    const char* name;
    std::optional<Found> found;
  } rows[] = {
      {{"p", "-help"}, "help", Flag()},                                 // flag
      {{"p", "-admin", "-batch"}, "batch", Flag()},                     // flags in a row
      {{"p", "/regserver"}, "regserver", Flag()},                       // slash form
      {{"p", "/unregserver"}, "unregserver", Flag()},                   // slash form
      {{"p", "/other"}, "other", std::nullopt},                         // other slash: nothing
      {{"p", "-object", "o1"}, "object", Value("o1")},                  // takes the next
      {{"p", "-object"}, "object", Flag()},                             // last: a flag
      {{"p", "-file", "a.txt", "-file", "b.txt"}, "file", Value("a.txt")},  // first wins
      {{"p", "-workbenchXYZ", "wb"}, "workbench", Value("wb")},         // first 10 characters
      {{"p", "-workbenc", "wb"}, "workbenc", Flag()},                   // 9 characters: a flag
      {{"p", "-workbenchXYZ"}, "workbenchXYZ", Flag()},                 // last: the whole text
      {{"p", "-e", "x", "y", "-batch"}, "e", Value("x y")},             // gathered up to "-"
      {{"p", "-e", "x", "y", "-batch"}, "batch", Flag()},               // ... which is its own
      {{"p", "-e", "x", "y", "-batch"}, "y", std::nullopt},             // y examined: nothing
      {{"p", "-e", "x", "y", "\\z", "w"}, "e", Value("x y")},           // gathered up to "\"
      {{"p", "-e", "x", "", "w"}, "e", Value("x  w")},                  // an empty one is gathered
      {{"p", "-e", "-batch"}, "e", Value("-batch")},                    // the next is taken as is
      {{"p", "-e", "-batch"}, "batch", std::nullopt},                   // ... and consumed
      {{"p", "-environment", "v"}, "env", Value("v")},                  // first 4 characters
      {{"p", "-direnvX", "d"}, "direnv", Value("d")},                   // first 7 characters
      {{"p", "-Url", "u", "-Sli", "s"}, "Sli", Value("s")},             // exact value options
      {{"p", "-Cas", "c", "-Ctx", "t"}, "Ctx", Value("t")},             // exact value options
      {{"p", "-url", "u"}, "url", Flag()},                              // case counts
      {{"p", "x", "-maintenance"}, "maintenance", Found{1, 0, "<untouched>"}},  // value, no text
      {{"p", "x", "-maintenance", "y"}, "maintenance", Flag()},         // elsewhere: a flag
      {{"p", "-maintenance", "y"}, "maintenance", Flag()},              // argv[1]: a flag
      {{"p", "-render=fast", "-render=slow"}, "render", Value("fast")},  // after "-render="
      {{"p", "--level=3"}, "level", Value("3")},                        // two dashes and "="
      {{"p", "-a=b=c"}, "a", Value("b=c")},                             // the first "=" splits
      {{"p", "-x="}, "x", Value("")},                                   // an empty value
      {{"p", "---deep"}, "-deep", Flag()},                              // only two dashes go
      {{"p", "-v"}, "v", Flag()},                                       // flag
      {{"p", "--"}, "", Flag()},                                        // the empty name
      {{"p", "word"}, "word", std::nullopt},                            // no dash: nothing
      {{"-help"}, "help", std::nullopt},                                // argv[0] is not read
  };
  for (const Row& row : rows) {
    Set(row.args);
    std::string args;
    for (const std::string& a : row.args) args += " [" + a + "]";
    EXPECT_EQ(Get(row.name), row.found) << row.name << " from" << args;
  }
}

TEST(QALSysTSSetArg, MaintenanceEndsTheWalk) {
  Set({"p", "x", "-maintenance"});
  ASSERT_TRUE(Get("maintenance"));
  VEKUnicodeString value("kept");
  int hasValue = 0;
  ASSERT_EQ(QALSysTSGetArg("maintenance", hasValue, value), S_OK);
  EXPECT_EQ(hasValue, 1);
  EXPECT_STREQ(value.ConvertToChar(), "kept") << "no value text to set";
}

TEST(QALSysTSGetArg, WithoutTableFailsAndUnknownNamesAreNotFound) {
  int hasValue = -1, setByProgram = -1;
  VEKUnicodeString value("x");
  EXPECT_EQ(QALSysTSGetArg("any", hasValue, setByProgram, value), E_FAIL) << "no table yet";
  Set({"p", "-a"});
  EXPECT_EQ(QALSysTSGetArg("b", hasValue, setByProgram, value), VEK_E_NOTFOUND);
  EXPECT_EQ(QALSysTSGetArg(nullptr, hasValue, setByProgram, value), VEK_E_NOTFOUND);
  EXPECT_EQ(hasValue, -1);
  EXPECT_EQ(setByProgram, -1);
  EXPECT_STREQ(value.ConvertToChar(), "x");
}

TEST(QALSysTSGetArg, ThreadSafeStringOverloads) {
  Set({"p", "-k=v\xc3\xa9", "-f"});
  int hasValue = 0, setByProgram = -1;
  VEKSysTSUnicodeString value;
  ASSERT_EQ(QALSysTSGetArg("k", hasValue, setByProgram, value), S_OK);
  EXPECT_EQ(std::u16string(value.ConvertToUCChar()), u"v\u00e9");
  EXPECT_EQ(setByProgram, 0);
  VEKSysTSUnicodeString kept("kept");
  ASSERT_EQ(QALSysTSGetArg("f", hasValue, kept), S_OK);
  EXPECT_EQ(hasValue, 0);
  EXPECT_STREQ(kept.ConvertToChar(), "kept");
  EXPECT_EQ(QALSysTSGetArg("missing", hasValue, kept), VEK_E_NOTFOUND);
}

TEST(QALSysTSAddArg, AddsReplacesAndIsWipedByTheNextSet) {
  const VEKUnicodeString one("one");
  ASSERT_EQ(QALSysTSAddArg("opt", &one), S_OK);  // makes the table
  EXPECT_EQ(Get("opt"), (Found{1, 1, "one"}));
  Set({"p", "-opt=cmd"});
  EXPECT_EQ(Get("opt"), Value("cmd")) << "the table was rebuilt";
  VEKSysTSUnicodeString two("two \xe2\x82\xac");
  ASSERT_EQ(QALSysTSAddArg("opt", &two), S_OK);
  EXPECT_EQ(Get("opt"), (Found{1, 1, "two \xe2\x82\xac"})) << "replaced";
  ASSERT_EQ(QALSysTSAddArg("opt", static_cast<const VEKUnicodeString*>(nullptr)), S_OK);
  EXPECT_EQ(Get("opt"), (Found{0, 1, "<untouched>"})) << "a null value makes a flag";
  ASSERT_EQ(QALSysTSAddArg("ts", static_cast<VEKSysTSUnicodeString*>(nullptr)), S_OK);
  EXPECT_EQ(Get("ts"), (Found{0, 1, "<untouched>"}));
  EXPECT_EQ(QALSysTSAddArg(nullptr, &one), E_FAIL);
}

TEST(QALSysTSResetArg, RemovesOnlyWhatIsThere) {
  EXPECT_EQ(QALSysTSResetArg("none"), E_FAIL);
  int hasValue = 0;
  VEKUnicodeString value;
  EXPECT_EQ(QALSysTSGetArg("none", hasValue, value), VEK_E_NOTFOUND) << "the table was made";
  Set({"p", "-a", "-b=1"});
  EXPECT_EQ(QALSysTSResetArg("a"), S_OK);
  EXPECT_EQ(Get("a"), std::nullopt);
  EXPECT_EQ(Get("b"), Value("1"));
  EXPECT_EQ(QALSysTSResetArg("a"), E_FAIL);
  EXPECT_EQ(QALSysTSResetArg(nullptr), E_FAIL);
}

TEST(QALSysTSSetArg, NullOrShortArgumentVectors) {
  Set({"p", "-a"});
  EXPECT_EQ(QALSysTSSetArg(3, nullptr), 0);
  EXPECT_EQ(Get("a"), std::nullopt) << "emptied, nothing recorded";
  char p[] = "p", b[] = "-b";
  char* argv[] = {p, nullptr, b, nullptr};
  EXPECT_EQ(QALSysTSSetArg(3, argv), 0);
  EXPECT_EQ(Get("b"), Flag()) << "a null argument is skipped";
  EXPECT_EQ(QALSysTSSetArg(0, argv), 0);
  EXPECT_EQ(Get("b"), std::nullopt);
}

TEST(QALSysTSSetArg, MemoryShortageSkipsOnlyTheEntryConcerned) {
  const std::vector<std::string> args = {"p", "-a=1", "-b", "-file", "f", "-e", "x", "y"};
  Set({"p", "-w=1"});  // the table and the converter exist
  for (long n = 1; n < 200; ++n) {
    vekplat::test::FailNthAllocation(n);
    Set(args);
    vekplat::test::FailNthAllocation(0);
    int present = 0;
    for (const char* name : {"a", "b", "file", "e"}) present += Get(name) ? 1 : 0;
    if (present == 4) {
      EXPECT_EQ(Get("a"), Value("1"));
      EXPECT_EQ(Get("e"), Value("x y"));
      EXPECT_GT(n, 4) << "every entry allocates";
      return;
    }
    EXPECT_GE(present, 3) << "allocation " << n << " cost more than one entry";
  }
  FAIL() << "the table never filled";
}

TEST(QALSysTSAddArg, MemoryShortageKeepsTheOldEntry) {
  Set({"p", "-k=old"});
  const VEKUnicodeString fresh("new");
  bool added = false;
  for (long n = 1; n < 50 && !added; ++n) {
    vekplat::test::FailNthAllocation(n);
    const HRESULT hr = QALSysTSAddArg("k", &fresh);
    vekplat::test::FailNthAllocation(0);
    added = hr == S_OK;
    EXPECT_EQ(Get("k"), added ? Found({1, 1, "new"}) : Value("old")) << "allocation " << n;
  }
  EXPECT_TRUE(added);
}

// Readers look values up while a writer rebuilds and changes the table: each reader sees
// a whole entry or none.
TEST(QALSysTSArg, ReadersBesideAWriter) {
  Set({"p", "-k=v0"});
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r)
    readers.emplace_back([&] {
      while (!stop.load()) {
        int hasValue = 0;
        VEKUnicodeString value;
        const HRESULT hr = QALSysTSGetArg("k", hasValue, value);
        if (hr == S_OK) {
          const std::string text = value.ConvertToChar();
          if (hasValue != 1 || text.size() != 2 || text[0] != 'v') bad.fetch_add(1);
        } else if (hr != VEK_E_NOTFOUND) {
          bad.fetch_add(1);
        }
      }
    });
  for (int i = 0; i < 300; ++i) {
    Set({"p", "-k=v" + std::to_string(i % 10), "-other"});
    const VEKUnicodeString v(("v" + std::to_string((i + 5) % 10)).c_str());
    EXPECT_EQ(QALSysTSAddArg("k", &v), S_OK);
    if (i % 3 == 0) { EXPECT_EQ(QALSysTSResetArg("k"), S_OK); }
  }
  stop.store(true);
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(bad.load(), 0);
}
