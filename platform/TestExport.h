// Exports that are not part of the library's interface: the platform layer and the test
// hooks. A build with tests, benchmarks or fuzz targets (VEK_TEST_HOOKS) exports them for
// those programs; a library built for installing keeps them hidden.
#pragma once

#include "VEKExport.h"

#ifdef VEK_TEST_HOOKS
#define VEK_TEST_EXPORT VEK_EXPORT
#else
#define VEK_TEST_EXPORT
#endif
