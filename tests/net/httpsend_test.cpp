// VEKSysHTTPRequest::Send against the Python peer: the exact request bytes, answers from
// fast, slow, closing and silent peers, Python's http.server as the reader of requests and
// the writer of answers, keep-alive and the connections it keeps.
#include <gtest/gtest.h>

#include <dirent.h>

#include <thread>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "VEKSocketConnector.h"
#include "VEKSockets.h"
#include "VEKSysHTTPRequest.h"
#include "VEKSysSHProtocol.h"
#include "net/NetTestSupport.h"
#include "platform/base.h"
#include "support/TestSupport.h"

using vektest::Hex;
using vektest::NetPeer;

namespace {

int OpenDescriptors() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  while (d && readdir(d)) ++n;
  if (d) closedir(d);
  return n;
}

std::string Content(VEKSysHTTPRequest* r) {
  if (!r) return "<no answer>";
  void* data = nullptr;
  uint32_t length = 0;
  int owned = 0;
  r->TransmitContent(&data, &length, &owned, 1);
  return data ? std::string(static_cast<char*>(data), length) : std::string();
}

// The body pattern of the peer: "0123456789" repeated, cut to n bytes.
std::string Pattern(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>('0' + i % 10);
  return s;
}

std::string Url(uint16_t port, const std::string& path) {
  return "http://127.0.0.1:" + std::to_string(port) + path;
}

VEKSysHTTPRequest* Request(VEKSysSHMethod method, const std::string& url) {
  auto* r = new VEKSysHTTPRequest;
  r->SetMethod(method, 0);
  EXPECT_EQ(r->SetURI(url.c_str()), S_OK) << url;
  return r;
}

// The value of a key in the JSON report of /echo ("<key>": "<value>").
std::string JsonText(const std::string& json, const std::string& key) {
  size_t at = json.find("\"" + key + "\": \"");
  if (at == std::string::npos) return "<missing " + key + ">";
  at += key.size() + 5;
  return json.substr(at, json.find('"', at) - at);
}

}  // namespace

TEST(VEKSysHTTPRequestSend, RequestBytesAreExact) {
  NetPeer peer;
  ASSERT_TRUE(peer.Started());
  const std::string port = std::to_string(peer.ScriptPort());
  const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi";
  struct Row {
    const char* what;
    VEKSysSHMethod method;
    std::string path;
    void (*prepare)(VEKSysHTTPRequest&);
    std::string wire;
  };
  const std::vector<Row> rows = {
      {"GET", VEKSysSHGet, "/x", [](VEKSysHTTPRequest&) {},
       "GET /x HTTP/1.1\r\nHost: 127.0.0.1:" + port +
           "\r\nConnection: Keep-Alive\r\nUser-Agent: ZIDovu/1.0\r\nContent-Length: 0\r\n\r\n"},
      {"POST with body, cookies and a query", VEKSysSHPost, "/p?a=1",
       [](VEKSysHTTPRequest& r) {
         r.SetContent(const_cast<char*>("body!"), 5, 1);
         r.SetClientCookie("s", "1");
         r.SetClientCookie("t", "2");
         r.SetRqHeader(VEKSysSHContentType, "text/plain");
       },
       "POST /p?a=1 HTTP/1.1\r\nHost: 127.0.0.1:" + port +
           "\r\nConnection: Keep-Alive\r\nUser-Agent: ZIDovu/1.0\r\nContent-Type: text/plain\r\n"
           "Cookie: s=1; t=2\r\nContent-Length: 5\r\n\r\nbody!"},
      {"closing DELETE", VEKSysSHDelete, "/d",
       [](VEKSysHTTPRequest& r) {
         r.SetRqHeader(VEKSysSHConnectionClose, "Close");
         r.SkipDefaultRqHeader(VEKSysSHUserAgent);
       },
       "DELETE /d HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nConnection: Close\r\nContent-Length: 0\r\n\r\n"},
  };
  for (const Row& row : rows) {
    for (bool slow : {false, true}) {
      peer.Arm("expect:" + Hex(row.wire) + (slow ? " slow:" : " send:") + Hex(answer) + " hold");
      VEKSysHTTPRequest* r = Request(row.method, Url(peer.ScriptPort(), row.path));
      row.prepare(*r);
      VEKSysHTTPRequest* reply = nullptr;
      int error = -1;
      EXPECT_EQ(r->Send(VEKSysSHFlagAwaitAnswer, &reply, nullptr, &error), S_OK) << row.what;
      EXPECT_EQ(error, 0) << row.what;
      EXPECT_EQ(Content(reply), "hi") << row.what;
      delete reply;
      delete r;
      EXPECT_EQ(peer.Result(), "ok ") << row.what << (slow ? " (slow answer)" : "");
    }
  }
}

