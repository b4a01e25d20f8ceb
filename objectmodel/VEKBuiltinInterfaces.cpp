// The built-in interfaces VEKICreateInstance, VEKISearchObject and VEKIUnknown.
#include "VEKICreateInstance.h"
#include "VEKISearchObject.h"
#include "VEKIUnknown.h"
#include "objectmodel/internal/VEKBuiltinMeta.h"
#include "objectmodel/internal/VEKObjectModelState.h"

namespace {

using vekom::internal::BuiltinMetaSlot;

constexpr int32_t kCodeForm = 16;

bool Current(const BuiltinMetaSlot& slot) {
  return slot.meta && slot.generation == vekom::internal::MetaClassGeneration();
}

VEKMetaClass* Keep(BuiltinMetaSlot& slot, VEKMetaClass* meta) {
  if (meta) slot = {meta, vekom::internal::MetaClassGeneration()};
  return meta;
}

constinit BuiltinMetaSlot g_createInstance{};
constinit BuiltinMetaSlot g_searchObject{};
constinit BuiltinMetaSlot g_iunknown{};

VEKMetaClass* InterfaceMeta(BuiltinMetaSlot& slot, const GUID& iid, const char* name) {
  return vekom::internal::BuiltinMetaClass(slot, iid, name, TypeOfClassInterface, "System");
}

const GUID* IdOf(const VEKMetaClass* meta) { return meta ? meta->GetClassId() : nullptr; }
const char* NameOf(const VEKMetaClass* meta) { return meta ? meta->GetClassName() : nullptr; }

}  // namespace

namespace vekom::internal {

VEKMetaClass* BuiltinMetaClass(BuiltinMetaSlot& slot, const GUID& id, const char* name,
                               ENUMTypeOfClass kind, const char* framework) {
  if (Current(slot)) return slot.meta;
  auto* meta = new VEKMetaClass(&id, name, VEKBaseUnknown::MetaObject(), nullptr, kind);
  if (!meta) return nullptr;
  (void)AddDictionary(&id, &CLSID_VEKMetaClass, name, "MetaObject", nullptr, meta, nullptr, nullptr,
                      1, 0, 2, nullptr);
  if (framework) meta->SetFWname(framework);
  return Keep(slot, meta);
}

VEKMetaClass* BuiltinExtensionMetaClass(BuiltinMetaSlot& slot, const char* name,
                                        ENUMTypeOfClass kind, VEKMetaClass* base) {
  if (Current(slot)) return slot.meta;
  return Keep(slot,
              fct_RetrieveMetaObject(name, kind, base, "VEKBaseUnknown", "System", kCodeForm));
}

}  // namespace vekom::internal

VEKMetaClass* VEKICreateInstance::MetaObject() {
  return InterfaceMeta(g_createInstance, IID_VEKICreateInstance, "VEKICreateInstance");
}
const GUID* VEKICreateInstance::ClassId() { return IdOf(MetaObject()); }
const char* VEKICreateInstance::ClassName() { return NameOf(MetaObject()); }

VEKMetaClass* VEKISearchObject::MetaObject() {
  return InterfaceMeta(g_searchObject, IID_VEKISearchObject, "VEKISearchObject");
}
const GUID* VEKISearchObject::ClassId() { return IdOf(MetaObject()); }
const char* VEKISearchObject::ClassName() { return NameOf(MetaObject()); }

VEKMetaClass* VEKIUnknown::MetaObject() {
  return InterfaceMeta(g_iunknown, IID_VEKIUnknown, "VEKIUnknown");
}
const GUID* VEKIUnknown::ClassId() { return IdOf(MetaObject()); }
const char* VEKIUnknown::ClassName() { return NameOf(MetaObject()); }
