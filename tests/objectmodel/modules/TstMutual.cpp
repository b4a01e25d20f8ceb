// Test components "TstMutualA" and "TstMutualB" (one source, built twice): while one
// loads, it loads the other through the library table, whose load-time code loads the
// first again (TST_MUTUAL_OTHER names the other one).
#include "VEKLibraryTable.h"

namespace {

struct LoadTheOther {
  LoadTheOther() { (void)VEKInternLibraryLoad(TST_MUTUAL_OTHER, 0); }
} g_load;

}  // namespace
