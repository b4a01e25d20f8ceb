// VEKSysHTTPRequest: building messages, URI handling, header lines and content.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "VEKSysHTTPRequest.h"
#include "platform/base.h"

namespace {

std::string Message(VEKSysHTTPRequest& r) {
  uint32_t size = 0;
  if (r.GetFullMessageSize(&size) != S_OK) return "<no size>";
  std::string text(size + 1, '\0');
  uint32_t needed = 0;
  if (r.GetFullMessage(text.data(), size + 1, &needed) != S_OK) return "<no message>";
  EXPECT_EQ(needed, size);
  text.resize(size);
  return text;
}

std::string URI(VEKSysHTTPRequest& r, int flags = VEKSysSHURIQuery) {
  char buffer[4096];
  uint32_t n = 0;
  if (r.GetURI(buffer, sizeof buffer, &n, flags) != S_OK) return "<fail>";
  return buffer;
}

}  // namespace

TEST(VEKSysHTTPRequest, PlainGetIsSixLines) {
  VEKSysHTTPRequest r;
  ASSERT_EQ(r.SetMethod(VEKSysSHGet, 0), S_OK);
  ASSERT_EQ(r.SetURI("/a?b=1"), S_OK);
  EXPECT_EQ(Message(r),
            "GET /a?b=1 HTTP/1.1\r\n"
            "Host: localhost\r\n"
            "Connection: Keep-Alive\r\n"
            "User-Agent: ZIDovu/1.0\r\n"
            "Content-Length: 0\r\n"
            "\r\n");
  EXPECT_EQ(r.GetProtocolId(), VEKSysHTTPRequest::ProtocolId());
  EXPECT_STREQ(r.GetProtocolId(), "K3 SubHTTP Protocol");
  EXPECT_EQ(r.GetSpecialFlags(), VEKSysSHDefaultUserAgent | VEKSysSHKeepAliveBit);
}

TEST(VEKSysHTTPRequest, AbsoluteURIsSetTheTarget) {
  struct Row {
    const char* uri;
    HRESULT rc;
    const char* host;  // null: no target
    uint16_t port;     // as GetTarget reports it
    const char* path;
    const char* hostLine;
  };
  const Row rows[] = {
      {"http://srv:8080/x", S_OK, "srv", 8080, "/x", "Host: srv:8080\r\n"},
      {"http://srv/x", S_OK, "srv", 80, "/x", "Host: srv\r\n"},
      {"  http://srv:1/", S_OK, "srv", 1, "/", "Host: srv:1\r\n"},  // leading spaces
      {"http://srv:/p", S_OK, "srv", 80, "/p", "Host: srv\r\n"},    // empty port is none
      {"http://srv:65535/p", S_OK, "srv", 65535, "/p", "Host: srv:65535\r\n"},
      {"/relative", S_OK, nullptr, 0, "/relative", "Host: localhost\r\n"},
      // refused: no part of the target changes
      {"http://srv:123456/x", E_FAIL, nullptr, 0, "", nullptr},  // six digits
      {"http://srv:70000/x", E_FAIL, nullptr, 0, "", nullptr},   // would wrap to 4464
      {"http://srv:65536/x", E_FAIL, nullptr, 0, "", nullptr},   // would wrap to 0
      {"http://srv:8a/x", E_FAIL, nullptr, 0, "", nullptr},      // not a number
      {"http://srv:-1/x", E_FAIL, nullptr, 0, "", nullptr},
      {"/a\r\nX-Injected: 1", E_INVALIDARG, nullptr, 0, "", nullptr},
      {"/a\nb", E_INVALIDARG, nullptr, 0, "", nullptr},
  };
  for (const Row& row : rows) {
    VEKSysHTTPRequest r;
    r.SetMethod(VEKSysSHGet, 0);
    EXPECT_EQ(r.SetURI(row.uri), row.rc) << row.uri;
    char host[300] = "";
    uint16_t port = 0;
    HRESULT target = r.GetTarget(host, sizeof host, &port);
    if (row.host) {
      EXPECT_EQ(target, S_OK) << row.uri;
      EXPECT_STREQ(host, row.host) << row.uri;
      EXPECT_EQ(port, row.port) << row.uri;
    } else {
      EXPECT_EQ(target, E_FAIL) << row.uri;
    }
    EXPECT_EQ(URI(r), row.path) << row.uri;
    if (row.hostLine) {
      EXPECT_NE(Message(r).find(row.hostLine), std::string::npos) << row.uri;
    }
  }
  VEKSysHTTPRequest r;
  EXPECT_EQ(r.SetURI(("/" + std::string(2047, 'a')).c_str()), S_OK) << "2048 characters";
  EXPECT_EQ(r.SetURI(("/" + std::string(2048, 'a')).c_str()), E_FAIL) << "2049 characters";
  EXPECT_EQ(r.SetURI(nullptr), E_FAIL);
  EXPECT_EQ(r.SetURI("http://srv"), S_OK) << "a target without a path clears the URI";
  EXPECT_EQ(URI(r), "");
  char small[3];
  uint16_t port = 0;
  EXPECT_EQ(r.GetTarget(small, sizeof small, &port), E_FAIL) << "a host cut to fit would be another";
}

