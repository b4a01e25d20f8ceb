// Cookies of VEKSysHTTPRequest and the VEKSysHTTPCookie chain, with Python's http.cookies
// (through the loopback peer) as the witness of the header lines.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "VEKSysHTTPCookie.h"
#include "VEKSysHTTPRequest.h"
#include "net/NetTestSupport.h"
#include "platform/base.h"

using vektest::NetPeer;

namespace {

// Checks how cookies enter a request object (setters, parsed heads, plain strings), how they are
// listed, written and removed, and how the reference-counted chain beneath behaves. Most tests
// reduce the cookies to one text, "name=value path" per line, which the Cookies helper builds from
// the object and the peer builds from Python's reading, so that both can be compared as strings.
// Tests that use the peer stop at once when it did not start. The last tests release lists on two
// threads and make allocations fail one after another.
std::string Message(VEKSysHTTPRequest& r) {
  uint32_t size = 0;
  if (r.GetFullMessageSize(&size) != S_OK) return "";
  // The extra byte is passed on as capacity for the terminating null; the resize below drops it
  // again.
  std::string text(size + 1, '\0');
  r.GetFullMessage(text.data(), size + 1, nullptr);
  text.resize(size);
  return text;
}

// The cookies of a message as "name=value path" lines ("-" without path), in order.
std::string Cookies(VEKSysHTTPRequest& r) {
  char** names = nullptr;
  // An object without cookies fails here, so "no cookies" reads as an empty string in the
  // comparisons.
  if (r.GetCookieNamesList(&names) != S_OK) return "";
  std::string out;
  // Walks the list itself, so that cookies of one name show each.
  std::vector<std::string> seen;
  // The list ends with a null pointer. The strings and the array itself belong to the caller,
  // hence the frees below.
  for (char** n = names; *n; ++n) {
    char* value = nullptr;
    char* path = nullptr;
    int repeat = 0;
    // GetCookie looks up by name and finds the first match, so a repeated name is printed once:
    // s=1 and s=2 give the single line for s=1.
    for (const std::string& s : seen) repeat += s == *n;
    seen.push_back(*n);
    if (repeat == 0 && r.GetCookie(*n, &value, &path) == S_OK) {
      out += std::string(*n) + "=" + value + " " + (path ? path : "-") + "\n";
    }
    // Both are still null when the lookup was skipped, and free accepts null.
    std::free(value);
    std::free(path);
    std::free(*n);
  }
  std::free(names);
  return out;
}

// Each line passed in must end with CR LF. The zero length matters: SetHeader answers E_FAIL for a
// head that gives neither a length nor a chunked body.
std::string AnswerHead(const std::string& lines) {
  return "HTTP/1.1 200 OK\r\n" + lines + "Content-Length: 0\r\n\r\n";
}

}  // namespace

TEST(VEKSysHTTPCookie, ValuesAndNodes) {
  VEKSysHTTPRequest r;
  // A space or a semicolon would break the header line, so such values are refused, as are a null
  // name and a null value.
  EXPECT_EQ(r.SetServerCookie("a", "has space", nullptr), E_FAIL);
  EXPECT_EQ(r.SetServerCookie("a", "semi;colon", nullptr), E_FAIL);
  EXPECT_EQ(r.SetServerCookie("a", nullptr, nullptr), E_FAIL);
  EXPECT_EQ(r.SetServerCookie(nullptr, "1", nullptr), E_FAIL);
  EXPECT_EQ(r.GetCookieNamesList(nullptr), E_FAIL);
  char** names = nullptr;
  EXPECT_EQ(r.GetCookieNamesList(&names), E_FAIL) << "empty";
  EXPECT_EQ(r.SetServerCookie("e", "", nullptr), S_OK) << "an empty value is valid";
  // Setting a name again adds a second node instead of replacing the first; the lines below reach
  // it once the first is removed.
  EXPECT_EQ(r.SetServerCookie("s", "1", "/a"), S_OK);
  EXPECT_EQ(r.SetServerCookie("s", "2", "/b"), S_OK);
  EXPECT_EQ(Cookies(r), "e= -\ns=1 /a\n") << "GetCookie finds the first";
  EXPECT_EQ(r.ResetCookie("s"), S_OK);
  EXPECT_EQ(Cookies(r), "e= -\ns=2 /b\n") << "only the first is removed";
  EXPECT_EQ(r.ResetCookie("e"), S_OK) << "the head of the list";
  EXPECT_EQ(Cookies(r), "s=2 /b\n");
  EXPECT_EQ(r.ResetCookie("missing"), E_FAIL);
  EXPECT_EQ(r.ResetCookie(nullptr), E_FAIL);
  EXPECT_EQ(r.ResetAllCookies(), S_OK);
  EXPECT_EQ(r.ResetCookie("s"), E_FAIL);
  char* value = nullptr;
  EXPECT_EQ(r.GetCookie("s", &value, nullptr), E_FAIL);
}

