// BSTR: a 4-byte length prefix (in bytes) before the UTF-16 text and a NUL unit after it.
#include <cstdint>
#include <cstring>

#include "VEKBSTR.h"
#include "platform/base.h"

using vekplat::Alloc;
using vekplat::Free;
using vekplat::SetLastError;

namespace {
constexpr size_t kPrefix = sizeof(uint32_t);
// Largest text whose byte length fits the prefix.
constexpr UINT kMaxUnits = UINT32_MAX / sizeof(OLECHAR);

char* BlockOf(BSTR text) { return reinterpret_cast<char*>(text) - kPrefix; }
}  // namespace

BSTR SysAllocStringLen(const OLECHAR* src, UINT len) {
  if (len > kMaxUnits) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  const size_t bytes = static_cast<size_t>(len) * sizeof(OLECHAR);
  char* block = static_cast<char*>(Alloc(kPrefix + bytes + sizeof(OLECHAR)));
  if (!block) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  const uint32_t prefix = static_cast<uint32_t>(bytes);
  std::memcpy(block, &prefix, kPrefix);
  auto* text = reinterpret_cast<BSTR>(block + kPrefix);
  if (src && len > 0) std::memcpy(text, src, bytes);
  text[len] = 0;
  return text;
}

UINT SysStringLen(BSTR text) {
  if (!text) return 0;
  uint32_t prefix = 0;
  std::memcpy(&prefix, BlockOf(text), kPrefix);
  return prefix / sizeof(OLECHAR);
}

void SysFreeString(BSTR text) {
  if (text) Free(BlockOf(text));
}
