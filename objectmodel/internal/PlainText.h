// Small helpers on NUL-terminated names for the object model's tables and messages.
#pragma once

#include <cstring>

namespace vekom::internal {

// The text, or "NULL" for a null pointer (for messages).
inline const char* OrNull(const char* text) { return text ? text : "NULL"; }
// Equal texts, or both null.
inline bool SameText(const char* a, const char* b) {
  return a == b || (a && b && std::strcmp(a, b) == 0);
}

}  // namespace vekom::internal