TEST(VEKSysHTTPCookie, ChainOperations) {
  int failed = 1;
  // The constructor reports through its last argument, 0 for success. The new node carries one
  // reference, which the test gives back at the end.
  VEKSysHTTPCookie* a = new VEKSysHTTPCookie("a", "1", "/p", &failed);
  ASSERT_EQ(failed, 0);
  VEKSysHTTPCookie* b = new VEKSysHTTPCookie("b", "2", nullptr, &failed);
  VEKSysHTTPCookie* c = new VEKSysHTTPCookie("c", "3", nullptr, &failed);
  // The refused value sets failed to 1, but the object exists all the same and must still be
  // released.
  VEKSysHTTPCookie* bad = new VEKSysHTTPCookie("x", "a b", nullptr, &failed);
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(a->Append(b), 0);
  EXPECT_EQ(a->Append(c), 0);
  EXPECT_EQ(a->Append(nullptr), -1);
  EXPECT_EQ(a->Append(a), -1);
  // A chain that closed on itself would never end when walked, so Append refuses a node already in
  // the chain, the node itself and a node whose own chain leads back here.
  EXPECT_EQ(a->Append(b), -1) << "already in the chain: a loop";
  EXPECT_EQ(c->Append(a), -1) << "its chain holds this node";
  VEKSysHTTPCookie* before = nullptr;
  // Find hands out references to the node and to the one before it, and the caller releases both.
  // For the head there is no node before, so that pointer is set to null.
  VEKSysHTTPCookie* found = a->Find("c", &before);
  ASSERT_EQ(found, c);
  EXPECT_EQ(before, b);
  found->Release();
  before->Release();
  found = a->Find("a", &before);
  EXPECT_EQ(found, a);
  EXPECT_EQ(before, nullptr);
  found->Release();
  EXPECT_EQ(a->Find("zz", &before), nullptr);
  char** names = nullptr;
  // The answer is the number of names; the array has one more entry, the closing null.
  EXPECT_EQ(a->CollectNames(&names), 3);
  EXPECT_STREQ(names[0], "a");
  EXPECT_STREQ(names[2], "c");
  EXPECT_EQ(names[3], nullptr);
  for (char** n = names; *n; ++n) std::free(*n);
  std::free(names);
  char line[128];
  // Kind 6 writes one Set-Cookie line per node and puts "/" where a node has no path; kind 1 below
  // joins the nodes in a single Cookie line without paths.
  int n = a->FormatHeader(6, line, sizeof line, 1, 1);
  // An error answer is negative and would become a huge length, so it is turned into an empty
  // string.
  EXPECT_EQ(std::string(line, n > 0 ? n : 0),
            "Set-Cookie: a=1; path=/p\r\nSet-Cookie: b=2; path=/\r\nSet-Cookie: c=3; path=/\r\n");
  EXPECT_EQ(n, a->HeaderSize(6, 1, 1));
  n = a->FormatHeader(1, line, sizeof line, 1, 1);
  EXPECT_EQ(std::string(line, n > 0 ? n : 0), "Cookie: a=1; b=2; c=3\r\n");
  // "Cookie: a=1" and CR LF: 8 + 3 + 2 = 13 bytes, the head node alone.
  EXPECT_EQ(a->FormatHeader(1, line, sizeof line, 1, 0), 13) << "without follow";
  EXPECT_EQ(a->FormatHeader(0, line, sizeof line, 1, 1), -1);
  EXPECT_EQ(a->FormatHeader(8, line, sizeof line, 1, 1), -1);
  // Three errors are told apart: -1 for an unknown kind, -2 for a node whose construction failed,
  // -3 for a buffer that is too small (10 bytes for a line of 23).
  EXPECT_EQ(bad->FormatHeader(1, line, sizeof line, 1, 1), -2);
  EXPECT_EQ(a->FormatHeader(1, line, 10, 1, 1), -3);
  int cloneFailed = 1;
  VEKSysHTTPCookie* copy = a->Clone(&cloneFailed);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(cloneFailed, 0);
  EXPECT_EQ(copy->FormatHeader(1, line, sizeof line, 1, 1), 23);
  // Cutting the original after its head leaves the clone with its own nodes, which the next lines
  // then replace.
  a->RemoveNext();
  EXPECT_EQ(a->GetNext(), nullptr);
  // The clone's b and c give way to this c, so the line holds a and c: 8 + 3 + 2 + 3 + 2 = 18
  // bytes. The count stays 18 after the refused loop below.
  copy->SetNext(c);
  EXPECT_EQ(copy->FormatHeader(1, line, sizeof line, 1, 1), 18);
  copy->SetNext(copy);  // refused: a loop
  EXPECT_EQ(copy->FormatHeader(1, line, sizeof line, 1, 1), 18);
  char* value = nullptr;
  char* path = nullptr;
  // GetValue gives copies that the caller frees.
  EXPECT_EQ(a->GetValue(&value, &path), 0);
  EXPECT_STREQ(value, "1");
  EXPECT_STREQ(path, "/p");
  std::free(value);
  std::free(path);
  EXPECT_EQ(bad->GetValue(&value, &path), -1);
  bad->Release();
  copy->Release();
  a->Release();
  b->Release();  // the references of their construction
  c->Release();
}