TEST(VEKSysHTTPRequestSend, AnswersFromScriptedPeers) {
  NetPeer peer;
  ASSERT_TRUE(peer.Started());
  struct Row {
    const char* what;
    std::string script;  // after the request head
    HRESULT rc;
    int error;
    std::string content;
  };
  const std::vector<Row> rows = {
      {"whole answer", "send:" + Hex(std::string("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc")), S_OK, 0, "abc"},
      {"one byte at a time", "slow:" + Hex(std::string("HTTP/1.1 201 Created\r\nContent-Length: 3\r\n\r\nxyz")), S_OK, 0, "xyz"},
      {"head, pause, body", "send:" + Hex(std::string("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n")) + " sleep:50 send:" + Hex(std::string("late")), S_OK, 0, "late"},
      {"no length: no body", "send:" + Hex(std::string("HTTP/1.1 204 No Content\r\n\r\n")), S_OK, 0, ""},
      {"first chunk", "send:" + Hex(std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n")), S_OK, 0, "hello"},
      {"empty chunked", "send:" + Hex(std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n")), S_OK, 0, ""},
      {"closes inside the head", "send:" + Hex(std::string("HTTP/1.1 200 OK\r\nContent-Le")) + " close", E_FAIL, VEKSOCK_RECEIVE_FAILED, ""},
      {"closes inside the body", "send:" + Hex(std::string("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc")) + " close", E_FAIL, VEKSOCK_RECEIVE_FAILED, ""},
      {"closes without answering", "sleep:100 close", E_FAIL, VEKSOCK_RECEIVE_FAILED, ""},
      {"closes inside a chunk line", "send:" + Hex(std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5")) + " close", E_FAIL, VEKSOCK_RECEIVE_FAILED, ""},
      {"head beyond 4096 bytes", "send:" + Hex("HTTP/1.1 200 OK\r\nX: " + std::string(4200, 'a') + "\r\n\r\n") + " hold", E_FAIL, VEKSOCK_RECEIVE_INCOMPLETE, ""},
      {"length beside chunked", "send:" + Hex(std::string("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n")) + " hold", E_FAIL, VEKSOCK_RECEIVE_INCOMPLETE, ""},
  };
  for (const Row& row : rows) {
    peer.Arm("head " + row.script);
    VEKSysHTTPRequest* r = Request(VEKSysSHGet, Url(peer.ScriptPort(), "/a"));
    VEKSysHTTPRequest* reply = nullptr;
    int error = -1;
    EXPECT_EQ(r->Send(VEKSysSHFlagAwaitAnswer, &reply, nullptr, &error), row.rc) << row.what;
    EXPECT_EQ(error, row.error) << row.what;
    if (row.rc == S_OK) {
      EXPECT_EQ(Content(reply), row.content) << row.what;
    }
    if (row.rc != S_OK) {
      EXPECT_EQ(reply, nullptr) << row.what;
    }
    delete reply;
    delete r;
    peer.Result();
  }
}

TEST(VEKSysHTTPRequestSend, ChunkedAnswerReadToItsEnd) {
  NetPeer peer;
  ASSERT_TRUE(peer.Started());
  VEKSockets* socket = nullptr;
  VEKSysHTTPRequest* r = Request(VEKSysSHGet, Url(peer.HttpPort(), "/chunked/5,300,1"));
  VEKSysHTTPRequest* reply = nullptr;
  ASSERT_EQ(r->Send(VEKSysSHFlagAwaitAnswer, &reply, &socket, nullptr), S_OK);
  ASSERT_NE(reply, nullptr);
  ASSERT_NE(socket, nullptr) << "kept for keep-alive";
  EXPECT_EQ(reply->IsChunked(), -1);
  std::string body = Content(reply);
  for (;;) {
    ASSERT_EQ(reply->WaitForNextChunk(socket, 5000), S_OK);
    uint32_t size = 0;
    reply->GetNextChunkSize(&size);
    if (size == 0) break;
    ASSERT_EQ(reply->ReceiveNextChunkAsContent(socket), S_OK);
    body += Content(reply);
  }
  EXPECT_EQ(body, Pattern(5) + Pattern(300) + Pattern(1));
  delete reply;
  // the connection is in step: the next request on it is answered
  EXPECT_EQ(r->SetURI(Url(peer.HttpPort(), "/len/3").c_str()), S_OK);
  ASSERT_EQ(r->Send(VEKSysSHFlagAwaitAnswer, &reply, &socket, nullptr), S_OK);
  EXPECT_EQ(Content(reply), "012");
  EXPECT_EQ(peer.HttpConnections(), 1);
  delete reply;
  delete r;
  delete socket;
}

TEST(VEKSysHTTPRequestSend, PythonServerReadsTheRequests) {
  NetPeer peer;
  ASSERT_TRUE(peer.Started());
  const std::string host = "127.0.0.1:" + std::to_string(peer.HttpPort());
  struct Row {
    VEKSysSHMethod method;
    const char* name;
    std::string body;
  };
  const std::vector<Row> rows = {
      {VEKSysSHGet, "GET", ""},
      {VEKSysSHPost, "POST", "posted bytes \x01\x02"},
      {VEKSysSHPut, "PUT", std::string(70000, 'p')},
      {VEKSysSHDelete, "DELETE", ""},
  };
  VEKSockets* socket = nullptr;
  for (const Row& row : rows) {
    VEKSysHTTPRequest* r = Request(row.method, Url(peer.HttpPort(), "/echo?q=1"));
    if (!row.body.empty()) r->SetContent(const_cast<char*>(row.body.data()), row.body.size(), 1);
    r->SetClientCookie("k", "v");
    VEKSysHTTPRequest* reply = nullptr;
    ASSERT_EQ(r->Send(VEKSysSHFlagAwaitAnswer, &reply, &socket, nullptr), S_OK) << row.name;
    std::string json = Content(reply);
    EXPECT_EQ(JsonText(json, "method"), row.name);
    EXPECT_EQ(JsonText(json, "path"), "/echo?q=1");
    EXPECT_EQ(JsonText(json, "version"), "HTTP/1.1");
    EXPECT_NE(json.find("[\"Host\", \"" + host + "\"]"), std::string::npos) << json.substr(0, 400);
    EXPECT_NE(json.find("[\"Connection\", \"Keep-Alive\"]"), std::string::npos);
    EXPECT_NE(json.find("[\"User-Agent\", \"ZIDovu/1.0\"]"), std::string::npos);
    EXPECT_NE(json.find("[\"Cookie\", \"k=v\"]"), std::string::npos);
    EXPECT_NE(json.find("[\"Content-Length\", \"" + std::to_string(row.body.size()) + "\"]"), std::string::npos);
    if (row.body.size() < 100) {
      std::string expected = row.body;
      std::string escaped;
      for (char c : expected) {
        char piece[8];
        if (static_cast<unsigned char>(c) < 0x20) {
          std::snprintf(piece, sizeof piece, "\\u%04x", c);
          escaped += piece;
        } else {
          escaped += c;
        }
      }
      EXPECT_EQ(JsonText(json, "body"), escaped) << row.name;
    } else {
      EXPECT_NE(json.find("\"body\": \"" + row.body + "\""), std::string::npos) << row.name;
    }
    delete reply;
    delete r;
  }
  EXPECT_EQ(peer.HttpConnections(), 1) << "one kept connection";
  delete socket;
}

TEST(VEKSysHTTPRequestSend, PythonServerAnswersAreRead) {
  NetPeer peer;
  ASSERT_TRUE(peer.Started());
  VEKSockets* socket = nullptr;
  struct Row {
    const char* path;
    VEKSysSHMethod method;
    std::string content;
    uint32_t length;
  };
  const std::vector<Row> rows = {
      {"/len/10", VEKSysSHGet, "0123456789", 10},
      {"/len/0", VEKSysSHGet, "", 0},
      {"/len/100000", VEKSysSHGet, "", 100000},
      {"/len/7", VEKSysSHHead, "", 7},  // a length and no body
      {"/len/4", VEKSysSHGet, "0123", 4},
      {"/close/4", VEKSysSHGet, "0123", 4},  // the server ends the connection
      {"/len/2", VEKSysSHGet, "01", 2},     // a new one is made for this
      {"/v10/3", VEKSysSHGet, "012", 3},   // HTTP/1.0 answer, then the end
      {"/len/1", VEKSysSHGet, "0", 1},
      {"/missing", VEKSysSHGet, "nothing here", 12},
  };
  for (const Row& row : rows) {
    VEKSysHTTPRequest* r = Request(row.method, Url(peer.HttpPort(), row.path));
    VEKSysHTTPRequest* reply = nullptr;
    int error = -1;
    ASSERT_EQ(r->Send(VEKSysSHFlagAwaitAnswer, &reply, &socket, &error), S_OK) << row.path << " " << error;
    uint32_t length = 0;
    reply->GetContentLength(&length);
    EXPECT_EQ(length, row.length) << row.path;
    if (row.length < 1000) {
      EXPECT_EQ(Content(reply), row.content) << row.path;
    }
    if (row.method == VEKSysSHHead) {
      EXPECT_EQ(reply->IsAnswerToHeadRequest(), 1);
    }
    delete reply;
    delete r;
  }
  EXPECT_EQ(peer.HttpConnections(), 3) << "kept across answers, renewed after the server closed";
  delete socket;
}

TEST(VEKSysHTTPRequestSend, NoSocketIsLeftBehind) {
  NetPeer peer;
  ASSERT_TRUE(peer.Started());
  const int before = OpenDescriptors();
  struct Row {
    const char* what;
    std::string script;  // "" for the http server
    std::string url;
    int flags;
    HRESULT rc;
  };
  const std::vector<Row> rows = {
      {"keep-alive answer, nobody takes the socket", "", Url(peer.HttpPort(), "/len/3"), VEKSysSHFlagAwaitAnswer, S_OK},
      {"keep-alive, no answer awaited", "", Url(peer.HttpPort(), "/len/3"), 0, S_OK},
      {"peer closes before answering", "head close", Url(peer.ScriptPort(), "/"), VEKSysSHFlagAwaitAnswer, E_FAIL},
      {"peer closes inside the body",
       "head send:" + Hex(std::string("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nab")) + " close",
       Url(peer.ScriptPort(), "/"), VEKSysSHFlagAwaitAnswer, E_FAIL},
      {"nothing listens", "", "http://127.0.0.1:1/", VEKSysSHFlagAwaitAnswer, E_FAIL},
  };
  for (const Row& row : rows) {
    for (bool pointer : {false, true}) {
      if (!row.script.empty()) peer.Arm(row.script);
      VEKSysHTTPRequest* r = Request(VEKSysSHGet, row.url);
      VEKSysHTTPRequest* reply = nullptr;
      VEKSockets* socket = nullptr;
      EXPECT_EQ(r->Send(row.flags, &reply, pointer ? &socket : nullptr, nullptr), row.rc) << row.what;
      if (row.rc != S_OK) {
        EXPECT_EQ(socket, nullptr) << row.what << ": a failed connection is not handed out";
      }
      delete socket;
      delete reply;
      delete r;
      if (!row.script.empty()) peer.Result();
      EXPECT_EQ(OpenDescriptors(), before) << row.what << (pointer ? " (with a socket pointer)" : "");
    }
  }
}

TEST(VEKSysHTTPRequestSend, ConnectionFailures) {
  VEKSysHTTPRequest* r = Request(VEKSysSHGet, "http://127.0.0.1:1/x");
  int error = 0;
  EXPECT_EQ(r->Send(VEKSysSHFlagAwaitAnswer, nullptr, nullptr, &error), E_FAIL);
  EXPECT_EQ(error, VEKSOCK_CONNECT_FAILED);
  EXPECT_EQ(r->SetURI("/relative"), S_OK);
  EXPECT_EQ(r->SetURI("http://srv"), S_OK);
  VEKSysHTTPRequest relative;
  relative.SetMethod(VEKSysSHGet, 0);
  relative.SetURI("/only/a/path");
  EXPECT_EQ(relative.Send(VEKSysSHFlagAwaitAnswer, nullptr, nullptr, &error), E_FAIL);
  EXPECT_EQ(error, VEKSOCK_PROTOCOL_REFUSED) << "no target to connect to";
  delete r;
  // A message that cannot be written fails at once instead of waiting for an answer.
  VEKSocketConnector listener(0, 4, 2);
  ASSERT_EQ(listener.Declare("127.0.0.1"), 0);
  VEKSysHTTPRequest none;
  none.SetURI(Url(listener.GetPort(), "/x").c_str());
  EXPECT_EQ(none.Send(VEKSysSHFlagAwaitAnswer, nullptr, nullptr, &error), E_FAIL) << "no method";
  EXPECT_EQ(error, VEKSOCK_PROTOCOL_SEND);
}

TEST(VEKSysHTTPRequestSend, EasyRequestAndEasyAnswer) {
  NetPeer peer;
  ASSERT_TRUE(peer.Started());
  VEKSysHTTPRequest* built = nullptr;
  EXPECT_EQ(VEKSysHTTPRequest::EasyRequest(VEKSysSHAnswer, "/x", &built, 0, 0, nullptr, nullptr), E_FAIL);
  EXPECT_EQ(VEKSysHTTPRequest::EasyRequest(VEKSysSHGet, nullptr, &built, 0, 0, nullptr, nullptr), E_FAIL);
  EXPECT_EQ(VEKSysHTTPRequest::EasyRequest(VEKSysSHGet, "/x", nullptr, 0, 0, nullptr, nullptr), E_FAIL);
  EXPECT_EQ(VEKSysHTTPRequest::EasyRequest(VEKSysSHGet, "/x", &built, 0, VEKSysSHFlagAwaitAnswer, nullptr, nullptr), E_FAIL);
  EXPECT_EQ(VEKSysHTTPRequest::EasyRequest(VEKSysSHGet, "/x", &built, 0, 0, nullptr, nullptr), S_OK);
  ASSERT_NE(built, nullptr);
  delete built;
  VEKSysHTTPRequest* answer = nullptr;
  int error = -1;
  EXPECT_EQ(VEKSysHTTPRequest::EasyRequest(VEKSysSHGet, Url(peer.HttpPort(), "/len/5").c_str(), &answer,
                                           VEKSysSHFlagSendNow | VEKSysSHFlagClose, VEKSysSHFlagAwaitAnswer,
                                           nullptr, &error),
            S_OK);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(Content(answer), "01234");
  delete answer;

  // an answer built and sent on an accepted connection, its bytes checked
  VEKSysHTTPRequest* reply = nullptr;
  EXPECT_EQ(VEKSysHTTPRequest::EasyAnswer(VEKSysSH404, "gone", 4, &reply, 0, nullptr, nullptr), S_OK);
  ASSERT_NE(reply, nullptr);
  delete reply;
  vektest::LoopbackPair pair;
  VEKSysSHProtocol* protocol = new VEKSysSHProtocol;
  ASSERT_EQ(pair.server->SetExternalProtocol(protocol), 0);
  protocol->Release(1);
  EXPECT_EQ(VEKSysHTTPRequest::EasyAnswer(VEKSysSH404, "gone", 4, nullptr, VEKSysSHFlagSendNow, &pair.server, &error), S_OK);
  const std::string expected =
      "HTTP/1.1 404 Not Found\r\nConnection: Keep-Alive\r\nUser-Agent: ZIDovu/1.0\r\nContent-Length: 4\r\n\r\ngone";
  std::string got(expected.size(), '\0');
  EXPECT_EQ(pair.client.BasicReceive(got.data(), static_cast<unsigned>(got.size()), 0), 0);
  EXPECT_EQ(got, expected);
  EXPECT_NE(pair.server, nullptr) << "the caller's socket stays the caller's";
}

TEST(VEKSysHTTPRequestSend, ServerSideReceiveAnswersTrace) {
  vektest::LoopbackPair pair;
  VEKSysSHProtocol* protocol = new VEKSysSHProtocol;
  ASSERT_EQ(pair.server->SetExternalProtocol(protocol), 0);
  protocol->Release(1);
  const std::string trace = "TRACE /t HTTP/1.1\r\nX: 1\r\n\r\n";
  ASSERT_EQ(pair.client.BasicSend(trace.data(), static_cast<unsigned>(trace.size())), 0);
  VEKISysSockProtocolRq* received = nullptr;
  VEKSysSPResult result = VEKSysSPFailed;
  EXPECT_EQ(pair.server->ReceiveWithProtocol(&received, &result), 0);
  EXPECT_EQ(result, VEKSysSPOK);
  EXPECT_EQ(received, nullptr) << "answered by the plug-in itself";
  const std::string echo = "HTTP/1.1 200 OK\r\nUser-Agent: ZIDovu/1.0\r\nContent-Length:" +
                           std::to_string(trace.size()) + "\r\n\r\n" + trace;
  std::string got(echo.size(), '\0');
  EXPECT_EQ(pair.client.BasicReceive(got.data(), static_cast<unsigned>(got.size()), 0), 0);
  EXPECT_EQ(got, echo);
  // an ordinary request is handed on, its body read whole
  const std::string post = "\r\nPOST /p?x=1 HTTP/1.1\r\nContent-Length: 4\r\n\r\nDATA";
  ASSERT_EQ(pair.client.BasicSend(post.data(), static_cast<unsigned>(post.size())), 0);
  EXPECT_EQ(pair.server->ReceiveWithProtocol(&received, &result), 0);
  ASSERT_NE(received, nullptr);
  auto* request = static_cast<VEKSysHTTPRequest*>(received);
  VEKSysSHMethod method = VEKSysSHNoMethod;
  request->GetMethod(&method);
  EXPECT_EQ(method, VEKSysSHPost);
  EXPECT_EQ(Content(request), "DATA");
  delete request;
}

TEST(VEKSysHTTPRequestSend, MemoryShortageAtEveryAllocation) {
  NetPeer peer;
  ASSERT_TRUE(peer.Started());
  const int before = OpenDescriptors();
  int succeeded = 0;
  for (long n = 1; n < 60; ++n) {
    VEKSysHTTPRequest* r = Request(VEKSysSHGet, Url(peer.HttpPort(), "/len/5"));
    r->SetClientCookie("c", "1");
    VEKSysHTTPRequest* reply = nullptr;
    VEKSockets* socket = nullptr;
    vekplat::test::FailNthAllocation(n);
    HRESULT rc = r->Send(VEKSysSHFlagAwaitAnswer, &reply, &socket, nullptr);
    vekplat::test::FailNthAllocation(0);
    EXPECT_TRUE(rc == S_OK || rc == E_FAIL) << n;
    if (rc == S_OK) {
      ++succeeded;
      EXPECT_NE(reply, nullptr) << n;
    } else {
      EXPECT_EQ(reply, nullptr) << n;
    }
    delete reply;
    delete socket;
    delete r;
  }
  EXPECT_GT(succeeded, 0) << "beyond the last allocation the request goes through";
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST(VEKSysHTTPRequestSend, TwoThreadsWithTheirOwnConnections) {
  NetPeer peer;
  ASSERT_TRUE(peer.Started());
  auto client = [&peer] {
    VEKSysHTTPRequest* r = Request(VEKSysSHGet, Url(peer.HttpPort(), "/len/8"));
    VEKSockets* socket = nullptr;
    for (int i = 0; i < 20; ++i) {
      VEKSysHTTPRequest* reply = nullptr;
      EXPECT_EQ(r->Send(VEKSysSHFlagAwaitAnswer, &reply, &socket, nullptr), S_OK);
      EXPECT_EQ(Content(reply), "01234567");
      delete reply;
    }
    delete socket;
    delete r;
  };
  std::thread a(client), b(client);
  a.join();
  b.join();
  EXPECT_EQ(peer.HttpConnections(), 2);
}

TEST(VEKSysHTTPRequestSend, AKeptConnectionClosedBeforeTheAnswerIsRenewedOnce) {
  NetPeer peer;
  ASSERT_TRUE(peer.Started());
  const std::string ok = "send:" + Hex(std::string("HTTP/1.1 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 2\r\n\r\nok"));
  for (VEKSysSHMethod method : {VEKSysSHGet, VEKSysSHPost}) {
    // the server answers one request, then closes on reading the next
    peer.Arm("head " + ok + " head close");
    if (method == VEKSysSHGet) peer.Arm("head " + ok + " hold");
    VEKSysHTTPRequest* r = Request(method, Url(peer.ScriptPort(), "/k"));
    VEKSockets* socket = nullptr;
    VEKSysHTTPRequest* reply = nullptr;
    ASSERT_EQ(r->Send(VEKSysSHFlagAwaitAnswer, &reply, &socket, nullptr), S_OK);
    delete reply;
    reply = nullptr;
    int error = 0;
    if (method == VEKSysSHGet) {
      EXPECT_EQ(r->Send(VEKSysSHFlagAwaitAnswer, &reply, &socket, &error), S_OK) << "sent again";
      EXPECT_EQ(Content(reply), "ok");
    } else {
      EXPECT_EQ(r->Send(VEKSysSHFlagAwaitAnswer, &reply, &socket, &error), E_FAIL) << "POST is never repeated";
      EXPECT_EQ(error, VEKSOCK_RECEIVE_FAILED);
    }
    delete reply;
    delete socket;
    delete r;
    EXPECT_EQ(peer.Result().rfind("ok", 0), 0u);
    if (method == VEKSysSHGet) {
      EXPECT_EQ(peer.Result().rfind("ok", 0), 0u);
    }
  }
}
