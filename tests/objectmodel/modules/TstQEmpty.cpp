// Test library "TstQEmpty": loads and registers nothing, as a library whose dictionary
// entry names the wrong component or interface.
#include "VEKExport.h"

namespace {
int g_loads = 0;
struct Load {
  Load() { ++g_loads; }
} g_load;
}  // namespace

VEK_EXTERN_C int TstQEmptyLoads() { return g_loads; }
