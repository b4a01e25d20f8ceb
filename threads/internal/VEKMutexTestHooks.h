// Test hooks of VEKMutex: not part of the interface, never installed.
#pragma once

#include "VEKMutex.h"
#include "platform/TestExport.h"

namespace vek::test {
// The form of a mutex: 0 no implementation, 1 critical section, 2 slim lock.
VEK_TEST_EXPORT int MutexForm(const VEKMutex& mutex);
}  // namespace vek::test
