// The string-keyed table's diagnostics on the thread-debug channel, switched on with
// "VEKThrDebug=STDOUT" (read once per process: one process per case, hashtable.cmake).
// Values appear by their length only.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "HashTableSupport.h"
#include "support/TestSupport.h"

namespace {

// The messages of the channel lines that the body writes, without the "| tid=N | " and
// source-location prefixes.
template <class F>
std::vector<std::string> Diagnostics(F body) {
  // The capture spans the whole body, so lines written by the destructors of tables declared
  // inside it are collected too.
  vektest::CaptureStdout out;
  body();
  const std::string text = out.Finish();
  std::vector<std::string> lines;
  // The source line number is matched as plain digits, so edits to the table's source don't
  // disturb the tests; group 1 is the message alone.
  std::regex line(R"(\| tid=\d+ \| QALSysHashTable\.cpp\( *\d+\) : ([^\n]*)\n)");
  size_t consumed = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it) {
    consumed += static_cast<size_t>(it->length());
    lines.push_back((*it)[1].str());
  }
  // The iterator silently skips text that doesn't match, so the matched lengths are added up: a
  // stray "x" line would leave 2 bytes unaccounted for.
  EXPECT_EQ(consumed, text.size()) << "only channel lines: " << text;
  return lines;
}

using Lines = std::vector<std::string>;

}  // namespace

TEST(QALSysHashTableDiagnostics, CollisionLineNamesSlotPredecessorAndKey) {
  ASSERT_NE(std::getenv("VEKThrDebug"), nullptr) << "set by the test's environment";
  TextTable t(1, 1);
  EXPECT_EQ(Diagnostics([&] {
              t.Add("b", "1");
              t.Add("a", "1");
            }),
            Lines{}) << "a goes before b";
  EXPECT_EQ(Diagnostics([&] { t.Add("c", "1"); }), Lines{"Collision @ 0 ('b' <--> 'c')"});
}

TEST(QALSysHashTableDiagnostics, LookUpsShowPassedEntriesByLength) {
  ASSERT_NE(std::getenv("VEKThrDebug"), nullptr) << "set by the test's environment";
  TextTable t(1, 1);
  // Adding "b" and "c" behind another key writes collision lines; this call swallows them so that
  // the checks below see look-ups only.
  Diagnostics([&] {
    t.Add("a", "secret-one");
    t.Add("b", "pw2");
    t.Add("c", "third");
  });
  EXPECT_EQ(Diagnostics([&] { EXPECT_EQ(t.Text("c"), "third"); }),
            (Lines{"Duplicated pair 'a' == [10 bytes]", "Duplicated pair 'b' == [3 bytes]"}));
  // "a" heads the chain, so nothing is passed on the way and no line appears.
  EXPECT_EQ(Diagnostics([&] { EXPECT_EQ(t.Get("a"), t.Get("a")); }), Lines{});
  EXPECT_EQ(Diagnostics([&] { EXPECT_EQ(t.Get("zz"), nullptr); }),
            (Lines{"Duplicated pair 'a' == [10 bytes]", "Duplicated pair 'b' == [3 bytes]",
                   "Duplicated pair 'c' == [5 bytes]"}))
      << "an absent key passes the whole chain";
  // Remove reports differently from Get: it names the entry it takes out, not "a", which stands
  // before it.
  EXPECT_EQ(Diagnostics([&] { EXPECT_EQ(t.Remove("b"), 0); }),
            Lines{"Duplicated pair 'b' == [3 bytes]"});
  EXPECT_EQ(Diagnostics([&] { EXPECT_EQ(t.Remove("b"), -1); }), Lines{});
}

TEST(QALSysHashTableDiagnostics, DestroyingALongChainNamesItsHead) {
  ASSERT_NE(std::getenv("VEKThrDebug"), nullptr) << "set by the test's environment";
  int deletions = 0;
  auto lines = Diagnostics([&] {
    struct Counting : TextTable {
      int* out;
      explicit Counting(int* o) : TextTable(4, 1), out(o) {}
      ~Counting() override {
        // Here deletions is the inherited counter, which hides the local of the same name. It must
        // be copied out now, because the table is gone when the checks run.
        Erase();
        *out = deletions;
      }
    } t(&deletions);
    // One slot of four gets three keys, another one key.
    std::vector<std::string> same;
    // Keys are picked by hash modulo the slot count. "k0" hashes to 5863488, slot 0, so "k1", "k5"
    // and "k9" land in slot 1. They are added in ascending order, so the second and third each go
    // behind another key and collide.
    for (int i = 0; same.size() < 3 && i < 1000; ++i) {
      std::string k = "k" + std::to_string(i);
      if (t.Hash(k.c_str()) % 4 == 1) same.push_back(k);
    }
    std::string lone;
    // Consecutive last digits give consecutive hashes, so "x0" to "x3" cover all four slots: "x0"
    // falls in slot 1 and "x1" in slot 2.
    for (int i = 0; lone.empty(); ++i) {
      std::string k = "x" + std::to_string(i);
      if (t.Hash(k.c_str()) % 4 == 2) lone = k;
    }
    for (const std::string& k : same) t.Add(k.c_str(), "v");
    t.Add(lone.c_str(), "v");
  });
  ASSERT_EQ(deletions, 4);
  int collisions = 0, slots = 0;
  for (const std::string& l : lines) {
    if (l.rfind("Collision @ 1 ", 0) == 0) ++collisions;
    if (std::regex_match(l, std::regex(R"(!! Collision slot for key 'k\d+' !!)"))) ++slots;
  }
  EXPECT_EQ(collisions, 2) << "two keys went behind another";
  EXPECT_EQ(slots, 1) << "one line for the chain of three, none for the lone key";
  // Two collisions and one chain line make three. The Erase that ~TextTable repeats after the one
  // in ~Counting must therefore write nothing.
  EXPECT_EQ(lines.size(), 3u);
}
