// Test hooks of VEKResourceLock: not part of the interface, never installed.
#pragma once

#include "VEKResourceLock.h"
#include "platform/TestExport.h"

namespace vek::test {
// The form of a lock: 0 no implementation, 1 waiting point, 2 slim lock.
VEK_TEST_EXPORT int ResourceLockForm(const VEKResourceLock& lock);
// Called by a writer of the waiting-point form that found readers inside, before it waits
// for them (null: nothing).
VEK_TEST_EXPORT void SetResourceLockWriterWaitHook(void (*hook)());
// Called by a reader of the waiting-point form that a writer holds back, before it blocks.
VEK_TEST_EXPORT void SetResourceLockReaderHeldBackHook(void (*hook)());
// Called at the end of WriteUnlock of the waiting-point form, once the lock is free.
VEK_TEST_EXPORT void SetResourceLockWriteUnlockedHook(void (*hook)());
}  // namespace vek::test