TEST(VEKSysHTTPRequest, VersionTenLeavesHostAndCloseOut) {
  VEKSysHTTPRequest r;
  r.SetMethod(VEKSysSHGet, 0);
  r.SetURI("http://srv:81/v");
  r.SetHTTPVersion(VEKSysSHHTTP10);
  EXPECT_EQ(Message(r),
            "GET /v HTTP/1.0\r\nConnection: Keep-Alive\r\nUser-Agent: ZIDovu/1.0\r\nContent-Length: 0\r\n\r\n");
  r.SkipDefaultRqHeader(VEKSysSHKeepAlive);
  r.SkipDefaultRqHeader(VEKSysSHUserAgent);
  EXPECT_EQ(Message(r), "GET /v HTTP/1.0\r\nContent-Length: 0\r\n\r\n");
  r.SetHTTPVersion(VEKSysSHHTTP11);
  EXPECT_EQ(Message(r), "GET /v HTTP/1.1\r\nHost: srv:81\r\nConnection: Close\r\nContent-Length: 0\r\n\r\n");
  VEKSysHTTPRequest::SetDefaultHTTPVersion(VEKSysSHHTTP10);
  VEKSysHTTPRequest later;
  EXPECT_EQ(later.GetHTTPVersion(), VEKSysSHHTTP10);
  VEKSysHTTPRequest::SetDefaultHTTPVersion(VEKSysSHHTTP11);
}

TEST(VEKSysHTTPRequest, AnswersStartWithTheStatusLine) {
  VEKSysHTTPRequest a;
  ASSERT_EQ(a.SetMethod(VEKSysSHAnswer, 0), S_OK);
  ASSERT_EQ(a.SetStatus(VEKSysSH404), S_OK);
  EXPECT_EQ(Message(a).rfind("HTTP/1.1 404 Not Found\r\nConnection: Keep-Alive\r\n", 0), 0u) << Message(a);
  EXPECT_EQ(a.SetStatusString("Gone away"), S_OK);
  EXPECT_EQ(Message(a).rfind("HTTP/1.1 404 Gone away\r\n", 0), 0u);
  EXPECT_EQ(a.SetStatusString("x\r\nSet-Cookie: evil=1"), E_INVALIDARG);
  char reason[32];
  uint32_t n = 0;
  EXPECT_EQ(a.GetStatusString(reason, sizeof reason, &n), S_OK);
  EXPECT_STREQ(reason, "Gone away");
  EXPECT_EQ(a.GetStatusString(reason, 9, &n), E_FAIL) << "no room for the NUL";
  EXPECT_EQ(a.SetURI("/x"), E_FAIL) << "answers have no URI";
  EXPECT_EQ(a.SetStatus(static_cast<VEKSysSHStatus>(41)), E_INVALIDARG);
  struct Code {
    VEKSysSHStatus index;
    int code;
  };
  const Code codes[] = {{VEKSysSH200, 200}, {VEKSysSH503, 503}, {VEKSysSH203, 203}, {VEKSysSH306, 306},
                        {VEKSysSH504, 504}, {VEKSysSH100, 100}, {VEKSysSH101, 101}};
  for (const Code& c : codes) EXPECT_EQ(VEKSysHTTPRequest::GetStatusCode(c.index), c.code) << c.index;
}

