// VEKThrMessageQueue on one process: storing, taking, dispatch by policy, the references of
// every message after dispatch, and memory shortage.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "VEKThrDebug.h"
#include "VEKThrMessageQueue.h"
#include "platform/base.h"
#include "threads/MsgQueueSupport.h"
#include "threads/internal/VEKThrMessageQueueTestHooks.h"

using mqtest::IdOf;
using mqtest::MakeMessages;
using mqtest::NumberedMsg;
using mqtest::RecordingQueue;
using mqtest::Refs;
using mqtest::Until;

namespace {

std::string Ids(const std::vector<int>& ids) {
  std::string out;
  for (int id : ids) out += (out.empty() ? "" : ",") + std::to_string(id);
  return out;
}

std::string Lists(const std::vector<std::vector<int>>& lists) {
  std::string out;
  for (const auto& l : lists) out += "[" + Ids(l) + "]";
  return out;
}

void PutAll(VEKThrMessageQueue& q, const std::vector<VEKThrMessage_var>& messages) {
  for (const auto& m : messages) ASSERT_EQ(q.PutMsg(m), 0);
}

}  // namespace

TEST(VEKThrMessageQueue, WaitTable) {
  using P = VEKMsgQSchedulePolicy;
  struct Row {
    const char* what;
    int policy;
    int stored;  // messages 1..stored put first
    int dispatch, timeoutMs;
    VEKMsgQStopPolicy stop;
    std::vector<VEKMsgQLoopControl> script;  // handler results, then VEKMsgQStop
    int result;
    const char* single;  // ids given to MessageHandler, -1 for null
    const char* lists;   // lists given to MultipleMessagesHandler
    int left;            // messages still stored
  } rows[] = {
      {"empty, policy 0, (1, 0, 1): one call with a null message", P::VEKMsgQOneAtATime, 0, 1,
       0, VEKMsgQStopAfterOnePass, {}, 0, "-1", "", 0},
      {"empty, policy 1: no call", P::VEKMsgQNewestOnly, 0, 1, 0, VEKMsgQStopAfterOnePass, {}, 0,
       "", "", 0},
      {"empty, policy 2: a null list", P::VEKMsgQAllAtOnce, 0, 1, 0, VEKMsgQStopAfterOnePass, {},
       0, "", "[-1]", 0},
      {"three, policy 0, one pass: the oldest", P::VEKMsgQOneAtATime, 3, 1, 0,
       VEKMsgQStopAfterOnePass, {}, 0, "1", "", 2},
      {"three, policy 1: the newest, the others dropped", P::VEKMsgQNewestOnly, 3, 1, 0,
       VEKMsgQStopAfterOnePass, {}, 0, "3", "", 0},
      {"three, policy 2: all, oldest first", P::VEKMsgQAllAtOnce, 3, 1, 0,
       VEKMsgQStopAfterOnePass, {}, 0, "", "[1,2,3]", 0},
      {"three, policy 7: nothing dispatched", 7, 3, 1, 0, VEKMsgQStopAfterOnePass, {}, 0, "", "",
       3},
      {"three, policy -1: nothing dispatched", -1, 3, 1, 0, VEKMsgQStopAfterOnePass, {}, 0, "",
       "", 3},
      {"three, policy 0, stop 2: until a handler asks", P::VEKMsgQOneAtATime, 3, 1, 0,
       VEKMsgQStopOnRequest, {VEKMsgQContinue, VEKMsgQContinue}, 0, "1,2,3", "", 0},
      {"three, policy 0, stop 2, then a time-out gives null", P::VEKMsgQOneAtATime, 3, 1, 0,
       VEKMsgQStopOnRequest, {VEKMsgQContinue, VEKMsgQContinue, VEKMsgQContinue}, 0, "1,2,3,-1",
       "", 0},
      {"two, policy 2, stop 2: a continue waits again, then a null list", P::VEKMsgQAllAtOnce, 2,
       1, 0, VEKMsgQStopOnRequest, {VEKMsgQContinue}, 0, "", "[1,2][-1]", 0},
      {"dispatch 0, stored: returns at once", P::VEKMsgQOneAtATime, 2, 0, -1,
       VEKMsgQKeepDispatching, {}, 0, "", "", 2},
      {"dispatch 0, empty, time-out 0: -1", P::VEKMsgQOneAtATime, 0, 0, 0,
       VEKMsgQKeepDispatching, {}, -1, "", "", 0},
      {"dispatch 0, empty, (0, 100, 0): -1, no handler", P::VEKMsgQOneAtATime, 0, 0, 100,
       VEKMsgQKeepDispatching, {}, -1, "", "", 0},
  };
  for (const Row& r : rows) {
    RecordingQueue q("table");
    ASSERT_EQ(q.SetPolicy(static_cast<VEKMsgQSchedulePolicy>(r.policy)), 0) << r.what;
    auto messages = MakeMessages(r.stored);
    PutAll(q, messages);
    q.Script(r.script);
    EXPECT_EQ(q.Wait(r.dispatch, r.timeoutMs, r.stop), r.result) << r.what;
    EXPECT_EQ(Ids(q.single), r.single) << r.what;
    EXPECT_EQ(Lists(q.lists), r.lists) << r.what;
    EXPECT_EQ(vek::test::MessageQueueStoredCount(q), r.left) << r.what;
  }
}

