// VEKSockets over real loopback connections: the bytes on the wire checked by the Python
// peer, framed and text receives from fast, slow and closing peers, waits and time-outs,
// look-ahead, connection state, options and the bounded text extraction.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "VEKSocketConnector.h"
#include "VEKSockets.h"
#include "net/NetTestSupport.h"
#include "platform/base.h"
#include "platform/sockets.h"

using vektest::Hex;
using vektest::LoopbackPair;
using vektest::NetPeer;

namespace {

std::string HostOrderHex(const void* value, size_t size) { return Hex(value, size); }

// A socket connected to the peer's script port.
struct PeerClient {
  VEKSockets socket;
  explicit PeerClient(NetPeer& peer) { EXPECT_EQ(socket.Connect(peer.ScriptPort(), "127.0.0.1"), 0); }
};

}  // namespace

TEST(VEKSockets, BytesOnTheWireAreTheDocumentedFrames) {
  NetPeer peer;
  ASSERT_TRUE(peer.Started());
  const float f = 1.5f;
  const double d = -2.25;
  struct Row {
    const char* what;
    bool text;
    void (*send)(VEKSockets&);
    std::string wire;
  };
  const std::vector<Row> rows = {
      // a message of 0 bytes is its length alone
      {"Send of nothing", false, [](VEKSockets& s) { EXPECT_EQ(s.Send("", 0), 0); }, "00000000"},
      {"Send of hello", false, [](VEKSockets& s) { EXPECT_EQ(s.Send("hello", 5), 0); }, "0000000568656c6c6f"},
      // integers big-endian inside a 4-byte frame
      {"<< 258", false, [](VEKSockets& s) { s << 258; }, "0000000400000102"},
      {"<< -1", false, [](VEKSockets& s) { s << -1; }, "00000004ffffffff"},
      // text with its NUL
      {"<< ab", false, [](VEKSockets& s) { s << "ab"; }, "00000003616200"},
      {"<< empty text", false, [](VEKSockets& s) { s << ""; }, "0000000100"},
      // floating values as their raw host-order bytes
      {"<< 1.5f", false, [](VEKSockets& s) { s << 1.5f; }, "00000004" + HostOrderHex(&f, 4)},
      {"<< -2.25", false, [](VEKSockets& s) { s << -2.25; }, "00000008" + HostOrderHex(&d, 8)},
      // the text mode: values as text and the separator, without frames
      {"text << 258", true, [](VEKSockets& s) { s << 258; }, Hex(std::string("258\n"))},
      {"text << ab", true, [](VEKSockets& s) { s << "ab"; }, Hex(std::string("2\nab\n"))},
      {"text << 1.5f", true, [](VEKSockets& s) { s << 1.5f; }, Hex(std::string("1.500000\n"))},
      {"text << -2.25", true, [](VEKSockets& s) { s << -2.25; }, Hex(std::string("-2.250000000\n"))},
      // raw bytes pass as they are
      {"BasicSend", false, [](VEKSockets& s) { EXPECT_EQ(s.BasicSend("\x01\x02", 2), 0); }, "0102"},
  };
  for (const Row& row : rows) {
    peer.Arm("expect:" + row.wire + " eof");
    {
      PeerClient client(peer);
      if (row.text) client.socket.SetProtocol(VEKSocketTextStream);
      row.send(client.socket);
      EXPECT_EQ(client.socket.GetStreamResult(), 0) << row.what;
    }
    EXPECT_EQ(peer.Result(), "ok ") << row.what;
  }
}

TEST(VEKSockets, LargeFramesArriveWhole) {
  NetPeer peer;
  ASSERT_TRUE(peer.Started());
  std::string payload(200000, '\0');
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7);
  peer.Arm("read:" + std::to_string(payload.size() + 4) + " eof");
  {
    PeerClient client(peer);
    EXPECT_EQ(client.socket.Send(payload.data(), static_cast<unsigned>(payload.size())), 0);
  }
  std::string kept = peer.Kept();
  ASSERT_EQ(kept.size(), payload.size() + 4);
  EXPECT_EQ(Hex(kept.substr(0, 4)), "00030d40");
  EXPECT_TRUE(kept.substr(4) == payload);
}