TEST(VEKSysHTTPRequest, HeaderLines) {
  VEKSysHTTPRequest r;
  r.SetMethod(VEKSysSHPost, 0);
  r.SetURI("/p");
  EXPECT_EQ(r.SetRqHeader(VEKSysSHContentLength, "123"), S_OK);
  EXPECT_EQ(r.SetRqHeader(VEKSysSHAccept, "text/html"), S_OK);
  EXPECT_EQ(r.SetRqHeader(VEKSysSHContentType, "text/plain"), S_OK);
  EXPECT_EQ(r.SetRqHeader(VEKSysSHUserAgent, "Probe/2"), S_OK);
  EXPECT_EQ(r.AddRqHeader("X-One: 1\r\nX-Two: 2"), S_OK);
  EXPECT_EQ(Message(r),
            "POST /p HTTP/1.1\r\nHost: localhost\r\nConnection: Keep-Alive\r\nUser-Agent: Probe/2\r\n"
            "Accept: text/html\r\nContent-Type: text/plain\r\nX-One: 1\r\nX-Two: 2\r\n"
            "Content-Length: 123\r\n\r\n");
  EXPECT_EQ(r.SetRqHeader(VEKSysSHUserAgent, "User-Agent: ZIDovu/1.0"), S_OK) << "the default line restores it";
  char line[64];
  EXPECT_EQ(r.GetRqHeader(VEKSysSHUserAgent, line, sizeof line), S_OK);
  EXPECT_STREQ(line, "User-Agent: ZIDovu/1.0");
  EXPECT_EQ(r.GetRqHeader(VEKSysSHKeepAlive, line, sizeof line), S_OK);
  EXPECT_STREQ(line, "Connection: Keep-Alive");
  EXPECT_EQ(r.GetRqHeader(VEKSysSHAccept, line, 5), E_FAIL) << "no room";
  EXPECT_EQ(r.GetRqHeader(VEKSysSHContentLength, line, sizeof line), E_FAIL);
  EXPECT_EQ(r.SetRqHeader(VEKSysSHConnectionClose, "anything"), S_OK);
  EXPECT_EQ(r.GetRqHeader(VEKSysSHKeepAlive, line, sizeof line), S_FALSE);
  EXPECT_STREQ(line, "");
  VEKSysHTTPRequest fresh;
  EXPECT_EQ(fresh.GetRqHeader(VEKSysSHAccept, line, sizeof line), S_FALSE);
  EXPECT_EQ(fresh.SetRqHeader(VEKSysSHKeepAlive, "x"), E_FAIL);
  EXPECT_EQ(fresh.SetRqHeader(VEKSysSHAccept, nullptr), E_FAIL);
  EXPECT_EQ(fresh.SetRqHeader(VEKSysSHContentLength, "12x3"), S_OK) << "digits up to the first other";
  EXPECT_EQ(fresh.SetRqHeader(VEKSysSHContentLength, "x"), E_FAIL);
  EXPECT_EQ(fresh.SetRqHeader(VEKSysSHContentLength, "99999999999999999999"), E_FAIL) << "beyond 64 bits";
  std::string longValue(1500, 'v');
  EXPECT_EQ(fresh.SetRqHeader(VEKSysSHAccept, longValue.c_str()), S_OK);
  EXPECT_EQ(fresh.GetRqHeader(VEKSysSHAccept, nullptr, 0), S_OK);
  char big[1100];
  EXPECT_EQ(fresh.GetRqHeader(VEKSysSHAccept, big, sizeof big), S_OK);
  EXPECT_EQ(std::strlen(big), 8u + 1000u) << "the value is cut to 1000 characters";
}