// After dispatch only the test's own reference is left on each message that a handler got
// or that the dispatch dropped; stored ones keep the queue's.
TEST(VEKThrMessageQueue, ReferencesAfterDispatchByPolicy) {
  struct Row {
    const char* what;
    VEKMsgQSchedulePolicy policy;
    bool recording;  // a handler of the test, else the defaults
    std::vector<uint32_t> counts;  // of messages 1..4 after one pass
  } rows[] = {
      {"policy 0, default handler", VEKMsgQOneAtATime, false, {1, 2, 2, 2}},
      {"policy 0, handler of the host", VEKMsgQOneAtATime, true, {1, 2, 2, 2}},
      {"policy 1, default handler", VEKMsgQNewestOnly, false, {1, 1, 1, 1}},
      {"policy 1, handler of the host", VEKMsgQNewestOnly, true, {1, 1, 1, 1}},
      {"policy 2, default handler", VEKMsgQAllAtOnce, false, {1, 1, 1, 1}},
      {"policy 2, handler of the host", VEKMsgQAllAtOnce, true, {1, 1, 1, 1}},
  };
  for (const Row& r : rows) {
    std::atomic<int> destroyed{0};
    auto messages = MakeMessages(4, &destroyed);
    {
      std::unique_ptr<VEKThrMessageQueue> q(r.recording ? new RecordingQueue("refs")
                                                         : new VEKThrMessageQueue("refs"));
      q->SetPolicy(r.policy);
      PutAll(*q, messages);
      for (auto& m : messages) EXPECT_EQ(Refs(m), 2u) << r.what << ": stored";
      EXPECT_EQ(q->Wait(1, 0, VEKMsgQStopAfterOnePass), 0) << r.what;
      for (size_t i = 0; i < messages.size(); ++i)
        EXPECT_EQ(Refs(messages[i]), r.counts[i]) << r.what << ": message " << i + 1;
    }
    for (auto& m : messages) EXPECT_EQ(Refs(m), 1u) << r.what << ": after the queue";
    messages.clear();
    EXPECT_EQ(destroyed.load(), 4) << r.what;
  }
}

TEST(VEKThrMessageQueue, TakingMessages) {
  VEKThrMessageQueue q;
  EXPECT_TRUE(!q.GetFirstMessage());
  EXPECT_TRUE(!q.GetLastMessage());
  EXPECT_EQ(q.GetMessages(), nullptr) << "null when nothing is stored";

  auto messages = MakeMessages(5);
  PutAll(q, messages);
  {
    VEKThrMessage_var first = q.GetFirstMessage();
    EXPECT_EQ(IdOf(first), 1);
    EXPECT_EQ(Refs(first), 2u) << "the queue's reference went with it";
  }
  EXPECT_EQ(Refs(messages[0]), 1u);
  VEKThrMessage** list = q.GetMessages();
  ASSERT_NE(list, nullptr);
  std::vector<int> ids;
  for (VEKThrMessage** p = list; *p; ++p) {
    ids.push_back(IdOf(*p));
    EXPECT_EQ(Refs(*p), 2u) << "the list carries the queue's references";
    (*p)->Release();
  }
  std::free(list);
  EXPECT_EQ(Ids(ids), "2,3,4,5");
  EXPECT_EQ(vek::test::MessageQueueStoredCount(q), 0) << "emptied";
  for (auto& m : messages) EXPECT_EQ(Refs(m), 1u);

  // Many older messages than the newest (more than are released from a copy).
  auto many = MakeMessages(100);
  PutAll(q, many);
  VEKThrMessage_var last = q.GetLastMessage();
  EXPECT_EQ(IdOf(last), 100);
  EXPECT_EQ(vek::test::MessageQueueStoredCount(q), 0);
  for (int i = 0; i < 99; ++i) EXPECT_EQ(Refs(many[i]), 1u) << "older message " << i + 1;
  EXPECT_EQ(q.PutMsg(many[0]), 0) << "the queue takes messages again";
  EXPECT_EQ(IdOf(q.GetFirstMessage()), 1);
}

