#include "platform/threads.h"

#include <unistd.h>

namespace vekplat {

// Not cached: a child made by fork() gets a new identifier.
uint32_t GetCurrentThreadId() { return static_cast<uint32_t>(gettid()); }

}  // namespace vekplat