TEST(VEKSysHTTPRequest, TextsWithLineBreaksAreRefused) {
  // No text of a caller may start a header line of its own.
  struct Row {
    const char* what;
    HRESULT (*apply)(VEKSysHTTPRequest&);
  };
  const Row rows[] = {
      {"URI", [](VEKSysHTTPRequest& r) { return r.SetURI("/x HTTP/1.1\r\nEvil: 1\r\n\r\nGET /y"); }},
      {"appended URI", [](VEKSysHTTPRequest& r) { return r.AddToURI("\nEvil: 1"); }},
      {"query name", [](VEKSysHTTPRequest& r) { return r.SetURIQuery("a\r", "1"); }},
      {"query value", [](VEKSysHTTPRequest& r) { return r.SetURIQuery("a", "1\nEvil: 1"); }},
      {"Accept", [](VEKSysHTTPRequest& r) { return r.SetRqHeader(VEKSysSHAccept, "a\r\nEvil: 1"); }},
      {"User-Agent", [](VEKSysHTTPRequest& r) { return r.SetRqHeader(VEKSysSHUserAgent, "a\nEvil: 1"); }},
      {"Content-Type", [](VEKSysHTTPRequest& r) { return r.SetRqHeader(VEKSysSHContentType, "a\rEvil: 1"); }},
      {"free text: empty line", [](VEKSysHTTPRequest& r) { return r.AddRqHeader("A: 1\r\n\r\nbody"); }},
      {"free text: bare LF", [](VEKSysHTTPRequest& r) { return r.AddRqHeader("A: 1\nEvil: 1"); }},
      {"free text: bare CR", [](VEKSysHTTPRequest& r) { return r.AddRqHeader("A: 1\rEvil: 1"); }},
      {"free text: leading line end", [](VEKSysHTTPRequest& r) { return r.AddRqHeader("\r\nA: 1"); }},
      {"free text: no name", [](VEKSysHTTPRequest& r) { return r.AddRqHeader("just words"); }},
      {"free text: folded line", [](VEKSysHTTPRequest& r) { return r.AddRqHeader("A: 1\r\n continued"); }},
      {"free text: null", [](VEKSysHTTPRequest& r) { return r.AddRqHeader(nullptr); }},
      {"cookie name", [](VEKSysHTTPRequest& r) { return r.SetServerCookie("a\r\nEvil: 1", "1", nullptr) == E_FAIL ? E_INVALIDARG : S_OK; }},
      {"cookie path", [](VEKSysHTTPRequest& r) { return r.SetServerCookie("a", "1", "/\r\nEvil: 1") == E_FAIL ? E_INVALIDARG : S_OK; }},
  };
  for (const Row& row : rows) {
    VEKSysHTTPRequest r;
    r.SetMethod(VEKSysSHGet, 0);
    r.SetURI("/base");
    std::string before = Message(r);
    EXPECT_EQ(row.apply(r), E_INVALIDARG) << row.what;
    EXPECT_EQ(Message(r), before) << row.what;
  }
  VEKSysHTTPRequest r;
  EXPECT_EQ(r.AddRqHeader(""), S_FALSE);
  EXPECT_EQ(r.AddRqHeader("A: 1\r\n"), S_OK) << "a final line end is kept";
  r.SetMethod(VEKSysSHGet, 0);
  EXPECT_NE(Message(r).find("A: 1\r\nContent-Length"), std::string::npos);
}

TEST(VEKSysHTTPRequest, QueryParameters) {
  VEKSysHTTPRequest r;
  r.SetMethod(VEKSysSHGet, 0);
  EXPECT_EQ(r.SetURIQuery("a", "1"), E_FAIL) << "no URI yet";
  r.SetURI("/x");
  EXPECT_EQ(r.SetURIQuery("a", "1"), S_OK);
  EXPECT_EQ(r.SetURIQuery("b", "2"), S_OK);
  EXPECT_EQ(URI(r), "/x?a=1?b=2");
  EXPECT_EQ(URI(r, 0), "/x");
  struct Row {
    const char* uri;
    const char* name;
    HRESULT rc;
    const char* value;
  };
  const Row rows[] = {
      {"/x?a=1?b=2", "b", S_OK, "2"},
      {"/x?a=1?b=2", "a", S_OK, "1"},
      // whole names only
      {"/x?userid=5?id=7", "id", S_OK, "7"},
      {"/x?userid=5", "id", E_FAIL, ""},
      {"/x?idx=5", "id", E_FAIL, ""},
      {"/id=3?q=1", "id", E_FAIL, ""},  // the path is not the query
      {"/x?a=1&id=9", "id", S_OK, "9"},
      {"/x?flag?b=2", "flag", S_OK, ""},  // no '=': an empty value
      {"/x?a=1&b=2", "a", S_OK, "1"},
      {"/x?a=1+2", "a", S_OK, "1"},
      {"/x?a=1&b=2?c=3", "a", S_OK, "1&b=2"},  // a '?' after the value ends it first
      {"/x", "a", E_FAIL, ""},
      {"/x?a=1", "", E_FAIL, ""},
      {"?a=1", "?a", E_FAIL, ""},  // a name holding the separator: nothing before the URI is read
  };
  for (const Row& row : rows) {
    VEKSysHTTPRequest q;
    q.SetMethod(VEKSysSHGet, 0);
    q.SetURI(row.uri);
    char value[16] = "unset";
    uint32_t n = 99;
    EXPECT_EQ(q.GetURIQuery(row.name, value, sizeof value, &n), row.rc) << row.uri << " " << row.name;
    if (row.rc == S_OK) {
      EXPECT_STREQ(value, row.value) << row.uri;
      EXPECT_EQ(n, std::strlen(row.value)) << row.uri;
    }
  }
  VEKSysHTTPRequest q;
  q.SetMethod(VEKSysSHGet, 0);
  q.SetURI("/x?k=abcd");
  char value[8];
  uint32_t n = 0;
  EXPECT_EQ(q.GetURIQuery("k", value, 4, &n), E_FAIL) << "no room for the NUL";
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(q.GetURIQuery("k", value, 5, &n), S_OK);
  EXPECT_EQ(q.GetURIQuery("k", nullptr, 0, &n), S_OK) << "the length alone";
  EXPECT_EQ(q.GetURIQuery("k", nullptr, 3, &n), E_FAIL);
  EXPECT_EQ(q.GetURIQuery(nullptr, value, 8, &n), E_FAIL);
}

