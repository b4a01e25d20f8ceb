// QALDebugBreak and QALDebugBreakIsEnabled as the environment sets them (one process per
// case, see debugbreak.cmake). The debugger's presence and the break itself are steered
// through the platform's test hooks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iterator>

#include "QALDebugBreak.h"
#include "platform/base.h"
#include "support/TextFixtures.h"

namespace {

using vektest::EnvIs;

int g_breaks = 0;
void CountBreak() { ++g_breaks; }

// Per kind: the switch, and whether QALDebugBreak breaks with and without a debugger.
struct Expect {
  int kind;
  int enabled;
  const char* what;
};

void CheckKinds(const Expect* rows, size_t n) {
  vekplat::test::SetDebugBreakHook(&CountBreak);
  for (size_t i = 0; i < n; ++i) {
    const Expect& r = rows[i];
    EXPECT_EQ(QALDebugBreakIsEnabled(r.kind) != 0, r.enabled != 0) << r.what;

    vekplat::test::SetDebuggerPresent(0);
    g_breaks = 0;
    QALDebugBreak(r.kind);
    EXPECT_EQ(g_breaks, 0) << r.what << ": no debugger, no break";

    vekplat::test::SetDebuggerPresent(1);
    g_breaks = 0;
    QALDebugBreak(r.kind);
    EXPECT_EQ(g_breaks, r.enabled ? 1 : 0) << r.what << ": with a debugger";
  }
  vekplat::test::SetDebuggerPresent(-1);
  vekplat::test::SetDebugBreakHook(nullptr);
}

}  // namespace

TEST(QALDebugBreak, DefaultBreaksForKindOneOnly) {
  // Read at the first call of this process, which follows.
  unsetenv("QALDebugBreakOff");
  unsetenv("QALDebugBreakOn");
  const Expect rows[] = {
      {1, 1, "kind 1: on at load"},
      {0, 0, "kind 0: off at load"},
      {2, 0, "kind 2: off at load"},
      {-1, 0, "kind -1: off at load"},
  };
  CheckKinds(rows, std::size(rows));
}

TEST(QALDebugBreak, OffSilencesKindOne) {
  REQUIRE_ENV("QALDebugBreakOff", "1");
  unsetenv("QALDebugBreakOn");
  const Expect rows[] = {
      {1, 0, "kind 1: switched off"},
      {0, 0, "kind 0: still off"},
      {2, 0, "kind 2: still off"},
  };
  CheckKinds(rows, std::size(rows));
  // Read once: taking the variable away later changes nothing.
  unsetenv("QALDebugBreakOff");
  EXPECT_EQ(QALDebugBreakIsEnabled(1), 0);
}

TEST(QALDebugBreak, OnAddsTheOtherKinds) {
  REQUIRE_ENV("QALDebugBreakOn", "1");
  unsetenv("QALDebugBreakOff");
  const Expect rows[] = {
      {1, 1, "kind 1: on"},
      {0, 1, "kind 0: switched on"},
      {2, 1, "kind 2: switched on"},
      {-7, 1, "kind -7: switched on"},
  };
  CheckKinds(rows, std::size(rows));
}

TEST(QALDebugBreak, OffAndOnTogether) {
  REQUIRE_ENV("QALDebugBreakOff", "1");
  REQUIRE_ENV("QALDebugBreakOn", "1");
  const Expect rows[] = {
      {1, 0, "kind 1: off"},
      {0, 1, "kind 0: on"},
      {3, 1, "kind 3: on"},
  };
  CheckKinds(rows, std::size(rows));
}
