/*
 * Pins the contract of the platform layer: type sizes and result codes at compile time, then error
 * translation, environment, clocks, allocation and debugger hooks at run time. Failing calls leave
 * their reason in a per-thread value, which the tests read with vekplat::GetLastError straight
 * after the call, before another call can replace it. The allocation and debugger tests steer the
 * layer through hooks in vekplat::test.
 */
#include "platform/base.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <gtest/gtest.h>
#include <thread>

#include "support/TestSupport.h"

// The values of the result codes are part of the interface.
static_assert(sizeof(HRESULT) == 4 && sizeof(DWORD) == 4 && sizeof(LONG) == 4);
// FILETIME is two 32-bit halves, which the time tests below join by hand.
static_assert(sizeof(VEKUC2Bytes) == 2 && sizeof(GUID) == 16 && sizeof(FILETIME) == 8);
static_assert(static_cast<uint32_t>(E_FAIL) == 0x80004005u);
static_assert(static_cast<uint32_t>(E_INVALIDARG) == 0x80070057u);
static_assert(static_cast<uint32_t>(E_NOTIMPL) == 0x80004001u);
static_assert(static_cast<uint32_t>(E_NOINTERFACE) == 0x80004002u);
static_assert(static_cast<uint32_t>(E_POINTER) == 0x80004003u);
static_assert(static_cast<uint32_t>(E_OUTOFMEMORY) == 0x8007000Eu);
static_assert(static_cast<uint32_t>(E_UNEXPECTED) == 0x8000FFFFu);
static_assert(static_cast<uint32_t>(VEK_E_NOTFOUND) == 0x80070002u);
// The macro puts the Win32 code into the low 16 bits below 0x8007, so ERROR_FILE_NOT_FOUND (2)
// becomes 0x80070002. Zero must stay S_OK: adding 0x80070000 to it as well would turn success into
// a failure.
static_assert(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) == VEK_E_NOTFOUND);
static_assert(HRESULT_FROM_WIN32(0) == S_OK);
// The sign bit decides, so S_FALSE, being positive, counts as success.
static_assert(FAILED(E_FAIL) && SUCCEEDED(S_FALSE));

