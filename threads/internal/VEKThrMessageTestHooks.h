// Test hooks of VEKThrMessage: not part of the interface, never installed.
#pragma once

#include "VEKThrMessage.h"
#include "platform/TestExport.h"

namespace vek::test {
// Sets the reference count of a message as it is, without deleting it.
VEK_TEST_EXPORT void SetMessageRefCount(VEKThrMessage& message, uint32_t count);
}  // namespace vek::test
