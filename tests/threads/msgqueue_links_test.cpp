// What a queue hands further: the connection of a connected queue (through stand-in socket
// operations) and the hidden window of the main loop (through a stand-in window).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "VEKThrConnexionCloseMsg.h"
#include "VEKThrMessageQueue.h"
#include "VEKThreads.h"
#include "threads/MsgQueueSupport.h"
#include "threads/internal/VEKThrMessageQueueTestHooks.h"

using mqtest::FakeConnection;
using mqtest::FakeSockets;
using mqtest::FakeWindow;
using mqtest::IdOf;
using mqtest::MakeMessages;
using mqtest::NumberedMsg;
using mqtest::RecordingQueue;
using mqtest::Refs;

namespace {

// A message with names and streamed bytes of the test's choosing.
class WireMsg : public VEKThrMessage {
 public:
  // The stream result is independent of the data, so a test can make streaming fail with a value
  // of its own, such as 5, and look for that value in what PutMsg returns.
  WireMsg(std::string className, std::string loadName, std::string data, int streamResult = 0)
      : m_class(std::move(className)),
        m_load(std::move(loadName)),
        m_data(std::move(data)),
        m_streamResult(streamResult) {}
  const char* IsA() override { return m_class.c_str(); }
  const char* GetLoadName() override { return m_load.c_str(); }
  int StreamData(void** data, int32_t* length) override {
    *data = nullptr;
    *length = static_cast<int32_t>(m_data.size());
    // Empty data leaves a null pointer with length 0. Otherwise the caller gets a fresh malloc
    // block that the message keeps no pointer to, so releasing it is up to the caller.
    if (!m_data.empty()) {
      *data = std::malloc(m_data.size());
      std::memcpy(*data, m_data.data(), m_data.size());
    }
    return m_streamResult;
  }

 private:
  std::string m_class, m_load, m_data;
  int m_streamResult;
};

// Builds the text byte by byte because the headers contain zeros, at which a plain C string would
// end. Values above 127, such as 0xFF, are narrowed to the same bit pattern.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

// Takes over the creator's reference: the holder raises the count from 1 to 2, then Release brings
// it back to 1, held by v alone. In the other order the Release would delete the message before
// the holder got it.
VEKThrMessage_var Own(VEKThrMessage* m) {
  VEKThrMessage_var v(m);
  m->Release();
  return v;
}

}  // namespace

TEST(VEKThrMessageQueueConnected, WireFormatOfPutMsg) {
  FakeSockets::Install();
  VEKThrMessageQueue q("sender");
  ASSERT_EQ(q.Connect("peerhost", 4242), 0);
  FakeConnection* c = FakeSockets::Get().Last();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(FakeSockets::Get().connects.back(), "peerhost:4242");

  // The expected bytes are a 16-byte header, then class name, load name and data. Numbers go most
  // significant byte first: version at offset 0, load name length at 4, class name length at 6,
  // data length at 8 and the parameter at 12. The lengths come in the opposite order to the names.
  // In the first row 16 + 4 + 5 + 10 gives 35 bytes; in the last, 3, 255 stands for 3 * 256 + 255
  // = 1023.
  struct Row {
    const char* what;
    VEKThrMessage_var message;
    unsigned short version;
    std::string bytes;
  } rows[] = {
      {"4-byte class name, 5-byte load name, 10 data bytes: 35 bytes",
       Own(new WireMsg("Abcd", "LdNam", "0123456789")), 0x0102,
       Bytes({1, 2, 0, 0, 0, 5, 0, 4, 0, 0, 0, 10, 0, 0, 0, 0}) + "Abcd" + "LdNam" + "0123456789"},
      {"the base message: no data", Own(new VEKThrMessage()), 0,
       Bytes({0, 0, 0, 0, 0, 5, 0, 13, 0, 0, 0, 0, 0, 0, 0, 0}) + "VEKThrMessage" + "RL0MT"},
      {"empty names", Own(new WireMsg("", "", "x")), 0xFFFF,
       Bytes({0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}) + "x"},
      {"the longest names a receiver accepts", Own(new WireMsg(std::string(1023, 'c'), std::string(255, 'l'), "")),
       0, Bytes({0, 0, 0, 0, 0, 255, 3, 255, 0, 0, 0, 0, 0, 0, 0, 0}) + std::string(1023, 'c') +
              std::string(255, 'l')},
  };
  for (Row& r : rows) {
    r.message->SetVersion(r.version);
    c->bytes.clear();
    EXPECT_EQ(q.PutMsg(r.message), 0) << r.what;
    EXPECT_EQ(c->bytes, r.bytes) << r.what;
    EXPECT_EQ(Refs(r.message), 1u) << r.what << ": nothing kept";
  }
  EXPECT_EQ(vek::test::MessageQueueStoredCount(q), 0) << "a connected queue stores nothing";
}

