// CreateVEKEvent, WaitForSingleEvent and WaitForMultipleEvents.
#include "VEKEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <memory>
#include <thread>
#include <vector>

#include "platform/base.h"
#include "platform/sync.h"

namespace {

VEKEventImpl* Impl(VEKEvent* e) { return static_cast<VEKEventImpl*>(e); }

template <class Pred>
void Until(Pred pred) {
  while (!pred()) std::this_thread::yield();
}

struct Events {
  std::vector<VEKEvent*> list;
  explicit Events(int n, int initialState = 0) {
    for (int i = 0; i < n; ++i) list.push_back(CreateVEKEvent(initialState));
  }
  ~Events() {
    for (VEKEvent* e : list) delete e;
  }
  VEKEventImpl* operator[](int i) { return Impl(list[i]); }
};

}  // namespace

TEST(VEKEvent, CreatedSignalledOrNotAndManualReset) {
  Events e(1, 0);
  ASSERT_NE(e.list[0], nullptr);
  EXPECT_EQ(WaitForSingleEvent(e.list[0], 0), VEK_EVENT_WAIT_TIMEOUT);
  EXPECT_EQ(e[0]->Set(), 1);
  EXPECT_EQ(WaitForSingleEvent(e.list[0], 0), 0);
  EXPECT_EQ(WaitForSingleEvent(e.list[0], -1), 0) << "manual reset: still signalled";
  EXPECT_EQ(e[0]->Reset(), 1);
  EXPECT_EQ(WaitForSingleEvent(e.list[0], 1), VEK_EVENT_WAIT_TIMEOUT);

  Events on(1, 5);
  EXPECT_EQ(WaitForSingleEvent(on.list[0], 0), 0);
}

TEST(VEKEvent, DestructionClosesTheHandle) {
  long before = vekplat::test::KernelObjectCount();
  VEKEvent* e = CreateVEKEvent(1);
  EXPECT_EQ(vekplat::test::KernelObjectCount(), before + 1);
  delete e;
  EXPECT_EQ(vekplat::test::KernelObjectCount(), before);
}

TEST(VEKEvent, FailedAllocationGivesNull) {
  long before = vekplat::test::KernelObjectCount();
  for (long n : {1, 2}) {  // the system event, then the object
    vekplat::test::FailNthAllocation(n);
    EXPECT_EQ(CreateVEKEvent(1), nullptr) << "allocation " << n;
    vekplat::test::FailNthAllocation(0);
    EXPECT_EQ(vekplat::test::KernelObjectCount(), before) << "nothing left behind, " << n;
  }
}

TEST(WaitForSingleEvent, ResultsTable) {
  Events e(2);
  e[1]->Set();
  struct Row {
    const char* what;
    VEKEvent* event;
    int timeoutMs;
    int expected;
  } rows[] = {
      {"null event", nullptr, 10, VEK_EVENT_WAIT_FAILED},
      {"null event, no limit", nullptr, -1, VEK_EVENT_WAIT_FAILED},
      {"not signalled, no wait", e.list[0], 0, VEK_EVENT_WAIT_TIMEOUT},
      {"not signalled, 5 ms", e.list[0], 5, VEK_EVENT_WAIT_TIMEOUT},
      {"signalled, no wait", e.list[1], 0, 0},
      {"signalled, no limit", e.list[1], -1, 0},
  };
  for (const Row& r : rows)
    EXPECT_EQ(WaitForSingleEvent(r.event, r.timeoutMs), r.expected) << r.what;
}

TEST(WaitForSingleEvent, WakesWhenSetFromAnotherThread) {
  Events e(1);
  int rc = -5;
  std::thread t([&] { rc = WaitForSingleEvent(e.list[0], -1); });
  Until([&] { return vekplat::test::KernelObjectWaiterCount(e[0]->GetHandle()) == 1; });
  e[0]->Set();
  t.join();
  EXPECT_EQ(rc, 0);
}

