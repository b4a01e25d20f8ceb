// Helpers of the kernel-object and thread tests.
#pragma once

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/sync.h"
#include "platform/threads.h"

namespace synctest {

// Yields until the predicate holds (the test's own time-out ends a hang).
template <class Pred>
void Until(Pred pred) {
  while (!pred()) std::this_thread::yield();
}

// Yields until the predicate holds or a great many rounds have passed (for a thread that
// may be blocked for ever); whether it held.
template <class Pred>
bool Eventually(Pred pred) {
  for (long i = 0; i < 20'000'000; ++i) {
    if (pred()) return true;
    std::this_thread::yield();
  }
  return pred();
}

inline void UntilWaiters(HANDLE h, long n) {
  Until([&] { return vekplat::test::KernelObjectWaiterCount(h) == n; });
}

// An ending thread drops its own handle just after its object is signalled: whether the
// object count comes back to n.
inline bool ObjectCountBackTo(long n) {
  return Eventually([n] { return vekplat::test::KernelObjectCount() == n; });
}

// Handles closed at the end of the scope.
struct Objects {
  std::vector<HANDLE> handles;
  ~Objects() {
    for (HANDLE h : handles) vekplat::CloseHandle(h);
  }
  HANDLE Add(HANDLE h) {
    handles.push_back(h);
    return h;
  }
};

// Starts (*fn)() on a thread of the platform, which TerminateThread can stop.
template <class F>
HANDLE Start(F* fn) {
  return vekplat::CreateThread(
      nullptr, 0, [](void* p) -> uint32_t { return (*static_cast<F*>(p))(); }, fn, 0, nullptr);
}

// Waits for the thread's end and closes its handle; its exit code.
inline uint32_t Join(HANDLE thread) {
  EXPECT_EQ(vekplat::WaitForSingleObject(thread, vekplat::INFINITE), vekplat::WAIT_OBJECT_0);
  uint32_t code = 0;
  EXPECT_TRUE(vekplat::GetExitCodeThread(thread, &code));
  EXPECT_TRUE(vekplat::CloseHandle(thread));
  return code;
}

}  // namespace synctest
