// The protocol plug-in interface: the sequences through which a VEKSockets drives a
// plug-in, with a test plug-in that records its calls and answers as a row says.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "VEKISysSockProtocols.h"
#include "VEKSocketConnector.h"
#include "VEKSockets.h"
#include "net/NetTestSupport.h"

using vektest::LoopbackPair;

namespace {

const char kTestProtocol[] = "test protocol";

class TestRequest : public VEKISysSockProtocolRq {
 public:
  const char* GetProtocolId() override { return kTestProtocol; }
};

// Records every call as "<name>(<details>)"; answers with the configured results.
class TestPlugin : public VEKISysSockProtocols {
 public:
  std::vector<std::string> calls;
  int count = 1;
  VEKSysSPResult check = VEKSysSPOK;
  int preConnectFlags = 0;
  uint16_t port = 0;
  VEKSysSPResult preConnect = VEKSysSPOK;
  VEKSysSPResult postConnect = VEKSysSPOK;
  int postConnectFlags = 0;
  // The send sequence: what each pass puts into the flags and buffer.
  std::vector<int> passFlags = {VEKSysSPFlagFinished | VEKSysSPFlagWriteBuffer};
  std::vector<std::string> passBytes = {"bytes"};
  VEKSysSPResult sendResult = VEKSysSPOK;
  int ownWait = 1;     // CheckPolicy(4)
  int plainWait = 1;   // CheckPolicy(2)
  VEKSysSPResult waitResult = VEKSysSPOK;
  int receiveFlags = 0;
  int receiveCode = 0;
  bool destroyed = false;

  const char* GetProtocolId() override { return kTestProtocol; }
  VEKSysSPResult Check(VEKISysSockProtocolRq*, VEKSysSPOperation op) override {
    calls.push_back("Check(" + std::to_string(op) + ")");
    return check;
  }
  VEKSysSPResult StartSend(VEKSockets*, VEKISysSockProtocolRq*, int* flags, void** buffer, unsigned* length,
                           void**) override {
    calls.push_back("StartSend");
    Pass(0, flags, buffer, length);
    return VEKSysSPOK;
  }
  VEKSysSPResult Send(VEKSockets*, VEKISysSockProtocolRq*, int* flags, void** buffer, unsigned* length, void**,
                      int pass) override {
    calls.push_back("Send(" + std::to_string(pass) + ")");
    Pass(pass, flags, buffer, length);
    return sendResult;
  }
  VEKSysSPResult EndSend(VEKSockets*, VEKISysSockProtocolRq*, int* flags, void**, unsigned*, void**,
                         int pass) override {
    char text[64];
    std::snprintf(text, sizeof text, "EndSend(%d,%x)", pass, *flags);
    calls.push_back(text);
    return VEKSysSPOK;
  }
  VEKSysSPResult ReleaseData(int, void**, void**, int pass) override {
    calls.push_back("ReleaseData(" + std::to_string(pass) + ")");
    return VEKSysSPOK;
  }
  VEKSysSPResult Receive(VEKSockets*, VEKISysSockProtocolRq** request, int* flags, int* code) override {
    calls.push_back(std::string("Receive(") + (*request ? "request" : "none") + ")");
    if (!*request) *request = new TestRequest;
    *flags = receiveFlags;
    *code = receiveCode;
    return receiveCode ? VEKSysSPFailed : VEKSysSPOK;
  }
  VEKSysSPResult PreConnect(VEKSockets*, VEKISysSockProtocolRq*, int* flags, char* host,
                            unsigned short* p) override {
    calls.push_back("PreConnect");
    *flags = preConnectFlags;
    std::strcpy(host, "127.0.0.1");
    *p = port;
    return preConnect;
  }
  VEKSysSPResult PostConnect(VEKSockets*, VEKISysSockProtocolRq*, int* flags) override {
    calls.push_back("PostConnect");
    *flags |= postConnectFlags;
    return postConnect;
  }
  VEKSysSPResult Close(VEKSockets*, int how) override {
    calls.push_back("Close(" + std::to_string(how) + ")");
    return VEKSysSPOK;
  }
  int CheckPolicy(VEKSysSPPolicy policy) override {
    calls.push_back("CheckPolicy(" + std::to_string(policy) + ")");
    return policy == VEKSysSPPolicyOwnWait ? ownWait : plainWait;
  }
  VEKSysSPResult Wait(int timeoutMs, VEKISysSockProtocolRq*, VEKSockets*) override {
    calls.push_back("Wait(" + std::to_string(timeoutMs) + ")");
    return waitResult;
  }
  VEKSysSPResult Operate(VEKISysSockProtocolRq*, int operation, void*) override {
    calls.push_back("Operate(" + std::to_string(operation) + ")");
    return VEKSysSPOK;
  }
  int AddRef(int how) override {
    calls.push_back("AddRef(" + std::to_string(how) + ")");
    return ++count;
  }
  int Release(int how) override {
    calls.push_back("Release(" + std::to_string(how) + ")");
    return --count;
  }
  std::string Calls() {
    std::string out;
    for (const std::string& c : calls) out += c + " ";
    calls.clear();
    return out;
  }

