// Ping-pong between two threads: VEKEvent pairs and a waiting point against a
// std::condition_variable pair.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "VEKEvent.h"
#include "VEKMutex.h"
#include "VEKWaitingPoint.h"

namespace {

void BM_EventPingPong(benchmark::State& state) {
  VEKEvent* ping = CreateVEKEvent(0);
  VEKEvent* pong = CreateVEKEvent(0);
  auto* pingImpl = static_cast<VEKEventImpl*>(ping);
  auto* pongImpl = static_cast<VEKEventImpl*>(pong);
  std::atomic<bool> stop{false};
  std::thread partner([&] {
    for (;;) {
      WaitForSingleEvent(ping, -1);
      pingImpl->Reset();
      if (stop.load(std::memory_order_acquire)) return;
      pongImpl->Set();
    }
  });
  for (auto _ : state) {
    pingImpl->Set();
    WaitForSingleEvent(pong, -1);
    pongImpl->Reset();
  }
  stop.store(true, std::memory_order_release);
  pingImpl->Set();
  partner.join();
  delete ping;
  delete pong;
}

// The same hand-over through pulsing waiting points and the counted wait.
void BM_WaitingPointPingPong(benchmark::State& state) {
  VEKWaitingPoint ping(1, -1), pong(1, -1);
  VEKMutex lock;
  int turn = 0;  // 1: partner's turn, 2: ours; -1: stop
  std::thread partner([&] {
    for (;;) {
      lock.Lock();
      while (turn != 1 && turn != -1) {
        uint64_t seen = ping.GetBroadcastCount();
        lock.Unlock();
        ping.WaitAfter(seen, -1);
        lock.Lock();
      }
      if (turn == -1) {
        lock.Unlock();
        return;
      }
      turn = 2;
      lock.Unlock();
      pong.Broadcast();
    }
  });
  for (auto _ : state) {
    lock.Lock();
    turn = 1;
    lock.Unlock();
    ping.Broadcast();
    lock.Lock();
    while (turn != 2) {
      uint64_t seen = pong.GetBroadcastCount();
      lock.Unlock();
      pong.WaitAfter(seen, -1);
      lock.Lock();
    }
    lock.Unlock();
  }
  lock.Lock();
  turn = -1;
  lock.Unlock();
  ping.Broadcast();
  partner.join();
}

void BM_StdConditionVariablePingPong(benchmark::State& state) {
  std::mutex m;
  std::condition_variable pingCv, pongCv;
  int turn = 0;
  std::thread partner([&] {
    std::unique_lock<std::mutex> l(m);
    for (;;) {
      pingCv.wait(l, [&] { return turn == 1 || turn == -1; });
      if (turn == -1) return;
      turn = 2;
      pongCv.notify_one();
    }
  });
  for (auto _ : state) {
    std::unique_lock<std::mutex> l(m);
    turn = 1;
    pingCv.notify_one();
    pongCv.wait(l, [&] { return turn == 2; });
  }
  {
    std::lock_guard<std::mutex> l(m);
    turn = -1;
  }
  pingCv.notify_one();
  partner.join();
}

}  // namespace

BENCHMARK(BM_EventPingPong)->UseRealTime();
BENCHMARK(BM_WaitingPointPingPong)->UseRealTime();
BENCHMARK(BM_StdConditionVariablePingPong)->UseRealTime();
