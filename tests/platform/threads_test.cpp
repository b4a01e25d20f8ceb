// The platform's threads: identifiers, CreateThread, TerminateThread and ExitThread.
#include "platform/threads.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/base.h"
#include "platform/sync.h"
#include "platform/sync_support.h"

using namespace vekplat;
using synctest::ObjectCountBackTo;

namespace {
std::atomic<uint32_t> g_seenId{0};
uint32_t ReportId(void* code) {
  g_seenId = GetCurrentThreadId();
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(code));
}
uint32_t Exits(void*) { ExitThread(7); }
uint32_t LoopsWithoutCancellationPoint(void* flag) {
  auto* stop = static_cast<std::atomic<bool>*>(flag);
  while (!stop->load()) {
  }
  return 11;
}
}  // namespace

TEST(VekplatThread, CreateGivesTheIdentifierAndTheExitCode) {
  const long objects = test::KernelObjectCount();
  uint32_t id = 0;
  HANDLE t = CreateThread(nullptr, 0, &ReportId, reinterpret_cast<void*>(uintptr_t{42}), 0, &id);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(id, 0u) << "known before CreateThread returns";
  EXPECT_EQ(GetThreadId(t), id);
  EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(g_seenId.load(), id);
  uint32_t code = 0;
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_TRUE(TerminateThread(t, 9)) << "ended already: nothing happens";
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_TRUE(CloseHandle(t));
  EXPECT_TRUE(ObjectCountBackTo(objects)) << "the thread's own handle is gone too";
}

TEST(VekplatThread, ExitThreadEndsWithItsCode) {
  HANDLE t = CreateThread(nullptr, 64 * 1024, &Exits, nullptr, 0, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(synctest::Join(t), 7u);
}

TEST(VekplatThread, TerminateTakesEffectAtACancellationPoint) {
  // A thread that never reaches one runs on, and ends with the code asked for.
  std::atomic<bool> stop{false};
  HANDLE t = CreateThread(nullptr, 0, &LoopsWithoutCancellationPoint, &stop, 0, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(TerminateThread(t, 4));
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_TIMEOUT) << "still running";
  stop = true;
  EXPECT_EQ(synctest::Join(t), 4u);
}

TEST(VekplatThread, BadArgumentsTable) {
  HANDLE object = CreateThreadObject(5);
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  struct Row {
    const char* what;
    bool ok;
    uint32_t error;
  } rows[] = {
      {"no start routine", CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr) != nullptr,
       ERROR_INVALID_PARAMETER},
      {"creation flags", CreateThread(nullptr, 0, &ReportId, nullptr, 4, nullptr) != nullptr,
       ERROR_NOT_SUPPORTED},
      {"terminate a thread object of no thread", TerminateThread(object, 1) != FALSE,
       ERROR_INVALID_HANDLE},
      {"terminate an event", TerminateThread(event, 1) != FALSE, ERROR_INVALID_HANDLE},
      {"terminate null", TerminateThread(nullptr, 1) != FALSE, ERROR_INVALID_HANDLE},
  };
  for (const Row& r : rows) EXPECT_FALSE(r.ok) << r.what;
  // The errors, one call each.
  SetLastError(0);
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(CreateThread(nullptr, 0, &ReportId, nullptr, 4, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  EXPECT_FALSE(TerminateThread(object, 1));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(object);
  CloseHandle(event);
}

TEST(VekplatThread, FailedAllocationLeavesNothing) {
  const long objects = test::KernelObjectCount();
  for (long n = 1; n <= 3; ++n) {
    test::FailNthAllocation(n);
    HANDLE t = CreateThread(nullptr, 0, &ReportId, nullptr, 0, nullptr);
    test::FailNthAllocation(0);
    if (t) {
      EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
      CloseHandle(t);
    } else {
      EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY) << n;
    }
  }
  EXPECT_TRUE(ObjectCountBackTo(objects));
}

TEST(VekplatThread, IdentifierIsPerThreadAndNewInAForkedChild) {
  const uint32_t mine = GetCurrentThreadId();
  EXPECT_EQ(GetCurrentThreadId(), mine);
  uint32_t other = 0;
  std::thread([&] { other = GetCurrentThreadId(); }).join();
  EXPECT_NE(other, mine);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(GetCurrentThreadId() == static_cast<uint32_t>(getpid()) ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child reads its own";
}
