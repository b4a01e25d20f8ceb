// The interface queries of VEKBaseUnknown (on an object and on a class) and the per-thread
// values they keep.
#include <cstring>

#include "VEKBaseUnknown.h"
#include "VEKDictionary.h"
#include "VEKMetaClass.h"
#include "objectmodel/internal/VEKBaseUnknownAccess.h"
#include "objectmodel/internal/VEKFactoryResolution.h"
#include "objectmodel/internal/VEKObjectModelState.h"

namespace {

using namespace vekom::internal::nodekind;

using vekom::internal::BaseUnknownAccess;
using vekom::internal::NamesOuterObject;


thread_local VEKBaseUnknown* t_currentImpl = nullptr;
thread_local const GUID* t_currentIid = nullptr;
thread_local HRESULT t_lastResult = S_OK;
// Per thread, as the current implementation: a creation on one thread is not another's.
constinit thread_local bool t_creating = false;

HRESULT Store(HRESULT result) {
  t_lastResult = result;
  return result;
}

bool IsDelegatorOf(const VEKBaseUnknown* impl, uintptr_t candidate) {
  return impl &&
         VEKBaseUnknown::FindComponentNodeByObject(impl, reinterpret_cast<const void*>(candidate),
                                                   kNodeDelegator, 0, nullptr) != nullptr;
}

// Whether the dictionary asks queries of this class for this interface to go to the
// delegated implementations first.
bool DelegatesInterface(const VEKMetaClass* meta, const GUID& iid) {
  const char* className = meta->GetClassName();
  if (!className) return false;
  if (QueryDelegationDictionary(className, "AllInterfaces")) return true;
  const VEKMetaClass* itfMeta = QueryMetaObject(&iid);
  return itfMeta && itfMeta->GetClassName() &&
         QueryDelegationDictionary(className, itfMeta->GetClassName());
}

// The implementation query: the implementation answers from itself, its delegated
// implementations, an existing entry of its component list (most recently used first), or
// a new object made by the factory that its metaclass resolves for the interface.
HRESULT ImplementationQuery(VEKBaseUnknown* impl, VEKBaseUnknown* outer, VEKMetaClass* meta,
                            int level, REFIID iid, void** ppv) {
  if (!impl || !meta) return Store(E_UNEXPECTED);
  if (iid == IID_IUnknown || iid == CLSID_VEKBaseUnknown || iid == IID_IDispatch) {
    impl->AddRef();
    *ppv = impl;
    return Store(S_OK);
  }
  uintptr_t& delegation = BaseUnknownAccess::Delegation(impl);
  if (delegation == reinterpret_cast<uintptr_t>(impl) && impl != outer &&
      DelegatesInterface(meta, iid)) {
    bool anyDelegated = false;
    for (VEKComponentNode* n = BaseUnknownAccess::ListHead(impl); n; n = n->next) {
      if (n->Kind() != kNodeDelegated || !n->object) continue;
      anyDelegated = true;
      VEKBaseUnknown* delegated = n->Object();
      if (ImplementationQuery(delegated, outer ? outer : impl, delegated->GetMetaObject(), level,
                              iid, ppv) == S_OK)
        return Store(S_OK);
    }
    if (!anyDelegated) delegation = 2;
  }
  int kind = 0;
  VEKComponentNode* node =
      VEKBaseUnknown::FindComponentNodeByIID(impl, &iid, kNodeTieDeleted, level, &kind);
  if (node && !(outer && (kind == kNodeTieReleased || kind == kNodeTieDeleted))) {
    VEKBaseUnknown* entry = node->Object();
    const uintptr_t entryOuter = BaseUnknownAccess::Delegation(entry);
    if (NamesOuterObject(entryOuter) && entryOuter != reinterpret_cast<uintptr_t>(outer) &&
        IsDelegatorOf(impl, entryOuter))
      return Store(E_NOINTERFACE);
    if (!(node->flags & VEKComponentNode::kConditionChecked)) {
      const RetFct cached = meta->GetInterfaceFactory(iid, level);
      if (cached.condition) {
        if (!cached.condition(impl, &iid)) return Store(E_NOINTERFACE);
      } else if (!outer || (cached.create && cached.create != &VEKMetaClass::FactoryMissSentinel)) {
        node->flags |= VEKComponentNode::kConditionChecked;
      }
    }
    if (outer) BaseUnknownAccess::Delegation(entry) = reinterpret_cast<uintptr_t>(outer);
    entry->AddRef();
    *ppv = entry;
    return Store(S_OK);
  }
  const RetFct factory = vekom::internal::ResolveFactory(meta, impl, iid, level, true).factory;
  if (factory.condition && !factory.condition(impl, &iid)) return Store(E_NOINTERFACE);
  if (!factory.create) return Store(E_NOINTERFACE);
  IUnknown* made = nullptr;
  {
    vekom::internal::CreationScope scope(impl, &iid);
    made = factory.create(impl, outer);
  }
  if (!made) return Store(E_NOINTERFACE);
  impl->AddRef();
  *ppv = made;
  return Store(S_OK);
}

// The class-level query on a metaclass: the factory resolved at level 0 without an
// implementation makes the object (conditions are asked with a null implementation).
HRESULT ClassQuery(VEKMetaClass* meta, REFIID iid, void** ppv) {
  if (!meta) return E_NOINTERFACE;
  // A factory whose condition was asked during the resolution carries none any more.
  const RetFct factory = vekom::internal::ResolveFactory(meta, nullptr, iid, 0, true).factory;
  if (factory.condition && !factory.condition(nullptr, &iid)) return E_NOINTERFACE;
  if (!factory.create) return E_NOINTERFACE;
  IUnknown* made = factory.create(nullptr, nullptr);
  if (!made) return E_NOINTERFACE;
  *ppv = made;
  return S_OK;
}

// A class answers no identity interface.
bool IsIdentityInterface(REFIID iid) {
  return iid == IID_IUnknown || iid == IID_IDispatch || iid == CLSID_VEKBaseUnknown;
}

}  // namespace

