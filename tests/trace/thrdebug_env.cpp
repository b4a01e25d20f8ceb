// The thread-debug channel as the environment sets it up: the channel reads its variables
// once, at the first VEKThrDebugInit of the process, so every case runs in its own process
// with its own environment (thrdebug.cmake). A case whose variable must hold a value known
// only at run time (a port) sets it itself before that first call.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "VEKThrDebug.h"
#include "VEKThreads.h"
#include "support/TestSupport.h"
#include "support/TextFixtures.h"

namespace {

using vektest::EnvIs;

std::string Prefix(uint32_t tid) { return "| tid=" + std::to_string(tid) + " | "; }
std::string Prefix() { return Prefix(static_cast<uint32_t>(gettid())); }

// Everything the calls in `body` print, on standard output and standard error.
template <class F>
std::pair<std::string, std::string> Printed(F body) {
  vektest::CaptureStdout out;
  vektest::CaptureStderr err;
  body();
  std::string o = out.Finish();
  return {o, err.Finish()};
}

// A loopback TCP socket bound to a free port, listening or not; its port in `port`.
int LoopbackSocket(bool listening, int& port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      (listening && listen(fd, 1) != 0))
    return -1;
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

}  // namespace

TEST(VEKThrDebugChannel, StdoutCarriesEventLines) {
  REQUIRE_ENV("VEKThrDebug", "STDOUT");
  EXPECT_NE(VEKThrDebugInit(), 0);
  EXPECT_NE(VEKThrDebugInit(), 0) << "later calls report the same";
  EXPECT_EQ(VEKThreads::GetCurrentThreadId(), static_cast<uint32_t>(gettid()));
  auto [out, err] = Printed([] {
    VEKThrDebugTrace("evt=tcreat | thr=0x%x | nam=%s\n", 0x10u, "T1");
    VEKThrDebugPrintf("evt=trun \n");
    VEKThrDebugWrite("evt=%s | %d\n", "tend", -3);
  });
  EXPECT_EQ(out, Prefix() + "evt=tcreat | thr=0x10 | nam=T1\n" + Prefix() + "evt=trun \n" + Prefix() +
                     "evt=tend | -3\n");
  EXPECT_EQ(err, "");

  // Another thread's line carries that thread's identifier.
  uint32_t other = 0;
  auto [out2, err2] = Printed([&] {
    std::thread([&] {
      other = static_cast<uint32_t>(gettid());
      VEKThrDebugTrace("evt=other\n");
    }).join();
  });
  EXPECT_NE(other, static_cast<uint32_t>(gettid()));
  EXPECT_EQ(out2, Prefix(other) + "evt=other\n");
}

TEST(VEKThrDebugChannel, StderrCarriesEventLines) {
  REQUIRE_ENV("VEKThrDebug", "STDERR");
  EXPECT_NE(VEKThrDebugInit(), 0);
  auto [out, err] = Printed([] {
    VEKThrDebugTrace("evt=tjoin | thr=0x%x\n", 0xABu);
    VEKThrDebugPrintf("null thread handle in Join \n");
  });
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, Prefix() + "evt=tjoin | thr=0xab\n" + Prefix() + "null thread handle in Join \n");
}

TEST(VEKThrDebugChannel, OtherWordSwitchesOnWithoutOutput) {
  REQUIRE_ENV("VEKThrDebug", "VERBOSE");
  auto [out, err] = Printed([] {
    EXPECT_NE(VEKThrDebugInit(), 0) << "the switch is on";
    VEKThrDebugTrace("evt=one\n");
    VEKThrDebugPrintf("evt=two\n");
    VEKThrDebugWrite("evt=three\n");
  });
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
}

TEST(VEKThrDebugChannel, SocketDebugAloneLeavesEventLinesOff) {
  REQUIRE_ENV("VEKSocketDebug", "1");
  auto [out, err] = Printed([] {
    EXPECT_EQ(VEKThrDebugInit(), 0);
    VEKThrDebugTrace("evt=not written\n");
    VEKThrDebugPrintf("printed %d\n", 1);
  });
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, Prefix() + "printed 1\n") << "the output is standard error";
}