TEST(VEKSockets, SendWritesLengthAndPayloadInOneCall) {
  // Record sockets keep the boundaries of the sender's writes: a frame written as two
  // calls would arrive as a 4-byte record and a payload record (and on TCP wait for the
  // peer's delayed acknowledgement before the payload leaves).
  SOCKET pair[2];
  ASSERT_TRUE(vekplat::test::RecordSocketPair(pair));
  VEKSocketConnector idle;
  VEKSockets sender(static_cast<int>(pair[0]), &idle);
  struct Row {
    const char* what;
    void (*send)(VEKSockets&);
    std::string record;
  };
  const std::vector<Row> rows = {
      {"Send", [](VEKSockets& s) { EXPECT_EQ(s.Send("hello", 5), 0); }, "0000000568656c6c6f"},
      {"<< int", [](VEKSockets& s) { s << 7; }, "0000000400000007"},
      {"<< text", [](VEKSockets& s) { s << "ab"; }, "00000003616200"},
  };
  for (const Row& row : rows) {
    row.send(sender);
    char record[64];
    intptr_t n = vekplat::ReceiveSome(pair[1], record, sizeof record, 0);
    ASSERT_GT(n, 0) << row.what;
    EXPECT_EQ(Hex(record, static_cast<size_t>(n)), row.record) << row.what;
  }
  sender.SetProtocol(VEKSocketTextStream);
  sender << "ab";
  char record[64];
  intptr_t n = vekplat::ReceiveSome(pair[1], record, sizeof record, 0);
  EXPECT_EQ(std::string(record, n > 0 ? static_cast<size_t>(n) : 0), "2\nab\n") << "text << in one call";
  vekplat::CloseSocket(pair[1]);
}

TEST(VEKSockets, ReceivesFromFastSlowAndClosingPeers) {
  NetPeer peer;
  ASSERT_TRUE(peer.Started());
  struct Row {
    const char* what;
    std::string script;
    int expected;
    std::string payload;  // when expected is 0
  };
  const std::vector<Row> rows = {
      {"whole frame", "send:0000000568656c6c6f hold", 0, "hello"},
      {"one byte at a time", "slow:0000000568656c6c6f hold", 0, "hello"},
      {"empty frame", "send:00000000 hold", 0, ""},
      {"closes inside the payload", "send:0000000a616263 close", VEKSOCK_RECEIVE_FAILED, ""},
      {"closes inside the length", "send:0000 close", VEKSOCK_RECEIVE_FAILED, ""},
      {"closes before anything", "close", VEKSOCK_RECEIVE_FAILED, ""},
  };
  for (const Row& row : rows) {
    peer.Arm(row.script);
    {
      PeerClient client(peer);
      char buffer[32] = {};
      unsigned length = 99;
      EXPECT_EQ(client.socket.Receive(buffer, sizeof buffer, &length), row.expected) << row.what;
      if (row.expected == 0) {
        EXPECT_EQ(length, row.payload.size()) << row.what;
        EXPECT_EQ(std::string(buffer, length), row.payload) << row.what;
      }
    }
    peer.Result();
  }
}

TEST(VEKSockets, TooSmallABufferLeavesTheMessageQueued) {
  LoopbackPair pair;
  std::string message(20, 'm');
  ASSERT_EQ(pair.client.Send(message.data(), 20), 0);
  char buffer[20];
  unsigned length = 0;
  EXPECT_EQ(pair.server->Receive(buffer, 10, &length), VEKSOCK_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, 20u);
  EXPECT_EQ(pair.server->Receive(nullptr, 0, &length), VEKSOCK_BUFFER_TOO_SMALL) << "length 0 asks";
  EXPECT_EQ(pair.server->Receive(buffer, 20, &length), 0);
  EXPECT_EQ(std::string(buffer, 20), message);
  ASSERT_EQ(pair.client.Send("", 0), 0);
  length = 7;
  EXPECT_EQ(pair.server->Receive(buffer, 20, &length), 0);
  EXPECT_EQ(length, 0u);
}

TEST(VEKSockets, TypedValuesRoundTripInBothModes) {
  for (bool text : {false, true}) {
    LoopbackPair pair;
    if (text) {
      pair.client.SetProtocol(VEKSocketTextStream);
      pair.server->SetProtocol(VEKSocketTextStream);
    }
    pair.client << 258 << -17 << 1.5f << 2.125 << "hello world";
    int a = 0, b = 0;
    float f = 0;
    double d = 0;
    char textBuffer[64] = "junk";
    *pair.server >> a >> b >> f >> d >> textBuffer;
    EXPECT_EQ(a, 258) << text;
    EXPECT_EQ(b, -17) << text;
    EXPECT_FLOAT_EQ(f, 1.5f) << text;
    EXPECT_DOUBLE_EQ(d, 2.125) << text;
    EXPECT_STREQ(textBuffer, "hello world") << text;
    EXPECT_EQ(pair.server->GetStreamResult(), 0) << text;
  }
}

