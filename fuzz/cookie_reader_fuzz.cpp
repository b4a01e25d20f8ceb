// The cookie reader: hostile Set-Cookie and Cookie lines inside received heads, and the
// cookie text form of SetCookiesFromString. Every cookie read is valid (no ';', space or
// line break in its value, no line break anywhere), and writing the message back gives
// one header line per cookie line.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "VEKSysHTTPCookie.h"
#include "VEKSysHTTPRequest.h"

namespace {

void CheckCookies(VEKSysHTTPRequest& r) {
  char** names = nullptr;
  if (r.GetCookieNamesList(&names) != S_OK) return;
  for (char** n = names; *n; ++n) {
    CHECK(std::strpbrk(*n, "\r\n") == nullptr);
    char* value = nullptr;
    char* path = nullptr;
    if (r.GetCookie(*n, &value, &path) == S_OK) {
      CHECK(VEKSysHTTPCookie::IsValidValue(value));
      CHECK(!path || std::strpbrk(path, "\r\n") == nullptr);
    }
    std::free(value);
    std::free(path);
    std::free(*n);
  }
  std::free(names);
  uint32_t size = 0;
  if (r.GetFullMessageSize(&size) == S_OK) {
    std::string text(size + 1, '\0');
    CHECK(r.GetFullMessage(text.data(), size + 1, nullptr) == S_OK);
    text.resize(size);
    // every line end of the head is a CR LF pair
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') CHECK(i > 0 && text[i - 1] == '\r');
      if (text[i] == '\r') CHECK(i + 1 < text.size() && text[i + 1] == '\n');
    }
  }
  r.StoreCookies("fuzz", [](const char*, const char* line, int) {
    CHECK(std::strlen(line) < 2048);
    return 0;
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 20000) return 0;
  const std::string input(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
  {
    const std::string head = "HTTP/1.1 200 OK\r\nSet-Cookie: " + input + "\r\nContent-Length: 0\r\n\r\n";
    VEKSysHTTPRequest answer;
    answer.SetHeader(head.c_str(), 0);
    CheckCookies(answer);
  }
  {
    const std::string head = "GET / HTTP/1.1\r\nCookie: " + input + "\r\nContent-Length: 0\r\n\r\n";
    VEKSysHTTPRequest request;
    request.SetHeader(head.c_str(), 0);
    CheckCookies(request);
  }
  for (int flags = 0; flags < 2; ++flags) {
    VEKSysHTTPRequest r;
    r.SetMethod(VEKSysSHAnswer, 0);
    r.SetCookiesFromString(input.c_str(), flags);
    CheckCookies(r);
  }
  return 0;
}