TEST(VEKThrDebugChannel, SocketDebugChoosesStdout) {
  REQUIRE_ENV("VEKSocketDebug", "STDOUT");
  auto [out, err] = Printed([] {
    EXPECT_EQ(VEKThrDebugInit(), 0);
    VEKThrDebugTrace("evt=not written\n");
    VEKThrDebugPrintf("printed %d\n", 2);
  });
  EXPECT_EQ(out, Prefix() + "printed 2\n");
  EXPECT_EQ(err, "");
}

TEST(VEKThrDebugChannel, ThreadDebugTakesPrecedenceOverSocketDebug) {
  REQUIRE_ENV("VEKThrDebug", "STDOUT");
  REQUIRE_ENV("VEKSocketDebug", "PORT:1");
  auto [out, err] = Printed([] {
    EXPECT_NE(VEKThrDebugInit(), 0);
    VEKThrDebugTrace("evt=one\n");
  });
  EXPECT_EQ(out, Prefix() + "evt=one\n");
  EXPECT_EQ(err, "") << "no connection is attempted";
}

TEST(VEKThrDebugChannel, PortWithoutListenerFallsBackToStderr) {
  // A loopback port that is bound but not listening refuses the connection.
  int port = 0;
  int fd = LoopbackSocket(false, port);
  ASSERT_GE(fd, 0);
  // Read at the first VEKThrDebugInit of this process, which follows.
  setenv("VEKThrDebug", ("PORT:" + std::to_string(port)).c_str(), 1);
  unsetenv("VEKThrDebug_Host");

  auto [out, err] = Printed([] {
    EXPECT_NE(VEKThrDebugInit(), 0);
    VEKThrDebugTrace("evt=after\n");
  });
  close(fd);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err.rfind("thread_cnx connect: ", 0), 0u) << err;
  std::string line = Prefix() + "evt=after\n";
  ASSERT_GE(err.size(), line.size());
  EXPECT_EQ(err.substr(err.size() - line.size()), line);
}

// A listener whose queue of connections is full never completes another one: the set-up
// gives up after its time-out and falls back to standard error, as for a refused port.
TEST(VEKThrDebugChannel, PortOfAListenerThatNeverAcceptsFallsBackToStderr) {
  int port = 0;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(fd, 0), 0);
  socklen_t len = sizeof a;
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
  port = ntohs(a.sin_port);
  // Fill the queue: connections that are never accepted, and one more whose handshake
  // the full queue leaves unanswered.
  std::vector<int> fillers;
  for (int i = 0; i < 3; ++i) {
    int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(c, 0);
    (void)connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(c);
  }
  // Read at the first VEKThrDebugInit of this process, which follows.
  setenv("VEKThrDebug", ("PORT:" + std::to_string(port)).c_str(), 1);
  unsetenv("VEKThrDebug_Host");

  auto [out, err] = Printed([] {
    EXPECT_NE(VEKThrDebugInit(), 0);
    VEKThrDebugTrace("evt=after\n");
  });
  for (int c : fillers) close(c);
  close(fd);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err.rfind("thread_cnx connect: ", 0), 0u) << err;
  const std::string line = Prefix() + "evt=after\n";
  ASSERT_GE(err.size(), line.size());
  EXPECT_EQ(err.substr(err.size() - line.size()), line);
}

