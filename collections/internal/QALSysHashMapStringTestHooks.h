// Test hooks of QALSysHashMapString: not part of the interface, never installed.
#pragma once

#include "QALSysHashMapString.h"
#include "platform/TestExport.h"

namespace vek::test {
// The hash of a key: QALSysUCAlgorithm::HashV3FromUTF8 over its bytes, seed 0.
VEK_TEST_EXPORT unsigned int HashMapStringHash(const char* key);
}  // namespace vek::test
