// Text building blocks shared by the environment functions.
#pragma once

#include <cstddef>

namespace vek::internal {

// A new heap string (the library's allocation function): text with every occurrence of
// search (not empty) replaced by replacement, left to right, each search resuming after
// the occurrence replaced. Null when memory is exhausted or the result would be longer
// than limit bytes (then *tooLong is set, when given).
char* ReplaceAllCopy(const char* text, const char* search, const char* replacement,
                     size_t limit, bool* tooLong = nullptr);

}  // namespace vek::internal