TEST(VEKSockets, TextExtractionIsBoundedByTheTextLimit) {
  // A peer may announce any length: beyond the limit nothing is written and the message
  // stays queued for a sized extraction with room for it.
  for (bool text : {false, true}) {
    LoopbackPair pair;
    if (text) {
      pair.client.SetProtocol(VEKSocketTextStream);
      pair.server->SetProtocol(VEKSocketTextStream);
    }
    EXPECT_EQ(pair.server->GetTextLimit(), 65536u);
    ASSERT_EQ(pair.server->SetTextLimit(8), 0);
    pair.client << "0123456789" << "next";
    char small[8] = "unset";
    *pair.server >> small;
    EXPECT_EQ(pair.server->GetStreamResult(), VEKSOCK_BUFFER_TOO_SMALL) << text;
    EXPECT_STREQ(small, "") << text;
    char big[32];
    unsigned needed = 0;
    EXPECT_EQ(pair.server->ReceiveText(big, 8, &needed), VEKSOCK_BUFFER_TOO_SMALL) << text;
    EXPECT_EQ(needed, 11u) << text;
    EXPECT_EQ(pair.server->ReceiveText(big, sizeof big, &needed), 0) << text;
    EXPECT_STREQ(big, "0123456789") << text;
    *pair.server >> small;
    EXPECT_EQ(pair.server->GetStreamResult(), 0) << text;
    EXPECT_STREQ(small, "next") << text;
  }
  VEKSockets idle;
  EXPECT_EQ(idle.SetTextLimit(0), VEKSOCK_BAD_ARGUMENT);
  EXPECT_EQ(idle.SetTextLimit(0x80000000u), VEKSOCK_BAD_ARGUMENT);
}

TEST(VEKSockets, HostileTextLengthsAreRefused) {
  NetPeer peer;
  ASSERT_TRUE(peer.Started());
  struct Row {
    const char* what;
    bool text;
    std::string script;
    int expected;
  };
  const std::vector<Row> rows = {
      // a frame of 4 GiB - 1 announced by the peer
      {"binary: huge frame", false, "send:ffffffff hold", VEKSOCK_BUFFER_TOO_SMALL},
      {"text: huge length", true, "send:" + Hex(std::string("2147483647\nab")) + " hold", VEKSOCK_BUFFER_TOO_SMALL},
      {"text: negative length", true, "send:" + Hex(std::string("-5\nab")) + " hold", VEKSOCK_RECEIVE_INCOMPLETE},
      // a frame without its NUL is ended inside the buffer
      {"binary: no NUL", false, "send:00000003616263 hold", 0},
  };
  for (const Row& row : rows) {
    peer.Arm(row.script);
    {
      PeerClient client(peer);
      if (row.text) client.socket.SetProtocol(VEKSocketTextStream);
      char buffer[16];
      std::memset(buffer, 'x', sizeof buffer);
      client.socket >> buffer;
      EXPECT_EQ(client.socket.GetStreamResult(), row.expected) << row.what;
      EXPECT_LT(std::strlen(buffer), sizeof buffer) << row.what;
      if (row.expected == 0) {
        EXPECT_STREQ(buffer, "abc") << row.what;
      }
    }
    peer.Result();
  }
}

TEST(VEKSockets, TextReadOfAClosedPeerReportsTheClose) {
  NetPeer peer;
  ASSERT_TRUE(peer.Started());
  peer.Arm("send:" + Hex(std::string("7\n12")) + " close");
  PeerClient client(peer);
  client.socket.SetProtocol(VEKSocketTextStream);
  int value = -1;
  client.socket >> value;
  EXPECT_EQ(value, 7);
  EXPECT_EQ(client.socket.GetStreamResult(), 0);
  // "12" without its separator, then the end: neither the bytes of this read nor those of
  // the earlier one become a value.
  value = -1;
  client.socket >> value;
  EXPECT_EQ(value, 0);
  EXPECT_EQ(client.socket.GetStreamResult(), VEKSOCK_RECEIVE_FAILED);
  value = -1;
  client.socket >> value;
  EXPECT_EQ(value, 0);
  EXPECT_EQ(client.socket.GetStreamResult(), VEKSOCK_RECEIVE_FAILED);
  peer.Result();
}