TEST(WaitForMultipleEvents, ArgumentsTable) {
  Events e(65, 1);
  std::vector<VEKEvent*> withNull(e.list.begin(), e.list.begin() + 3);
  withNull[1] = nullptr;
  std::vector<VEKEvent*> twice = {e.list[0], e.list[0]};
  struct Row {
    const char* what;
    int count;
    VEKEvent** events;
    int waitAll;
    int expected;
  } rows[] = {
      {"count 0", 0, e.list.data(), 0, VEK_EVENT_WAIT_FAILED},
      {"count -1", -1, e.list.data(), 0, VEK_EVENT_WAIT_FAILED},
      {"65 events", 65, e.list.data(), 0, VEK_EVENT_WAIT_FAILED},
      {"null array", 2, nullptr, 0, VEK_EVENT_WAIT_FAILED},
      {"a null event among them", 3, withNull.data(), 0, VEK_EVENT_WAIT_FAILED},
      {"one event twice, wait all: the wait fails", 2, twice.data(), 1, VEK_EVENT_WAIT_FAILED},
      {"64 events, any", 64, e.list.data(), 0, 0},
      {"64 events, all", 64, e.list.data(), 1, 0},
  };
  for (const Row& r : rows)
    EXPECT_EQ(WaitForMultipleEvents(r.count, r.events, r.waitAll, 0), r.expected) << r.what;
}

TEST(WaitForMultipleEvents, AnyAllAndTimeOutTable) {
  struct Row {
    const char* what;
    bool set[3];
    int waitAll;
    int timeoutMs;
    int expected;
  } rows[] = {
      {"any: the one that was set", {false, true, false}, 0, 0, 1},
      {"any: the last", {false, false, true}, 0, 5, 2},
      {"any: lowest of several", {false, true, true}, 0, -1, 1},
      {"any: none, time-out", {false, false, false}, 0, 5, VEK_EVENT_WAIT_TIMEOUT},
      {"any: none, no wait", {false, false, false}, 0, 0, VEK_EVENT_WAIT_TIMEOUT},
      {"all: all set", {true, true, true}, 1, 0, 0},
      {"all: all set, no limit", {true, true, true}, 1, -1, 0},
      {"all: one missing, time-out", {true, false, true}, 1, 5, VEK_EVENT_WAIT_TIMEOUT},
      {"all: none", {false, false, false}, 1, 0, VEK_EVENT_WAIT_TIMEOUT},
  };
  for (const Row& r : rows) {
    Events e(3);
    for (int i = 0; i < 3; ++i)
      if (r.set[i]) e[i]->Set();
    EXPECT_EQ(WaitForMultipleEvents(3, e.list.data(), r.waitAll, r.timeoutMs), r.expected)
        << r.what;
  }
}

TEST(WaitForMultipleEvents, WaitAllWakesWhenTheLastIsSet) {
  Events e(3);
  e[0]->Set();
  e[2]->Set();
  int rc = -5;
  std::thread t([&] { rc = WaitForMultipleEvents(3, e.list.data(), 1, -1); });
  Until([&] { return vekplat::test::KernelObjectWaiterCount(e[1]->GetHandle()) == 1; });
  e[1]->Set();
  t.join();
  EXPECT_EQ(rc, 0);
}

TEST(WaitForSingleEvent, LargeUnsignedTimeOutsWaitUntilSet) {
  // Any value but -1 is an unsigned count of milliseconds: these are long waits.
  struct Row {
    const char* what;
    int timeoutMs;
    bool multiple;
  } rows[] = {
      {"-2 (0xFFFFFFFE ms)", -2, false},
      {"smallest int (0x80000000 ms)", INT_MIN, false},
      {"largest int", INT_MAX, false},
      {"-2, wait for all of two", -2, true},
      {"smallest int, wait for all of two", INT_MIN, true},
  };
  for (const Row& r : rows) {
    Events e(2);
    if (r.multiple) e[1]->Set();
    std::atomic<bool> done{false};
    int rc = -5;
    std::thread t([&] {
      rc = r.multiple ? WaitForMultipleEvents(2, e.list.data(), 1, r.timeoutMs)
                      : WaitForSingleEvent(e.list[0], r.timeoutMs);
      done = true;
    });
    Until([&] {
      return done.load() || vekplat::test::KernelObjectWaiterCount(e[0]->GetHandle()) == 1;
    });
    EXPECT_FALSE(done.load()) << r.what << ": returned before the event was set";
    e[0]->Set();
    t.join();
    EXPECT_EQ(rc, 0) << r.what;
  }
}

// An event that a host derives from VEKEvent itself has no platform event: the waits refuse it.
TEST(WaitForSingleEvent, EventNotMadeByCreateVEKEventIsRefused) {
  struct HostEvent : VEKEvent {};
  HostEvent host;
  VEKEvent* list[2] = {&host, CreateVEKEvent(1)};
  EXPECT_EQ(WaitForSingleEvent(&host, 0), VEK_EVENT_WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleEvents(2, list, 0, 0), VEK_EVENT_WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleEvents(1, list + 1, 0, 0), 0);
  delete list[1];
}
