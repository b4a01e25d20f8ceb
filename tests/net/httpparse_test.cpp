// VEKSysHTTPRequest::SetHeader and the chunk reading of a chunked body.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "VEKSockets.h"
#include "VEKSysHTTPRequest.h"
#include "VEKSysSHProtocol.h"
#include "net/NetTestSupport.h"
#include "support/TestSupport.h"

using vektest::LoopbackPair;

namespace {

// Checks what SetHeader makes of a request or answer head, then how the chunks of a body are read
// from a socket. S_OK means that a body length or a first chunk size is known, S_FALSE that no
// chunk data is announced yet or at all, E_FAIL that the head is incomplete or gives no length,
// and E_INVALIDARG that it is contradictory or beyond a limit. After a chunked head,
// WaitForNextChunk reads a size line and a receive call then takes that chunk's data. The socket
// tests feed raw bytes from the client side.
std::string URI(VEKSysHTTPRequest& r) {
  char buffer[4096];
  uint32_t n = 0;
  if (r.GetURI(buffer, sizeof buffer, &n, VEKSysSHURIQuery) != S_OK) return "<fail>";
  return buffer;
}

// The answer of GetContentLength is not checked; n starts at 0, the value the rows expect for
// heads without a length.
uint32_t Length(VEKSysHTTPRequest& r) {
  uint32_t n = 0;
  r.GetContentLength(&n);
  return n;
}

// A loopback pair whose receiving side carries the request/response plug-in.
struct PluginPair : LoopbackPair {
  // The base constructor has already connected the pair, so server can be used here.
  PluginPair() {
    VEKSysSHProtocol* protocol = new VEKSysSHProtocol;
    EXPECT_EQ(server->SetExternalProtocol(protocol), 0);
    // Gives up the test's own hold once the socket has the protocol; the pointer is not used
    // afterwards.
    protocol->Release(1);
  }
  // The bytes wait in the socket until the test reads them, so one thread can feed first and
  // receive later.
  void Feed(const std::string& bytes) { EXPECT_EQ(client.BasicSend(bytes.data(), static_cast<unsigned>(bytes.size())), 0); }
};

}  // namespace