 private:
  void Pass(int pass, int* flags, void** buffer, unsigned* length) {
    size_t i = static_cast<size_t>(pass);
    if (i >= passFlags.size()) return;
    *flags = (*flags & ~(VEKSysSPFlagFinished | VEKSysSPFlagWriteBuffer)) | passFlags[i];
    *buffer = const_cast<char*>(passBytes[i].data());
    *length = static_cast<unsigned>(passBytes[i].size());
  }
};

}  // namespace

TEST(VEKISysSockProtocols, AttachingCountsReferences) {
  TestPlugin first, second;
  {
    VEKSockets socket;
    EXPECT_EQ(socket.SetExternalProtocol(nullptr), VEKSOCK_NO_PROTOCOL);
    EXPECT_EQ(socket.GetExternalProtocolId(), nullptr);
    EXPECT_EQ(socket.ExtOperation(nullptr, 1, nullptr), VEKSysSPNotHandled);
    EXPECT_EQ(socket.SetExternalProtocol(&first), 0);
    EXPECT_EQ(socket.SetExternalProtocol(&second), VEKSOCK_PROTOCOL_ATTACHED);
    EXPECT_EQ(socket.SetExternalProtocol(&first), 0) << "the same again adds a reference";
    EXPECT_EQ(first.count, 3);
    EXPECT_EQ(socket.GetExternalProtocolId(), kTestProtocol);
    EXPECT_EQ(socket.ExtOperation(nullptr, 7, nullptr), VEKSysSPOK);
    first.Calls();
  }
  EXPECT_EQ(first.Calls(), "Close(0) Release(1) ") << "the destructor closes, then releases once";
  EXPECT_EQ(first.count, 2);
  EXPECT_EQ(second.Calls(), "");
}

