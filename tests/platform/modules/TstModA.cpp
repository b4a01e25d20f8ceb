// A component library of the module tests: loaded by name, never linked into a test.
#include "platform/base.h"

namespace {
int g_value = 0;  // reset only by a fresh load of the library
}

extern "C" __attribute__((visibility("default"))) int TstModAAnswer() { return 42; }

extern "C" __attribute__((visibility("default"))) void TstModASetValue(int value) { g_value = value; }
extern "C" __attribute__((visibility("default"))) int TstModAGetValue() { return g_value; }

// Calls into libVEKTarnel, so that the library depends on it.
extern "C" __attribute__((visibility("default"))) uint32_t TstModALastError() {
  return vekplat::GetLastError();
}