TEST(PlatformBase, ErrnoMapsToWin32Codes) {
  struct Row {
    int err;
    uint32_t code;
    const char* what;
  } rows[] = {
      {0, ERROR_SUCCESS, "no error"},
      {ENOENT, ERROR_FILE_NOT_FOUND, "missing file"},
      {ENOTDIR, ERROR_PATH_NOT_FOUND, "missing directory"},
      {EACCES, ERROR_ACCESS_DENIED, "denied"},
      {EEXIST, ERROR_ALREADY_EXISTS, "exists"},
      {ENOMEM, ERROR_NOT_ENOUGH_MEMORY, "memory"},
      {EINVAL, ERROR_INVALID_PARAMETER, "bad argument"},
      {ENOTEMPTY, ERROR_DIR_NOT_EMPTY, "directory not empty"},
      {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE, "name too long"},
      {ETIMEDOUT, ERROR_TIMEOUT, "timeout"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(vekplat::Win32ErrorFromErrno(r.err), r.code) << r.what;
    // The setter returns the code it stores, so a caller can set and report an error in one step.
    EXPECT_EQ(vekplat::SetLastErrorFromErrno(r.err), r.code) << r.what;
    EXPECT_EQ(vekplat::GetLastError(), r.code) << r.what;
  }
}

TEST(PlatformBase, LastErrorIsPerThread) {
  vekplat::SetLastError(ERROR_ACCESS_DENIED);
  // Starts at 1 so that a 0 below can only have come from the other thread.
  uint32_t other = 1;
  // The new thread has set no error and must read 0, not the value stored by this one. Joining
  // first makes its write to other visible here.
  std::thread([&] { other = vekplat::GetLastError(); }).join();
  EXPECT_EQ(other, 0u);
  EXPECT_EQ(vekplat::GetLastError(), ERROR_ACCESS_DENIED);
}

// ENOENT and EAGAIN have the same number on Linux and in the Microsoft runtime. EDEADLK (35 on
// Linux) and EILSEQ (84) do not, so passing errno through unchanged would fail here.
TEST(PlatformBase, MsvcErrnoNumbers) {
  EXPECT_EQ(vekplat::MsvcErrnoFromErrno(ENOENT), 2);
  EXPECT_EQ(vekplat::MsvcErrnoFromErrno(EAGAIN), 11);
  EXPECT_EQ(vekplat::MsvcErrnoFromErrno(EDEADLK), 36);
  EXPECT_EQ(vekplat::MsvcErrnoFromErrno(EILSEQ), 42);
}

TEST(PlatformBase, EnvironmentReads) {
  std::string v = "untouched";
  {
    vektest::ScopedEnv env("VEK_BASE_TEST_VAR", std::string("value"));
    EXPECT_TRUE(vekplat::EnvIsSet("VEK_BASE_TEST_VAR"));
    EXPECT_TRUE(vekplat::EnvGet("VEK_BASE_TEST_VAR", v));
    EXPECT_EQ(v, "value");
  }
  {
    vektest::ScopedEnv empty("VEK_BASE_TEST_VAR", std::string());
    EXPECT_TRUE(vekplat::EnvIsSet("VEK_BASE_TEST_VAR")) << "present though empty";
  }
  EXPECT_FALSE(vekplat::EnvIsSet("VEK_BASE_TEST_VAR"));
  EXPECT_FALSE(vekplat::EnvGet("VEK_BASE_TEST_VAR", v));
  // v still holds the text read in the first block.
  EXPECT_EQ(v, "value") << "a missing variable leaves the output alone";
  EXPECT_FALSE(vekplat::EnvIsSet(nullptr));
}

TEST(PlatformBase, PerformanceCounterIsMonotonicAt10MHz) {
  LARGE_INTEGER f, a, b;
  ASSERT_TRUE(vekplat::QueryPerformanceFrequency(&f));
  // One tick is 100 ns, the unit of FILETIME.
  EXPECT_EQ(f.QuadPart, 10'000'000);
  ASSERT_TRUE(vekplat::QueryPerformanceCounter(&a));
  ASSERT_TRUE(vekplat::QueryPerformanceCounter(&b));
  // Equality is allowed because two quick reads can fall into the same 100-ns tick.
  EXPECT_LE(a.QuadPart, b.QuadPart);
  EXPECT_FALSE(vekplat::QueryPerformanceCounter(nullptr));
  EXPECT_EQ(vekplat::GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(PlatformBase, FileTimeCountsFrom1601) {
  FILETIME ft;
  vekplat::GetSystemTimeAsFileTime(&ft);
  unsigned long long ticks = (static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  // 11644473600 is the number of seconds from 1601 to 1970; Unix second 0 is therefore tick
  // 116444736000000000.
  unsigned long long unixSeconds = ticks / 10'000'000ull - 11644473600ull;
  long long now = static_cast<long long>(time(nullptr));
  // The two clocks are read one after the other, so a second may turn in between.
  EXPECT_LE(std::llabs(static_cast<long long>(unixSeconds) - now), 2);
}

TEST(PlatformBase, ThreadTimesOfTheCallingThread) {
  FILETIME k, u;
  // The creation and exit times may be null when the caller wants only the CPU times.
  ASSERT_TRUE(vekplat::GetThreadTimes(vekplat::GetCurrentThread(), nullptr, nullptr, &k, &u));
  EXPECT_FALSE(vekplat::GetThreadTimes(nullptr, nullptr, nullptr, &k, &u));
  EXPECT_EQ(vekplat::GetLastError(), ERROR_INVALID_HANDLE);
}

namespace {
// Returns kernel plus user time of the calling thread in 100-ns units, or -1 if the times can't be
// read, which the caller checks before it measures.
long long ThreadCpu100ns() {
  FILETIME k, u;
  if (!vekplat::GetThreadTimes(vekplat::GetCurrentThread(), nullptr, nullptr, &k, &u)) return -1;
  auto v = [](const FILETIME& f) {
    return static_cast<long long>((static_cast<unsigned long long>(f.dwHighDateTime) << 32) |
                                  f.dwLowDateTime);
  };
  return v(k) + v(u);
}
}  // namespace

TEST(PlatformBase, ThreadTimesAreNotTickGranular) {
  // Spin for 1 ms of this thread's CPU time: kernel + user must show all of it, not the
  // 0 or 4 ms that a tick-granular clock would give.
  long long before = ThreadCpu100ns();
  ASSERT_GE(before, 0);
  timespec start, now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
  // The loop is timed by the thread's CPU clock, not by wall time, so a period in which the thread
  // is not scheduled doesn't count as work. 1,000,000 ns are the 10,000 units expected below.
  do {
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  } while ((now.tv_sec - start.tv_sec) * 1'000'000'000LL + (now.tv_nsec - start.tv_nsec) <
           1'000'000);
  long long after = ThreadCpu100ns();
  EXPECT_GE(after - before, 10'000) << "1 ms in 100-ns units";
  EXPECT_LT(after - before, 10'000'000) << "less than a second";
}

TEST(PlatformBase, AllocationFailureHook) {
  // Counting starts when the hook is armed: a is the first allocation, b the second and c the
  // third.
  vekplat::test::FailNthAllocation(2);
  void* a = vekplat::Alloc(16);
  void* b = vekplat::Alloc(16);
  void* c = vekplat::Alloc(16);
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(b, nullptr) << "the second allocation fails";
  EXPECT_EQ(vekplat::GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_NE(c, nullptr) << "only the n-th one";
  vekplat::Free(a);
  vekplat::Free(c);
  vekplat::test::FailNthAllocation(1);
  // New draws on the same counted allocator and reports failure as null. The hook is then spent,
  // so the next New succeeds.
  EXPECT_EQ(vekplat::New<int>(5), nullptr);
  int* p = vekplat::New<int>(7);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(*p, 7);
  vekplat::Delete(p);
}

TEST(PlatformBase, DebuggerOverrideAndBreakHook) {
  // Static, so that the lambda can use it without a capture.
  static int breaks = 0;
  vekplat::test::SetDebugBreakHook([] { ++breaks; });
  vekplat::DebugBreak();
  EXPECT_EQ(breaks, 1);
  vekplat::test::SetDebuggerPresent(1);
  EXPECT_TRUE(vekplat::IsDebuggerPresent());
  vekplat::test::SetDebuggerPresent(0);
  EXPECT_FALSE(vekplat::IsDebuggerPresent());
  // 1 and 0 force the answer; -1 drops the override and asks the system again.
  vekplat::test::SetDebuggerPresent(-1);
  EXPECT_FALSE(vekplat::IsDebuggerPresent()) << "tests run without a tracer";
  vekplat::test::SetDebugBreakHook(nullptr);
}