TEST(VEKISysSockProtocols, ConnectSequence) {
  VEKSocketConnector connector(0, 4, 2);
  ASSERT_EQ(connector.Declare("127.0.0.1"), 0);
  TestRequest request;
  {
    // open without a TCP connection
    TestPlugin plugin;
    VEKSockets socket;
    ASSERT_EQ(socket.SetExternalProtocol(&plugin), 0);
    plugin.Calls();
    VEKSysSPResult result = VEKSysSPFailed;
    EXPECT_EQ(socket.ConnectWithProtocol(&request, &result), 0);
    EXPECT_EQ(result, VEKSysSPOK);
    EXPECT_EQ(plugin.Calls(), "Check(2) PreConnect PostConnect ");
    EXPECT_EQ(socket.GetHandler(), -1);
    EXPECT_NE(socket.GetPort(), 65535) << "open (status 0)";
    EXPECT_EQ(socket.ConnectWithProtocol(&request, &result), 0) << "no handle: it may connect again";
    EXPECT_EQ(socket.Close(), VEKSOCK_CLOSE_NOT_OPEN);
    EXPECT_EQ(socket.GetPort(), 65535) << "closed";
  }
  {
    TestPlugin plugin;
    plugin.preConnectFlags = VEKSysSPFlagConnect;
    plugin.port = connector.GetPort();
    VEKSockets socket;
    ASSERT_EQ(socket.SetExternalProtocol(&plugin), 0);
    EXPECT_EQ(socket.ConnectWithProtocol(&request, nullptr), 0);
    EXPECT_NE(socket.GetHandler(), -1) << "a real connection";
    VEKSockets* accepted = nullptr;
    EXPECT_EQ(connector.Accept(&accepted), 0);
    delete accepted;
    EXPECT_EQ(socket.ConnectWithProtocol(&request, nullptr), VEKSOCK_ALREADY_CONNECTED);
  }
  {
    TestPlugin plugin;
    plugin.preConnectFlags = VEKSysSPFlagConnect;
    plugin.port = connector.GetPort();
    plugin.postConnectFlags = VEKSysSPFlagClose;
    VEKSockets socket;
    ASSERT_EQ(socket.SetExternalProtocol(&plugin), 0);
    EXPECT_EQ(socket.ConnectWithProtocol(&request, nullptr), VEKSOCK_CONNECT_FAILED) << "closed again by flag 4";
    VEKSockets* accepted = nullptr;
    EXPECT_EQ(connector.Accept(&accepted), 0);
    delete accepted;
  }
  struct Refusal {
    const char* what;
    VEKSysSPResult check, pre, post;
    VEKSysSPResult result;
  };
  const Refusal rows[] = {
      {"Check refuses", VEKSysSPNotHandled, VEKSysSPOK, VEKSysSPOK, VEKSysSPNotHandled},
      {"PreConnect refuses", VEKSysSPOK, VEKSysSPFailed, VEKSysSPOK, VEKSysSPFailed},
      {"PostConnect refuses", VEKSysSPOK, VEKSysSPOK, VEKSysSPTimeout, VEKSysSPTimeout},
  };
  for (const Refusal& row : rows) {
    TestPlugin plugin;
    plugin.check = row.check;
    plugin.preConnect = row.pre;
    plugin.postConnect = row.post;
    VEKSockets socket;
    ASSERT_EQ(socket.SetExternalProtocol(&plugin), 0);
    VEKSysSPResult result = VEKSysSPOK;
    EXPECT_EQ(socket.ConnectWithProtocol(&request, &result), VEKSOCK_PROTOCOL_REFUSED) << row.what;
    EXPECT_EQ(result, row.result) << row.what;
  }
  TestPlugin plugin;  // outlives the socket that holds it
  VEKSockets bare;
  EXPECT_EQ(bare.ConnectWithProtocol(&request, nullptr), VEKSOCK_NO_PROTOCOL);
  ASSERT_EQ(bare.SetExternalProtocol(&plugin), 0);
  EXPECT_EQ(bare.ConnectWithProtocol(nullptr, nullptr), VEKSOCK_PROTOCOL_REFUSED);
}

TEST(VEKISysSockProtocols, SendSequences) {
  TestRequest request;
  struct Row {
    const char* what;
    std::vector<int> passFlags;
    std::vector<std::string> passBytes;
    VEKSysSPResult sendResult;
    int rc;
    std::string calls;
    std::string wire;
  };
  const int done = VEKSysSPFlagFinished, write = VEKSysSPFlagWriteBuffer;
  const std::vector<Row> rows = {
      {"one pass", {done | write}, {"abc"}, VEKSysSPOK, 0, "Check(2) StartSend EndSend(1,3) ReleaseData(1) ", "abc"},
      {"two passes", {write, done | write}, {"ab", "cd"}, VEKSysSPOK, 0,
       "Check(2) StartSend Send(1) EndSend(2,3) ReleaseData(2) ", "abcd"},
      {"a pass that writes nothing", {0, done | write}, {"", "xy"}, VEKSysSPOK, 0,
       "Check(2) StartSend Send(1) EndSend(2,3) ReleaseData(2) ", "xy"},
      {"Send fails", {write, done | write}, {"ab", "cd"}, VEKSysSPFailed, VEKSOCK_PROTOCOL_SEND,
       "Check(2) StartSend Send(1) EndSend(2,20000003) ReleaseData(2) ", "abcd"},
  };
  for (const Row& row : rows) {
    TestPlugin plugin;  // outlives the socket that holds it
    LoopbackPair pair;
    plugin.passFlags = row.passFlags;
    plugin.passBytes = row.passBytes;
    plugin.sendResult = row.sendResult;
    ASSERT_EQ(pair.client.SetExternalProtocol(&plugin), 0);
    plugin.Calls();
    VEKSysSPResult result = VEKSysSPOK;
    EXPECT_EQ(pair.client.SendWithProtocol(&request, &result), row.rc) << row.what;
    EXPECT_EQ(result, row.rc ? VEKSysSPFailed : VEKSysSPOK) << row.what;
    EXPECT_EQ(plugin.Calls(), row.calls) << row.what;
    std::string got(row.wire.size(), '\0');
    EXPECT_EQ(pair.server->BasicReceive(got.data(), static_cast<unsigned>(got.size()), 0), 0) << row.what;
    EXPECT_EQ(got, row.wire) << row.what;
  }
  // a failed write is flagged for EndSend and reported
  TestPlugin plugin;
  VEKSockets closed;
  ASSERT_EQ(closed.SetExternalProtocol(&plugin), 0);
  plugin.Calls();
  EXPECT_EQ(closed.SendWithProtocol(&request, nullptr), VEKSOCK_NOT_OPEN);
  EXPECT_EQ(plugin.Calls(), "Check(2) StartSend EndSend(1,10000003) ReleaseData(1) ");
  EXPECT_EQ(closed.SendWithProtocol(nullptr, nullptr), VEKSOCK_PROTOCOL_REFUSED);
  VEKSockets bare;
  EXPECT_EQ(bare.SendWithProtocol(&request, nullptr), VEKSOCK_NO_PROTOCOL);
}

