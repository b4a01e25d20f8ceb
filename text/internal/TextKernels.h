// The bulk steps under the text functions: ASCII runs between UTF-8 and UTF-16, the
// version-3 hash over 16-bit and 8-bit units, and the search for a run of UTF-16 units.
// Each has a plain form (one element per step) and vector forms, SSE2 (every x86-64
// processor) and AVX2 (chosen at run time where the processor has it). Every form gives
// exactly the plain form's result; the vector forms read only within the given lengths
// and write only what the plain form writes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "VEKTypes.h"
#include "platform/TestExport.h"

namespace vek::text {

enum KernelLevel : int { kKernelPlain = 0, kKernelSSE2 = 1, kKernelAVX2 = 2 };

// The level in use: the best the processor has, unless a test lowered it.
KernelLevel CurrentKernelLevel();

// The leading bytes of [s, s + n) below 0x80, written to out as units; returns how many.
size_t WidenASCII(const char* s, size_t n, VEKUC2Bytes* out);
// The leading units of [s, s + n) below 0x80, written to out as bytes; returns how many.
size_t NarrowASCII(const VEKUC2Bytes* s, size_t n, char* out);
// How many leading bytes of [s, s + n) are below 0x80.
size_t ASCIIPrefix(const char* s, size_t n);
// h = h * 37 + element over the n elements (32-bit arithmetic).
uint32_t Hash37(const VEKUC2Bytes* s, size_t n, uint32_t h);
uint32_t Hash37(const unsigned char* s, size_t n, uint32_t h);
// The first position p in [from, n - m] with [p, p + m) equal to the m units of needle, or
// SIZE_MAX; m >= 1.
size_t FindUnits(const VEKUC2Bytes* s, size_t n, const VEKUC2Bytes* needle, size_t m, size_t from);

}  // namespace vek::text

namespace vek::test {
// Caps the level of the text kernels (0 plain, 1 SSE2, 2 AVX2; above the processor's, its
// own); -1 goes back to the processor's best. Returns the level now in use.
VEK_TEST_EXPORT int SetTextKernelLevel(int level);
}  // namespace vek::test
