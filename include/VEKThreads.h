// Operating-system threads of the library and of its hosts. The static members answer
// for the calling thread and may be called from any thread at any time.
#pragma once

#include <cstdint>

#include "VEKExport.h"

class VEK_EXPORT VEKThreads {
 public:
  // The operating system's identifier of the calling thread.
  static uint32_t GetCurrentThreadId();
};
