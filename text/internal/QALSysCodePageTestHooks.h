// Test hooks of QALSysCodePage: not part of the interface, never installed.
#pragma once

#include "QALSysCodePage.h"
#include "platform/TestExport.h"

namespace vek::test {
// Called by GetEnvConverter, while it has no process converter, just before it makes sure
// that its language-change listener is registered (null: nothing is called).
VEK_TEST_EXPORT void SetCodePageBeforeListenerHook(void (*hook)());
}  // namespace vek::test