TEST(VEKSysHTTPRequest, URIForms) {
  VEKSysHTTPRequest r;
  r.SetMethod(VEKSysSHGet, 0);
  r.SetURI("http://host:99/p/q?x=1");
  EXPECT_EQ(URI(r, VEKSysSHURIAbsolute | VEKSysSHURIQuery), "http://host:99/p/q?x=1");
  EXPECT_EQ(URI(r, VEKSysSHURIAbsolute), "http://host:99/p/q");
  EXPECT_EQ(URI(r, 0), "/p/q");
  uint32_t n = 0;
  EXPECT_EQ(r.GetURI(nullptr, 0, &n, VEKSysSHURIQuery), S_OK) << "the size alone";
  EXPECT_EQ(n, 9u);
  char small[8];
  EXPECT_EQ(r.GetURI(small, sizeof small, &n, VEKSysSHURIQuery), E_FAIL);
  EXPECT_EQ(r.GetURI(nullptr, 4, &n, 0), E_FAIL);
  EXPECT_EQ(r.AddToURI("&y=2"), S_OK);
  EXPECT_EQ(URI(r), "/p/q?x=1&y=2");
  std::string most(2048 - 12, 'z');
  EXPECT_EQ(r.AddToURI(most.c_str()), E_FAIL) << "2048 with the separator counted";
  EXPECT_EQ(r.AddToURI(most.substr(1).c_str()), S_OK);
}

TEST(VEKSysHTTPRequest, ChunkedTexts) {
  VEKSysHTTPRequest first;
  first.SetMethod(VEKSysSHPost, 0);
  first.SetURI("/c");
  first.SetChunkInfo(VEKSysSHFirstChunk, 1);
  first.SetContent(const_cast<char*>("hello"), 5, 1);
  EXPECT_EQ(Message(first),
            "POST /c HTTP/1.1\r\nHost: localhost\r\nConnection: Keep-Alive\r\nUser-Agent: ZIDovu/1.0\r\n"
            "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n");
  EXPECT_EQ(first.GetChunkOffset(), 3);
  EXPECT_EQ(first.IsChunked(), -1);
  VEKSysHTTPRequest next;
  next.SetMethod(VEKSysSHPost, 0);
  next.SetChunkInfo(VEKSysSHNextChunk, 0);
  next.SetContent(const_cast<char*>("0123456789abcdefg"), 17, 1);
  EXPECT_EQ(Message(next), "11\r\n0123456789abcdefg\r\n");
  VEKSysHTTPRequest last;
  last.SetMethod(VEKSysSHPost, 0);
  last.SetChunkInfo(VEKSysSHLastChunk, 0);
  last.SetContent(const_cast<char*>("abc"), 3, 1);
  EXPECT_EQ(Message(last), "3\r\nabc\r\n0\r\n\r\n");
  last.SetContent(nullptr, 0, 1);
  EXPECT_EQ(Message(last), "0\r\n\r\n");
  uint32_t size = 0;
  EXPECT_EQ(last.GetNextChunkSize(&size), S_OK);
  VEKSysHTTPRequest plain;
  EXPECT_EQ(plain.GetNextChunkSize(&size), E_FAIL);
  EXPECT_EQ(plain.IsChunked(), 0);
}