TEST(VEKThrDebugChannel, SocketDebugPortSendsPrintfLines) {
  int port = 0;
  int fd = LoopbackSocket(true, port);
  ASSERT_GE(fd, 0);
  // Read at the first VEKThrDebugInit of this process, which follows.
  unsetenv("VEKThrDebug");
  unsetenv("VEKThrDebug_Host");
  setenv("VEKSocketDebug", ("PORT:" + std::to_string(port)).c_str(), 1);

  auto [out, err] = Printed([] {
    EXPECT_EQ(VEKThrDebugInit(), 0) << "the thread-debug switch stays off";
    VEKThrDebugTrace("evt=not sent\n");
    VEKThrDebugPrintf("socket %d\n", 7);
  });
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "") << "connected: nothing on the console";
  // The connection waits in the backlog; the one line is all it carries.
  int peer = accept(fd, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  const std::string want = Prefix() + "socket 7\n" + std::string(1, '\0');
  std::string got;
  char buf[256];
  while (got.size() < want.size()) {
    ssize_t n = read(peer, buf, want.size() - got.size());
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  close(peer);
  close(fd);
  EXPECT_EQ(got, want);
}

TEST(VEKThrDebugChannel, MessagesAreNeverFormatsAndAreCut) {
  REQUIRE_ENV("VEKThrDebug", "STDOUT");
  ASSERT_NE(VEKThrDebugInit(), 0);
  const std::string p = Prefix();
  std::string a3000(3000, 'a');
  std::string b999(999, 'b');
  std::string c1000(1000, 'c');
  struct Row {
    std::string printed;
    std::string expected;
    const char* what;
  } rows[] = {
      {Printed([] { VEKThrDebugTrace("%s", "100%s%n%x\n"); }).first, p + "100%s%n%x\n",
       "trace: text with conversions stays text"},
      {Printed([] { VEKThrDebugPrintf("%s", "%n%n%n"); }).first, p + "%n%n%n", "printf: the same"},
      {Printed([] { VEKThrDebugWrite("%s", "%s%s"); }).first, p + "%s%s", "write: the same"},
      {Printed([&] { VEKThrDebugTrace("%s", a3000.c_str()); }).first, p + std::string(999, 'a'),
       "trace: cut to 1023, then to the writer's 999"},
      {Printed([&] { VEKThrDebugPrintf("%s%s", a3000.c_str(), "tail"); }).first,
       p + std::string(999, 'a'), "printf: cut the same"},
      {Printed([&] { VEKThrDebugWrite("%s", b999.c_str()); }).first, p + b999,
       "write: 999 bytes pass whole"},
      {Printed([&] { VEKThrDebugWrite("%s", c1000.c_str()); }).first, p + std::string(999, 'c'),
       "write: the 1000th byte is cut"},
      {Printed([] { VEKThrDebugTrace("%s", ""); }).first, p, "empty message"},
      {Printed([] { VEKThrDebugTrace(nullptr); }).first, "", "no format: nothing"},
  };
  for (const Row& r : rows) EXPECT_EQ(r.printed, r.expected) << r.what;
}

TEST(VEKThrDebugChannel, LinesOfThreadsNeverInterleave) {
  REQUIRE_ENV("VEKThrDebug", "STDOUT");
  ASSERT_NE(VEKThrDebugInit(), 0);
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  std::vector<uint32_t> tids(kThreads);
  std::string out = Printed([&] {
                      std::vector<std::thread> threads;
                      for (int t = 0; t < kThreads; ++t) {
                        threads.emplace_back([&, t] {
                          tids[t] = static_cast<uint32_t>(gettid());
                          std::string pad(100 + t * 50, static_cast<char>('a' + t));
                          for (int i = 0; i < kLines; ++i)
                            VEKThrDebugTrace("evt=t%d n=%d %s\n", t, i, pad.c_str());
                        });
                      }
                      for (std::thread& th : threads) th.join();
                    }).first;
  std::map<int, int> next;  // per thread: the number of the next line
  std::istringstream lines(out);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    int t = -1, n = -1;
    unsigned tid = 0;
    char padding[1024] = {};
    ASSERT_EQ(std::sscanf(line.c_str(), "| tid=%u | evt=t%d n=%d %1023s", &tid, &t, &n, padding), 4)
        << line;
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    EXPECT_EQ(tid, tids[t]) << line;
    EXPECT_EQ(n, next[t]++) << "lines of one thread keep their order: " << line;
    EXPECT_EQ(std::string(padding), std::string(100 + t * 50, static_cast<char>('a' + t))) << line;
    ++count;
  }
  EXPECT_EQ(count, kThreads * kLines);
}

