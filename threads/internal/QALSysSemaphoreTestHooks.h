// Test hooks of QALSysSemaphore: not part of the interface, never installed.
#pragma once

#include "QALSysSemaphore.h"
#include "platform/TestExport.h"

namespace vek::test {
// Threads that a resizable semaphore counts as waiting on its current inner semaphore (-1
// for another kind).
VEK_TEST_EXPORT int ResizableSemaphoreWaiters(QALSysSemaphore* semaphore);
}  // namespace vek::test
