// The platform's kernel objects: a mutex object against std::mutex alone and with eight
// threads, eight threads each on a mutex object of its own against one thread (compare
// items_per_second of /threads:1 and /threads:8), a wait on the last of 64 events, and the
// semaphores against std::counting_semaphore.
#include <benchmark/benchmark.h>

#include <mutex>
#include <semaphore>
#include <vector>

#include "QALSysSemaphore.h"
#include "platform/sync.h"

namespace {

HANDLE SharedMutexObject() {
  static HANDLE m = vekplat::CreateMutexW(nullptr, FALSE, nullptr);
  return m;
}
std::mutex g_std;
long g_counter = 0;

void BM_MutexObject(benchmark::State& state) {
  HANDLE m = SharedMutexObject();
  for (auto _ : state) {
    vekplat::WaitForSingleObject(m, vekplat::INFINITE);
    benchmark::DoNotOptimize(++g_counter);
    vekplat::ReleaseMutex(m);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_StdMutex(benchmark::State& state) {
  for (auto _ : state) {
    g_std.lock();
    benchmark::DoNotOptimize(++g_counter);
    g_std.unlock();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_OwnMutexObject(benchmark::State& state) {
  HANDLE m = vekplat::CreateMutexW(nullptr, FALSE, nullptr);
  long value = 0;
  for (auto _ : state) {
    vekplat::WaitForSingleObject(m, vekplat::INFINITE);
    benchmark::DoNotOptimize(++value);
    vekplat::ReleaseMutex(m);
  }
  vekplat::CloseHandle(m);
  state.SetItemsProcessed(state.iterations());
}

// Each thread sets, waits on and resets a platform event of its own.
void BM_OwnPlatformEvent(benchmark::State& state) {
  HANDLE e = vekplat::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  for (auto _ : state) {
    vekplat::SetEvent(e);
    benchmark::DoNotOptimize(vekplat::WaitForSingleObject(e, vekplat::INFINITE));
    vekplat::ResetEvent(e);
  }
  vekplat::CloseHandle(e);
  state.SetItemsProcessed(state.iterations());
}

// Wait-any over 64 events of which only the last is signalled.
void BM_WaitAnyLastOf64(benchmark::State& state) {
  std::vector<HANDLE> h(64);
  for (int i = 0; i < 64; ++i) h[i] = vekplat::CreateEventW(nullptr, TRUE, i == 63, nullptr);
  for (auto _ : state)
    benchmark::DoNotOptimize(vekplat::WaitForMultipleObjects(64, h.data(), FALSE, 0));
  for (HANDLE e : h) vekplat::CloseHandle(e);
}

// Post and wait on one thread: the cost of the operations themselves.
void SemaphoreRound(benchmark::State& state, char kind, int ms) {
  QALSysSemaphore* s = QALSysSemaphore::QALSysCreateSemaphore(-1, 0, kind);
  for (auto _ : state) {
    (void)s->Post();
    benchmark::DoNotOptimize(ms < 0 ? s->Wait() : s->TimedWait(ms));
  }
  delete s;
}
void BM_FixedSemaphore(benchmark::State& state) { SemaphoreRound(state, 0, -1); }
void BM_ResizableSemaphore(benchmark::State& state) { SemaphoreRound(state, 1, -1); }
void BM_ResizableSemaphoreTimed(benchmark::State& state) { SemaphoreRound(state, 1, 1000); }
void BM_StdCountingSemaphore(benchmark::State& state) {
  std::counting_semaphore<> s(0);
  for (auto _ : state) {
    s.release();
    s.acquire();
  }
}

}  // namespace

BENCHMARK(BM_MutexObject)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_StdMutex)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_OwnMutexObject)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_OwnPlatformEvent)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_WaitAnyLastOf64);
BENCHMARK(BM_FixedSemaphore);
BENCHMARK(BM_ResizableSemaphore);
BENCHMARK(BM_ResizableSemaphoreTimed);
BENCHMARK(BM_StdCountingSemaphore);
