#include "VEKComponentCreation.h"

#include <cstring>
#include <string>

#include "VEKBaseUnknown.h"
#include "VEKDictionary.h"
#include "VEKICreateInstance.h"
#include "VEKLibraryTable.h"
#include "VEKMetaClass.h"
#include "objectmodel/internal/VEKClassRecords.h"
#include "platform/base.h"
#include "platform/com.h"
#include "platform/modules.h"

namespace {

// The class metaclass of a name, retrieved as an implementation; null when the name has
// none or it has no identifier.
const GUID* ClassIdOfName(const char* className) {
  const VEKMetaClass* meta =
      fct_RetrieveMetaObject(className, TypeOfClassImplementation, nullptr, nullptr, nullptr);
  return meta ? meta->GetClassId() : nullptr;
}

// The identity of a COM object: its answer to CLSID_VEKBaseUnknown, else to IID_IUnknown,
// released at once (the caller's reference keeps it alive); null when it answers neither.
void* IdentityOf(IUnknown* object) {
  for (const GUID* iid : {&CLSID_VEKBaseUnknown, &IID_IUnknown}) {
    void* identity = nullptr;
    if (SUCCEEDED(object->QueryInterface(*iid, &identity)) && identity) {
      static_cast<IUnknown*>(identity)->Release();
      return identity;
    }
  }
  return nullptr;
}

}  // namespace

HRESULT VEKCreateClassInstance(REFCLSID classId, IUnknown*, uint32_t, REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  void* answer = nullptr;
  if (VEKBaseUnknown::QueryInterface(classId, IID_VEKICreateInstance, &answer) != S_OK || !answer)
    return E_NOINTERFACE;
  auto* factory = static_cast<VEKICreateInstance*>(static_cast<IUnknown*>(answer));
  void* made = nullptr;
  const HRESULT created = factory->CreateInstance(&made);
  factory->Release();
  auto* component = static_cast<IUnknown*>(made);
  if (created != S_OK || !component) {
    // A factory that fails and still hands out an object gives it back.
    if (component) component->Release();
    return E_UNEXPECTED;
  }
  (void)component->QueryInterface(iid, ppv);
  component->Release();
  return *ppv ? S_OK : E_NOINTERFACE;
}

HRESULT VEKCreateClassInstance(const char* className, IUnknown* outer, uint32_t context,
                               REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!className) return E_UNEXPECTED;
  const GUID* classId = ClassIdOfName(className);
  if (!classId) return E_UNEXPECTED;
  return VEKCreateClassInstance(*classId, outer, context, iid, ppv);
}

HRESULT VEKInstantiateComponent(const char* className, REFIID iid, void** ppv) {
  return VEKCreateClassInstance(className, nullptr, 0, iid, ppv);
}

HRESULT VEKCoCreateInstance(REFCLSID classId, IUnknown* outer, uint32_t context, REFIID iid,
                            void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  return vekplat::CoCreateInstance(classId, outer, context, iid, ppv);
}

HRESULT VEKCoCreateInstance(const char* className, IUnknown* outer, uint32_t context, REFIID iid,
                            void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!className) return E_UNEXPECTED;
  const GUID* classId = ClassIdOfName(className);
  if (!classId) return E_UNEXPECTED;
  return vekplat::CoCreateInstance(*classId, outer, context, iid, ppv);
}

HRESULT VEKCreateInstance(REFCLSID classId, IUnknown* outer, uint32_t context, REFIID iid,
                          void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  void* answer = nullptr;
  HRESULT hr = VEKGetClassObject(classId, context, nullptr, IID_IClassFactory, &answer);
  if (FAILED(hr)) return hr;
  if (!answer) return E_UNEXPECTED;  // an entry point that answers success with nothing
  auto* factory = static_cast<IClassFactory*>(answer);
  hr = factory->CreateInstance(outer, iid, ppv);
  factory->Release();
  return hr;
}

HRESULT VEKGetClassObject(REFCLSID classId, uint32_t, COSERVERINFO*, GUID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  const vekom::internal::VEKClassRecord* record = vekom::internal::QueryClassRecord(classId);
  if (!record) return E_FAIL;
  if (!record->library) return E_UNEXPECTED;
  const LibraryHandler entry =
      VEKGetFunctionAddress(record->library, "VEKDllGetClassObject", nullptr, 1, 0, 0);
  if (!entry.module || !entry.address) return E_UNEXPECTED;
  return reinterpret_cast<VEKDllGetClassObjectFunction>(entry.address)(classId, iid, ppv);
}

void* VEKCreateExternalObject(const char* name, const char* directory, const char* library,
                              void* argument) {
  if (!vekplat::IsBareName(name) || (library && !vekplat::IsBareName(library))) return nullptr;
  InitDictionary(nullptr, nullptr);
  const info_dic* record = QueryDictionary(name, "CreateInterface", 0);
  if (record && record->create)
    return reinterpret_cast<VEKExternalCreateFunction>(record->create)(argument);
  const char* file = library ? library : (record && record->library ? record->library : name);
  if (!vekplat::IsBareName(file)) return nullptr;
  if (std::strncmp(file, "lib", 3) == 0) file += 3;
  std::string fileName, symbol;
  const bool named = vekplat::NoThrow(false, [&] {
    fileName = std::string(file) + ".dll";
    symbol = std::string("fctCreate") + name;
    return true;
  });
  if (!named) return nullptr;  // no memory for the names: nothing is created
  const LibraryHandler entry = VEKGetEntryPoint(fileName.c_str(), symbol.c_str(), directory, 1, 0, 0);
  if (!entry.address) return nullptr;
  return reinterpret_cast<VEKExternalCreateFunction>(entry.address)(argument);
}

int VEKComCmp(IUnknown* a, IUnknown* b) {
  if (a == b) return 1;
  if (!a || !b) return 0;
  void* identityOfA = IdentityOf(a);
  if (!identityOfA) return 0;
  if (identityOfA == static_cast<void*>(b)) return 1;
  void* identityOfB = IdentityOf(b);
  return identityOfB && identityOfB == identityOfA ? 1 : 0;
}
