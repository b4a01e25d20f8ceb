// Test component "TstCompA": registers its interfaces in the dictionary while it loads and
// exports a few plain functions for the tests to look up by name.
#include "VEKDictionary.h"
#include "VEKExport.h"

namespace {

int g_loads = 0;

VEK_EXTERN_C void* TstCompACreateIfA() { return nullptr; }

// Registration at load, the way a component's static registration objects do it.
struct Registration {
  Registration() {
    ++g_loads;
    AddDictionary("TstCompA", "TstIfA", "TstCompA", reinterpret_cast<void*>(&TstCompACreateIfA),
                  nullptr, nullptr, nullptr, 2, 0, 2, nullptr, nullptr);
    AddDictionary("TstCompA", "TstIfB", "TstCompA", reinterpret_cast<void*>(&TstCompACreateIfA),
                  nullptr, nullptr, nullptr, 2, 0, 2, nullptr, nullptr);
  }
} g_registration;

}  // namespace

VEK_EXTERN_C int TstCompAAnswer() { return 42; }
// How often this copy of the library has run its registrations.
VEK_EXTERN_C int TstCompALoads() { return g_loads; }

// Twelve numbered functions, for caches that must grow and stay sorted.
#define TST_VALUE(n) \
  VEK_EXTERN_C int TstCompAValue##n() { return n; }
TST_VALUE(0)
TST_VALUE(1)
TST_VALUE(2)
TST_VALUE(3)
TST_VALUE(4)
TST_VALUE(5)
TST_VALUE(6)
TST_VALUE(7)
TST_VALUE(8)
TST_VALUE(9)
TST_VALUE(10)
TST_VALUE(11)
