// Debugger breaks on failed library loads, with "QALDebugBreakOn" set for the process: a
// break counts one load attempt.
#include <gtest/gtest.h>

#include <atomic>

#include "VEKLibraryTable.h"
#include "VEKThrLibraryManager.h"
#include "platform/base.h"

namespace {

// Counts debugger breaks through a hook while the library table and the manager are each asked for
// a missing library, then for one that loads. The fixture installs the hook around each test,
// which compares the running count after its calls. Nothing sets the count back, so each test
// needs its own process: the manager test expects 1 where the table test leaves 3.
std::atomic<int> g_breaks{0};
void CountBreak() { ++g_breaks; }

class LibraryLoadBreak : public ::testing::Test {
 protected:
  void SetUp() override {
    vekplat::test::SetDebuggerPresent(1);
    vekplat::test::SetDebugBreakHook(&CountBreak);
  }
  void TearDown() override {
    vekplat::test::SetDebugBreakHook(nullptr);
    vekplat::test::SetDebuggerPresent(-1);
  }
};

TEST_F(LibraryLoadBreak, TableBreaksOncePerAttempt) {
  struct Row {
    const char* comment;
    int retry;
    // Total so far, not this row's own breaks, so row order matters: retry 1 lifts it from 1 to 2,
    // then 3, and the last row's retry 0 leaves 3.
    int breaksAfter;
  };
  const Row rows[] = {
      {"first attempt", 0, 1},       {"failed before, no retry: not tried", 0, 1},
      {"again without retry", 0, 1}, {"retry: tried again", 1, 2},
      {"retry again", 1, 3},         {"no retry after retries", 0, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    const LibraryHandler h = VEKGetEntryPoint("TstMissingBreak", "x", nullptr, 0, 0, row.retry);
    EXPECT_EQ(h.module, nullptr);
    EXPECT_EQ(g_breaks.load(), row.breaksAfter);
  }
  // A library that loads makes no break.
  const LibraryHandler ok = VEKGetEntryPoint("TstCompA", "TstCompAAnswer", nullptr, 0, 0, 0);
  EXPECT_NE(ok.module, nullptr);
  EXPECT_EQ(g_breaks.load(), 3);
  EXPECT_EQ(VEKCloseLibrary(ok), 0);
}

TEST_F(LibraryLoadBreak, ManagerBreaksOnlyOnFirstAttempt) {
  for (int call = 1; call <= 3; ++call) {
    SCOPED_TRACE(call);
    const VEKThrLibraryHandler h = VEKThrLibraryManager::GetFunctionAddress("TstMissingBreak", "x");
    EXPECT_EQ(h.address, nullptr);
    EXPECT_EQ(h.module, nullptr);
    EXPECT_EQ(g_breaks.load(), 1) << "a failed library is never loaded again";
  }
  // A direct load meets the failure already recorded by the function lookups, so no break is
  // added.
  EXPECT_EQ(VEKThrLibraryManager::LoadLibraryW("TstMissingBreak"), nullptr);
  EXPECT_EQ(g_breaks.load(), 1);
  EXPECT_NE(VEKThrLibraryManager::GetFunctionAddress("TstCompA", "TstCompAAnswer").address,
            nullptr);
  EXPECT_EQ(g_breaks.load(), 1);
}

}  // namespace