TEST(VEKThrMessageQueue, OrderSurvivesGrowthAroundTheRing) {
  VEKThrMessageQueue q;
  auto messages = MakeMessages(200);
  int next = 0, taken = 0;
  // Take one of every three put, so that the ring wraps before it grows.
  for (int round = 0; round < 66; ++round) {
    for (int k = 0; k < 3; ++k) ASSERT_EQ(q.PutMsg(messages[next++]), 0);
    ASSERT_EQ(IdOf(q.GetFirstMessage()), ++taken);
  }
  while (taken < next) ASSERT_EQ(IdOf(q.GetFirstMessage()), ++taken);
  EXPECT_TRUE(!q.GetFirstMessage());
}

TEST(VEKThrMessageQueue, PutMsgRefusesANullMessage) {
  RecordingQueue q;
  EXPECT_EQ(q.PutMsg(VEKThrMessage_var()), -1);
  EXPECT_EQ(vek::test::MessageQueueStoredCount(q), 0);
  EXPECT_EQ(q.Wait(0, 0, VEKMsgQKeepDispatching), -1) << "nothing was announced";
}

// A full ring that cannot grow: PutMsg says so, keeps what is stored, and the caller's
// message keeps only the caller's reference.
TEST(VEKThrMessageQueue, FailedGrowthIsReported) {
  RecordingQueue q;
  auto messages = MakeMessages(11);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(q.PutMsg(messages[i]), 0);
  vekplat::test::FailNthAllocation(1);
  EXPECT_EQ(q.PutMsg(messages[10]), -1) << "the ring could not grow";
  vekplat::test::FailNthAllocation(0);
  EXPECT_EQ(Refs(messages[10]), 1u) << "not held by the queue";
  EXPECT_EQ(vek::test::MessageQueueStoredCount(q), 10);
  q.SetPolicy(VEKMsgQAllAtOnce);
  EXPECT_EQ(q.Wait(1, 0, VEKMsgQStopAfterOnePass), 0);
  EXPECT_EQ(Lists(q.lists), "[1,2,3,4,5,6,7,8,9,10]");
  EXPECT_EQ(q.PutMsg(messages[10]), 0) << "and stores again afterwards";
}

TEST(VEKThrMessageQueue, FailedCopyOfGetMessagesKeepsTheMessages) {
  VEKThrMessageQueue q;
  auto messages = MakeMessages(3);
  PutAll(q, messages);
  vekplat::test::FailNthAllocation(1);
  EXPECT_EQ(q.GetMessages(), nullptr);
  vekplat::test::FailNthAllocation(0);
  EXPECT_EQ(vek::test::MessageQueueStoredCount(q), 3);
  for (auto& m : messages) EXPECT_EQ(Refs(m), 2u);
}

