// GUID text: any text is parsed within its own bytes; a parsed GUID formats back to a text
// that parses to the same GUID, and the first 16 bytes taken as a GUID round-trip.
// The text is copied into an exact-size heap block (with its NUL) so that ASan sees any
// read past it.
#include <cstdint>
#include <cstring>
#include <memory>

#include "FuzzSupport.h"
#include "VEKInternedNames.h"

namespace {
void CheckRoundTrip(const GUID& g) {
  char* text = nullptr;
  CHECK(ConvertGUIDToString(g, &text) == 0);
  CHECK(std::strlen(text) == 38);
  GUID back{};
  CHECK(ConvertStringToGUID(text, back) == 0);
  CHECK(std::memcmp(&back, &g, sizeof(GUID)) == 0);
  delete[] text;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  std::unique_ptr<char[]> text(new char[size + 1]);
  std::memcpy(text.get(), data, size);
  text[size] = '\0';
  GUID parsed{};
  if (ConvertStringToGUID(text.get(), parsed) == 0) {
    CHECK(std::strlen(text.get()) == 38);
    CheckRoundTrip(parsed);
  }
  if (size >= sizeof(GUID)) {
    GUID raw;
    std::memcpy(&raw, data, sizeof raw);
    CheckRoundTrip(raw);
  }
  return 0;
}
