// Small messages from one thread to another: VEKThrMessageQueue (PutMsg, and Wait with a
// handler) against a std::deque under std::mutex and std::condition_variable, holding
// heap messages (the same work as a counted message) or plain values.
//  - Batch/N: the benchmark thread posts N messages, then waits until the consumer has
//    handled them; the time per message covers the post, the wake-up and the dispatch.
//  - RoundTrip: a message there and an answer back, one at a time.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "VEKThrMessage.h"
#include "VEKThrMessageQueue.h"

namespace {

constexpr int kStop = -1;

class SmallMsg : public VEKThrMessage {
 public:
  explicit SmallMsg(int value) : value(value) {}
  int value;
};

int ValueOf(VEKThrMessage* m) { return static_cast<SmallMsg*>(m)->value; }

void Post(VEKThrMessageQueue& q, int value) {
  VEKThrMessage* m = new SmallMsg(value);
  q.PutMsg(m);
  m->Release();
}

// Counts what it handles; stops on kStop.
class CountingQueue : public VEKThrMessageQueue {
 public:
  VEKMsgQLoopControl MessageHandler(VEKThrMessage_var msg) override {
    if (!msg) return VEKMsgQContinue;
    if (ValueOf(msg) == kStop) return VEKMsgQStop;
    sum += ValueOf(msg);
    handled.fetch_add(1, std::memory_order_release);
    return VEKMsgQContinue;
  }
  long long sum = 0;
  // On a line of its own: the benchmark thread watches it while it posts.
  alignas(64) std::atomic<long long> handled{0};
};

void WaitUntil(const std::atomic<long long>& handled, long long n) {
  while (handled.load(std::memory_order_acquire) < n) std::this_thread::yield();
}

void BM_VEKQueueBatch(benchmark::State& state) {
  const int batch = static_cast<int>(state.range(0));
  CountingQueue q;
  std::thread consumer([&] { q.Wait(1, -1, VEKMsgQStopOnRequest); });
  long long posted = 0;
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) Post(q, static_cast<int>(++posted & 0xFFFF));
    WaitUntil(q.handled, posted);
  }
  Post(q, kStop);
  consumer.join();
  benchmark::DoNotOptimize(q.sum);
  state.SetItemsProcessed(posted);
}
BENCHMARK(BM_VEKQueueBatch)->Arg(1)->Arg(64)->Arg(1024)->UseRealTime();

// The queue a user would otherwise write.
template <class Item>
class StdQueue {
 public:
  void Push(Item item) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_items.push_back(std::move(item));
    }
    m_cv.notify_one();
  }
  Item Pop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait(lock, [&] { return !m_items.empty(); });
    Item item = std::move(m_items.front());
    m_items.pop_front();
    return item;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::deque<Item> m_items;
};

struct PlainMsg {
  int value;
};

int ValueOf(const std::unique_ptr<PlainMsg>& m) { return m->value; }
int ValueOf(const PlainMsg& m) { return m.value; }
std::unique_ptr<PlainMsg> MakeItem(int v, std::unique_ptr<PlainMsg>*) {
  return std::make_unique<PlainMsg>(PlainMsg{v});
}
PlainMsg MakeItem(int v, PlainMsg*) { return PlainMsg{v}; }

template <class Item>
void BM_StdQueueBatch(benchmark::State& state) {
  const int batch = static_cast<int>(state.range(0));
  StdQueue<Item> q;
  alignas(64) std::atomic<long long> handled{0};
  alignas(64) long long sum = 0;
  std::thread consumer([&] {
    for (;;) {
      Item item = q.Pop();
      if (ValueOf(item) == kStop) return;
      sum += ValueOf(item);
      handled.fetch_add(1, std::memory_order_release);
    }
  });
  long long posted = 0;
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i)
      q.Push(MakeItem(static_cast<int>(++posted & 0xFFFF), static_cast<Item*>(nullptr)));
    WaitUntil(handled, posted);
  }
  q.Push(MakeItem(kStop, static_cast<Item*>(nullptr)));
  consumer.join();
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(posted);
}
BENCHMARK_TEMPLATE(BM_StdQueueBatch, std::unique_ptr<PlainMsg>)
    ->Arg(1)->Arg(64)->Arg(1024)->UseRealTime();
BENCHMARK_TEMPLATE(BM_StdQueueBatch, PlainMsg)->Arg(1)->Arg(64)->Arg(1024)->UseRealTime();

// Answers every message on the other queue.
class EchoQueue : public VEKThrMessageQueue {
 public:
  explicit EchoQueue(VEKThrMessageQueue* answers) : m_answers(answers) {}
  VEKMsgQLoopControl MessageHandler(VEKThrMessage_var msg) override {
    if (!msg) return VEKMsgQContinue;
    if (ValueOf(msg) == kStop) return VEKMsgQStop;
    m_answers->PutMsg(msg);
    return VEKMsgQContinue;
  }

 private:
  VEKThrMessageQueue* m_answers;
};

void BM_VEKQueueRoundTrip(benchmark::State& state) {
  VEKThrMessageQueue answers;
  EchoQueue requests(&answers);
  std::thread partner([&] { requests.Wait(1, -1, VEKMsgQStopOnRequest); });
  int v = 0;
  for (auto _ : state) {
    Post(requests, ++v & 0xFFFF);
    VEKThrMessage_var answer;
    while (!(answer = answers.GetFirstMessage())) answers.Wait(0, -1, VEKMsgQKeepDispatching);
    benchmark::DoNotOptimize(ValueOf(answer));
  }
  Post(requests, kStop);
  partner.join();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VEKQueueRoundTrip)->UseRealTime();

void BM_StdQueueRoundTrip(benchmark::State& state) {
  StdQueue<std::unique_ptr<PlainMsg>> requests, answers;
  std::thread partner([&] {
    for (;;) {
      std::unique_ptr<PlainMsg> m = requests.Pop();
      if (m->value == kStop) return;
      answers.Push(std::move(m));
    }
  });
  int v = 0;
  for (auto _ : state) {
    requests.Push(std::make_unique<PlainMsg>(PlainMsg{++v & 0xFFFF}));
    benchmark::DoNotOptimize(answers.Pop()->value);
  }
  requests.Push(std::make_unique<PlainMsg>(PlainMsg{kStop}));
  partner.join();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StdQueueRoundTrip)->UseRealTime();

}  // namespace
