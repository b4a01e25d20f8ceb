// The platform's thread start and end: CreateThread, ExitThread, TerminateThread (a
// deferred cancel), OpenThread and CancellationOff.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <thread>

#include "platform/base.h"
#include "platform/sync.h"
#include "platform/threads.h"

using namespace vekplat;

namespace {

template <class Pred>
void Until(Pred pred) {
  while (!pred()) std::this_thread::yield();
}

struct Seen {
  std::atomic<uint32_t> id{0};
  std::atomic<bool> go{false};
  std::atomic<bool> started{false};
};

uint32_t ReportsItsId(void* p) {
  auto* s = static_cast<Seen*>(p);
  s->id = GetCurrentThreadId();
  Until([&] { return s->go.load(); });
  return 17;
}

// Only a cancel ends it (pthread_testcancel: a point the thread sanitizer follows).
uint32_t Spins(void* p) {
  static_cast<Seen*>(p)->started = true;
  for (;;) {
    pthread_testcancel();
    std::this_thread::yield();
  }
}

uint32_t Join(HANDLE h) {
  EXPECT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);
  uint32_t code = 0;
  EXPECT_TRUE(GetExitCodeThread(h, &code));
  CloseHandle(h);
  return code;
}

}  // namespace

TEST(VekplatThreadStart, IdentifierIsKnownBeforeCreateThreadReturns) {
  Seen seen;
  uint32_t id = 0;
  HANDLE h = CreateThread(nullptr, 0, &ReportsItsId, &seen, 0, &id);
  ASSERT_NE(h, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(GetThreadId(h), id);
  uint32_t code = 0;
  ASSERT_TRUE(GetExitCodeThread(h, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  HANDLE opened = OpenThread(THREAD_TERMINATE, FALSE, id);
  ASSERT_NE(opened, nullptr) << "a live thread is found by its identifier";
  EXPECT_EQ(GetThreadId(opened), id);
  CloseHandle(opened);
  seen.go = true;
  EXPECT_EQ(Join(h), 17u) << "the start routine's result";
  EXPECT_EQ(seen.id.load(), id);
  EXPECT_EQ(OpenThread(THREAD_TERMINATE, FALSE, id), nullptr) << "an ended thread";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(VekplatThreadStart, ExitThreadEndsWithItsCode) {
  HANDLE h = CreateThread(
      nullptr, 0, [](void*) -> uint32_t { ExitThread(23); }, nullptr, 0, nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(Join(h), 23u);
}

TEST(VekplatThreadStart, TerminateThreadStopsAtTheNextCancellationPoint) {
  Seen seen;
  HANDLE h = CreateThread(nullptr, 0, &Spins, &seen, 0, nullptr);
  ASSERT_NE(h, nullptr);
  Until([&] { return seen.started.load(); });
  EXPECT_TRUE(TerminateThread(h, 5));
  EXPECT_TRUE(TerminateThread(h, 6)) << "a second request changes nothing";
  HANDLE keep = DuplicateHandle(h);
  EXPECT_EQ(Join(h), 5u);
  EXPECT_TRUE(TerminateThread(keep, 7)) << "an ended thread";
  uint32_t code = 0;
  GetExitCodeThread(keep, &code);
  EXPECT_EQ(code, 5u);
  CloseHandle(keep);
}

TEST(VekplatThreadStart, CancellationOffHoldsTheCancelBack) {
  struct Shared {
    std::atomic<bool> inside{false};
    std::atomic<bool> leave{false};
    std::atomic<bool> leftTheScope{false};
  } s;
  HANDLE h = CreateThread(
      nullptr, 0,
      [](void* p) -> uint32_t {
        auto* s = static_cast<Shared*>(p);
        {
          CancellationOff off;
          s->inside = true;
          while (!s->leave) pthread_testcancel();  // no effect while held off
          s->leftTheScope = true;
        }
        for (;;) pthread_testcancel();
      },
      &s, 0, nullptr);
  ASSERT_NE(h, nullptr);
  Until([&] { return s.inside.load(); });
  EXPECT_TRUE(TerminateThread(h, 3));
  s.leave = true;
  EXPECT_EQ(Join(h), 3u);
  EXPECT_TRUE(s.leftTheScope.load());
}

TEST(VekplatThreadStart, RefusedArguments) {
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(CreateThread(nullptr, 0, &ReportsItsId, nullptr, 4, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  test::FailNextThreadCreation();
  EXPECT_EQ(CreateThread(nullptr, 0, &ReportsItsId, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_FALSE(TerminateThread(event, 1)) << "not a thread";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(event);
  EXPECT_EQ(OpenThread(THREAD_TERMINATE, FALSE, 0), nullptr);
}

TEST(VekplatThreadStart, StackSizeIsTakenAndProcessorsAreCounted) {
  Seen seen;
  seen.go = true;
  HANDLE h = CreateThread(nullptr, 1, &ReportsItsId, &seen, 0, nullptr);  // raised to the least
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(Join(h), 17u);
  EXPECT_GE(GetNumberOfProcessors(), 1u);
  EXPECT_EQ(GetNumberOfProcessors(), std::thread::hardware_concurrency());
}
