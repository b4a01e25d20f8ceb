// Destroying a queue while messages are stored in it, while other threads wait on it,
// dispatch it or put messages into it: every message is delivered or released, and no
// handler runs once the destructor has returned.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "VEKThrMessageQueue.h"
#include "threads/MsgQueueSupport.h"
#include "threads/internal/VEKThrMessageQueueTestHooks.h"

using mqtest::FakeSockets;
using mqtest::FakeWindow;
using mqtest::MakeMessages;
using mqtest::NumberedMsg;
using mqtest::RecordingQueue;
using mqtest::Refs;
using mqtest::Until;

namespace {

// Set once `delete` of the queue under test has returned; a message destroyed after that
// was left behind by the queue.
std::atomic<bool> g_deleteReturned{false};
std::atomic<int> g_lateDestructions{0};
std::atomic<int> g_destroyed{0};

class WatchedMsg : public NumberedMsg {
 public:
  explicit WatchedMsg(int id) : NumberedMsg(id, &g_destroyed) {}
  ~WatchedMsg() override {
    if (g_deleteReturned.load()) g_lateDestructions.fetch_add(1);
  }
};

// Releases the creator's reference once the message is in the queue.
int PutNew(VEKThrMessageQueue& q, int id) {
  VEKThrMessage* m = new WatchedMsg(id);
  const int rc = q.PutMsg(m);
  m->Release();
  return rc;
}

}  // namespace

TEST(VEKThrMessageQueueDestruction, StoredMessagesAreReleased) {
  std::atomic<int> destroyed{0};
  auto messages = MakeMessages(25, &destroyed);
  auto* q = new VEKThrMessageQueue("stored");
  for (auto& m : messages) ASSERT_EQ(q->PutMsg(m), 0);
  delete q;
  for (auto& m : messages) EXPECT_EQ(Refs(m), 1u);
  messages.clear();
  EXPECT_EQ(destroyed.load(), 25);
}

// A thread blocked in Wait: the destructor wakes it, its Wait returns -1 without a handler.
TEST(VEKThrMessageQueueDestruction, WakesABlockedWaiter) {
  auto* q = new RecordingQueue("blocked");
  int rc = 0;
  std::thread waiter([&] { rc = q->Wait(1, -1, VEKMsgQKeepDispatching); });
  Until([&] { return vek::test::MessageQueueWaiterCount(*q) == 1; });
  // The handlers' record is read before the queue goes.
  const size_t callsBefore = q->Calls();
  delete q;
  waiter.join();
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(callsBefore, 0u);
}

// The same with a wait that only waits (dispatch 0).
TEST(VEKThrMessageQueueDestruction, WakesAThreadThatOnlyWaits) {
  auto* q = new VEKThrMessageQueue();
  int rc = 0;
  std::thread waiter([&] { rc = q->Wait(0, -1, VEKMsgQKeepDispatching); });
  Until([&] { return vek::test::MessageQueueWaiterCount(*q) == 1; });
  delete q;
  waiter.join();
  EXPECT_EQ(rc, -1);
}

// A handler that destroys its own queue: the pass ends, the other messages are released.
TEST(VEKThrMessageQueueDestruction, HandlerDestroysItsQueue) {
  struct SelfDestroying : VEKThrMessageQueue {
    VEKMsgQLoopControl MessageHandler(VEKThrMessage_var) override {
      delete this;
      return VEKMsgQContinue;
    }
    VEKMsgQLoopControl MultipleMessagesHandler(VEKThrMessage** list) override {
      VEKThrMessageQueue::MultipleMessagesHandler(list);
      delete this;
      return VEKMsgQContinue;
    }
  };
  for (VEKMsgQSchedulePolicy policy : {VEKMsgQOneAtATime, VEKMsgQNewestOnly, VEKMsgQAllAtOnce}) {
    std::atomic<int> destroyed{0};
    auto messages = MakeMessages(4, &destroyed);
    auto* q = new SelfDestroying();
    q->SetPolicy(policy);
    for (auto& m : messages) ASSERT_EQ(q->PutMsg(m), 0);
    // The queue is gone after the wait: nothing of it is read.
    EXPECT_EQ(q->Wait(1, -1, VEKMsgQKeepDispatching), -1) << "policy " << policy;
    for (auto& m : messages) EXPECT_EQ(Refs(m), 1u) << "policy " << policy;
    messages.clear();
    EXPECT_EQ(destroyed.load(), 4) << "policy " << policy;
  }
}