namespace vekom::internal {

VEKBaseUnknown* CurrentImplementation() { return t_currentImpl; }
const GUID* CurrentInterface() { return t_currentIid; }
bool IsCreatingExtension() { return t_creating; }
void SetLastQueryResult(HRESULT result) { t_lastResult = result; }

CreationScope::CreationScope(VEKBaseUnknown* impl, const GUID* iid)
    : m_savedImpl(t_currentImpl), m_savedIid(t_currentIid), m_savedCreating(t_creating) {
  t_creating = true;
  t_currentImpl = impl;
  t_currentIid = iid;
}

CreationScope::~CreationScope() {
  t_creating = m_savedCreating;
  t_currentImpl = m_savedImpl;
  t_currentIid = m_savedIid;
}

}  // namespace vekom::internal

HRESULT GetResultFromLastQueryInterface() { return t_lastResult; }

HRESULT VEKBaseUnknown::QueryInterface(REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (iid == CLSID_VEKMetaClass) {
    VEKMetaClass* meta = GetMetaObject();
    *ppv = meta;
    return Store(meta ? S_OK : E_UNEXPECTED);
  }
  *ppv = nullptr;
  if (NamesOuterObject(m_delegation) && m_delegation != reinterpret_cast<uintptr_t>(this)) {
    if (IsDelegatorOf(GetImpl(0), m_delegation))
      return reinterpret_cast<VEKBaseUnknown*>(m_delegation)->QueryInterface(iid, ppv);
    if (KindOfClass() != TypeOfClassChainedTie) m_delegation = 0;
  }
  VEKMetaClass* meta = GetMetaObject();
  if (!meta) return Store(E_UNEXPECTED);
  if (meta->GetTypeOfClass() != TypeOfClassImplementation) {
    VEKBaseUnknown* target = Linked();
    if (!target) target = vekom::internal::CurrentImplementation();
    if (!target || target == this) return Store(E_UNEXPECTED);
    return Store(target->QueryInterface(iid, ppv));
  }
  if (m_count == 0) return Store(E_UNEXPECTED);
  return Store(ImplementationQuery(this, nullptr, meta, 0, iid, ppv));
}

VEKBaseUnknown* VEKBaseUnknown::QueryInterface(const char* interfaceName) const {
  if (!interfaceName) return nullptr;
  const VEKMetaClass* itfMeta =
      fct_RetrieveMetaObject(interfaceName, TypeOfClassInterface, nullptr, nullptr, nullptr);
  if (!itfMeta || !itfMeta->GetClassId()) return nullptr;
  void* answer = nullptr;
  if (const_cast<VEKBaseUnknown*>(this)->QueryInterface(*itfMeta->GetClassId(), &answer) != S_OK)
    return nullptr;
  return static_cast<VEKBaseUnknown*>(answer);
}

HRESULT VEKBaseUnknown::QueryInterface(REFCLSID classId, REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (IsIdentityInterface(iid)) return E_FAIL;
  return ClassQuery(QueryMetaObject(&classId), iid, ppv);
}

HRESULT VEKBaseUnknown::QueryInterface(const char* className, REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!className) return E_UNEXPECTED;
  if (IsIdentityInterface(iid)) return E_FAIL;
  return ClassQuery(
      fct_RetrieveMetaObject(className, TypeOfClassImplementation, nullptr, nullptr, nullptr), iid,
      ppv);
}

VEKBaseUnknown* VEKBaseUnknown::QueryInterface(const char* className, const char* interfaceName) {
  if (!className || !interfaceName) return nullptr;
  const VEKMetaClass* classMeta =
      fct_RetrieveMetaObject(className, TypeOfClassImplementation, nullptr, nullptr, nullptr);
  const VEKMetaClass* itfMeta =
      fct_RetrieveMetaObject(interfaceName, TypeOfClassInterface, nullptr, nullptr, nullptr);
  if (!classMeta || !itfMeta || !classMeta->GetClassId() || !itfMeta->GetClassId()) return nullptr;
  void* answer = nullptr;
  if (QueryInterface(*classMeta->GetClassId(), *itfMeta->GetClassId(), &answer) != S_OK)
    return nullptr;
  return static_cast<VEKBaseUnknown*>(static_cast<IUnknown*>(answer));
}
