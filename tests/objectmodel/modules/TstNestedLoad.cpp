// Test component "TstNestedLoad": while it loads, it loads sixty names through the
// library table that the table has not seen yet, so the table grows under the load.
#include <string>

#include "VEKLibraryTable.h"

namespace {

struct NestedLoads {
  NestedLoads() {
    int added = 0;
    for (int k = 0; added < 60; ++k) {
      const std::string name = "TstNestedMissing" + std::to_string(k);
      if (QueryLoadedLib(name.c_str())) continue;
      VEKInternLibraryLoad(name.c_str(), 0);
      ++added;
    }
  }
} g_loads;

}  // namespace