TEST(VEKSysHTTPCookie, MessagesWriteTheirCookieLines) {
  NetPeer peer;
  ASSERT_TRUE(peer.Started());
  VEKSysHTTPRequest answer;
  answer.SetMethod(VEKSysSHAnswer, 0);
  answer.SetStatus(VEKSysSH200);
  answer.SetServerCookie("a", "1", "/x");
  // Without a path the answer is written with "path=/", so Python reports "/" for b and not "-".
  answer.SetServerCookie("b", "2", nullptr);
  answer.SetServerCookie("sid", "3f2a_9", "/app/sub");
  std::string text = Message(answer);
  const std::string lines =
      "Set-Cookie: a=1; path=/x\r\nSet-Cookie: b=2; path=/\r\nSet-Cookie: sid=3f2a_9; path=/app/sub\r\n";
  EXPECT_NE(text.find(lines), std::string::npos) << text;
  EXPECT_EQ(peer.PythonCookies(text), "a=1 /x\nb=2 /\nsid=3f2a_9 /app/sub\n");

  VEKSysHTTPRequest request;
  request.SetMethod(VEKSysSHGet, 0);
  request.SetURI("/");
  // The path /x is not sent: a request's Cookie line carries names and values only, which is why
  // Python reads "-" for both cookies.
  request.SetServerCookie("a", "1", "/x");
  request.SetClientCookie("b", "2");
  text = Message(request);
  EXPECT_NE(text.find("\r\nCookie: a=1; b=2\r\n"), std::string::npos) << text;
  EXPECT_EQ(peer.PythonCookies(text), "a=1 -\nb=2 -\n");
}

