// The "PORT:" value of the thread-debug channel against a model of its rule: a value that
// begins with "PORT:" selects the socket, and the port is the decimal number that follows
// the colon directly, up to the first non-digit (none: 0), saturated at 0xFFFFFFFF.
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "trace/internal/VEKThrDebugPort.h"

namespace {

bool ModelPort(const std::string& value, uint64_t& port) {
  if (value.compare(0, 5, "PORT:") != 0) return false;
  port = 0;
  for (size_t i = 5; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    port = port * 10 + static_cast<uint64_t>(value[i] - '0');
    if (port > 0xFFFFFFFFull) {
      port = 0xFFFFFFFFull;
      break;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  // The value as the environment gives it: a C string, cut at its first NUL.
  const char* text = reinterpret_cast<const char*>(data);
  const std::string value(text, strnlen(text, size));
  uint64_t expected = 0;
  const bool isPort = ModelPort(value, expected);
  unsigned int port = 12345;
  CHECK(vektrace::internal::ParsePortValue(value.c_str(), &port) == isPort);
  if (!isPort) {
    CHECK(port == 12345);  // untouched
    return 0;
  }
  CHECK(port == expected);
  return 0;
}
