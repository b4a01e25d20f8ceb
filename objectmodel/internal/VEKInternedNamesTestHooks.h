// Test hooks of VEKInternedNames: not part of the interface, never installed.
#pragma once

#include "VEKInternedNames.h"
#include "platform/TestExport.h"

namespace vekom::test {
// Number of text arenas made so far, and the arena that holds an interned text (null
// when the pointer is not in any arena).
VEK_TEST_EXPORT int StringPoolArenaCount();
VEK_TEST_EXPORT const void* StringPoolArenaOf(const char* interned);
// Free bytes left in the current arena.
VEK_TEST_EXPORT int StringPoolArenaFree();
// Slabs made so far by the pools of text nodes and of GUID nodes.
VEK_TEST_EXPORT int StringNodeSlabCount();
VEK_TEST_EXPORT int GuidNodeSlabCount();
}  // namespace vekom::test
