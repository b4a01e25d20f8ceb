// Heap copies of narrow text through the library's allocation function.
#pragma once

#include <cstring>

#include "platform/base.h"

namespace vek::internal {

// A copy of the NUL-terminated text (or of its first n bytes, with a NUL added); null
// when memory is exhausted.
inline char* CopyText(const char* text, size_t n) {
  auto* copy = static_cast<char*>(vekplat::Alloc(n + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, text, n);
  copy[n] = '\0';
  return copy;
}
inline char* CopyText(const char* text) { return CopyText(text, std::strlen(text)); }

}  // namespace vek::internal