TEST(VEKSysHTTPRequest, FullMessageNeedsRoomForItsNul) {
  VEKSysHTTPRequest r;
  r.SetMethod(VEKSysSHGet, 0);
  r.SetURI("/");
  uint32_t size = 0;
  ASSERT_EQ(r.GetFullMessageSize(&size), S_OK);
  std::string buffer(size + 1, 'x');
  uint32_t needed = 0;
  EXPECT_EQ(r.GetFullMessage(buffer.data(), size, &needed), E_FAIL);
  EXPECT_EQ(needed, size);
  EXPECT_EQ(r.GetFullMessage(buffer.data(), size + 1, &needed), S_OK);
  EXPECT_EQ(buffer[size], '\0');
  EXPECT_EQ(r.GetFullMessage(nullptr, 100, &needed), E_FAIL);
  EXPECT_EQ(r.GetFullMessageSize(nullptr), E_FAIL);
  VEKSysHTTPRequest none;
  EXPECT_EQ(none.SetMethod(VEKSysSHMethodEnd, 0), E_FAIL);
  VEKSysSHMethod m = VEKSysSHGet;
  EXPECT_EQ(none.GetMethod(&m), S_OK);
  EXPECT_EQ(m, VEKSysSHNoMethod);
  EXPECT_EQ(none.GetFullMessageSize(&size), E_FAIL);
  EXPECT_EQ(none.GetMethod(nullptr), E_FAIL);
}

