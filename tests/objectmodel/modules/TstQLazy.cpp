// Test component "TstQLazy": a component that a host creates by name and that is loaded
// only when the first query needs it. Its registration objects declare its class factory
// and the data extension of TstQILazy (Value 88); counts how often its registrations ran.
#include "VEKFillDictionary.h"
#include "VEKTie.h"
#include "tests/objectmodel/modules/TstQShared.h"

namespace {

int g_loads = 0;

VEKMetaClass* CompMeta() { return tstq::Implementation("TstQLazy"); }
VEKMetaClass* FactoryMeta() {
  return fct_RetrieveMetaObject("TstQLazyFactory", TypeOfClassCacheExtension,
                                VEKICreateInstance::MetaObject(), "TstQLazy", "TstQ", 16);
}
VEKMetaClass* ExtMeta() {
  return tstq::ExtensionOf("TstQLazyExt", TypeOfClassDataExtension,
                           tstq::Interface(tstq::kLazy, tstq::kLazyIid), "TstQLazy");
}

VEKBaseUnknown* NewComponent() { return new tstq::Component(CompMeta(), 8, nullptr); }
VEKBaseUnknown* NewFactory() { return new tstq::Factory(FactoryMeta(), &NewComponent); }
VEKBaseUnknown* NewExtension() { return new tstq::Extension(ExtMeta(), 88); }

IUnknown* CreateFactory(const VEKBaseUnknown* impl, const VEKBaseUnknown* outer) {
  return ToCreateBOA(impl, outer, FactoryMeta(), IID_VEKICreateInstance, &NewFactory);
}
IUnknown* CreateExtension(const VEKBaseUnknown* impl, const VEKBaseUnknown* outer) {
  return ToCreateBOA(impl, outer, ExtMeta(), tstq::kLazyIid, &NewExtension);
}

// Registration objects, as generated code declares them.
struct Load {
  Load() { ++g_loads; }
} g_load;
VEKFillDictionary g_factory(FactoryMeta(), VEKICreateInstance::MetaObject(),
                            reinterpret_cast<void*>(&CreateFactory), nullptr, 0);
VEKFillDictionary g_extension(ExtMeta(), tstq::Interface(tstq::kLazy, tstq::kLazyIid),
                              reinterpret_cast<void*>(&CreateExtension), nullptr, 1);

}  // namespace

VEK_EXTERN_C int TstQLazyLoads() { return g_loads; }
