// Kernel objects under attack: 32 threads make 1,000,000 operations in all on a pool of
// events, semaphores and mutexes, waiting on up to 64 handles at once (any and all), while
// handles are closed and replaced under threads that wait on them and threads are killed
// in the middle of their waits and replaced. The run ends within a time limit it checks
// itself, and leaves no object and no handle behind.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>

#include "platform/base.h"
#include "platform/sync.h"
#include "platform/threads.h"
#include "platform/sync_support.h"

using namespace vekplat;

namespace {

constexpr int kWorkers = 32;
constexpr long kOperations = 1'000'000;
constexpr int kPool = 96;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr auto kTimeLimit = std::chrono::seconds(250);
#else
constexpr auto kTimeLimit = std::chrono::seconds(90);
#endif

std::atomic<HANDLE> g_pool[kPool];
HANDLE g_stop = nullptr;  // set at the end: every wait without limit includes it
std::atomic<long> g_operations{0};
std::atomic<long> g_failures{0};  // calls that must not fail but did
std::atomic<bool> g_done{false};

HANDLE MakeObject(std::mt19937& rng) {
  switch (rng() % 4) {
    case 0: return CreateEventW(nullptr, TRUE, rng() % 2, nullptr);
    case 1: return CreateEventW(nullptr, FALSE, rng() % 2, nullptr);
    case 2: return CreateSemaphoreW(nullptr, static_cast<int32_t>(rng() % 3), 1000, nullptr);
    default: return CreateMutexW(nullptr, FALSE, nullptr);
  }
}

HANDLE Any(std::mt19937& rng) { return g_pool[rng() % kPool].load(std::memory_order_relaxed); }

// Closes a handle also when the thread is killed while it holds it.
class Owned {
 public:
  explicit Owned(HANDLE h) : m_handle(h) {}
  ~Owned() {
    if (m_handle) CloseHandle(m_handle);
  }
  HANDLE get() const { return m_handle; }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;

 private:
  HANDLE m_handle;
};

uint32_t Timeout(std::mt19937& rng) {
  const uint32_t r = rng() % 10;
  return r < 7 ? 0 : r < 9 ? 1 : INFINITE;
}

// After a successful wait on h: gives a mutex back at once (fails harmlessly for others).
void ReleaseIfMutex(HANDLE h) { ReleaseMutex(h); }

void OneOperation(std::mt19937& rng) {
  switch (rng() % 10) {
    case 0: SetEvent(Any(rng)); break;
    case 1: PulseEvent(Any(rng)); break;
    case 2: ResetEvent(Any(rng)); break;
    case 3: ReleaseSemaphore(Any(rng), 1 + static_cast<int32_t>(rng() % 2), nullptr); break;
    case 4:
    case 5: {  // wait-any on up to 64 handles, the stop event last
      HANDLE h[MAXIMUM_WAIT_OBJECTS];
      const uint32_t n = 1 + rng() % (MAXIMUM_WAIT_OBJECTS - 1);
      for (uint32_t i = 0; i < n; ++i) h[i] = Any(rng);
      h[n] = g_stop;
      const uint32_t rc = WaitForMultipleObjects(n + 1, h, FALSE, Timeout(rng));
      if (rc < WAIT_OBJECT_0 + n) ReleaseIfMutex(h[rc - WAIT_OBJECT_0]);
      if (rc >= WAIT_ABANDONED_0 && rc < WAIT_ABANDONED_0 + n) ReleaseIfMutex(h[rc - WAIT_ABANDONED_0]);
      break;
    }
    case 6: {  // wait-all on a few, with a short time-out at most
      HANDLE h[8];
      const uint32_t n = 2 + rng() % 7;
      for (uint32_t i = 0; i < n; ++i) h[i] = Any(rng);
      const uint32_t rc = WaitForMultipleObjects(n, h, TRUE, rng() % 3);
      if (rc == WAIT_OBJECT_0 || (rc >= WAIT_ABANDONED_0 && rc < WAIT_ABANDONED_0 + n))
        for (uint32_t i = 0; i < n; ++i) ReleaseIfMutex(h[i]);
      break;
    }
    case 7: {  // a handle closed and replaced, whoever waits on it
      HANDLE fresh = MakeObject(rng);
      if (!fresh) {
        ++g_failures;
        break;
      }
      HANDLE old = g_pool[rng() % kPool].exchange(fresh);
      if (!CloseHandle(old)) ++g_failures;
      break;
    }
    case 8: {  // a wait through a duplicate of its own
      Owned dup(DuplicateHandle(Any(rng)));
      if (dup.get()) {
        HANDLE pair[2] = {dup.get(), g_stop};
        const uint32_t rc = WaitForMultipleObjects(2, pair, FALSE, Timeout(rng));
        if (rc == WAIT_OBJECT_0 || rc == WAIT_ABANDONED_0) ReleaseIfMutex(dup.get());
      }
      break;
    }
    default: {
      HANDLE h = Any(rng);
      const uint32_t rc = WaitForSingleObject(h, rng() % 2);
      if (rc == WAIT_OBJECT_0 || rc == WAIT_ABANDONED_0) ReleaseIfMutex(h);
      break;
    }
  }
}

uint32_t Worker(void* seed) {
  std::mt19937 rng(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(seed)));
  while (!g_done.load(std::memory_order_relaxed)) {
    OneOperation(rng);
    if (g_operations.fetch_add(1, std::memory_order_relaxed) + 1 >= kOperations) g_done = true;
  }
  return 0;
}