TEST(VEKSysHTTPRequest, ContentModes) {
  VEKSysHTTPRequest r;
  r.SetMethod(VEKSysSHPost, 0);
  r.SetURI("/c");
  char stack[] = "borrowed";
  EXPECT_EQ(r.SetContent(stack, 8, 2), S_OK);
  EXPECT_NE(Message(r).find("Content-Length: 8\r\n\r\nborrowed"), std::string::npos);
  void* out = nullptr;
  uint32_t length = 0;
  int owned = 5;
  EXPECT_EQ(r.TransmitContent(&out, &length, &owned, 2), E_FAIL) << "not owned";
  EXPECT_EQ(r.TransmitContent(&out, &length, &owned, 1), S_OK);
  EXPECT_EQ(out, stack);
  EXPECT_EQ(owned, 0);
  char* adopted = static_cast<char*>(std::malloc(4));
  std::memcpy(adopted, "mine", 4);
  EXPECT_EQ(r.SetContent(adopted, 4, 0), S_OK);
  EXPECT_EQ(r.TransmitContent(&out, &length, &owned, 0), S_OK);
  EXPECT_EQ(out, adopted);
  EXPECT_EQ(owned, -1) << "now the caller's";
  EXPECT_EQ(length, 4u);
  std::free(out);
  EXPECT_NE(Message(r).find("Content-Length: 0\r\n"), std::string::npos) << "forgotten";
  EXPECT_EQ(r.SetContent(stack, 3, 1), S_OK);
  EXPECT_EQ(r.TransmitContent(&out, &length, &owned, 0), S_OK);
  EXPECT_NE(out, stack) << "a copy";
  EXPECT_EQ(std::string(static_cast<char*>(out), 3), "bor");
  EXPECT_EQ(static_cast<char*>(out)[3], '\0');
  std::free(out);
  EXPECT_EQ(r.SetContent(stack, 0, 1), S_OK) << "nothing to copy";
  EXPECT_EQ(r.SetContent(stack, 0, 2), E_FAIL) << "content without length";
  EXPECT_EQ(r.SetContent(std::malloc(1), 0, 0), E_FAIL) << "adopted and freed";
  EXPECT_EQ(r.SetContent(nullptr, 10, 1), S_OK);
  uint32_t declared = 7;
  EXPECT_EQ(r.GetContentLength(&declared), S_OK);
  EXPECT_EQ(declared, 0u);
  EXPECT_EQ(r.TransmitContent(nullptr, &length, &owned, 0), E_FAIL);
  // a declared length larger than the content sends only the content's bytes
  EXPECT_EQ(r.SetContent(stack, 3, 1), S_OK);
  EXPECT_EQ(r.SetRqHeader(VEKSysSHContentLength, "100"), S_OK);
  std::string text = Message(r);
  EXPECT_EQ(text.substr(text.size() - 26), "Content-Length: 100\r\n\r\nbor");
  // the answer to a HEAD request carries a length and no body
  VEKSysHTTPRequest head;
  head.SetMethod(VEKSysSHAnswer, VEKSysSHFlagHeadAnswer);
  EXPECT_EQ(head.IsAnswerToHeadRequest(), 1);
  EXPECT_EQ(head.SetContent(stack, 8, 1), S_OK);
  text = Message(head);
  const std::string tail = "Content-Length: 8\r\n\r\n";
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST(VEKSysHTTPRequest, CopiesOwnTheirTextsAndMovesTakeThem) {
  VEKSysHTTPRequest source;
  source.SetMethod(VEKSysSHPut, 0);
  source.SetURI("http://h:5/u?q=1");
  source.SetRqHeader(VEKSysSHAccept, "a/b");
  source.AddRqHeader("X: y");
  source.SetContent(const_cast<char*>("body"), 4, 1);
  source.SetClientCookie("c", "1");
  const std::string text = Message(source);
  VEKSysHTTPRequest copy(source);
  EXPECT_EQ(Message(copy), text);
  VEKSysHTTPRequest assigned;
  assigned = copy;
  EXPECT_EQ(Message(assigned), text);
  copy.SetURI("/changed");
  copy.ResetAllCookies();
  EXPECT_EQ(Message(source), text) << "the source is independent";
  VEKSysHTTPRequest moved(source, 2);
  EXPECT_EQ(Message(moved), text);
  EXPECT_EQ(URI(source), "") << "moved out";
  char* value = nullptr;
  EXPECT_EQ(source.GetCookie("c", &value, nullptr), S_OK) << "cookies are cloned, not moved";
  std::free(value);
  assigned = assigned;  // self-assignment keeps everything
  EXPECT_EQ(Message(assigned), text);
}

TEST(VEKSysHTTPRequest, DebugDump) {
  VEKSysHTTPRequest r;
  r.SetMethod(VEKSysSHGet, 0);
  r.SetURI("/d");
  r.SetContent(const_cast<char*>("ABCDEFGHIJKLMNOPQRSTUV"), 22, 1);
  char* text = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&text, &size);
  EXPECT_EQ(r.DebugDump(stream, "T", 0x10000000), S_OK);
  std::fclose(stream);
  EXPECT_EQ(std::string(text),
            "T\n{\nRequest Form =GET\nURI          =/d\nContent-Length=22\n"
            "\n000000 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50 51 52 53 54     ABCDEFGHIJKLMNOPQRST"
            "\n000020 55 56     UV\n}\n[T] ended\n");
  std::free(text);
  EXPECT_EQ(r.DebugDump(nullptr, nullptr, 0), E_FAIL);
}

TEST(VEKSysHTTPRequest, MemoryShortageAtEveryAllocation) {
  for (long n = 1; n < 40; ++n) {
    vekplat::test::FailNthAllocation(n);
    VEKSysHTTPRequest* r = new VEKSysHTTPRequest;
    if (r) {
      r->SetMethod(VEKSysSHPost, 0);
      r->SetURI("http://host:1/path");
      r->SetURIQuery("a", "1");
      r->SetRqHeader(VEKSysSHAccept, "x/y");
      r->AddRqHeader("X: 1");
      r->SetServerCookie("c", "v", nullptr);
      r->SetClientCookie("d", "w");
      r->SetContent(const_cast<char*>("content"), 7, 1);
      VEKSysHTTPRequest copy(*r);
      uint32_t size = 0;
      if (copy.GetFullMessageSize(&size) == S_OK) {
        std::string text(size + 1, '\0');
        copy.GetFullMessage(text.data(), size + 1, nullptr);
      }
      delete r;
    }
    vekplat::test::FailNthAllocation(0);
  }
}