// A handler is running on another thread when the destructor starts: the destructor waits
// for it, and every message is handled or released before delete returns. The dispatch is
// held inside the handler by the release of the message it got.
TEST(VEKThrMessageQueueDestruction, WaitsForARunningHandler) {
  static std::atomic<bool> entered{false}, release{false};
  static thread_local bool t_dispatcher = false;
  struct HoldingMsg : WatchedMsg {
    using WatchedMsg::WatchedMsg;
    uint32_t Release() override {
      if (t_dispatcher && !entered.exchange(true)) {
        while (!release.load()) std::this_thread::yield();
      }
      return WatchedMsg::Release();
    }
  };
  for (int round = 0; round < 50; ++round) {
    g_deleteReturned = false;
    g_destroyed = 0;
    entered = false;
    release = false;
    auto* q = new VEKThrMessageQueue("holding");
    for (int i = 0; i < 5; ++i) {
      VEKThrMessage* m = new HoldingMsg(i);
      ASSERT_EQ(q->PutMsg(m), 0);
      m->Release();
    }
    std::thread dispatcher([q] {
      t_dispatcher = true;
      q->Wait(1, -1, VEKMsgQKeepDispatching);
    });
    Until([&] { return entered.load(); });
    std::thread destroyer([q] {
      delete q;
      g_deleteReturned = true;
    });
    release = true;
    destroyer.join();
    dispatcher.join();
    EXPECT_EQ(g_destroyed.load(), 5) << round;
    EXPECT_EQ(g_lateDestructions.load(), 0) << round;
  }
}

// Dispatching threads of a plain queue and its destruction, over and over: every message
// is handled (released by the default handler) or released with the queue before delete
// returns.
TEST(VEKThrMessageQueueDestruction, WhileOtherThreadsDispatch) {
  constexpr int kMessages = 200;
  for (int round = 0; round < 40; ++round) {
    g_deleteReturned = false;
    g_destroyed = 0;
    auto* q = new VEKThrMessageQueue("busy");
    std::vector<std::thread> dispatchers;
    for (int t = 0; t < 3; ++t)
      dispatchers.emplace_back([q] { q->Wait(1, -1, VEKMsgQKeepDispatching); });
    // Every dispatcher is inside its Wait before the queue can go.
    Until([&] { return vek::test::MessageQueueWaiterCount(*q) == 3; });
    for (int i = 0; i < kMessages; ++i) ASSERT_EQ(PutNew(*q, i), 0);
    delete q;
    g_deleteReturned = true;
    for (auto& t : dispatchers) t.join();
    EXPECT_EQ(g_destroyed.load(), kMessages) << round;
    EXPECT_EQ(g_lateDestructions.load(), 0) << round;
  }
}

// The window dispatches queues while they are destroyed on another thread.
TEST(VEKThrMessageQueueDestruction, WhileTheWindowDispatches) {
  FakeWindow::Install();
  for (int round = 0; round < 100; ++round) {
    g_deleteReturned = false;
    g_destroyed = 0;
    auto* q = new VEKThrMessageQueue("window");
    q->ReactFromMainLoop();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(PutNew(*q, i), 0);
    std::thread window([] { FakeWindow::Get().Drain(); });
    delete q;
    g_deleteReturned = true;
    window.join();
    EXPECT_EQ(g_destroyed.load(), 3) << round;
    EXPECT_EQ(g_lateDestructions.load(), 0) << round;
  }
}

// A PutMsg that is sending when the destructor starts completes first, with its result.
TEST(VEKThrMessageQueueDestruction, WaitsForAPutMsgInProgress) {
  FakeSockets::Install();
  struct SlowMsg : VEKThrMessage {
    int StreamData(void** data, int32_t* length) override {
      *data = nullptr;
      *length = 0;
      streaming->store(true);
      while (!release->load()) std::this_thread::yield();
      return 0;
    }
    std::atomic<bool>* streaming = nullptr;
    std::atomic<bool>* release = nullptr;
  };
  std::atomic<bool> streaming{false}, release{false};
  auto* m = new SlowMsg();
  m->streaming = &streaming;
  m->release = &release;
  auto* q = new VEKThrMessageQueue("slow");
  ASSERT_EQ(q->Connect("h", 1), 0);
  mqtest::FakeConnection* c = FakeSockets::Get().Last();
  int rc = -5;
  std::thread producer([&] { rc = q->PutMsg(m); });
  Until([&] { return streaming.load(); });
  std::atomic<bool> deleted{false};
  std::thread destroyer([&] {
    delete q;
    deleted = true;
  });
  release = true;
  producer.join();
  destroyer.join();
  EXPECT_EQ(rc, 0) << "the send completed";
  EXPECT_EQ(c->bytes.size(), 16u + 13u + 5u);
  EXPECT_TRUE(c->closed);
  EXPECT_EQ(Refs(m), 1u);
  m->Release();
}
