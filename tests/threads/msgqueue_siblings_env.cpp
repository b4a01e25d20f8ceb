// Message queues with the sibling libraries of the main loop present (stand-ins found
// through LD_LIBRARY_PATH, see msgqueue.cmake); server mode and the main thread's queue
// are process-wide, so each case runs in its own process.
#include <gtest/gtest.h>

#include "VEKThrLibraryManager.h"
#include "VEKThrMessageQueue.h"
#include "threads/MsgQueueSupport.h"

using mqtest::FakeWindow;
using mqtest::MakeMessages;
using mqtest::RecordingQueue;

namespace {

template <class F>
F Find(const char* library, const char* symbol) {
  FARPROC f = VEKThrLibraryManager::GetFunctionAddress(library, symbol).address;
  EXPECT_NE(f, nullptr) << library << " " << symbol << ": the stand-in is not the one loaded";
  return reinterpret_cast<F>(f);
}

}  // namespace

// In server mode a reacting queue announces its messages to "VEKCsbMessageQueueEvt"
// instead of the hidden window; the message is stored for the server's loop to dispatch.
TEST(ServerMode, PutMsgAnnouncesTheQueue) {
  FakeWindow::Install();
  VEKSysThrMQDeclareMainLight();
  RecordingQueue q("served");
  q.ReactFromMainLoop();
  auto events = Find<int (*)()>("VEKSrvMainInfra", "TstMqServerEvents");
  auto last = Find<VEKThrMessageQueue* (*)()>("VEKSrvMainInfra", "TstMqServerLastQueue");
  ASSERT_TRUE(events && last);
  auto messages = MakeMessages(2);
  EXPECT_EQ(q.PutMsg(messages[0]), 0);
  EXPECT_EQ(q.PutMsg(messages[1]), 0);
  EXPECT_EQ(events(), 2);
  EXPECT_EQ(last(), &q);
  EXPECT_EQ(FakeWindow::Get().PostedCount(), 0u) << "the window is not asked";
  q.SetPolicy(VEKMsgQAllAtOnce);
  EXPECT_EQ(q.Wait(1, 0, VEKMsgQStopAfterOnePass), 0);
  ASSERT_EQ(q.lists.size(), 1u);
  EXPECT_EQ(q.lists[0], (std::vector<int>{1, 2}));
  EXPECT_EQ(q.CeaseReactingFromMainLoop(), -1);
  EXPECT_EQ(q.PutMsg(messages[0]), 0);
  EXPECT_EQ(events(), 2) << "no longer announced";
}

// Server mode switched on after the first ReactFromMainLoop: the main-loop functions were
// resolved without it, so the window is asked as before.
TEST(ServerMode, NotWithoutDeclaringItFirst) {
  FakeWindow::Install();
  RecordingQueue q("late");
  q.ReactFromMainLoop();
  VEKSysThrMQDeclareMainLight();
  auto messages = MakeMessages(1);
  EXPECT_EQ(q.PutMsg(messages[0]), 0);
  EXPECT_EQ(FakeWindow::Get().PostedCount(), 1u);
  auto events = Find<int (*)()>("VEKSrvMainInfra", "TstMqServerEvents");
  ASSERT_TRUE(events);
  EXPECT_EQ(events(), 0);
}

TEST(MainThreadQueue, FoundOnce) {
  FakeWindow::Install();
  VEKThrMessageQueue* q = VEKThrMessageQueue::GetMainThreadMessageQueue();
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(VEKThrMessageQueue::GetMainThreadMessageQueue(), q);
  auto installs = Find<int (*)()>("VEKSysMainThreadMQ", "TstMqMainThreadInstalls");
  ASSERT_TRUE(installs);
  EXPECT_EQ(installs(), 1) << "looked up and called once";
  EXPECT_EQ(FakeWindow::Get().ensures.load(), 1) << "the hidden window is made";
  auto messages = MakeMessages(1);
  EXPECT_EQ(q->PutMsg(messages[0]), 0) << "a working queue";
}
