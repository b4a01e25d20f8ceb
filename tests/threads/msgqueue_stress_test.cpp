// Eight producers and four consumers on one queue exchange 1,000,000 messages: each is
// delivered exactly once and released after its handler.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "VEKThrMessageQueue.h"
#include "threads/MsgQueueSupport.h"
#include "threads/internal/VEKThrMessageQueueTestHooks.h"

namespace {

constexpr int kProducers = 8;
constexpr int kConsumers = 4;
constexpr int kMessages = 1'000'000;
// The division is exact: 1,000,000 / 8 = 125,000, so the producers' ranges cover 0 to 999,999
// without gap or overlap. With a remainder the highest indexes would never be sent and would count
// as missing.
constexpr int kPerProducer = kMessages / kProducers;
// Lies outside the message indexes, which start at 0, so Count must test for it before it uses the
// index on seen.
constexpr int kStop = -1;

std::atomic<int> g_released{0};

class IndexMsg : public VEKThrMessage {
 public:
  explicit IndexMsg(int index) : m_index(index) {}
  ~IndexMsg() override { g_released.fetch_add(1, std::memory_order_relaxed); }
  int Index() const { return m_index; }

 private:
  int m_index;
};

// Counts every delivery by index; a stop message ends the consumer that gets it.
class CountingQueue : public VEKThrMessageQueue {
 public:
  // make_unique value-initialises the array, so every counter starts at zero.
  CountingQueue() : seen(std::make_unique<std::atomic<uint8_t>[]>(kMessages)) {}

  VEKMsgQLoopControl MessageHandler(VEKThrMessage_var msg) override {
    if (!msg) {
      nulls.fetch_add(1, std::memory_order_relaxed);
      return VEKMsgQContinue;
    }
    return Count(static_cast<IndexMsg*>(static_cast<VEKThrMessage*>(msg))->Index());
  }

  // A consumer that gets several stop messages in one list keeps one and puts the others
  // back for the other consumers.
  VEKMsgQLoopControl MultipleMessagesHandler(VEKThrMessage** list) override {
    bool stop = false;
    for (VEKThrMessage** p = list; p && *p; ++p) {
      // The first stop message falls through to Count and sets stop; later ones are put back. With
      // [5, -1, -1], 5 and the first -1 are counted and the second -1 is stored again. Otherwise
      // one consumer could use up several stops and leave others waiting without a time-out.
      if (static_cast<IndexMsg*>(*p)->Index() == kStop && stop) {
        // The queue takes its own reference here, so the Release below drops only the one that
        // came with the list.
        EXPECT_EQ(PutMsg(*p), 0);
      } else if (Count(static_cast<IndexMsg*>(*p)->Index()) == VEKMsgQStop) {
        stop = true;
      }
      (*p)->Release();
    }
    // The handler owns the array as well as the references in it.
    std::free(list);
    return stop ? VEKMsgQStop : VEKMsgQContinue;
  }

  void PutStop() {
    VEKThrMessage* m = new IndexMsg(kStop);
    EXPECT_EQ(PutMsg(m), 0);
    m->Release();
  }

  std::unique_ptr<std::atomic<uint8_t>[]> seen;
  std::atomic<int> delivered{0};
  std::atomic<int> nulls{0};
  std::atomic<int> stopsHandled{0};

 private:
  VEKMsgQLoopControl Count(int index) {
    if (index == kStop) {
      stopsHandled.fetch_add(1);
      return VEKMsgQStop;
    }
    seen[index].fetch_add(1, std::memory_order_relaxed);
    delivered.fetch_add(1, std::memory_order_relaxed);
    return VEKMsgQContinue;
  }
};

// Runs one full exchange under the given policy. The order at the end matters: the producers are
// joined before any stop message is put, so each real message is stored ahead of the stops, and
// the totals are read only after the consumers are joined. Those joins also make the relaxed
// counters exact.
void Exchange(VEKMsgQSchedulePolicy policy) {
  // Both tests share this counter, so it starts again for each exchange.
  g_released = 0;
  CountingQueue q;
  q.SetPolicy(policy);
  std::vector<std::thread> consumers;
  for (int c = 0; c < kConsumers; ++c)
    consumers.emplace_back([&] { EXPECT_EQ(q.Wait(1, -1, VEKMsgQStopOnRequest), 0); });
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < kPerProducer; ++i) {
        // Producer 3 at i = 7 sends 3 * 125,000 + 7 = 375,007.
        VEKThrMessage* m = new IndexMsg(p * kPerProducer + i);
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(q.PutMsg(m), 0);
        m->Release();
      }
    });
  }
  for (auto& t : producers) t.join();
  for (int c = 0; c < kConsumers; ++c) q.PutStop();
  for (auto& t : consumers) t.join();

  EXPECT_EQ(q.delivered.load(), kMessages);
  EXPECT_EQ(q.stopsHandled.load(), kConsumers);
  // The total alone could hide one lost message behind one delivered twice, so each index is
  // checked.
  int missing = 0, twice = 0;
  for (int i = 0; i < kMessages; ++i) {
    const int n = q.seen[i].load();
    if (n == 0) ++missing;
    if (n > 1) ++twice;
  }
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(twice, 0);
  EXPECT_EQ(g_released.load(), kMessages + kConsumers) << "every message released";
  EXPECT_EQ(vek::test::MessageQueueStoredCount(q), 0);
}

}  // namespace

TEST(VEKThrMessageQueueStress, EightProducersFourConsumersOneAtATime) {
  Exchange(VEKMsgQOneAtATime);
}

TEST(VEKThrMessageQueueStress, EightProducersFourConsumersAllAtOnce) {
  Exchange(VEKMsgQAllAtOnce);
}
