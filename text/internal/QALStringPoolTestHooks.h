// Test hooks of QALStringPool: not part of the interface, never installed.
#pragma once

#include "QALStringPool.h"
#include "platform/TestExport.h"

namespace vek::stringpool::test {
// Blocks held by the calling thread's cache in class cls (0 when out of range).
VEK_TEST_EXPORT int HeldBlocks(int cls);
// Blocks held by all caches together.
VEK_TEST_EXPORT int TotalHeldBlocks();
// The shared limit of class cls (-1 when out of range).
VEK_TEST_EXPORT int Limit(int cls);
// Whether the calling thread has pooling on.
VEK_TEST_EXPORT bool IsPoolingOn();
// Number of thread caches currently registered.
VEK_TEST_EXPORT int RegisteredCaches();
}  // namespace vek::stringpool::test
