// Test hooks of VEKThrMessageQueue: not part of the interface, never installed.
#pragma once

#include "VEKThrMessageQueue.h"
#include "platform/TestExport.h"

namespace vek::test {
// Threads blocked in Wait on the queue now (-1 without state).
VEK_TEST_EXPORT int MessageQueueWaiterCount(VEKThrMessageQueue& queue);
// Messages stored in the queue now (-1 without state).
VEK_TEST_EXPORT int MessageQueueStoredCount(VEKThrMessageQueue& queue);
}  // namespace vek::test
