// Message queues and the thread-debug channel (one process per case, see msgqueue.cmake).
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>

#include "VEKThrDebug.h"
#include "VEKThrMessageQueue.h"
#include "VEKThreads.h"
#include "support/TestSupport.h"

namespace {

std::string Prefix() {
  return "| tid=" + std::to_string(VEKThreads::GetCurrentThreadId()) + " | ";
}

std::string Addr(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%" PRIxPTR, reinterpret_cast<uintptr_t>(p));
  return buf;
}

}  // namespace

TEST(MsgQueueEvtLines, PutMsgAndReact) {
  auto* q = new VEKThrMessageQueue("traced");
  ASSERT_EQ(VEKThrDebugInit(), 1);
  VEKThrMessage* m = new VEKThrMessage();
  vektest::CaptureStdout capture;
  EXPECT_EQ(q->PutMsg(m), 0);
  q->ReactFromMainLoop();
  q->CeaseReactingFromMainLoop();
  std::string out = capture.Finish();
  // No waiter: PutMsg broadcasts nothing; the event line has no line end of its own.
  EXPECT_EQ(out, Prefix() + "evt=pmsg | mq=" + Addr(q) + " " + Prefix() + "evt=rfml | mq=" +
                     Addr(q) + " \n");
  m->Release();
  delete q;
}

TEST(MsgQueueEvtLines, NoneWhileTheSwitchIsOff) {
  vektest::CaptureStdout capture;
  auto* q = new VEKThrMessageQueue("quiet");
  ASSERT_EQ(VEKThrDebugInit(), 0);
  VEKThrMessage* m = new VEKThrMessage();
  EXPECT_EQ(q->PutMsg(m), 0);
  q->ReactFromMainLoop();
  delete q;
  m->Release();
  EXPECT_EQ(capture.Finish(), "");
}

// Without "VEKSysMainThreadMQ" the look-up fails once; the report goes out whether or not
// the thread-debug switch is on.
TEST(MainThreadQueue, MissingIsReportedOnce) {
  vektest::CaptureStdout capture;
  EXPECT_EQ(VEKThrMessageQueue::GetMainThreadMessageQueue(), nullptr);
  EXPECT_EQ(VEKThrMessageQueue::GetMainThreadMessageQueue(), nullptr);
  EXPECT_EQ(capture.Finish(),
            Prefix() + " Problem finding symbol InstallVEKMainThreadMessageQueue  \n");
}
