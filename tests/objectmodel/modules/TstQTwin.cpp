// Test libraries "TstQTwinA" and "TstQTwinB", built from this one source with TSTQ_TWIN 1
// or 2: both register the pair (TstQTwin, TstQITwin) at priority 2, so the library loaded
// last provides it. TstQTwinA registers the pair twice, the second registration winning
// over its first. The extension made answers Value TSTQ_TWIN (0 from the overridden one).
#include "VEKTie.h"
#include "tests/objectmodel/modules/TstQShared.h"

#ifndef TSTQ_TWIN
#error "TSTQ_TWIN selects the library"
#endif

namespace {

constexpr const char* kExtName = TSTQ_TWIN == 1 ? "TstQTwinAExt" : "TstQTwinBExt";

VEKMetaClass* ExtMeta() {
  return tstq::ExtensionOf(kExtName, TypeOfClassCacheExtension,
                           tstq::Interface(tstq::kTwin, tstq::kTwinIid), "TstQTwin");
}

template <int Value>
VEKBaseUnknown* NewExtension() {
  return new tstq::Extension(ExtMeta(), Value);
}

template <int Value>
IUnknown* Create(const VEKBaseUnknown* impl, const VEKBaseUnknown* outer) {
  return ToCreateBOA(impl, outer, ExtMeta(), tstq::kTwinIid, &NewExtension<Value>);
}

struct Registration {
  Registration() {
    if (TSTQ_TWIN == 1) tstq::Provide("TstQTwin", tstq::kTwin, tstq::kTwinIid, &Create<0>);
    tstq::Provide("TstQTwin", tstq::kTwin, tstq::kTwinIid, &Create<TSTQ_TWIN>);
  }
} g_registration;

}  // namespace
