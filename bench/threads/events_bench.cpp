// Ping-pong between two threads over two manual-reset events: VEKEvent and the platform's
// events against the same hand-over through an event made of std::mutex,
// std::condition_variable and a flag; waiting points too. And eight threads each on an
// event of its own against one thread, which must scale (compare items_per_second of
// /threads:1 and /threads:8).
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "VEKEvent.h"
#include "VEKMutex.h"
#include "VEKWaitingPoint.h"
#include "platform/sync.h"

namespace {

// The peer: a manual-reset event as a user would build it.
class CvEvent {
 public:
  void Set() {
    std::lock_guard<std::mutex> l(m_mutex);
    m_set = true;
    m_cv.notify_all();
  }
  void Reset() {
    std::lock_guard<std::mutex> l(m_mutex);
    m_set = false;
  }
  void Wait() {
    std::unique_lock<std::mutex> l(m_mutex);
    m_cv.wait(l, [this] { return m_set; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_set = false;
};

// The hand-over, with set/wait/reset given for one pair of events.
template <class Set, class Wait, class Reset>
void PingPong(benchmark::State& state, Set set, Wait wait, Reset reset) {
  std::atomic<bool> stop{false};
  std::thread partner([&] {
    for (;;) {
      wait(0);
      reset(0);
      if (stop.load(std::memory_order_acquire)) return;
      set(1);
    }
  });
  for (auto _ : state) {
    set(0);
    wait(1);
    reset(1);
  }
  stop.store(true, std::memory_order_release);
  set(0);
  partner.join();
}

void BM_EventPingPong(benchmark::State& state) {
  VEKEvent* e[2] = {CreateVEKEvent(0), CreateVEKEvent(0)};
  auto impl = [&](int i) { return static_cast<VEKEventImpl*>(e[i]); };
  PingPong(
      state, [&](int i) { impl(i)->Set(); }, [&](int i) { WaitForSingleEvent(e[i], -1); },
      [&](int i) { impl(i)->Reset(); });
  delete e[0];
  delete e[1];
}

void BM_PlatformEventPingPong(benchmark::State& state) {
  HANDLE e[2] = {vekplat::CreateEventW(nullptr, TRUE, FALSE, nullptr),
                 vekplat::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  PingPong(
      state, [&](int i) { vekplat::SetEvent(e[i]); },
      [&](int i) { vekplat::WaitForSingleObject(e[i], vekplat::INFINITE); },
      [&](int i) { vekplat::ResetEvent(e[i]); });
  vekplat::CloseHandle(e[0]);
  vekplat::CloseHandle(e[1]);
}

void BM_CvEventPingPong(benchmark::State& state) {
  CvEvent e[2];
  PingPong(
      state, [&](int i) { e[i].Set(); }, [&](int i) { e[i].Wait(); },
      [&](int i) { e[i].Reset(); });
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

// Each thread sets, waits on and resets an event of its own.
void BM_OwnEvent(benchmark::State& state) {
  VEKEvent* e = CreateVEKEvent(0);
  auto* impl = static_cast<VEKEventImpl*>(e);
  for (auto _ : state) {
    impl->Set();
    benchmark::DoNotOptimize(WaitForSingleEvent(e, -1));
    impl->Reset();
  }
  delete e;
  state.SetItemsProcessed(state.iterations());
}

void BM_OwnCvEvent(benchmark::State& state) {
  auto* e = new CvEvent;
  for (auto _ : state) {
    e->Set();
    e->Wait();
    e->Reset();
  }
  delete e;
  state.SetItemsProcessed(state.iterations());
}

// Each thread broadcasts, waits on and resets a waiting point of its own.
void BM_OwnWaitingPoint(benchmark::State& state) {
  auto* wp = new VEKWaitingPoint();
  for (auto _ : state) {
    wp->Broadcast();
    benchmark::DoNotOptimize(wp->Wait(-1));
    wp->Reset();
  }
  delete wp;
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_EventPingPong)->UseRealTime();
BENCHMARK(BM_PlatformEventPingPong)->UseRealTime();
BENCHMARK(BM_CvEventPingPong)->UseRealTime();
BENCHMARK(BM_WaitingPointPingPong)->UseRealTime();

BENCHMARK(BM_OwnEvent)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_OwnCvEvent)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_OwnWaitingPoint)->Threads(1)->Threads(8)->UseRealTime();