// Every allocation of the construction failing in turn: the queue is either whole or
// without state, and a queue without state refuses everything.
TEST(VEKThrMessageQueue, MemoryShortageWhileBuilding) {
  VEKThrDebugInit();  // the channel's own set-up allocates once per process
  auto messages = MakeMessages(1);
  int whole = 0;
  for (long n = 1; n < 50; ++n) {
    const long before = vekplat::test::AllocationCount();
    vekplat::test::FailNthAllocation(n);
    auto* q = new RecordingQueue("short");
    vekplat::test::FailNthAllocation(0);
    const bool hookReached = vekplat::test::AllocationCount() - before >= n;
    if (!q) continue;
    if (vek::test::MessageQueueStoredCount(*q) >= 0) {
      ++whole;
      EXPECT_FALSE(hookReached) << "a failed allocation at " << n << " left a whole queue";
      EXPECT_EQ(q->PutMsg(messages[0]), 0);
      EXPECT_EQ(q->Wait(1, 0, VEKMsgQStopAfterOnePass), 0);
      EXPECT_EQ(Ids(q->single), "1");
    } else {
      EXPECT_EQ(q->PutMsg(messages[0]), -1) << n;
      EXPECT_EQ(q->Wait(1, -1, VEKMsgQKeepDispatching), -1) << n << ": returns at once";
      EXPECT_TRUE(q->single.empty()) << n;
      EXPECT_TRUE(!q->GetFirstMessage()) << n;
      EXPECT_TRUE(!q->GetLastMessage()) << n;
      EXPECT_EQ(q->GetMessages(), nullptr) << n;
      EXPECT_EQ(q->SetPolicy(VEKMsgQAllAtOnce), -1) << n;
      EXPECT_EQ(q->Connect("localhost", 1), -1) << n;
      EXPECT_EQ(q->AcceptExternConnections(1), -1) << n;
      EXPECT_EQ(q->GetPort(), 0) << n;
    }
    EXPECT_EQ(Refs(messages[0]), 1u) << n;
    delete q;
    if (!hookReached) break;
  }
  EXPECT_GT(whole, 0);
}

TEST(VEKThrMessageQueue, WaitWakesForAMessagePutLater) {
  RecordingQueue q;
  q.Script({VEKMsgQContinue});
  std::thread consumer([&] { EXPECT_EQ(q.Wait(1, -1, VEKMsgQStopOnRequest), 0); });
  auto messages = MakeMessages(2);
  Until([&] { return vek::test::MessageQueueWaiterCount(q) == 1; });
  ASSERT_EQ(q.PutMsg(messages[0]), 0);
  // The handler continued; the consumer waits again for the next message.
  Until([&] { return q.Calls() == 1 && vek::test::MessageQueueWaiterCount(q) == 1; });
  ASSERT_EQ(q.PutMsg(messages[1]), 0);
  consumer.join();
  EXPECT_EQ(Ids(q.single), "1,2");
}

// Policy 2 with stop policy 2: a handler that continues keeps the loop waiting.
TEST(VEKThrMessageQueue, AllAtOnceKeepsWaitingUntilAHandlerStops) {
  RecordingQueue q;
  q.SetPolicy(VEKMsgQAllAtOnce);
  q.Script({VEKMsgQContinue});
  auto messages = MakeMessages(3);
  std::thread consumer([&] { EXPECT_EQ(q.Wait(1, -1, VEKMsgQStopOnRequest), 0); });
  Until([&] { return vek::test::MessageQueueWaiterCount(q) == 1; });
  ASSERT_EQ(q.PutMsg(messages[0]), 0);
  Until([&] { return q.Calls() == 1 && vek::test::MessageQueueWaiterCount(q) == 1; });
  ASSERT_EQ(q.PutMsg(messages[1]), 0);
  ASSERT_EQ(q.PutMsg(messages[2]), 0);
  consumer.join();
  // The second pass sees one or both of the later messages; the loop ends after it.
  const std::string got = Lists(q.lists);
  EXPECT_TRUE(got == "[1][2,3]" || got == "[1][2]") << got;
  EXPECT_EQ(Refs(messages[0]), 1u);
  EXPECT_EQ(Refs(messages[1]), 1u);
  EXPECT_EQ(Refs(messages[2]), got == "[1][2]" ? 2u : 1u) << "stored when the second pass missed it";
}

// A message put between a waiter's look at the queue and its wait is not lost: the waiter
// reads the broadcast count under the queue's lock.
TEST(VEKThrMessageQueue, NoLostWakeUp) {
  RecordingQueue q;
  auto messages = MakeMessages(1);
  for (int round = 0; round < 500; ++round) {
    q.Script({VEKMsgQStop});
    std::thread consumer([&] { q.Wait(1, -1, VEKMsgQStopOnRequest); });
    ASSERT_EQ(q.PutMsg(messages[0]), 0);
    consumer.join();  // returns only when the message was handled
    ASSERT_EQ(q.single.back(), 1) << round;
  }
  EXPECT_EQ(Refs(messages[0]), 1u);
}
