#include "objectmodel/internal/VEKHash37.h"

#include <cstring>

namespace vekom::internal {

namespace {
uint32_t Step(uint32_t h, char c) {
  return h * 37u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
}
uint32_t StepText(uint32_t h, const char* text) {
  if (text)
    for (; *text; ++text) h = Step(h, *text);
  return h;
}
uint32_t StepBytes(uint32_t h, const void* bytes, size_t n) {
  const char* p = static_cast<const char*>(bytes);
  for (size_t i = 0; i < n; ++i) h = Step(h, p[i]);
  return h;
}
uint32_t Reduce(uint32_t h, uint32_t tableSize) { return (h & 0x7FFFFFFFu) % tableSize; }
}  // namespace

uint32_t NameHash37(const char* text, uint32_t tableSize) {
  return Reduce(StepText(0, text), tableSize);
}

uint32_t BytesHash37(const void* bytes, size_t n, uint32_t tableSize) {
  return Reduce(StepBytes(0, bytes, n), tableSize);
}

uint32_t DictionaryKeyHash37(const GUID& first, const GUID& second, uint32_t tableSize) {
  static_assert(sizeof(GUID) == 16);
  return Reduce(StepBytes(StepBytes(0, &first, sizeof(GUID)), &second, sizeof(GUID)), tableSize);
}

uint32_t DictionaryNameHash37(const char* first, const char* second, uint32_t tableSize) {
  return Reduce(StepText(StepText(0, first), second), tableSize);
}

uint32_t GUIDPoolHash(const GUID& guid) {
  unsigned char bytes[sizeof(GUID)];
  std::memcpy(bytes, &guid, sizeof bytes);
  uint32_t h = guid.Data1;
  for (uint32_t i = 1; i < sizeof bytes; ++i) h += i * bytes[i];
  return h & 0xFFFu;
}

}  // namespace vekom::internal