TEST(VEKISysSockProtocols, ReceiveAndWait) {
  TestPlugin plugin;  // outlives the socket that holds it
  LoopbackPair pair;
  ASSERT_EQ(pair.client.SetExternalProtocol(&plugin), 0);
  plugin.Calls();
  VEKISysSockProtocolRq* request = nullptr;
  VEKSysSPResult result = VEKSysSPFailed;
  EXPECT_EQ(pair.client.ReceiveWithProtocol(&request, &result), 0);
  EXPECT_EQ(result, VEKSysSPOK);
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(plugin.Calls(), "Receive(none) ");
  EXPECT_EQ(pair.client.ReceiveWithProtocol(&request, &result), 0);
  EXPECT_EQ(plugin.Calls(), "Check(2) Receive(request) ");
  plugin.receiveCode = 0x4004;
  plugin.receiveFlags = VEKSysSPFlagClose;
  EXPECT_EQ(pair.client.ReceiveWithProtocol(&request, &result), 0x4004);
  EXPECT_EQ(result, VEKSysSPFailed);
  EXPECT_EQ(plugin.Calls(), "Check(2) Receive(request) Close(0) ") << "flag 4 closes the socket";
  EXPECT_EQ(pair.client.GetHandler(), -1);
  delete request;
  EXPECT_EQ(pair.client.ReceiveWithProtocol(nullptr, &result), VEKSOCK_PROTOCOL_REFUSED);

  // Wait: a plug-in that waits itself, one that forbids waiting, one that allows select
  struct Row {
    int ownWait, plainWait;
    VEKSysSPResult waitResult;
    int rc;
    std::string calls;
  };
  const Row rows[] = {
      {0, 1, VEKSysSPOK, 0, "CheckPolicy(4) CheckPolicy(4) Wait(25) "},
      {0, 1, VEKSysSPFailed, VEKSOCK_NOT_OPEN, "CheckPolicy(4) CheckPolicy(4) Wait(25) "},
      {0, 1, VEKSysSPTimeout, VEKSOCK_TIMEOUT, "CheckPolicy(4) CheckPolicy(4) Wait(25) "},
      {0, 1, VEKSysSPNotHandled, VEKSOCK_NO_STATE, "CheckPolicy(4) CheckPolicy(4) Wait(25) "},
      {1, 0, VEKSysSPOK, VEKSOCK_NO_STATE, "CheckPolicy(4) CheckPolicy(2) "},
      {1, 1, VEKSysSPOK, VEKSOCK_TIMEOUT, "CheckPolicy(4) CheckPolicy(2) "},  // select on the quiet socket
  };
  for (const Row& row : rows) {
    TestPlugin waiter;
    LoopbackPair quiet;
    waiter.ownWait = row.ownWait;
    waiter.plainWait = row.plainWait;
    waiter.waitResult = row.waitResult;
    ASSERT_EQ(quiet.client.SetExternalProtocol(&waiter), 0);
    waiter.Calls();
    EXPECT_EQ(quiet.client.Wait(25), row.rc) << row.calls;
    EXPECT_EQ(waiter.Calls(), row.calls);
  }
  VEKSockets bare;
  EXPECT_EQ(bare.WaitWithProtocol(0, nullptr), VEKSOCK_NO_STATE);
}
