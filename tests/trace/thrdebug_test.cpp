// The thread-debug channel's socket functions, in processes where the channel is never set
// up (no VEKThrDebugInit): the cases that depend on the environment are in
// thrdebug_env.cpp.
#include <arpa/inet.h>
#include <signal.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <string>
#include <thread>

#include "VEKThrDebug.h"
#include "platform/base.h"
#include "support/TestSupport.h"

namespace {

// A loopback TCP socket bound to a free port; listening or not.
struct LoopbackPort {
  explicit LoopbackPort(bool listening) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    if (listening) listen(fd, 4);
  }
  ~LoopbackPort() { close(fd); }
  int fd = -1;
  unsigned port = 0;
};

std::string ReadAll(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

}  // namespace

TEST(VEKThrDebug, SendWritesTheTextAndItsNul) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  std::string big(200000, 'x');  // more than one send may take
  std::thread reader;
  std::string received;
  reader = std::thread([&] { received = ReadAll(fds[1]); });
  VEKThrDebugSend(static_cast<SOCKET>(fds[0]), "| tid=1 | evt=a\n");
  VEKThrDebugSend(static_cast<SOCKET>(fds[0]), "");
  VEKThrDebugSend(static_cast<SOCKET>(fds[0]), big.c_str());
  VEKThrDebugSend(static_cast<SOCKET>(fds[0]), nullptr);  // nothing
  close(fds[0]);
  reader.join();
  close(fds[1]);
  EXPECT_EQ(received, std::string("| tid=1 | evt=a\n\0\0", 18) + big + std::string(1, '\0'));
}

TEST(VEKThrDebug, SendToAClosedPeerRaisesNoSignal) {
  // SIGPIPE at its default action, whatever the test was started with: a send that raised
  // it would end the process here.
  struct sigaction dfl {}, old {}, after {};
  dfl.sa_handler = SIG_DFL;
  ASSERT_EQ(sigaction(SIGPIPE, &dfl, &old), 0);
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  close(fds[1]);
  VEKThrDebugSend(static_cast<SOCKET>(fds[0]), "| tid=1 | evt=lost\n");
  VEKThrDebugSend(static_cast<SOCKET>(fds[0]), "| tid=1 | evt=lost again\n");
  close(fds[0]);
  // A descriptor that is not open: the attempt ends quietly.
  VEKThrDebugSend(static_cast<SOCKET>(fds[0]), "x");
  VEKThrDebugSend(INVALID_SOCKET, "x");
  ASSERT_EQ(sigaction(SIGPIPE, &old, &after), 0);
  EXPECT_EQ(after.sa_handler, SIG_DFL) << "the signal is not ignored for the whole process";
}

TEST(VEKThrDebug, ConnectReachesALoopbackListener) {
  LoopbackPort listener(true);
  struct Row {
    const char* host;
    const char* what;
  } rows[] = {
      {nullptr, "no host: 127.0.0.1"},
      {"127.0.0.1", "dotted address"},
      {"localhost", "host name"},
  };
  for (const Row& r : rows) {
    vektest::CaptureStderr err;
    EXPECT_EQ(VEKThrDebugConnect(r.host, listener.port), 0) << r.what;
    EXPECT_EQ(err.Finish(), "") << r.what;
    int peer = accept(listener.fd, nullptr, nullptr);
    EXPECT_GE(peer, 0) << r.what;
    if (peer >= 0) close(peer);
  }
}

TEST(VEKThrDebug, ConnectFailuresAreReported) {
  LoopbackPort closed(false);  // bound, not listening: the connection is refused
  std::string longLabel(64, 'a');  // longer than a DNS label may be: refused without asking
  std::string badHost = longLabel + ".invalid";
  struct Row {
    const char* host;
    unsigned port;
    const char* message;
    const char* what;
  } rows[] = {
      {nullptr, closed.port, "thread_cnx connect: ", "nothing listens"},
      {nullptr, 70000, "thread_cnx connect: ", "port beyond 65535 is not wrapped around"},
      {badHost.c_str(), closed.port, "thread_cnx  gethostbyname: ", "unknown host"},
  };
  for (const Row& r : rows) {
    vektest::CaptureStderr err;
    EXPECT_EQ(VEKThrDebugConnect(r.host, r.port), 1) << r.what;
    std::string text = err.Finish();
    EXPECT_EQ(text.rfind(r.message, 0), 0u) << r.what << ": " << text;
  }
}

TEST(VEKThrDebug, ConnectReportsAFailedAllocation) {
  LoopbackPort listener(true);
  vektest::CaptureStderr err;
  vekplat::test::FailNthAllocation(1);
  int r = VEKThrDebugConnect(nullptr, listener.port);
  vekplat::test::FailNthAllocation(0);
  std::string text = err.Finish();
  EXPECT_EQ(r, -1);
  EXPECT_EQ(text.rfind("thread_cnx malloc: ", 0), 0u) << text;
}

TEST(VEKThrDebug, NothingIsWrittenBeforeTheSetUp) {
  vektest::ScopedEnv on("VEKThrDebug", std::string("STDOUT"));  // not read: no set-up
  vektest::CaptureStdout out;
  vektest::CaptureStderr err;
  VEKThrDebugTrace("evt=%s\n", "trace");
  VEKThrDebugPrintf("evt=%s\n", "printf");
  VEKThrDebugWrite("evt=%s\n", "write");
  EXPECT_EQ(out.Finish(), "");
  EXPECT_EQ(err.Finish(), "");
}
