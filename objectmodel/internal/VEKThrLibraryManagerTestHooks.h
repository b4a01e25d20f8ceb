// Test hooks of VEKThrLibraryManager: not part of the interface, never installed.
#pragma once

#include "VEKThrLibraryManager.h"
#include "platform/TestExport.h"

namespace vekom::test {
// Records in the two caches.
VEK_TEST_EXPORT int LibraryManagerLibraryCount();
VEK_TEST_EXPORT int LibraryManagerSymbolCount();
// Elapsed time of the manager's last library load, in microseconds (-1 before any).
VEK_TEST_EXPORT long long LibraryManagerLastLoadMicroseconds();
// Runs the exit-time clean-up now.
VEK_TEST_EXPORT void LibraryManagerCleanup();
}  // namespace vekom::test
