// The URI splitter: SetURI over hostile texts, the URI, query and target read back into
// exact-size blocks, and the request line that carries them (no line break but its own).
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "VEKSysHTTPRequest.h"

// Feeds one text through a request object as URI, query name and addition to the URI, and checks
// what comes back. Values of unknown size are read twice: once without a buffer to learn the size,
// then into a block made for it. The same request goes through all the steps, so the closing check
// of the request line sees every change made before it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 5000) return 0;
  const std::string input(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
  VEKSysHTTPRequest r;
  r.SetMethod(VEKSysSHGet, 0);
  HRESULT set = r.SetURI(input.c_str());
  if (set == S_OK) CHECK(input.find_first_of("\r\n") == std::string::npos);
  for (int flags : {0, VEKSysSHURIAbsolute, VEKSysSHURIQuery, VEKSysSHURIAbsolute | VEKSysSHURIQuery}) {
    uint32_t needed = 0;
    CHECK(r.GetURI(nullptr, 0, &needed, flags) == S_OK);
    CHECK(needed >= 1);
    std::unique_ptr<char[]> exact(new char[needed]);
    CHECK(r.GetURI(exact.get(), needed, &needed, flags) == S_OK);
    CHECK(std::strlen(exact.get()) + 1 == needed);
  }
  std::unique_ptr<char[]> host(new char[257]);
  uint16_t port = 0;
  if (r.GetTarget(host.get(), 257, &port) == S_OK) {
    CHECK(std::strlen(host.get()) < 257);
    CHECK(port != 0);
  }
  // query names taken from the input itself
  for (size_t cut = 0; cut < input.size() && cut < 64; cut += 7) {
    // The cuts fall at 0, 7, 14 and so on up to 63, three bytes each; a name that the size call
    // does not find is passed over.
    std::string name = input.substr(cut, 3);
    uint32_t length = 0;
    if (r.GetURIQuery(name.c_str(), nullptr, 0, &length) == S_OK) {
      // The length from GetURIQuery leaves out the terminator, while the size from GetURI counts
      // it, hence the extra byte.
      std::unique_ptr<char[]> value(new char[length + 1]);
      CHECK(r.GetURIQuery(name.c_str(), value.get(), length + 1, &length) == S_OK);
      CHECK(std::strlen(value.get()) == length);
    }
  }
  r.SetURIQuery(input.c_str(), "v");
  r.AddToURI(input.c_str());
  uint32_t messageSize = 0;
  CHECK(r.GetFullMessageSize(&messageSize) == S_OK);
  std::string text(messageSize + 1, '\0');
  CHECK(r.GetFullMessage(text.data(), messageSize + 1, nullptr) == S_OK);
  const size_t lineEnd = text.find("\r\n");
  CHECK(lineEnd != std::string::npos);
  CHECK(text.substr(0, lineEnd).find_first_of("\r\n") == std::string::npos);
  return 0;
}