TEST(VEKSysHTTPRequestHead, RequestsAndAnswers) {
  struct Row {
    const char* what;
    std::string head;
    HRESULT rc;
    VEKSysSHMethod method;
    // An empty text means that the URI is not compared.
    const char* uri;  // requests
    uint32_t length;
  };
  // A failing row may still fill the object: the POST without a length answers E_FAIL but keeps
  // its method and URI. The first row has no line end after its last header and is accepted. Of an
  // absolute URI only the path and the query remain.
  const std::vector<Row> rows = {
      {"length", "GET /x HTTP/1.1\r\nContent-Length: 3", S_OK, VEKSysSHGet, "/x", 3},
      {"no length: no body", "POST /y HTTP/1.0\r\n", E_FAIL, VEKSysSHPost, "/y", 0},
      {"PUT", "PUT /p HTTP/1.1\r\nContent-Length: 0\r\n\r\n", S_OK, VEKSysSHPut, "/p", 0},
      {"HEAD", "HEAD /h HTTP/1.1\r\nContent-Length: 5\r\n\r\n", S_OK, VEKSysSHHead, "/h", 5},
      {"OPTIONS", "OPTIONS * HTTP/1.1\r\nContent-Length: 0\r\n\r\n", S_OK, VEKSysSHOptions, "*", 0},
      {"DELETE", "DELETE /d HTTP/1.1\r\nContent-Length: 0\r\n\r\n", S_OK, VEKSysSHDelete, "/d", 0},
      {"unknown method", "FOO /f HTTP/1.1\r\nContent-Length: 0\r\n\r\n", S_OK, VEKSysSHNoMethod, "/f", 0},
      {"absolute URI", "GET http://h:81/a?b=1 HTTP/1.1\r\nContent-Length: 0\r\n\r\n", S_OK, VEKSysSHGet, "/a?b=1", 0},
      {"several spaces", "GET    /s HTTP/1.1\r\nContent-Length: 1\r\n\r\n", S_OK, VEKSysSHGet, "/s", 1},
      {"no version", "GET /x\r\nContent-Length: 1\r\n\r\n", E_FAIL, VEKSysSHGet, "", 0},
      {"no space", "GET\r\n\r\n", E_FAIL, VEKSysSHNoMethod, "", 0},
      // the three spellings of the key, not the capitals
      {"Content-length", "GET / HTTP/1.1\r\nContent-length: 7\r\n\r\n", S_OK, VEKSysSHGet, "/", 7},
      {"content-length", "GET / HTTP/1.1\r\ncontent-length: 8\r\n\r\n", S_OK, VEKSysSHGet, "/", 8},
      {"CONTENT-LENGTH", "GET / HTTP/1.1\r\nCONTENT-LENGTH: 9\r\n\r\n", E_FAIL, VEKSysSHGet, "/", 0},
      // header names count at the start of a line only
      {"inside another header", "GET / HTTP/1.1\r\nX-Orig-Content-Length: 5\r\n\r\n", E_FAIL, VEKSysSHGet, "/", 0},
      {"in the body", "GET / HTTP/1.1\r\n\r\nContent-Length: 5\r\n", E_FAIL, VEKSysSHGet, "/", 0},
      {"equal duplicates", "GET / HTTP/1.1\r\nContent-Length: 4\r\ncontent-length: 4\r\n\r\n", S_OK, VEKSysSHGet, "/", 4},
  };
  for (const Row& row : rows) {
    VEKSysHTTPRequest r;
    EXPECT_EQ(r.SetHeader(row.head.c_str(), 0), row.rc) << row.what;
    // No row expects this value, so a method left unset would show.
    VEKSysSHMethod m = VEKSysSHAnswer;
    r.GetMethod(&m);
    EXPECT_EQ(m, row.method) << row.what;
    if (*row.uri) {
      EXPECT_EQ(URI(r), row.uri) << row.what;
    }
    EXPECT_EQ(Length(r), row.length) << row.what;
  }
  VEKSysHTTPRequest r;
  // A null head is refused, not read as an empty one.
  EXPECT_EQ(r.SetHeader(nullptr, 0), E_FAIL);
}

TEST(VEKSysHTTPRequestHead, StatusLines) {
  struct Row {
    const char* line;
    HRESULT rc;
    VEKSysSHStatus status;
    const char* reason;
  };
  // The reason is taken from the line and not from a table, as "Gone-away" shows. An unknown code,
  // or a line without code or reason, turns the object into a 400 with "Bad Request".
  const Row rows[] = {
      {"HTTP/1.1 404 Not Found", S_OK, VEKSysSH404, "Not Found"},
      {"HTTP/1.1 404 Gone-away", S_OK, VEKSysSH404, "Gone-away"},
      {"HTTP/1.0 200 OK", S_OK, VEKSysSH200, "OK"},
      {"HTTP/1.1   201   Created", S_OK, VEKSysSH201, "Created"},
      {"HTTP/1.1 100 Continue", S_OK, VEKSysSH100, "Continue"},
      {"HTTP/1.1 299 Odd", E_FAIL, VEKSysSH400, "Bad Request"},
      {"HTTP/1.1 404", E_FAIL, VEKSysSH400, "Bad Request"},
      {"HTTP/1.1", E_FAIL, VEKSysSH400, "Bad Request"},
  };
  for (const Row& row : rows) {
    std::string head = std::string(row.line) + "\r\nContent-Length: 0\r\n\r\n";
    VEKSysHTTPRequest r;
    EXPECT_EQ(r.SetHeader(head.c_str(), 0), row.rc) << row.line;
    // No row expects 500, so a status left unset would show.
    VEKSysSHStatus status = VEKSysSH500;
    r.GetStatus(&status);
    EXPECT_EQ(status, row.status) << row.line;
    char reason[64];
    uint32_t n = 0;
    EXPECT_EQ(r.GetStatusString(reason, sizeof reason, &n), S_OK);
    EXPECT_STREQ(reason, row.reason) << row.line;
    VEKSysSHMethod m = VEKSysSHGet;
    // Even a failing status line marks the object as an answer.
    r.GetMethod(&m);
    EXPECT_EQ(m, VEKSysSHAnswer) << row.line;
  }
}

