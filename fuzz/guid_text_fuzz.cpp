// GUID text against a model of the text form. Parsing: exactly 38 characters (the first
// 39 bytes are looked at) with "{" first and "}" last; Data1 from characters 1-8, Data2
// from 10-13, Data3 from 15-18, Data4 from 20-23 and 25-36, each character one hex digit,
// high nibble first, a character that is not a hex digit counting as 0; the separators at
// 9, 14, 19 and 24 are not looked at. Formatting: "{%08X-%04X-%04X-%02X%02X-%02X...}" and the
// same without braces. The text is copied into an exact-size heap block (with its NUL) so
// that ASan sees any read past it.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "FuzzSupport.h"
#include "VEKInternedNames.h"

namespace {

uint32_t Digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<uint32_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<uint32_t>(c - 'a' + 10);
  return 0;
}

uint32_t Field(const char* text, int first, int count) {
  uint32_t v = 0;
  for (int i = 0; i < count; ++i) v = v * 16 + Digit(text[first + i]);
  return v;
}

// The model's parse: false where the text is refused.
bool ModelParse(const char* text, GUID& g) {
  size_t length = 0;
  while (length < 39 && text[length]) ++length;
  if (length != 38 || text[0] != '{' || text[37] != '}') return false;
  g.Data1 = Field(text, 1, 8);
  g.Data2 = static_cast<uint16_t>(Field(text, 10, 4));
  g.Data3 = static_cast<uint16_t>(Field(text, 15, 4));
  g.Data4[0] = static_cast<uint8_t>(Field(text, 20, 2));
  g.Data4[1] = static_cast<uint8_t>(Field(text, 22, 2));
  for (int i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<uint8_t>(Field(text, 25 + 2 * i, 2));
  return true;
}

void ModelFormat(const GUID& g, bool braces, char* out, size_t size) {
  std::snprintf(out, size, braces ? "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}"
                                  : "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
}

bool SameGuid(const GUID& a, const GUID& b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
         std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

void CheckFormat(const GUID& g) {
  char expected[48];
  char* text = nullptr;
  ModelFormat(g, true, expected, sizeof expected);
  CHECK(ConvertGUIDToString(g, &text) == 0 && text);
  CHECK(std::strcmp(text, expected) == 0);
  GUID back{};
  CHECK(ConvertStringToGUID(text, back) == 0 && SameGuid(back, g));
  delete[] text;
  ModelFormat(g, false, expected, sizeof expected);
  CHECK(ConvertGUIDToPlainString(g, &text) == 0 && text);
  CHECK(std::strcmp(text, expected) == 0);
  delete[] text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  std::unique_ptr<char[]> text(new char[size + 1]);
  std::memcpy(text.get(), data, size);
  text[size] = '\0';
  GUID expected{};
  const bool accepted = ModelParse(text.get(), expected);
  const GUID untouched{0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}};
  GUID parsed = untouched;
  CHECK((ConvertStringToGUID(text.get(), parsed) == 0) == accepted);
  CHECK(SameGuid(parsed, accepted ? expected : untouched));
  if (accepted) CheckFormat(parsed);
  if (size >= sizeof(GUID)) {
    GUID raw;
    std::memcpy(&raw, data, sizeof raw);
    CheckFormat(raw);
  }
  return 0;
}