// PutMsg on a connected queue gives what the send gave, and nothing is sent of a message
// that cannot go.
TEST(VEKThrMessageQueueConnected, PutMsgReturnsTheSendResult) {
  FakeSockets::Install();
  VEKThrMessageQueue q("sender");
  ASSERT_EQ(q.Connect("h", 1), 0);
  FakeConnection* c = FakeSockets::Get().Last();
  // The attempt count shows how far a send got. Success takes two, a failing connection stops
  // after the first, and 0 means the message was turned down before anything reached the
  // connection. The name rows are one byte past the limits, 1024 and 256, where 1023 and 255 still
  // go through in the test above.
  struct Row {
    const char* what;
    VEKThrMessage_var message;
    bool failSends;
    int result;
    int attempts;  // sends tried: header and names, then the data
  } rows[] = {
      {"sent", Own(new WireMsg("A", "B", "data")), false, 0, 2},
      {"the connection fails: nothing more is tried", Own(new WireMsg("A", "B", "data")), true,
       -1, 1},
      {"the message does not stream: its result", Own(new WireMsg("A", "B", "", 5)), false, 5, 0},
      {"the connection-closed message never travels", Own(new VEKThrConnexionCloseMsg(&q)), false,
       -1, 0},
      {"a class name longer than 1023 bytes", Own(new WireMsg(std::string(1024, 'c'), "B", "")),
       false, -1, 0},
      {"a load name longer than 255 bytes", Own(new WireMsg("A", std::string(256, 'l'), "")),
       false, -1, 0},
  };
  for (Row& r : rows) {
    // The rows share one connection, so the failure switch and the counter are set afresh each
    // time; otherwise the failing row would spoil those after it.
    c->failSends = r.failSends;
    c->attempts = 0;
    EXPECT_EQ(q.PutMsg(r.message), r.result) << r.what;
    EXPECT_EQ(c->attempts, r.attempts) << r.what;
    EXPECT_EQ(Refs(r.message), 1u) << r.what;
  }
}

TEST(VEKThrMessageQueueConnected, SendOnSocketEdges) {
  FakeSockets::Install();
  VEKThrMessageQueue q;
  ASSERT_EQ(q.Connect("h", 1), 0);
  // SendOnSocket is called directly here, without PutMsg, because the parameter in the header is
  // an argument of its own; the messages put above all carry 0 there.
  auto* c = reinterpret_cast<VEKSockets*>(FakeSockets::Get().Last());
  VEKThrMessage base;
  EXPECT_EQ(VEKThrMessage::SendOnSocket(nullptr, c, 0), 0) << "null message: nothing to send";
  EXPECT_EQ(VEKThrMessage::SendOnSocket(&base, nullptr, 0), -1) << "no connection";
  EXPECT_EQ(VEKThrMessage::SendOnSocket(&base, c, 0xA1B2C3D4u), 0);
  const std::string& bytes = FakeSockets::Get().Last()->bytes;
  // Has to stop the test when the header is short, since substr throws if its start lies past the
  // end of the string.
  ASSERT_GE(bytes.size(), 16u);
  EXPECT_EQ(bytes.substr(12, 4), Bytes({0xA1, 0xB2, 0xC3, 0xD4})) << "the parameter";
}