TEST(VEKSysHTTPRequestHead, StandardLines) {
  VEKSysHTTPRequest r;
  const char* head =
      "GET / HTTP/1.1\r\nConnection: Keep-Alive\r\nUser-Agent: Probe/3 (x)\r\nAccept: */*\r\n"
      "Content-Type: text/x; q=1\r\nContent-Length: 0\r\n\r\n";
  EXPECT_EQ(r.SetHeader(head, 0), S_OK);
  EXPECT_TRUE(r.GetSpecialFlags() & VEKSysSHKeepAliveBit);
  char line[64];
  // The line comes back whole, with its name but without CR LF.
  EXPECT_EQ(r.GetRqHeader(VEKSysSHUserAgent, line, sizeof line), S_OK);
  EXPECT_STREQ(line, "User-Agent: Probe/3 (x)");
  EXPECT_EQ(r.GetRqHeader(VEKSysSHAccept, line, sizeof line), S_OK);
  EXPECT_STREQ(line, "Accept: */*");
  EXPECT_EQ(r.GetRqHeader(VEKSysSHContentType, line, sizeof line), S_OK);
  EXPECT_STREQ(line, "Content-Type: text/x; q=1");
  VEKSysHTTPRequest plain;
  EXPECT_EQ(plain.SetHeader("GET / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 0), S_OK);
  EXPECT_FALSE(plain.GetSpecialFlags() & VEKSysSHKeepAliveBit) << "off without the line, even in 1.1";
  EXPECT_FALSE(plain.GetSpecialFlags() & VEKSysSHDefaultUserAgent) << "off without a User-Agent";
  VEKSysHTTPRequest ours;
  EXPECT_EQ(ours.SetHeader("GET / HTTP/1.1\r\nUser-Agent: ZIDovu/1.0\r\nContent-Length: 0\r\n\r\n", 0), S_OK);
  EXPECT_TRUE(ours.GetSpecialFlags() & VEKSysSHDefaultUserAgent);
}

TEST(VEKSysHTTPRequestHead, AmbiguousOrHostileHeadsAreRefused) {
  std::string many = "GET / HTTP/1.1\r\n";
  // Neither this head nor the huge one has a length, which alone would give E_FAIL. The expected
  // E_INVALIDARG therefore shows that the limit itself was hit.
  for (int i = 0; i < 101; ++i) many += "X-" + std::to_string(i) + ": v\r\n";
  many += "\r\n";
  std::string hundred = "GET / HTTP/1.1\r\n";
  // 99 lines and the Content-Length line make exactly 100, the highest number accepted.
  for (int i = 0; i < 99; ++i) hundred += "X-" + std::to_string(i) + ": v\r\n";
  hundred += "Content-Length: 1\r\n\r\n";
  std::string huge = "GET / HTTP/1.1\r\nX: " + std::string(33 * 1024, 'a') + "\r\n\r\n";
  struct Row {
    const char* what;
    std::string head;
    HRESULT rc;
  };
  // The highest length is 1073741824, 2 to the power 30, and one more is refused.
  // 18446744073709551616 is 2 to the power 64, which would wrap to 0 in 64 bits and pass for an
  // empty body. Two differing lengths are refused, whereas equal ones pass in the test above.
  const std::vector<Row> rows = {
      {"length and chunked", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n", E_INVALIDARG},
      {"length and any encoding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nContent-Length: 5\r\n\r\n", E_INVALIDARG},
      {"differing lengths", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", E_INVALIDARG},
      {"length not a number", "HTTP/1.1 200 OK\r\nContent-Length: 5x\r\n\r\n", E_INVALIDARG},
      {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", E_INVALIDARG},
      {"empty length", "HTTP/1.1 200 OK\r\nContent-Length: \r\n\r\n", E_INVALIDARG},
      {"64-bit overflow", "HTTP/1.1 200 OK\r\nContent-Length: 18446744073709551616\r\n\r\n", E_INVALIDARG},
      {"beyond the limit", "HTTP/1.1 200 OK\r\nContent-Length: 1073741825\r\n\r\n", E_INVALIDARG},
      {"at the limit", "HTTP/1.1 200 OK\r\nContent-Length: 1073741824\r\n\r\n", S_OK},
      {"101 header lines", many, E_INVALIDARG},
      {"100 header lines", hundred, S_OK},
      {"more than 32 KiB", huge, E_INVALIDARG},
      {"chunk size beyond the limit", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffff\r\n", E_INVALIDARG},
      {"chunk size not hexadecimal", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1g\r\n", E_INVALIDARG},
      // "chunked" elsewhere does not frame the body
      {"chunked in another header", "HTTP/1.1 200 OK\r\nX-Note: chunked\r\n\r\n", E_FAIL},
  };
  for (const Row& row : rows) {
    VEKSysHTTPRequest r;
    EXPECT_EQ(r.SetHeader(row.head.c_str(), 0), row.rc) << row.what;
  }
}

TEST(VEKSysHTTPRequestHead, FirstChunkSizeLine) {
  struct Row {
    const char* rest;  // after the empty line
    HRESULT rc;
    uint32_t size;
    // Bytes from the empty line to the chunk's data, that is, the length of the size line with its
    // CR LF. "1a;ext=1" has 8 characters, so the data starts at 10.
    int offset;
  };
  // The last chunk and an incomplete size line both answer S_FALSE with size 0. The offset tells
  // them apart: 3 after "0" and CR LF, 0 when no full line was there.
  const Row rows[] = {
      {"1a;ext=1\r\n", S_OK, 26, 10},
      {"1A\r\nabc", S_OK, 26, 4},
      {"0\r\n", S_FALSE, 0, 3},
      {"1a", S_FALSE, 0, 0},  // incomplete
      {"", S_FALSE, 0, 0},
      {"ff  \r\n", S_OK, 255, 6},
  };
  for (const Row& row : rows) {
    // The key is found in both spellings, and "chunked" counts in any of these cases, also after
    // another coding.
    for (const char* key : {"Transfer-Encoding: chunked", "transfer-encoding: chunked", "Transfer-Encoding: gzip, Chunked"}) {
      std::string head = std::string("HTTP/1.1 200 OK\r\n") + key + "\r\n\r\n" + row.rest;
      VEKSysHTTPRequest r;
      EXPECT_EQ(r.SetHeader(head.c_str(), 0), row.rc) << row.rest << key;
      // True is -1 here, not 1.
      EXPECT_EQ(r.IsChunked(), -1);
      VEKSysSHChunkInfo info = VEKSysSHNotChunked;
      uint16_t value = 0;
      r.GetChunkInfo(&info, &value);
      EXPECT_EQ(info, VEKSysSHFirstChunk);
      EXPECT_EQ(value, 1);
      EXPECT_EQ(Length(r), row.size) << row.rest;
      EXPECT_EQ(r.GetChunkOffset(), row.offset) << row.rest;
    }
  }
  VEKSysHTTPRequest r;
  EXPECT_EQ(r.SetHeader("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n", 0), E_FAIL) << "no empty line";
}

TEST(VEKSysHTTPRequestHead, NextChunks) {
  PluginPair pair;
  VEKSysHTTPRequest r;
  // Only the size of the first chunk is in this head; the chunks read below come through the
  // socket.
  ASSERT_EQ(r.SetHeader("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\n", 0), S_OK);
  // The leading CR LF is the end of the chunk before, which WaitForNextChunk skips before it reads
  // ff, 255.
  pair.Feed("\r\nff\r\n");
  EXPECT_EQ(r.WaitForNextChunk(pair.server, 1000), S_OK);
  uint32_t size = 0;
  EXPECT_EQ(r.GetNextChunkSize(&size), S_OK);
  EXPECT_EQ(size, 255u);
  std::string data(255, 'd');
  pair.Feed(data + "\r\n");
  // One byte too small for the 255 announced. The chunk must stay in the socket, because the next
  // call still has to get all of it.
  char small[254];
  EXPECT_EQ(r.ReceiveNextChunkInBuffer(small, sizeof small, pair.server), S_FALSE) << "nothing is read";
  EXPECT_EQ(r.ReceiveNextChunkAsContent(pair.server), S_OK);
  void* content = nullptr;
  uint32_t length = 0;
  int owned = 0;
  EXPECT_EQ(r.TransmitContent(&content, &length, &owned, 1), S_OK);
  EXPECT_EQ(std::string(static_cast<char*>(content), length), data);
  // What follows the semicolon is an extension and does not change the size.
  pair.Feed("3;name=value\r\nabc\r\n");
  EXPECT_EQ(r.WaitForNextChunk(pair.server, 1000), S_OK);
  char three[3];
  EXPECT_EQ(r.ReceiveNextChunkInBuffer(three, 3, pair.server), S_OK);
  EXPECT_EQ(std::string(three, 3), "abc");
  // One announcement allows one receive; WaitForNextChunk has to come between two chunks.
  EXPECT_EQ(r.ReceiveNextChunkInBuffer(three, 3, pair.server), E_FAIL) << "no chunk announced";
  // Size 0 ends the body. WaitForNextChunk answers S_OK for it, unlike SetHeader, so a reading
  // loop must look at the size to know when to stop.
  pair.Feed("0\r\n\r\n");
  EXPECT_EQ(r.WaitForNextChunk(pair.server, 1000), S_OK);
  EXPECT_EQ(r.GetNextChunkSize(&size), S_OK);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(r.WaitForNextChunk(pair.server, 20), S_FALSE) << "the final CR LF was taken: nothing waits";
  // malformed size lines
  struct Row {
    const char* bytes;
    int rc;
  };
  const Row rows[] = {
      {"zz\r\n", E_FAIL},
      {"fffffffff\r\n", E_FAIL},  // 0xffffffff is beyond the limit (the ninth digit ends them)
      {"\r\n\r\n\r\n1\r\n", S_OK},
  };
  for (const Row& row : rows) {
    // Each row gets its own pair, since bytes left over from a malformed line would be read by the
    // next row.
    PluginPair fresh;
    VEKSysHTTPRequest q;
    // Only puts the object into the chunked state that WaitForNextChunk requires.
    q.SetHeader("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\n", 0);
    fresh.Feed(row.bytes);
    // Holds back whatever is written to standard error about the malformed lines.
    vektest::CaptureStderr err;
    EXPECT_EQ(q.WaitForNextChunk(fresh.server, 1000), row.rc) << row.bytes;
  }
  VEKSysHTTPRequest plain;
  // Without a chunked head the call fails before any waiting, and so does a null socket.
  EXPECT_EQ(plain.WaitForNextChunk(pair.server, 0), E_FAIL) << "not chunked";
  EXPECT_EQ(r.WaitForNextChunk(nullptr, 0), E_FAIL);
}

TEST(VEKSysHTTPRequestHead, MissingLineFeedIsReported) {
  PluginPair pair;
  VEKSysHTTPRequest r;
  r.SetHeader("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\n", 0);
  // The X, 0x58, stands where the line feed belongs. The size line still counts: the call answers
  // S_OK and only reports the byte.
  pair.Feed("5\rX");
  vektest::CaptureStderr err;
  EXPECT_EQ(r.WaitForNextChunk(pair.server, 1000), S_OK);
  EXPECT_EQ(err.Finish(), "Problem : should have STRG_LF and has 0x58 as second character\n");
  // After the size 0 the closing CR LF is replaced by A and B, 0x41 and 0x42. Both bytes are taken
  // and named in one message, again with S_OK.
  pair.Feed("0\r\nAB");
  vektest::CaptureStderr err2;
  EXPECT_EQ(r.WaitForNextChunk(pair.server, 1000), S_OK);
  EXPECT_EQ(err2.Finish(), "Problem : should have STRG_LF and has 0x410x42\n");
}
