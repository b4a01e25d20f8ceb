// Test library "TstQExt": external objects. Exports fctCreateTstQWidget, fctCreateTstQGizmo
// and fctCreateTstQW (a name short enough to be built without allocating), and registers the creation function of TstQGadget under
// (TstQGadget, "CreateInterface") while it loads. Each function adds to the int its
// argument points at and returns the argument.
#include "VEKDictionary.h"
#include "VEKExport.h"

namespace {

void* Add(void* argument, int n) {
  if (argument) *static_cast<int*>(argument) += n;
  return argument;
}

void* CreateGadget(void* argument) { return Add(argument, 100); }

struct Registration {
  Registration() {
    (void)AddDictionary("TstQGadget", "CreateInterface", nullptr,
                        reinterpret_cast<void*>(&CreateGadget), nullptr, nullptr, nullptr, 1, 0,
                        2, nullptr, nullptr);
  }
} g_registration;

}  // namespace

VEK_EXTERN_C void* fctCreateTstQWidget(void* argument) { return Add(argument, 1); }
VEK_EXTERN_C void* fctCreateTstQGizmo(void* argument) { return Add(argument, 10); }
VEK_EXTERN_C void* fctCreateTstQW(void* argument) { return Add(argument, 1000); }
