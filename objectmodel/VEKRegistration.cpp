// Registration objects and the registration of interface implementations.
#include <cstdio>

#include "VEKDbgPrint.h"
#include "VEKFillDictionary.h"
#include "VEKInternedNames.h"
#include "objectmodel/internal/VEKDictionaryTables.h"
#include "objectmodel/internal/PlainText.h"

namespace {

constexpr int kTraceValue = 2;
constexpr int kInterfacePriority = 2;
constexpr int kBaseInterfacePriority = 3;

using vekom::internal::OrNull;

// The interned "VEKBaseUnknown", where the chain of base interfaces stops.
const char* BaseUnknownName() {
  static const char* const name = AddStringInDico("VEKBaseUnknown", 1);
  return name;
}

// The mandatory adapter of the interface or of one of its bases that the implementation is
// not a kind of (reported with the interface's name), or false when there is none.
bool RefusedByMandatoryAdapter(const VEKMetaClass* implementation, const VEKMetaClass* itf) {
  for (const VEKMetaClass* m = itf; m; m = m->GetMetaObjectOfBaseClass()) {
    const char* adapter = m->GetMandatoryAdapter();
    if (!adapter || implementation->IsAKindOf(adapter)) continue;
    VEKDbgPrint(stderr,
                "\n %s doesn't derivate from %s which is the mandatory adapter of %s !!! \n This "
                "interface implementation is refused !!! \n\n ",
                OrNull(implementation->GetClassName()), adapter, OrNull(itf->GetClassName()));
    std::fflush(stderr);
    return true;
  }
  return false;
}

void RegisterPair(const VEKMetaClass* cls, const VEKMetaClass* itf, void* create, void* condition,
                  int priority, int level) {
  if (cls->GetClassId()) {
    (void)AddDictionary(cls->GetClassId(), itf->GetClassId(), cls->GetClassName(),
                        itf->GetClassName(), nullptr, create, nullptr, condition, priority, level,
                        kTraceValue, nullptr);
    return;
  }
  VEKDbgPrint(stdout, "MethodShouldNotBeCalled should not be called\n");
  (void)AddDictionary(cls->GetClassName(), itf->GetClassName(), nullptr, create, nullptr, condition,
                      nullptr, priority, level, kTraceValue, nullptr, nullptr);
}

// Registers (cls, m) for the interface and, with chain, its bases up to VEKBaseUnknown.
void RegisterForChain(const VEKMetaClass* cls, const VEKMetaClass* itf, void* create,
                      void* condition, int chain, int level) {
  RegisterPair(cls, itf, create, condition, kInterfacePriority, level);
  if (!chain) return;
  const char* stop = BaseUnknownName();
  for (const VEKMetaClass* m = itf->GetMetaObjectOfBaseClass(); m && m->GetClassName() != stop;
       m = m->GetMetaObjectOfBaseClass())
    RegisterPair(cls, m, create, condition, kBaseInterfacePriority, level);
}

}  // namespace

void RegisterInterfaceImplementation(const VEKMetaClass* implementation,
                                     const VEKMetaClass* interfaceMeta, void* create,
                                     void* condition, int chain) {
  if (!implementation || !interfaceMeta) return;
  if (RefusedByMandatoryAdapter(implementation, interfaceMeta)) return;
  switch (implementation->GetTypeOfClass()) {
    case TypeOfClassImplementation:
      RegisterForChain(implementation, interfaceMeta, create, condition, chain, 0);
      break;
    case TypeOfClassDataExtension:
    case TypeOfClassCodeExtension:
    case TypeOfClassCacheExtension:
    case TypeOfClassListedExtension: {
      const int level = implementation->GetDefault() == 1 ? 1 : 0;
      for (VEKMetaClass** e = implementation->GetListOfSupportedImplementation(); e && *e; ++e)
        RegisterForChain(*e, interfaceMeta, create, condition, chain, level);
      break;
    }
    default:
      break;
  }
}

VEKFillDictionary::VEKFillDictionary(const GUID& classId, const GUID& interfaceId, void* create,
                                     void* condition) {
  (void)vekom::internal::AddDictionaryByGuid(&classId, &interfaceId, create, condition, nullptr, 1,
                                             0, nullptr);
}

VEKFillDictionary::VEKFillDictionary(VEKMetaClass* extension, VEKMetaClass* interfaceMeta,
                                     const char* implementationName, void* create) {
  if (!extension || !interfaceMeta) return;
  VEKMetaClass* implementation = fct_FindMetaObject(implementationName);
  if (!implementation) return;
  extension->SetExtensionOf(implementation);
  (void)AddDictionary(implementation->GetClassId(), interfaceMeta->GetClassId(),
                      implementation->GetClassName(), interfaceMeta->GetClassName(), nullptr,
                      create, nullptr, nullptr, 1, 0, kTraceValue, nullptr);
}

VEKFillDictionary::VEKFillDictionary(const char* className, const char* interfaceName,
                                     const char* library) {
  (void)AddDictionary(className, interfaceName, library, nullptr, nullptr, nullptr, nullptr, 1, 0,
                      kTraceValue, nullptr, nullptr);
}

VEKFillDictionary::VEKFillDictionary(const char* className, const char* interfaceName, void* create,
                                     void* condition) {
  (void)AddDictionary(className, interfaceName, nullptr, create, nullptr, condition, nullptr, 1, 0,
                      kTraceValue, nullptr, nullptr);
}

VEKFillDictionary::VEKFillDictionary(const char* name, void* create) {
  if (!name || !create) return;
  (void)AddDictionary(name, "CreateInterface", nullptr, create, nullptr, nullptr, nullptr, 1, 0,
                      kTraceValue, nullptr, nullptr);
}

VEKFillDictionary::VEKFillDictionary(const VEKMetaClass* implementation,
                                     const VEKMetaClass* interfaceMeta, void* create,
                                     void* condition, int chain) {
  RegisterInterfaceImplementation(implementation, interfaceMeta, create, condition, chain);
}

int VEKFillDictionary::RegisterFunction(const char*, const void*, const char*) { return 1; }

int VEKFillDictionary::RegisterFunctionCreation(const char*, VEKCreationFunction) { return 1; }
