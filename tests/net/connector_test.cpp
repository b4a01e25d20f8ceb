// VEKSocketConnector on the loopback address: ports the system chooses, pending
// connections, accepting, and the answers of a connector that does not listen.
#include <gtest/gtest.h>

#include <string>

#include "VEKSocketConnector.h"
#include "VEKSockets.h"
#include "platform/base.h"
#include "support/TestSupport.h"

// Drives a listening connector from construction to accepted sockets, with real clients on the
// loopback address. Port 0 at construction lets the system choose, so GetPort answers the usable
// port only after Declare, and clients must connect after that. An accepted socket belongs to the
// test, which deletes it. The error tests check the codes of refused calls and that a failing
// Accept leaves a null pointer.
TEST(VEKSocketConnector, PortZeroListensOnAChosenPort) {
  VEKSocketConnector connector(0, 4, 2);
  EXPECT_EQ(connector.GetPort(), 0);
  EXPECT_EQ(connector.GetHandler(), -1) << "not declared";
  ASSERT_EQ(connector.Declare("127.0.0.1"), 0);
  EXPECT_NE(connector.GetPort(), 0);
  const int listening = connector.GetHandler();
  EXPECT_NE(listening, -1);
  int quiet = 30;
  EXPECT_EQ(connector.Select(&quiet), 0) << "nothing pending";
  EXPECT_EQ(quiet, 30) << "the time-out is not changed";
  VEKSockets client;
  // One thread plays both sides: the system completes the connection for a listening socket, so
  // Connect returns before Accept is called.
  ASSERT_EQ(client.Connect(connector.GetPort(), "127.0.0.1"), 0);
  int wait = 5000;
  EXPECT_EQ(connector.Select(&wait), 1);
  EXPECT_EQ(connector.GetHandler(), listening) << "the pending handle";
  VEKSockets* accepted = nullptr;
  ASSERT_EQ(connector.Accept(&accepted), 0);
  ASSERT_NE(accepted, nullptr);
  EXPECT_EQ(accepted->GetPort(), connector.GetPort());
  EXPECT_EQ(client.Send("hi", 2), 0);
  char text[2];
  EXPECT_EQ(accepted->Receive(text, 2, nullptr), 0);
  EXPECT_EQ(std::string(text, 2), "hi");
  delete accepted;
  // Accept waits for the next one when none is pending
  VEKSockets second;
  ASSERT_EQ(second.Connect(connector.GetPort(), "127.0.0.1"), 0);
  ASSERT_EQ(connector.Accept(&accepted), 0);
  delete accepted;
}

TEST(VEKSocketConnector, AnswersOfAConnectorThatDoesNotListen) {
  VEKSocketConnector connector;
  // A non-null start shows that a failing Accept sets the pointer to null.
  VEKSockets* out = reinterpret_cast<VEKSockets*>(1);
  EXPECT_EQ(connector.Accept(nullptr), VEKSOCK_BAD_ARGUMENT);
  EXPECT_EQ(connector.Accept(&out), VEKSOCK_NOT_LISTENING);
  EXPECT_EQ(out, nullptr);
  int wait = 0;
  EXPECT_EQ(connector.Select(&wait), VEKSOCK_NOT_LISTENING);
  EXPECT_EQ(connector.DeclareAs(nullptr, nullptr, 0, "tcp"), VEKSOCK_BAD_ARGUMENT);
  EXPECT_EQ(connector.DeclareAs("no-such-service-name", nullptr, 0, "tcp"), VEKSOCK_NO_SERVICE);
  uint16_t port = 0;
  EXPECT_EQ(connector.DeclareAs("http", &port, 0, "tcp"), 0);
  EXPECT_EQ(port, 80);
  EXPECT_EQ(connector.GetPort(), 80);

  // The constructor's first allocation fails, which leaves a connector without state: its port
  // reads 65535 and the calls below answer VEKSOCK_NO_STATE. The 0 disarms the failure before the
  // checks allocate.
  vekplat::test::FailNthAllocation(1);
  VEKSocketConnector empty(0, 1, 2);
  vekplat::test::FailNthAllocation(0);
  EXPECT_EQ(empty.GetPort(), 65535);
  EXPECT_EQ(empty.GetHandler(), -1);
  EXPECT_EQ(empty.Declare("127.0.0.1"), VEKSOCK_NO_STATE);
  EXPECT_EQ(empty.Accept(&out), VEKSOCK_NO_STATE);
  EXPECT_EQ(empty.Select(nullptr), VEKSOCK_NO_STATE);
}

TEST(VEKSocketConnector, APortInUseCannotBeDeclared) {
  VEKSocketConnector first(0, 1, 2);
  ASSERT_EQ(first.Declare("127.0.0.1"), 0);
  // The first connector holds the chosen port until the test ends, so binding it again must fail.
  VEKSocketConnector second(first.GetPort(), 1, 2);
  vektest::CaptureStderr err;
  EXPECT_EQ(second.Declare("127.0.0.1"), VEKSOCK_BIND_FAILED);
  std::string text = err.Finish();
  EXPECT_EQ(text.rfind("erreur ", 0), 0u) << text;
  EXPECT_NE(text.find("VEKSocketConnector::Declare : bind: "), std::string::npos) << text;
  EXPECT_EQ(second.GetHandler(), -1);
  VEKSocketConnector unresolvable(0, 1, 2);
  EXPECT_EQ(unresolvable.Declare("no-such-host.invalid"), VEKSOCK_LISTEN_FAILED);
}

TEST(VEKSocketConnector, AnyFamilyListensOnEveryLoopbackAddress) {
  VEKSocketConnector connector(0, 4, 0);
  ASSERT_EQ(connector.Declare("localhost"), 0);
  VEKSockets v4;
  // The client is held to IPv4, so it connects only if the listener on localhost includes the IPv4
  // address.
  ASSERT_EQ(v4.SetOptions(VEKSocketIPv4), 0);
  EXPECT_EQ(v4.Connect(connector.GetPort(), "localhost"), 0);
  VEKSockets* accepted = nullptr;
  EXPECT_EQ(connector.Accept(&accepted), 0);
  delete accepted;
}

TEST(VEKSocketConnector, MemoryShortageInAccept) {
  VEKSocketConnector connector(0, 4, 2);
  ASSERT_EQ(connector.Declare("127.0.0.1"), 0);
  // The first and then the second allocation inside Accept fails. Accept answers 0 in both rounds,
  // so a caller has to test the pointer as well as the code.
  for (long n = 1; n <= 2; ++n) {
    VEKSockets client;
    ASSERT_EQ(client.Connect(connector.GetPort(), "127.0.0.1"), 0);
    VEKSockets* accepted = reinterpret_cast<VEKSockets*>(1);
    vekplat::test::FailNthAllocation(n);
    EXPECT_EQ(connector.Accept(&accepted), 0);
    vekplat::test::FailNthAllocation(0);
    EXPECT_EQ(accepted, nullptr) << n << ": no object, and its connection is closed";
    char byte;
    // Receive would wait on an open connection; its failure shows that the server side was closed.
    EXPECT_EQ(client.Receive(&byte, 1, nullptr), VEKSOCK_RECEIVE_FAILED) << n;
  }
}