TEST(VEKSockets, TextValuesKeepAtMost63Characters) {
  LoopbackPair pair;
  pair.client.SetProtocol(VEKSocketTextStream);
  pair.server->SetProtocol(VEKSocketTextStream);
  std::string digits(70, '1');
  ASSERT_EQ(pair.client.BasicSend((digits + "\n").data(), 71), 0);
  double value = 0;
  *pair.server >> value;
  EXPECT_EQ(pair.server->GetStreamResult(), 0);
  EXPECT_DOUBLE_EQ(value, std::atof(std::string(63, '1').c_str()));
}

TEST(VEKSockets, WaitAndSmartReceiveOnSilentAndClosingPeers) {
  NetPeer peer;
  ASSERT_TRUE(peer.Started());
  {
    peer.Arm("send:616263 hold");
    PeerClient client(peer);
    char buffer[10];
    unsigned got = 0;
    // readable once the three bytes are there
    EXPECT_EQ(client.socket.Wait(-1), 0);
    EXPECT_EQ(client.socket.Peek(buffer, 3, 0, 0), 0);
    EXPECT_EQ(client.socket.SmartReceive(buffer, 10, 0, &got, 0), VEKSOCK_PARTLY_RECEIVED);
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    // nothing more comes
    EXPECT_EQ(client.socket.Wait(0), VEKSOCK_TIMEOUT);
    EXPECT_EQ(client.socket.Wait(30), VEKSOCK_TIMEOUT);
    got = 9;
    EXPECT_EQ(client.socket.SmartReceive(buffer, 10, 30, &got, 0), VEKSOCK_PARTLY_RECEIVED);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(client.socket.SmartReceive(buffer, 0, 30, &got, 0), 0) << "nothing asked";
  }
  peer.Result();
  {
    peer.Arm("sleep:20 slow:61626364 close");
    PeerClient client(peer);
    char buffer[4];
    unsigned got = 0;
    EXPECT_EQ(client.socket.SmartReceive(buffer, 4, 2000, &got, 0), 0) << "slow peer completes";
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    // the end of the stream is readable, and SmartReceive sees nothing more
    EXPECT_EQ(client.socket.Wait(-1), 0);
    EXPECT_EQ(client.socket.SmartReceive(buffer, 4, 2000, &got, 0), VEKSOCK_NOTHING_RECEIVED);
    EXPECT_EQ(client.socket.BasicReceive(buffer, 1, 0), VEKSOCK_RECEIVE_FAILED);
    EXPECT_EQ(client.socket.Peek(buffer, 1, 0, 0), VEKSOCK_RECEIVE_FAILED);
  }
  peer.Result();
}

TEST(VEKSockets, PeekCopiesWithoutConsuming) {
  LoopbackPair pair;
  ASSERT_EQ(pair.client.BasicSend("0123456789abcde", 15), 0);
  char buffer[16] = {};
  EXPECT_EQ(pair.server->Peek(buffer, 10, 5, 0), 0);
  EXPECT_EQ(std::string(buffer, 10), "56789abcde");
  EXPECT_EQ(pair.server->BasicReceive(buffer, 4, -1), 0) << "a look-ahead of 4";
  EXPECT_EQ(pair.server->BasicReceive(buffer, 15, 0), 0);
  EXPECT_EQ(std::string(buffer, 15), "0123456789abcde");

  struct Row {
    const char* what;
    int length;
    unsigned offset;
    bool buffer;
    int expected;
  };
  const Row rows[] = {
      {"negative length", -1, 0, true, VEKSOCK_BAD_ARGUMENT},
      {"beyond 256000", 256000, 1, true, VEKSOCK_RECEIVE_INCOMPLETE},
      // length + offset would wrap around to 9 in 32 bits
      {"offset wrapping the sum", 10, 0xFFFFFFFFu, true, VEKSOCK_RECEIVE_INCOMPLETE},
      {"huge offset", 0, 0xFFFFFFF0u, true, VEKSOCK_RECEIVE_INCOMPLETE},
      {"no buffer", 4, 0, false, VEKSOCK_NOT_OPEN},
      {"nothing asked", 0, 0, true, 0},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(pair.server->Peek(row.buffer ? buffer : nullptr, row.length, row.offset, 0), row.expected)
        << row.what;
  }
}

