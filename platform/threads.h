// Platform layer, threads: pthreads underneath; the thread identifier is the kernel's
// gettid(), unique among the live threads of the system.
#pragma once

#include <cstdint>

#include "VEKTypes.h"

namespace vekplat {

// Identifier of the calling thread (gettid()); never 0.
VEK_EXPORT uint32_t GetCurrentThreadId();

}  // namespace vekplat
