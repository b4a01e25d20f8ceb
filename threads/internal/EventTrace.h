// Event lines of the threading layer on the thread-debug channel. Addresses are written as
// "0x" and lowercase hexadecimal digits of the full pointer.
#pragma once

#include <cinttypes>
#include <cstdint>

#include "VEKThrDebug.h"

#define VEK_EVT_ADDR "0x%" PRIxPTR

namespace vek::internal {
inline uintptr_t EvtAddr(const void* p) { return reinterpret_cast<uintptr_t>(p); }
}  // namespace vek::internal
