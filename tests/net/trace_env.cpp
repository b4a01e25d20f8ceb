// The socket-call trace ("VEKSocketTrace") and the HTTP receive diagnostics
// ("VEKSysHTTPtrace"), each read once per process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "VEKSocketConnector.h"
#include "VEKSockets.h"
#include "VEKSysHTTPRequest.h"
#include "VEKSysSHProtocol.h"
#include "net/NetTestSupport.h"
#include "support/TestSupport.h"

namespace {

// std::getline drops the newline and still returns a last line that lacks one, so "a\nb" and
// "a\nb\n" both give two lines and an empty text gives none.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The operations whose lines the trace cases look for.
std::string Exchange() {
  vektest::CaptureStdout out;
  {
    // The inner block ends before Finish(), so the sockets' destructors run while standard output
    // is still captured; the Close and ~VEKSockets messages depend on that.
    vektest::LoopbackPair pair;
    EXPECT_EQ(pair.client.Send("abc", 3), 0);
    char buffer[3];
    EXPECT_EQ(pair.server->Receive(buffer, 3, nullptr), 0);
    // The server read the three bytes and sends nothing back, so a wait of 0 has to report the
    // timeout.
    EXPECT_EQ(pair.client.Wait(0), VEKSOCK_TIMEOUT);
    VEKSockets far;
    // The 300-character host serves two checks: the failed name lookup, and a message long enough
    // to be cut.
    EXPECT_EQ(far.Connect(1, std::string(300, 'h').c_str()), VEKSOCK_RESOLVE_FAILED);
  }
  return out.Finish();
}

}  // namespace

TEST(VEKSocketTrace, LinesOnStandardOutput) {
  const std::string text = Exchange();
  const std::regex line(R"(\[\d{4}-\d\d-\d\d@\d\d:\d\d:\d\d\.\d{3}\]\[[0-9a-f]{8}\](.*))");
  std::vector<std::string> messages;
  for (const std::string& l : Lines(text)) {
    std::smatch m;
    // The whole line has to match, so any other output on a line of its own fails the test here.
    // Group 1 keeps the message without its two bracketed prefixes.
    ASSERT_TRUE(std::regex_match(l, m, line)) << l;
    messages.push_back(m[1]);
  }
  // True when at least one message matches the pattern from end to end; neither the order nor the
  // number of messages is checked.
  auto has = [&](const std::string& pattern) {
    std::regex r(pattern);
    for (const std::string& m : messages) {
      if (std::regex_match(m, r)) return true;
    }
    return false;
  };
  EXPECT_TRUE(has(R"(VEKSockets::VEKSockets)"));
  EXPECT_TRUE(has(R"(VEKSockets::Connect \(Host=<127\.0\.0\.1>, Port=<\d+>\))"));
  EXPECT_TRUE(has(R"(VEKSockets::Connect \(connect ok\))"));
  EXPECT_TRUE(has(R"(VEKSockets::Connect \(OK\))"));
  EXPECT_TRUE(has(R"(VEKSockets::Send \(Buff=<0x[0-9a-f]+>, Len=<3>\))"));
  // oLen is 0x0 because Exchange passes nullptr as the third argument of Receive.
  EXPECT_TRUE(has(R"(VEKSockets::Receive \(Buff=<0x[0-9a-f]+>, Len=<3>, oLen=<0x0>\))"));
  EXPECT_TRUE(has(R"(VEKSockets::Wait \(Timeout=<0>\))"));
  EXPECT_TRUE(has(R"(VEKSockets::Connect \(getaddrinfo failed <.+>\))"));
  EXPECT_TRUE(has(R"(VEKSockets::Close)"));
  EXPECT_TRUE(has(R"(VEKSockets::~VEKSockets)"));
  // the message is cut to 199 bytes
  bool cut = false;
  for (const std::string& m : messages) {
    // This prefix has 27 characters before the first h, so a message of 199 keeps 172 of the 300.
    if (m.rfind("VEKSockets::Connect (Host=<hhh", 0) == 0) {
      EXPECT_EQ(m.size(), 199u);
      cut = true;
    }
  }
  // Without this check the loop would pass unnoticed when no message has the long host.
  EXPECT_TRUE(cut);
}

// The body does not set the variable, so the process has to be started with it present and empty.
TEST(VEKSocketTrace, AnEmptyValueSwitchesItOn) {
  EXPECT_NE(Exchange().find("VEKSockets::Send (Buff=<"), std::string::npos);
}

TEST(VEKSocketTrace, NothingWithoutTheVariable) {
  // An empty value would give a non-null pointer, so this holds only when the variable is absent.
  ASSERT_EQ(std::getenv("VEKSocketTrace"), nullptr);
  EXPECT_EQ(Exchange(), "");
}

namespace {
std::string ReceiveOneRequest(const std::string& bytes) {
  vektest::LoopbackPair pair;
  VEKSysSHProtocol* protocol = new VEKSysSHProtocol;
  EXPECT_EQ(pair.server->SetExternalProtocol(protocol), 0);
  protocol->Release(1);
  // Sent before the receive on the same thread: the bytes wait in the connection until the server
  // reads them.
  EXPECT_EQ(pair.client.BasicSend(bytes.data(), static_cast<unsigned>(bytes.size())), 0);
  vektest::CaptureStderr err;
  VEKISysSockProtocolRq* request = nullptr;
  VEKSysSPResult result;
  (void)pair.server->ReceiveWithProtocol(&request, &result);
  delete request;
  VEKSysHTTPRequest refused;
  refused.SetMethod(VEKSysSHGet, 0);
  refused.SetURI("http://127.0.0.1:1/x");
  // Sent while standard error is still captured, so its failure message joins those of the
  // receive.
  EXPECT_EQ(refused.Send(VEKSysSHFlagAwaitAnswer, nullptr, nullptr, nullptr), E_FAIL);
  return err.Finish();
}
}  // namespace

TEST(VEKSysHTTPtrace, ReceiveDiagnostics) {
  const std::string text = ReceiveOneRequest("GET /a HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
  // The buffer appears first as text and then in hexadecimal; 47 45 54 20 2f 61 are the bytes of
  // "GET /a".
  EXPECT_NE(text.find("Buffer=:GET /a HTTP/1.1\r\nContent-Length: 0\r\n\r\n:\n47 45 54 20 2f 61 "), std::string::npos)
      << text;
  EXPECT_NE(text.find("SHP:rcv:ok\n"), std::string::npos) << text;
  EXPECT_TRUE(std::regex_search(text, std::regex(R"(CSHPReq::Send:0x[0-9a-f]+:cwp error:/x:4003:0\n)"))) << text;
}

TEST(VEKSysHTTPtrace, NothingWithoutTheVariable) {
  ASSERT_EQ(std::getenv("VEKSysHTTPtrace"), nullptr);
  EXPECT_EQ(ReceiveOneRequest("GET /a HTTP/1.1\r\nContent-Length: 0\r\n\r\n"), "");
}