TEST(VEKSockets, ConnectionStates) {
  LoopbackPair pair;
  const uint16_t port = pair.connector.GetPort();
  // an accepted socket reports the connector's port and refuses to connect until closed
  EXPECT_EQ(pair.server->GetPort(), port);
  EXPECT_EQ(pair.server->Connect(port, "127.0.0.1"), VEKSOCK_ALREADY_CONNECTED);
  EXPECT_EQ(pair.client.Connect(port, "127.0.0.1"), VEKSOCK_ALREADY_CONNECTED);
  EXPECT_EQ(pair.client.GetPort(), port);
  EXPECT_NE(pair.client.GetHandler(), -1);
  EXPECT_EQ(pair.server->Close(), 0);
  EXPECT_EQ(pair.server->Close(), VEKSOCK_CLOSE_NOT_OPEN);
  EXPECT_EQ(pair.server->GetHandler(), -1);
  EXPECT_EQ(pair.server->GetPort(), 65535);
  EXPECT_EQ(pair.server->Send("x", 1), VEKSOCK_NOT_OPEN);
  EXPECT_EQ(pair.server->BasicReceive(nullptr, 1, 0), VEKSOCK_NOT_OPEN);
  // closed, it may connect again, as a client
  EXPECT_EQ(pair.server->Connect(port, "127.0.0.1"), 0);
  VEKSockets* again = nullptr;
  ASSERT_EQ(pair.connector.Accept(&again), 0);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(pair.server->Send("x", 1), 0);
  char byte = 0;
  EXPECT_EQ(again->Receive(&byte, 1, nullptr), 0);
  EXPECT_EQ(byte, 'x');
  delete again;

  VEKSockets unconnected;
  EXPECT_EQ(unconnected.Close(), VEKSOCK_CLOSE_NOT_OPEN);
  EXPECT_EQ(unconnected.GetPort(), 65535);
  EXPECT_EQ(unconnected.Wait(0), VEKSOCK_NOT_OPEN);
  EXPECT_EQ(unconnected.BasicSend("x", 1), VEKSOCK_NOT_OPEN);
  EXPECT_EQ(unconnected.SmartReceive(&byte, 1, 0, nullptr, 0), VEKSOCK_NOT_OPEN);
}

TEST(VEKSockets, ConnectResolvesTheLocalHostToLoopback) {
  char local[256] = {};
  ASSERT_EQ(gethostname(local, sizeof local - 1), 0);
  VEKSocketConnector connector(0, 4, 2);
  ASSERT_EQ(connector.Declare("127.0.0.1"), 0);
  const char* hosts[] = {nullptr, local};
  for (const char* host : hosts) {
    VEKSockets client;
    EXPECT_EQ(client.Connect(connector.GetPort(), host), 0) << (host ? host : "null");
    EXPECT_STREQ(client.GetHost(), local) << (host ? host : "null");
    VEKSockets* accepted = nullptr;
    EXPECT_EQ(connector.Accept(&accepted), 0);
    delete accepted;
  }
  VEKSockets byAddress;
  EXPECT_EQ(byAddress.ConnectTo(htonl(vekplat::kLoopbackIPv4), connector.GetPort()), 0);
  VEKSockets* accepted = nullptr;
  EXPECT_EQ(connector.Accept(&accepted), 0);
  delete accepted;
}

TEST(VEKSockets, ConnectFailures) {
  VEKSockets a;
  EXPECT_EQ(a.Connect(1, "127.0.0.1"), VEKSOCK_CONNECT_FAILED) << "port 1 refuses";
  EXPECT_EQ(a.Connect(80, "no-such-host.invalid"), VEKSOCK_RESOLVE_FAILED);
  EXPECT_EQ(a.ConnectTo(htonl(vekplat::kLoopbackIPv4), 1), VEKSOCK_CONNECT_FAILED);
  EXPECT_EQ(a.ConnectService(nullptr, "127.0.0.1", "tcp"), VEKSOCK_BAD_ARGUMENT);
  EXPECT_EQ(a.ConnectService("no-such-service-name", "127.0.0.1", "tcp"), VEKSOCK_NO_SERVICE);
  EXPECT_EQ(a.GetHandler(), -1);
}

