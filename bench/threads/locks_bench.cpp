// VEKMutex in both forms against a recursive pthread mutex and std::mutex, alone and with
// eight threads on one lock; VEKResourceLock readers in both forms against
// std::shared_mutex; and eight threads each on its own lock against one thread, which
// must scale (compare items_per_second of /threads:1 and /threads:8).
#include <benchmark/benchmark.h>

#include <pthread.h>

#include <mutex>
#include <shared_mutex>

#include "VEKMutex.h"
#include "VEKResourceLock.h"

namespace {

VEKMutex g_default;
VEKMutex g_slim(0, 0, 0);
std::mutex g_std;
VEKResourceLock g_rwWaitingPoint(1);
VEKResourceLock g_rwSlim(0);
std::shared_mutex g_stdShared;

// The peer of the default form: what a user would otherwise take for a recursive lock.
pthread_mutex_t* RecursivePthreadMutex() {
  static pthread_mutex_t* m = [] {
    static pthread_mutex_t mutex;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    return &mutex;
  }();
  return m;
}

long g_counter = 0;

// Exclusive lock/unlock around an update of a shared counter.
template <class Lock, class Unlock>
void LockLoop(benchmark::State& state, Lock lock, Unlock unlock) {
  for (auto _ : state) {
    lock();
    benchmark::DoNotOptimize(++g_counter);
    unlock();
  }
  state.SetItemsProcessed(state.iterations());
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
  state.SetItemsProcessed(state.iterations());
}

void BM_VEKMutexDefault(benchmark::State& s) {
  LockLoop(s, [] { g_default.Lock(); }, [] { g_default.Unlock(); });
}
void BM_PthreadRecursiveMutex(benchmark::State& s) {
  pthread_mutex_t* m = RecursivePthreadMutex();
  LockLoop(s, [m] { pthread_mutex_lock(m); }, [m] { pthread_mutex_unlock(m); });
}
void BM_VEKMutexSlim(benchmark::State& s) {
  LockLoop(s, [] { g_slim.Lock(); }, [] { g_slim.Unlock(); });
}
void BM_StdMutex(benchmark::State& s) {
  LockLoop(s, [] { g_std.lock(); }, [] { g_std.unlock(); });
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

// Each thread on a lock of its own: a read and a write round per iteration.
void BM_OwnWaitingPointLock(benchmark::State& state) {
  VEKResourceLock lock(1);
  long value = 0;
  for (auto _ : state) {
    lock.ReadLock();
    benchmark::DoNotOptimize(value);
    lock.ReadUnlock();
    lock.WriteLock();
    benchmark::DoNotOptimize(++value);
    lock.WriteUnlock();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_OwnVEKMutex(benchmark::State& state) {
  VEKMutex* lock = new VEKMutex();
  long value = 0;
  for (auto _ : state) {
    lock->Lock();
    benchmark::DoNotOptimize(++value);
    lock->Unlock();
  }
  delete lock;
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_VEKMutexDefault)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_PthreadRecursiveMutex)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_VEKMutexSlim)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_StdMutex)->Threads(1)->Threads(8)->UseRealTime();

BENCHMARK(BM_ReadLockWaitingPoint)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_ReadLockSlim)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_ReadLockStdShared)->Threads(1)->Threads(8)->UseRealTime();

BENCHMARK(BM_OwnWaitingPointLock)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_OwnVEKMutex)->Threads(1)->Threads(8)->UseRealTime();
