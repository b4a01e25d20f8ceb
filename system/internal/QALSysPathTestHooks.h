// Test hooks of QALSysPath: not part of the interface, never installed.
#pragma once

#include "QALSysPath.h"
#include "platform/TestExport.h"

namespace vek::test {
// The library in which logical names and URLs are looked up, instead of "RL0GROUP";
// effective before the first look-up of the process.
VEK_TEST_EXPORT void SetPathSiblingLibrary(const char* name);
// The unreachable-server list: each entry ("\server", or "" for the key that old
// systems use) preceded by ":"; empty while no server is listed.
VEK_TEST_EXPORT VEKUnicodeString UnreachableServerList();
}  // namespace vek::test