TEST(VEKSysHTTPCookie, ReadingSetCookieLinesAgreesWithPython) {
  NetPeer peer;
  ASSERT_TRUE(peer.Started());
  struct Row {
    const char* line;
    bool taken;  // the library takes cookies with a path only
  };
  // The rows vary the case of the path attribute and its place among the others. The comma and
  // spaces inside an Expires date must not end the cookie early.
  const Row rows[] = {
      {"sessionId=38afes7a8; Path=/", true},
      {"id=a3fWa; Path=/docs; Expires=Wed, 21 Oct 2015 07:28:00 GMT", true},
      {"id=a3fWa; Expires=Wed, 21 Oct 2015 07:28:00 GMT; Path=/docs", true},  // path after others
      {"qwerty=219ffwef9w0f; Domain=somecompany.co.uk; Path=/; HttpOnly", true},
      {"__Host-example=34d8g; SameSite=None; Secure; Path=/", true},
      {"lang=en-US; path=/; Max-Age=3600", true},
      {"theme=dark; PATH=/settings", true},
      {"token=abc.def-ghi_jkl; Path=/api/v1; Secure", true},
      {"empty=; Path=/", true},
      {"s=9", false},                                                    // no path
      {"sessionId=38afes7a8; Secure; HttpOnly", false},                  // no path
      {"id=a3fWa; Expires=Thu, 31 Oct 2021 07:28:00 GMT", false},         // no path
  };
  for (const Row& row : rows) {
    const std::string head = AnswerHead(std::string("Set-Cookie: ") + row.line + "\r\n");
    VEKSysHTTPRequest r;
    EXPECT_EQ(r.SetHeader(head.c_str(), static_cast<uint32_t>(head.size())), S_OK) << row.line;
    const std::string python = peer.PythonCookies(head);
    // A failing peer would otherwise look like a mere difference between the two readings.
    ASSERT_EQ(python.rfind("fail", 0), std::string::npos) << python;
    EXPECT_FALSE(python.empty()) << "Python reads " << row.line;
    // Python finds a cookie in every row, so an empty list here comes from the path rule and not
    // from an unreadable line.
    EXPECT_EQ(Cookies(r), row.taken ? python : "") << row.line;
  }
  // several lines, in order
  const std::string head = AnswerHead("Set-Cookie: a=1; path=/x\r\nServer: t\r\nSet-Cookie: b=2; Path=/y\r\n");
  VEKSysHTTPRequest r;
  EXPECT_EQ(r.SetHeader(head.c_str(), 0), S_OK);
  EXPECT_EQ(Cookies(r), peer.PythonCookies(head));
  // The fixed text also catches an error that both readers would share.
  EXPECT_EQ(Cookies(r), "a=1 /x\nb=2 /y\n");
}

TEST(VEKSysHTTPCookie, ReadingCookieLinesAgreesWithPython) {
  NetPeer peer;
  ASSERT_TRUE(peer.Started());
  struct Row {
    const char* line;
    const char* expected;  // name=value pairs
    bool python;           // Python reads the same pairs (it refuses the whole line otherwise)
  };
  // Names that begin with "$" are attributes, not cookies, and do not appear in the list.
  const Row rows[] = {
      {"a=1; b=2", "a=1 -\nb=2 -\n", true},
      {"$Version=1; a=1", "a=1 -\n", true},
      {"$Version=1; a=1; $Path=/; b=2", "a=1 -\nb=2 -\n", true},
      {"session=xyz123", "session=xyz123 -\n", true},
      {"a=1; flag; b=2", "a=1 -\nb=2 -\n", false},  // a piece without '=' is skipped
  };
  for (const Row& row : rows) {
    const std::string head = std::string("GET / HTTP/1.1\r\nCookie: ") + row.line + "\r\nContent-Length: 0\r\n\r\n";
    VEKSysHTTPRequest r;
    EXPECT_EQ(r.SetHeader(head.c_str(), 0), S_OK) << row.line;
    EXPECT_EQ(Cookies(r), row.expected) << row.line;
    // Python keeps $Path as the path of the cookie before it; the names and values agree.
    std::string python = peer.PythonCookies(head);
    std::string pairs;
    // Rewrites each of Python's lines with "-" as its path: "a=1 /" becomes "a=1 -", the form of
    // the expected text.
    for (size_t at = 0; at < python.size();) {
      size_t end = python.find('\n', at);
      std::string entry = python.substr(at, end - at);
      pairs += entry.substr(0, entry.find(' ')) + " -\n";
      at = end + 1;
    }
    // For a line it refuses as a whole Python gives no cookies, so the expected text is empty.
    EXPECT_EQ(pairs, row.python ? row.expected : "") << row.line;
  }
}

