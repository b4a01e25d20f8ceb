// VEKMutex in both forms against std::mutex and std::recursive_mutex, uncontended and
// contended; VEKResourceLock readers against std::shared_mutex.
#include <benchmark/benchmark.h>

#include <mutex>
#include <shared_mutex>

#include "VEKMutex.h"
#include "VEKResourceLock.h"

namespace {

VEKMutex g_cs(0, 1, 0);
VEKMutex g_slim(0, 0, 0);
std::mutex g_std;
std::recursive_mutex g_stdRecursive;
VEKResourceLock g_rwWaitingPoint(1);
VEKResourceLock g_rwSlim(0);
std::shared_mutex g_stdShared;

long g_counter = 0;

// Exclusive lock/unlock around an update of a shared counter.
template <class Lock, class Unlock>
void LockLoop(benchmark::State& state, Lock lock, Unlock unlock) {
  for (auto _ : state) {
    lock();
    benchmark::DoNotOptimize(++g_counter);
    unlock();
  }
}

// Shared lock/unlock around a read of the counter.
template <class Lock, class Unlock>
void ReadLoop(benchmark::State& state, Lock lock, Unlock unlock) {
  for (auto _ : state) {
    lock();
    long v = g_counter;
    benchmark::DoNotOptimize(v);
    unlock();
  }
}

void BM_VEKMutexCriticalSection(benchmark::State& s) {
  LockLoop(s, [] { g_cs.Lock(); }, [] { g_cs.Unlock(); });
}
void BM_VEKMutexSlim(benchmark::State& s) {
  LockLoop(s, [] { g_slim.Lock(); }, [] { g_slim.Unlock(); });
}
void BM_StdMutex(benchmark::State& s) {
  LockLoop(s, [] { g_std.lock(); }, [] { g_std.unlock(); });
}
void BM_StdRecursiveMutex(benchmark::State& s) {
  LockLoop(s, [] { g_stdRecursive.lock(); }, [] { g_stdRecursive.unlock(); });
}

void BM_ReadLockWaitingPoint(benchmark::State& s) {
  ReadLoop(s, [] { g_rwWaitingPoint.ReadLock(); }, [] { g_rwWaitingPoint.ReadUnlock(); });
}
void BM_ReadLockSlim(benchmark::State& s) {
  ReadLoop(s, [] { g_rwSlim.ReadLock(); }, [] { g_rwSlim.ReadUnlock(); });
}
void BM_ReadLockStdShared(benchmark::State& s) {
  ReadLoop(s, [] { g_stdShared.lock_shared(); }, [] { g_stdShared.unlock_shared(); });
}

}  // namespace

BENCHMARK(BM_VEKMutexCriticalSection)->Threads(1)->Threads(2)->Threads(4)->Threads(8);
BENCHMARK(BM_VEKMutexSlim)->Threads(1)->Threads(2)->Threads(4)->Threads(8);
BENCHMARK(BM_StdMutex)->Threads(1)->Threads(2)->Threads(4)->Threads(8);
BENCHMARK(BM_StdRecursiveMutex)->Threads(1)->Threads(2)->Threads(4)->Threads(8);

BENCHMARK(BM_ReadLockWaitingPoint)->DenseThreadRange(1, 15, 2);
BENCHMARK(BM_ReadLockSlim)->DenseThreadRange(1, 15, 2);
BENCHMARK(BM_ReadLockStdShared)->DenseThreadRange(1, 15, 2);