// Run by debug_listener.py, which listens on a loopback port, gives it in VEKThrDebug and
// checks the bytes that arrive against the identifiers printed here.
TEST(VEKThrDebugChannel, PortListenerReceivesLinesWithNul) {
  const char* v = std::getenv("VEKThrDebug");
  ASSERT_TRUE(v && std::strncmp(v, "PORT:", 5) == 0) << "run by debug_listener.py";
  uint32_t other = 0;
  auto [out, err] = Printed([&] {
    ASSERT_NE(VEKThrDebugInit(), 0);
    VEKThrDebugTrace("evt=tcreat | thr=0x%x | nam=%s\n", 0x20u, "listener");
    VEKThrDebugTrace("%s", "evt=msg | msg=100%s%n\n");
    VEKThrDebugPrintf("status = WAIT FAILED\n");
    VEKThrDebugTrace("%s", std::string(3000, 'z').c_str());
    VEKThrDebugTrace("%s", "");
    std::thread([&] {
      other = static_cast<uint32_t>(gettid());
      VEKThrDebugTrace("evt=other\n");
    }).join();
  });
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "") << "connected: nothing on the console";
  std::printf("VEKTHRDEBUG_TIDS %u %u\n", static_cast<unsigned>(gettid()), other);
}

// The variable VEKTEST_VARIABLE (VEKThrDebug by default) gets the value VEKTEST_FORM, in
// which "{p}" stands for the port of a loopback listener and "{p+65536}" for that port
// plus 65536; VEKTEST_EXPECT says where the lines go: "connected" (to the listener) or
// "stderr" (the connection failed with VEKTEST_MESSAGE). Run by CTest (thrdebug.cmake).
TEST(VEKThrDebugChannel, PortValueAsParsed) {
  const char* form = std::getenv("VEKTEST_FORM");
  const char* expect = std::getenv("VEKTEST_EXPECT");
  ASSERT_TRUE(form && expect) << "run by CTest with VEKTEST_FORM and VEKTEST_EXPECT";
  const char* variable = std::getenv("VEKTEST_VARIABLE");
  if (!variable) variable = "VEKThrDebug";
  const bool threadDebug = std::strcmp(variable, "VEKThrDebug") == 0;
  int port = 0;
  int fd = LoopbackSocket(true, port);
  ASSERT_GE(fd, 0);
  std::string value = form;
  for (auto [key, number] : {std::pair<std::string, int>{"{p}", port}, {"{p+65536}", port + 65536}}) {
    for (size_t at; (at = value.find(key)) != std::string::npos;)
      value.replace(at, key.size(), std::to_string(number));
  }
  // Read at the first VEKThrDebugInit of this process, which follows.
  setenv(variable, value.c_str(), 1);

  auto [out, err] = Printed([&] {
    EXPECT_EQ(VEKThrDebugInit() != 0, threadDebug) << value;
    VEKThrDebugPrintf("evt=probe\n");
  });
  EXPECT_EQ(out, "") << value;
  const std::string line = Prefix() + "evt=probe\n";
  // A connection that was made waits in the backlog; the listener does not wait.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  const int peer = accept4(fd, nullptr, nullptr, SOCK_NONBLOCK);
  if (std::strcmp(expect, "connected") == 0) {
    EXPECT_EQ(err, "") << value;
    ASSERT_GE(peer, 0) << value << ": no connection";
    std::string got;
    char buf[256];
    while (got.size() < line.size() + 1) {
      ssize_t n = recv(peer, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    EXPECT_EQ(got, line + std::string(1, '\0')) << value;
  } else {
    const char* message = std::getenv("VEKTEST_MESSAGE");
    ASSERT_NE(message, nullptr);
    EXPECT_LT(peer, 0) << value << ": the listener was reached";
    EXPECT_EQ(err.rfind(message, 0), 0u) << value << ": " << err;
    ASSERT_GE(err.size(), line.size()) << value;
    EXPECT_EQ(err.substr(err.size() - line.size()), line) << value << ": standard error";
  }
  if (peer >= 0) close(peer);
  close(fd);
}