TEST(VEKThrMessageQueueConnected, ConnectEdges) {
  VEKThrMessageQueue q;
  vek::internal::SetQueueConnectionOps(nullptr);
  EXPECT_EQ(q.Connect("h", 1), -1) << "no socket layer";
  FakeSockets::Install();
  FakeSockets::Get().refuse = true;
  EXPECT_EQ(q.Connect("h", 2), -1) << "refused";
  // A failed Connect must leave the queue as it was: the message is stored, not sent, and PutMsg
  // still gives 0.
  auto messages = MakeMessages(1);
  EXPECT_EQ(q.PutMsg(messages[0]), 0) << "still a local queue";
  EXPECT_EQ(vek::test::MessageQueueStoredCount(q), 1);
  FakeSockets::Get().refuse = false;
  ASSERT_EQ(q.Connect("h", 3), 0);
  FakeConnection* first = FakeSockets::Get().Last();
  ASSERT_EQ(q.Connect("h", 4), 0);
  EXPECT_TRUE(first->closed) << "the earlier connection is closed";
  FakeConnection* second = FakeSockets::Get().Last();
  EXPECT_FALSE(second->closed);
  EXPECT_EQ(q.AcceptExternConnections(5), VEKMsgQNoListener) << "no listening socket here";
  EXPECT_EQ(q.GetPort(), 0);
  EXPECT_EQ(q.GetHandler(), 0);
  auto* other = new VEKThrMessageQueue();
  ASSERT_EQ(other->Connect("h", 6), 0);
  FakeConnection* third = FakeSockets::Get().Last();
  EXPECT_FALSE(third->closed);
  delete other;
  EXPECT_TRUE(third->closed) << "a connection goes with its queue";
}

// React from the main loop: PutMsg stores the message and asks the window to dispatch the
// queue, which it does on its own thread.
TEST(VEKThrMessageQueueMainLoop, TheWindowDispatches) {
  FakeWindow::Install();
  FakeWindow& w = FakeWindow::Get();
  RecordingQueue q("main-loop");
  EXPECT_EQ(q.ReactFromMainLoop(), -1);
  EXPECT_EQ(w.ensures.load(), 1) << "the window is made sure to exist";
  auto messages = MakeMessages(2);
  EXPECT_EQ(q.PutMsg(messages[0]), 0) << "posted";
  EXPECT_EQ(w.PostedCount(), 1u);
  std::vector<int> results;
  uint32_t windowThread = 0;
  // Drain runs on a thread of its own so that the handler's thread id can be told from the test's.
  // The join comes before windowThread and results are read, which makes those plain variables fit
  // to share.
  std::thread window([&] {
    windowThread = VEKThreads::GetCurrentThreadId();
    results = w.Drain();
  });
  window.join();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0], 0);
  ASSERT_EQ(q.single.size(), 1u);
  EXPECT_EQ(q.single[0], 1);
  EXPECT_EQ(q.threads[0], windowThread) << "handled on the window's thread";
  EXPECT_EQ(Refs(messages[0]), 1u);

  // A result of 1 means only that the wake-up failed. The message is already in the queue, so a
  // caller that put it again would have it delivered twice.
  w.refuse = true;
  EXPECT_EQ(q.PutMsg(messages[1]), 1) << "the window could not be asked";
  w.refuse = false;
  EXPECT_EQ(vek::test::MessageQueueStoredCount(q), 1) << "stored all the same";
  // With a timeout of 0 and a single pass, Wait handles what is stored and comes back with 0, on
  // this thread and without the window.
  EXPECT_EQ(q.Wait(1, 0, VEKMsgQStopAfterOnePass), 0);
  EXPECT_EQ(q.single.back(), 2) << "a waiter still gets it";

  EXPECT_EQ(q.CeaseReactingFromMainLoop(), -1);
  // Message 1 goes in a second time and is stored without a wake-up; the result is 0 again because
  // no window had to be asked.
  EXPECT_EQ(q.PutMsg(messages[0]), 0);
  EXPECT_EQ(w.PostedCount(), 0u) << "nothing posted any more";
}

