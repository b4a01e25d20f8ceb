// Test component "TstQComp": a component library as a host finds it through the interface
// dictionary. While it loads it registers its class factory and its interfaces:
//   VEKICreateInstance  the class factory (a cache extension), making TstQComp objects
//   TstQIGreet          a data extension, one per component (Value 11)
//   TstQICache          a cache extension, a new one per query (Value 22)
//   TstQICond           the component itself (Value 7), under a condition function that the
//                       test steers with TstQCompSetAllow
//   TstQISym            a data extension (Value 44) whose condition the host's record
//                       names by the symbol TstQCompSymCondition, found in this library
//   TstQIForeign        a cache extension (Value 55) whose condition comes from TstQCond
// It also exports a COM-style class object (VEKDllGetClassObject, TstQCompNewClassObject).
#include "VEKTie.h"
#include "platform/com.h"
#include "tests/objectmodel/modules/TstQShared.h"

namespace {

int g_loads = 0;
int g_live = 0;
int g_allow = 1;
int g_conditionCalls = 0;
int g_symAllow = 1;
int g_symCalls = 0;

VEKMetaClass* CompMeta() { return tstq::Implementation("TstQComp"); }
VEKMetaClass* ExtMeta(const char* name, ENUMTypeOfClass kind, const char* itf, const GUID& iid) {
  return tstq::ExtensionOf(name, kind, tstq::Interface(itf, iid), "TstQComp");
}
VEKMetaClass* FactoryMeta() {
  return fct_RetrieveMetaObject("TstQCompFactory", TypeOfClassCacheExtension,
                                VEKICreateInstance::MetaObject(), "TstQComp", "TstQ", 16);
}

VEKBaseUnknown* NewComponent() { return new tstq::Component(CompMeta(), 7, &g_live); }
VEKBaseUnknown* NewFactory() { return new tstq::Factory(FactoryMeta(), &NewComponent); }
VEKBaseUnknown* NewGreet() {
  return new tstq::Extension(ExtMeta("TstQGreetExt", TypeOfClassDataExtension, tstq::kGreet,
                                     tstq::kGreetIid),
                             11);
}
VEKBaseUnknown* NewCache() {
  return new tstq::Extension(ExtMeta("TstQCacheExt", TypeOfClassCacheExtension, tstq::kCache,
                                     tstq::kCacheIid),
                             22);
}
VEKBaseUnknown* NewSym() {
  return new tstq::Extension(
      ExtMeta("TstQSymExt", TypeOfClassDataExtension, tstq::kSym, tstq::kSymIid), 44);
}
VEKBaseUnknown* NewForeign() {
  return new tstq::Extension(ExtMeta("TstQForeignExt", TypeOfClassCacheExtension, tstq::kForeign,
                                     tstq::kForeignIid),
                             55);
}

IUnknown* CreateFactory(const VEKBaseUnknown* impl, const VEKBaseUnknown* outer) {
  return ToCreateBOA(impl, outer, FactoryMeta(), IID_VEKICreateInstance, &NewFactory);
}
IUnknown* CreateGreet(const VEKBaseUnknown* impl, const VEKBaseUnknown* outer) {
  return ToCreateBOA(impl, outer,
                     ExtMeta("TstQGreetExt", TypeOfClassDataExtension, tstq::kGreet,
                             tstq::kGreetIid),
                     tstq::kGreetIid, &NewGreet);
}
IUnknown* CreateCache(const VEKBaseUnknown* impl, const VEKBaseUnknown* outer) {
  return ToCreateBOA(impl, outer,
                     ExtMeta("TstQCacheExt", TypeOfClassCacheExtension, tstq::kCache,
                             tstq::kCacheIid),
                     tstq::kCacheIid, &NewCache);
}
IUnknown* CreateCond(const VEKBaseUnknown* impl, const VEKBaseUnknown* outer) {
  return ToCreateBOA(impl, outer, CompMeta(), tstq::kCondIid, nullptr);
}
IUnknown* CreateSym(const VEKBaseUnknown* impl, const VEKBaseUnknown* outer) {
  return ToCreateBOA(impl, outer,
                     ExtMeta("TstQSymExt", TypeOfClassDataExtension, tstq::kSym, tstq::kSymIid),
                     tstq::kSymIid, &NewSym);
}
IUnknown* CreateForeign(const VEKBaseUnknown* impl, const VEKBaseUnknown* outer) {
  return ToCreateBOA(impl, outer,
                     ExtMeta("TstQForeignExt", TypeOfClassCacheExtension, tstq::kForeign,
                             tstq::kForeignIid),
                     tstq::kForeignIid, &NewForeign);
}

int CondAllowed(const VEKBaseUnknown*, const GUID*) {
  ++g_conditionCalls;
  return g_allow;
}

// A COM-style class object of TstQComp (not an object of the object model).
class ClassObject final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
    AddRef();
    *ppv = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++m_count); }
  ULONG Release() override {
    const int32_t left = --m_count;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return vekplat::CLASS_E_NOAGGREGATION;
    VEKBaseUnknown* component = NewComponent();
    if (!component) return E_OUTOFMEMORY;
    const HRESULT hr = component->QueryInterface(iid, ppv);
    component->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  ~ClassObject() = default;
  int32_t m_count = 1;
};

struct Registration {
  Registration() {
    ++g_loads;
    tstq::Provide("TstQComp", "VEKICreateInstance", IID_VEKICreateInstance, &CreateFactory);
    tstq::Provide("TstQComp", tstq::kGreet, tstq::kGreetIid, &CreateGreet);
    tstq::Provide("TstQComp", tstq::kCache, tstq::kCacheIid, &CreateCache);
    tstq::Provide("TstQComp", tstq::kCond, tstq::kCondIid, &CreateCond, &CondAllowed);
    tstq::Provide("TstQComp", tstq::kSym, tstq::kSymIid, &CreateSym);
    tstq::Provide("TstQComp", tstq::kForeign, tstq::kForeignIid, &CreateForeign);
  }
} g_registration;

}  // namespace

// How often this copy of the library has run its registrations.
VEK_EXTERN_C int TstQCompLoads() { return g_loads; }
// TstQComp objects alive.
VEK_EXTERN_C int TstQCompLive() { return g_live; }
// The answer of the TstQICond condition, and how often it was asked.
VEK_EXTERN_C void TstQCompSetAllow(int allow) { g_allow = allow; }
VEK_EXTERN_C int TstQCompConditionCalls() { return g_conditionCalls; }
// The condition that the host's record for TstQISym names by symbol.
VEK_EXTERN_C int TstQCompSymCondition(const VEKBaseUnknown*, const GUID*) {
  ++g_symCalls;
  return g_symAllow;
}
VEK_EXTERN_C void TstQCompSetSymAllow(int allow) { g_symAllow = allow; }
VEK_EXTERN_C int TstQCompSymCalls() { return g_symCalls; }
// A new class object with one reference.
VEK_EXTERN_C IClassFactory* TstQCompNewClassObject() { return new ClassObject; }
// The class-object entry point: IClassFactory (or IUnknown) of TstQComp's class object.
VEK_EXTERN_C HRESULT VEKDllGetClassObject(REFCLSID classId, REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  const GUID* own = CompMeta()->GetClassId();
  if (!own || classId != *own) return VEKMakeHResult(0x80040111u);  // CLASS_E_CLASSNOTAVAILABLE
  ClassObject* object = new ClassObject;
  const HRESULT hr = object->QueryInterface(iid, ppv);
  object->Release();
  return hr;
}