// Aborts the process with a message when the run outlives its limit.
class Watchdog {
 public:
  Watchdog() : m_thread([this] {
    std::unique_lock<std::mutex> l(m_mutex);
    if (!m_cv.wait_for(l, kTimeLimit, [this] { return m_finished; })) {
      std::fprintf(stderr, "stress run still going after its time limit: %ld operations\n",
                   g_operations.load());
      std::abort();
    }
  }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> l(m_mutex);
      m_finished = true;
    }
    m_cv.notify_one();
    m_thread.join();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_finished = false;
  std::thread m_thread;
};

}  // namespace

TEST(VekplatStress, ThirtyTwoThreadsMillionOperationsWithKillsAndCloses) {
  const long objects = test::KernelObjectCount();
  const long handles = test::HandleCount();
  const auto start = std::chrono::steady_clock::now();
  long kills = 0;
  {
    Watchdog watchdog;
    std::mt19937 rng(12345);
    g_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(g_stop, nullptr);
    for (auto& slot : g_pool) {
      slot = MakeObject(rng);
      ASSERT_NE(slot.load(), nullptr);
    }
    HANDLE workers[kWorkers];
    uint32_t seed = 1;
    auto startWorker = [&] {
      return CreateThread(nullptr, 0, &Worker, reinterpret_cast<void*>(uintptr_t{seed++}), 0,
                          nullptr);
    };
    for (HANDLE& w : workers) {
      w = startWorker();
      ASSERT_NE(w, nullptr);
    }
    // Kill a worker now and then, wherever it is (mostly inside a wait), and replace it.
    while (!g_done.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      HANDLE& victim = workers[rng() % kWorkers];
      TerminateThread(victim, 1);
      EXPECT_EQ(WaitForSingleObject(victim, INFINITE), WAIT_OBJECT_0);
      CloseHandle(victim);
      victim = startWorker();
      ASSERT_NE(victim, nullptr);
      ++kills;
    }
    SetEvent(g_stop);
    for (HANDLE w : workers) {
      EXPECT_EQ(WaitForSingleObject(w, INFINITE), WAIT_OBJECT_0);
      CloseHandle(w);
    }
    for (auto& slot : g_pool) EXPECT_TRUE(CloseHandle(slot.exchange(nullptr)));
    EXPECT_TRUE(CloseHandle(g_stop));
  }
  const auto seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%ld operations, %ld threads killed, %.1f s\n", g_operations.load(), kills, seconds);
  EXPECT_GE(g_operations.load(), kOperations);
  EXPECT_GT(kills, 0);
  EXPECT_EQ(g_failures.load(), 0);
  EXPECT_TRUE(synctest::ObjectCountBackTo(objects)) << "every object is gone";
  EXPECT_EQ(test::HandleCount(), handles) << "every handle is free";
}