TEST(VEKThrMessageQueueMainLoop, WithoutWindowNothingIsPosted) {
  // Without window operations the outcome is the same as with a refusing window: PutMsg gives 1
  // and the message stays stored.
  vek::internal::SetHiddenWindowOps(nullptr);
  VEKThrMessageQueue q;
  q.ReactFromMainLoop();
  auto messages = MakeMessages(1);
  EXPECT_EQ(q.PutMsg(messages[0]), 1);
  EXPECT_EQ(vek::test::MessageQueueStoredCount(q), 1);
}

TEST(VEKThrMessageQueueMainLoop, AConnectedQueueDoesNotReact) {
  FakeSockets::Install();
  FakeWindow::Install();
  VEKThrMessageQueue q;
  ASSERT_EQ(q.Connect("h", 1), 0);
  // The connection takes precedence over the main loop: PutMsg sends the message and posts
  // nothing, even though the queue was told to react.
  q.ReactFromMainLoop();
  auto messages = MakeMessages(1);
  EXPECT_EQ(q.PutMsg(messages[0]), 0);
  EXPECT_EQ(FakeWindow::Get().PostedCount(), 0u);
  EXPECT_FALSE(FakeSockets::Get().Last()->bytes.empty()) << "sent instead";
}

TEST(VEKThrMessageQueueMainLoop, WakeUpForADestroyedQueueIsIgnored) {
  FakeWindow::Install();
  RecordingQueue* q = new RecordingQueue("gone");
  q->ReactFromMainLoop();
  auto messages = MakeMessages(1);
  EXPECT_EQ(q->PutMsg(messages[0]), 0);
  // The wake-up posted by PutMsg is still pending and now names a queue that no longer exists.
  // Dispatch must therefore look the pointer up among the live queues before using it, and gives
  // -1 when it is not there.
  delete q;
  EXPECT_EQ(Refs(messages[0]), 1u) << "released with the queue";
  std::vector<int> results = FakeWindow::Get().Drain();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0], -1) << "not in the list of live queues";
  EXPECT_EQ(vek::internal::DispatchLiveQueue(nullptr), -1);
}

// A handler that destroys its queue while the window dispatches it.
TEST(VEKThrMessageQueueMainLoop, HandlerDestroysItsQueue) {
  FakeWindow::Install();
  struct SelfDestroying : VEKThrMessageQueue {
    VEKMsgQLoopControl MessageHandler(VEKThrMessage_var) override {
      // The count goes up before the delete because calls is a member; after delete this, no
      // member may be touched. The message arrives by value, so the parameter holds a reference
      // that does not depend on the queue.
      ++*calls;
      delete this;
      return VEKMsgQContinue;
    }
    // Points to a counter in the test, which can still be read when the queue is gone.
    int* calls = nullptr;
  };
  int calls = 0;
  auto* q = new SelfDestroying();
  q->calls = &calls;
  q->ReactFromMainLoop();
  auto messages = MakeMessages(3);
  // Three puts post three wake-ups. The first runs the handler once and gives 0 although the queue
  // dies in it; the other two find no live queue and give -1, and their messages were released
  // with the queue.
  for (auto& m : messages) ASSERT_EQ(q->PutMsg(m), 0);
  std::vector<int> results = FakeWindow::Get().Drain();
  EXPECT_EQ(calls, 1) << "no handler after the destruction";
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0], 0);
  EXPECT_EQ(results[1], -1);
  EXPECT_EQ(results[2], -1);
  for (auto& m : messages) EXPECT_EQ(Refs(m), 1u) << "delivered or released";
}