TEST(VEKSysHTTPCookie, ReadsReadOnlyHeadsWithoutWritingThem) {
  // The head lies in a page that cannot be written: reading it must not touch a byte.
  const std::string head =
      "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; path=/x\r\nSet-Cookie: b=2; path=/y\r\nContent-Length: 0\r\n\r\n";
  const std::string request = "GET / HTTP/1.1\r\nCookie: c=3; d=4\r\nContent-Length: 0\r\n\r\n";
  long page = sysconf(_SC_PAGESIZE);
  void* memory = mmap(nullptr, static_cast<size_t>(page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  char* text = static_cast<char*>(memory);
  // The terminating null is copied too, because SetHeader is called with size 0 and has to find
  // the end itself.
  std::memcpy(text, head.c_str(), head.size() + 1);
  // The first head is 90 bytes long, so the second, at offset 1024, does not overlap it.
  std::memcpy(text + 1024, request.c_str(), request.size() + 1);
  // From here on a write into the page ends the test with a signal.
  ASSERT_EQ(mprotect(memory, static_cast<size_t>(page), PROT_READ), 0);
  VEKSysHTTPRequest answer;
  EXPECT_EQ(answer.SetHeader(text, 0), S_OK);
  EXPECT_EQ(Cookies(answer), "a=1 /x\nb=2 /y\n");
  VEKSysHTTPRequest get;
  EXPECT_EQ(get.SetHeader(text + 1024, 0), S_OK);
  EXPECT_EQ(Cookies(get), "c=3 -\nd=4 -\n");
  munmap(memory, static_cast<size_t>(page));
}

TEST(VEKSysHTTPCookie, CookiesFromString) {
  struct Row {
    const char* text;
    int flags;
    const char* expected;
  };
  // With flags 0 a path in the string is ignored; with 1, "path" and "$Path" both set the path of
  // the cookie before them. An invalid value loses only its own pair, while a piece without '='
  // ends the reading.
  const Row rows[] = {
      {" a=1; b=2", 0, "a=1 -\nb=2 -\n"},
      {"a=1; b=2", 0, "b=2 -\n"},  // the first pair has no space before it
      {" a=1; $Path=/x; b=2", 0, "a=1 -\nb=2 -\n"},
      {" a=1; b=x y; c=3", 0, "a=1 -\nc=3 -\n"},  // a value with a space is refused
      {" a=1; noequal; c=3", 0, "a=1 -\n"},      // reading stops at a pair without '='
      {" a=1\r\n b=2", 0, "a=1 -\n"},            // up to the first line end
      {" a=1; path=/p; b=2", 1, "a=1 /p\nb=2 -\n"},
      {" a=1; $Path=/q", 1, "a=1 /q\n"},
  };
  for (const Row& row : rows) {
    VEKSysHTTPRequest r;
    // The answer is S_OK even when pairs were dropped, so only the list shows what was taken.
    EXPECT_EQ(r.SetCookiesFromString(row.text, row.flags), S_OK) << row.text;
    EXPECT_EQ(Cookies(r), row.expected) << row.text;
  }
  VEKSysHTTPRequest r;
  EXPECT_EQ(r.SetCookiesFromString(nullptr, 0), S_OK);
}

TEST(VEKSysHTTPCookie, StoreCookies) {
  // Static, because the callback is a plain function pointer: a lambda that captures cannot become
  // one. The clear keeps a repeated run from seeing old lines.
  static std::vector<std::string> lines;
  lines.clear();
  VEKSysHTTPRequest r;
  EXPECT_EQ(r.StoreCookies("ctx", nullptr), E_FAIL);
  // The trailing slash is cut, "/p/" to "/p", but a lone "/" stays.
  r.SetServerCookie("a", "1", "/p/");
  r.SetServerCookie("b", "2", "/");
  r.SetServerCookie("c", "3", nullptr);  // without path: not passed
  // A lookup by name would give 1 here; the expected 4 shows that the value comes from the node
  // itself.
  r.SetServerCookie("a", "4", "/q");     // a second of the same name: its own value
  EXPECT_EQ(r.StoreCookies("ctx", [](const char* context, const char* line, int zero) {
    EXPECT_STREQ(context, "ctx");
    EXPECT_EQ(zero, 0);
    lines.push_back(line);
    return 0;
  }), S_OK);
  EXPECT_EQ(lines, (std::vector<std::string>{"a=1 ; path=/p", "b=2 ; path=/", "a=4 ; path=/q"}));
}

TEST(VEKSysHTTPCookie, ClonedListsReleasedOnTwoThreads) {
  for (int round = 0; round < 50; ++round) {
    auto* source = new VEKSysHTTPRequest;
    for (int i = 0; i < 20; ++i) source->SetServerCookie(("n" + std::to_string(i)).c_str(), "v", "/");
    // Both copies are deleted while this thread deletes the source, so whatever the three have in
    // common must bear release in any order.
    auto* a = new VEKSysHTTPRequest(*source);
    auto* b = new VEKSysHTTPRequest(*source);
    std::thread ta([a] { delete a; });
    std::thread tb([b] { delete b; });
    delete source;
    ta.join();
    tb.join();
  }
  // One chain shared by two holders, released on two threads.
  for (int round = 0; round < 50; ++round) {
    int failed = 0;
    VEKSysHTTPCookie* head = new VEKSysHTTPCookie("h", "1", nullptr, &failed);
    for (int i = 0; i < 20; ++i) {
      VEKSysHTTPCookie* node = new VEKSysHTTPCookie("n", "2", nullptr, &failed);
      head->Append(node);
      // Append has taken its own reference, so the node lives on in the chain until the head goes.
      node->Release();
    }
    // Two references now exist, the constructor's and this one, and each thread gives back one.
    // Whichever comes last frees the whole chain, and this must happen exactly once.
    head->AddRef();
    std::thread t1([head] { head->Release(); });
    std::thread t2([head] { head->Release(); });
    t1.join();
    t2.join();
  }
}

TEST(VEKSysHTTPCookie, MemoryShortageAtEveryAllocation) {
  const std::string head = AnswerHead("Set-Cookie: a=1; path=/x\r\nSet-Cookie: b=2; path=/y\r\n");
  // Each round lets a later allocation fail, from the 1st to the 29th, across parsing, setting,
  // copying and reading. The calls may fail or succeed, so nothing is compared: the round passes
  // if it neither crashes nor misuses memory in a way that stops the test.
  for (long n = 1; n < 30; ++n) {
    VEKSysHTTPRequest r;
    vekplat::test::FailNthAllocation(n);
    r.SetHeader(head.c_str(), 0);
    r.SetServerCookie("c", "3", "/z");
    VEKSysHTTPRequest copy(r);
    char** names = nullptr;
    // The out pointers are freed only after S_OK.
    if (copy.GetCookieNamesList(&names) == S_OK) {
      for (char** p = names; *p; ++p) std::free(*p);
      std::free(names);
    }
    char* value = nullptr;
    char* path = nullptr;
    if (copy.GetCookie("a", &value, &path) == S_OK) {
      std::free(value);
      std::free(path);
    }
    // Disarmed before the two requests are destroyed at the end of the round.
    vekplat::test::FailNthAllocation(0);
  }
}