TEST(VEKSockets, Options) {
  LoopbackPair pair;
  EXPECT_EQ(pair.client.SetOptions(VEKSocketNoDelay), 0);
  EXPECT_EQ(pair.client.SetOptions(static_cast<VEKSocketOptions>(7)), VEKSOCK_RECEIVE_INCOMPLETE);
  VEKSockets unconnected;
  EXPECT_EQ(unconnected.SetOptions(VEKSocketNoDelay), VEKSOCK_NO_STATE) << "no socket to set it on";
  // IPv4 only still reaches the loopback listener; IPv6 only does not
  EXPECT_EQ(unconnected.SetOptions(VEKSocketIPv6), 0);
  EXPECT_NE(unconnected.Connect(pair.connector.GetPort(), nullptr), 0);
  EXPECT_EQ(unconnected.SetOptions(VEKSocketIPv4), 0);
  EXPECT_EQ(unconnected.Connect(pair.connector.GetPort(), nullptr), 0);
  VEKSockets* accepted = nullptr;
  EXPECT_EQ(pair.connector.Accept(&accepted), 0);
  delete accepted;
}

TEST(VEKSockets, WithoutStateEveryOperationAnswersItsCode) {
  vekplat::test::FailNthAllocation(1);
  VEKSockets socket;
  vekplat::test::FailNthAllocation(0);
  char buffer[4];
  int value = 5;
  EXPECT_EQ(socket.GetHandler(), -1);
  EXPECT_EQ(socket.GetPort(), 65535);
  EXPECT_EQ(socket.Close(), VEKSOCK_CLOSE_NOT_OPEN);
  EXPECT_EQ(socket.Connect(1, nullptr), VEKSOCK_NO_STATE);
  EXPECT_EQ(socket.ConnectTo(0, 1), VEKSOCK_NO_STATE);
  EXPECT_EQ(socket.BasicSend("x", 1), VEKSOCK_NO_STATE);
  EXPECT_EQ(socket.BasicReceive(buffer, 1, 0), VEKSOCK_NO_STATE);
  EXPECT_EQ(socket.Send("x", 1), VEKSOCK_NO_STATE);
  EXPECT_EQ(socket.Receive(buffer, 4, nullptr), VEKSOCK_NO_STATE);
  EXPECT_EQ(socket.SmartReceive(buffer, 4, 0, nullptr, 0), VEKSOCK_NO_STATE);
  EXPECT_EQ(socket.Peek(buffer, 1, 0, 0), VEKSOCK_NO_STATE);
  EXPECT_EQ(socket.Wait(0), VEKSOCK_NO_STATE);
  EXPECT_EQ(socket.SetOptions(VEKSocketIPv4), VEKSOCK_NO_STATE);
  EXPECT_EQ(socket.ReceiveText(buffer, 4, nullptr), VEKSOCK_NO_STATE);
  EXPECT_EQ(socket.GetExternalProtocolId(), nullptr);
  EXPECT_EQ(socket.ExtOperation(nullptr, 0, nullptr), VEKSysSPNotHandled);
  socket << 1 >> value;
  EXPECT_EQ(value, 5);
}

TEST(VEKSockets, PairsOnTwoThreadsShareNothing) {
  auto exchange = [] {
    LoopbackPair pair;
    for (int i = 0; i < 200; ++i) {
      pair.client << i;
      int back = -1;
      *pair.server >> back;
      EXPECT_EQ(back, i);
      EXPECT_EQ(pair.server->Send(&back, sizeof back), 0);
      int echo = -1;
      EXPECT_EQ(pair.client.Receive(&echo, sizeof echo, nullptr), 0);
      EXPECT_EQ(echo, i);
    }
  };
  std::thread a(exchange), b(exchange);
  a.join();
  b.join();
}

TEST(VEKSockets, MemoryShortageInConnect) {
  VEKSocketConnector connector(0, 4, 2);
  ASSERT_EQ(connector.Declare("127.0.0.1"), 0);
  for (long n = 1; n < 6; ++n) {
    VEKSockets client;
    vekplat::test::FailNthAllocation(n);
    int rc = client.Connect(connector.GetPort(), "127.0.0.1");
    vekplat::test::FailNthAllocation(0);
    EXPECT_TRUE(rc == 0 || rc == VEKSOCK_RESOLVE_FAILED) << n << ": " << rc;
    if (rc == 0) {
      VEKSockets* accepted = nullptr;
      EXPECT_EQ(connector.Accept(&accepted), 0);
      delete accepted;
    }
  }
}
