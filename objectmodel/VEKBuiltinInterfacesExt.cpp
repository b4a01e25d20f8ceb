// The built-in extensions of every component, "VEKISearchObjectExt" (a cache extension
// answering VEKISearchObject) and "VEKIUnknownExt" (a data extension answering
// VEKIUnknown), and the load-time registrations of the built-in interfaces.
#include "VEKFillDictionary.h"
#include "VEKICreateInstance.h"
#include "VEKISearchObject.h"
#include "VEKIUnknown.h"
#include "VEKTie.h"
#include "objectmodel/internal/VEKBuiltinMeta.h"
#include "system/internal/LoadTimeSteps.h"

namespace {

using vekom::internal::BuiltinMetaSlot;

constinit BuiltinMetaSlot g_searchObjectExt{};
constinit BuiltinMetaSlot g_iunknownExt{};

class VEKISearchObjectExt final : public VEKISearchObject {
 public:
  static VEKMetaClass* MetaObject() {
    return vekom::internal::BuiltinExtensionMetaClass(g_searchObjectExt, "VEKISearchObjectExt",
                                                      TypeOfClassCacheExtension,
                                                      VEKISearchObject::MetaObject());
  }
  static VEKBaseUnknown* CreateItself() { return new VEKISearchObjectExt; }

  VEKMetaClass* GetMetaObject() const override { return MetaObject(); }

  HRESULT QueryImplementation(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    VEKBaseUnknown* impl = GetImpl(0);
    return impl ? impl->QueryInterface(iid, ppv) : E_UNEXPECTED;
  }
};

class VEKIUnknownExt final : public VEKIUnknown {
 public:
  static VEKMetaClass* MetaObject() {
    return vekom::internal::BuiltinExtensionMetaClass(
        g_iunknownExt, "VEKIUnknownExt", TypeOfClassDataExtension, VEKIUnknown::MetaObject());
  }
  static VEKBaseUnknown* CreateItself() { return new VEKIUnknownExt; }

  VEKMetaClass* GetMetaObject() const override { return MetaObject(); }

  const char* GetImplClassName() override {
    const VEKMetaClass* meta = ImplMeta();
    return meta ? meta->GetClassName() : nullptr;
  }
  int ImplIsAKindOf(const char* name) override {
    const VEKMetaClass* meta = ImplMeta();
    return meta && name ? meta->IsAKindOf(name) : 0;
  }
  const char* GetImplBaseClassName() override {
    const VEKMetaClass* meta = ImplMeta();
    const VEKMetaClass* base = meta ? meta->GetMetaObjectOfBaseClass() : nullptr;
    return base ? base->GetClassName() : nullptr;
  }
  ENUMTypeOfClass GetImplTypeOfClass() override {
    const VEKMetaClass* meta = ImplMeta();
    return meta ? meta->GetTypeOfClass() : TypeOfClassPlain;
  }

 private:
  const VEKMetaClass* ImplMeta() const {
    const VEKBaseUnknown* impl = GetImpl(0);
    return impl ? impl->GetMetaObject() : nullptr;
  }
};

void* AsEntry(IUnknown* (*create)(const VEKBaseUnknown*, const VEKBaseUnknown*)) {
  return reinterpret_cast<void*>(create);
}

}  // namespace

IUnknown* CreateBOAVEKISearchObjectVEKISearchObjectExt(const VEKBaseUnknown* impl,
                                                       const VEKBaseUnknown* outer) {
  return ToCreateBOA(impl, outer, VEKISearchObjectExt::MetaObject(), IID_VEKISearchObject,
                     &VEKISearchObjectExt::CreateItself);
}

IUnknown* CreateBOAVEKIUnknownVEKIUnknownExt(const VEKBaseUnknown* impl,
                                             const VEKBaseUnknown* outer) {
  return ToCreateBOA(impl, outer, VEKIUnknownExt::MetaObject(), IID_VEKIUnknown,
                     &VEKIUnknownExt::CreateItself);
}

namespace vek::loadtime {

void RegisterICreateInstance() {
  const VEKFillDictionary entry(IID_VEKICreateInstance, CLSID_VEKMetaClass,
                                VEKICreateInstance::MetaObject(), nullptr);
}

void RegisterISearchObject() {
  const VEKFillDictionary entry(IID_VEKISearchObject, CLSID_VEKMetaClass,
                                VEKISearchObject::MetaObject(), nullptr);
}

void RegisterISearchObjectExt() {
  const VEKFillDictionary entry(VEKISearchObjectExt::MetaObject(), VEKISearchObject::MetaObject(),
                                AsEntry(&CreateBOAVEKISearchObjectVEKISearchObjectExt), nullptr, 1);
}

void RegisterIUnknown() {
  const VEKFillDictionary entry(IID_VEKIUnknown, CLSID_VEKMetaClass, VEKIUnknown::MetaObject(),
                                nullptr);
}

void RegisterIUnknownExt() {
  const VEKFillDictionary entry(VEKIUnknownExt::MetaObject(), VEKIUnknown::MetaObject(),
                                AsEntry(&CreateBOAVEKIUnknownVEKIUnknownExt), nullptr, 1);
}

}  // namespace vek::loadtime
