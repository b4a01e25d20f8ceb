#include "VEKBaseUnknown.h"

#include <new>

#include "VEKDictionary.h"
#include "VEKInternedNames.h"
#include "VEKSysWeakRef.h"
#include "objectmodel/internal/VEKBaseUnknownAccess.h"
#include "objectmodel/internal/VEKDictionaryTables.h"
#include "objectmodel/internal/VEKObjectModelState.h"
#include "objectmodel/internal/VEKSlabPool.h"
#include "platform/base.h"

namespace {

using namespace vekom::internal::nodekind;

using vekom::internal::ComponentNodePool;


// A search up to kind k: kinds 0..k for k <= 4, exactly k above.
bool InWindow(int kind, int maxKind) {
  return maxKind <= kNodeTieDeleted ? kind >= 0 && kind <= maxKind : kind == maxKind;
}

bool SameIid(const GUID* a, const GUID* b) { return a == b || (a && b && *a == *b); }

uint16_t NodeFlags(int kind, int level) {
  return static_cast<uint16_t>(
      (kind & VEKComponentNode::kKindMask) |
      ((level << VEKComponentNode::kLevelShift) & VEKComponentNode::kLevelMask));
}

bool IsEmptied(const VEKComponentNode* n) { return !n->object && !n->iid && n->flags == 0; }

constinit VEKMetaClass* g_baseUnknownMeta = nullptr;
constinit uint32_t g_baseUnknownMetaGeneration = 0;

thread_local void* t_queryMacQISlot = nullptr;

}  // namespace

// ---- construction and lifetime --------------------------------------------------------

VEKBaseUnknown::VEKBaseUnknown() : m_link(0), m_count(1), m_delegation(0) {}

VEKBaseUnknown::VEKBaseUnknown(const VEKBaseUnknown&)
    : IDispatch(), m_link(0), m_count(1), m_delegation(0) {}

void* VEKBaseUnknown::operator new(size_t size) noexcept { return vekplat::Alloc(size); }

void VEKBaseUnknown::operator delete(void* p) noexcept { vekplat::Free(p); }

VEKBaseUnknown::~VEKBaseUnknown() {
  if (m_link) {
    const int32_t held = m_count;
    m_count = 0;
    if (HasList()) {
      TearDownList();
    } else if (VEKBaseUnknown* impl = Linked();
               impl && impl->KindOfClass() == TypeOfClassImplementation) {
      (void)RemoveComponentNode(impl, this, 1, 0, 0);
      m_link = 0;
      // The references this object still held were mirrored in its implementation.
      impl->m_count += 1 - held;
      impl->Release();
    }
    m_link = 0;
  }
  m_delegation = 0;
}

int VEKBaseUnknown::KindOfClass() const {
  const VEKMetaClass* meta = GetMetaObject();
  return meta ? meta->GetTypeOfClass() : -1;
}

ULONG VEKBaseUnknown::AddRef() {
  if (VEKBaseUnknown* impl = Linked()) {
    const int kind = KindOfClass();
    if (kind >= TypeOfClassDataExtension && kind <= TypeOfClassListedExtension) impl->AddRef();
  }
  return static_cast<ULONG>(++m_count);
}

ULONG VEKBaseUnknown::Release() {
  if (m_count <= 0) return static_cast<ULONG>(m_count);
  const VEKMetaClass* meta = GetMetaObject();
  if (!meta) return 0;
  const int kind = meta->GetTypeOfClass();
  --m_count;
  VEKBaseUnknown* impl = Linked();
  switch (kind) {
    case TypeOfClassImplementation:
      if (m_count == 0) TearDownList();
      break;
    case TypeOfClassDataExtension:
      // A linked data extension stays in its implementation's list until teardown.
      if (impl) return impl->Release();
      break;
    case TypeOfClassCodeExtension:
      if (impl) impl->Release();
      return static_cast<ULONG>(m_count);
    case TypeOfClassCacheExtension:
      if (impl) impl->Release();
      break;
    case TypeOfClassListedExtension:
      // When the implementation dies its teardown deletes this extension.
      if (impl && impl->Release() == 0) return 0;
      break;
    default:
      break;
  }
  if (m_count != 0) return static_cast<ULONG>(m_count);
  if (kind == TypeOfClassListedExtension && impl) (void)RemoveComponentNode(impl, this, 1, 0, 0);
  m_link = 0;
  delete this;
  return 0;
}

void VEKBaseUnknown::TearDownList() {
  VEKComponentNode* head = ListHead();
  m_link = 0;
  // First pass: adapters released through their own release, delegation links and the
  // weak reference. The node lets go of its object before the object is acted on.
  for (VEKComponentNode* n = head; n; n = n->next) {
    if (!n->object) continue;
    switch (n->Kind()) {
      case kNodeTieReleased: {
        VEKBaseUnknown* tie = n->Object();
        n->object = nullptr;
        vekom::internal::SetTieTeardown();
        tie->Release();
        (void)vekom::internal::ConsumeTieTeardown();
        break;
      }
      case kNodeDelegated: {
        VEKBaseUnknown* delegated = n->Object();
        n->object = nullptr;
        if (VEKComponentNode* back =
                FindComponentNodeByObject(delegated, this, kNodeDelegator, 0, nullptr))
          RemoveNode(delegated, back);
        break;
      }
      case kNodeDelegator: {
        VEKBaseUnknown* delegating = n->Object();
        n->object = nullptr;
        (void)DropDelegation(delegating, this, 1);
        break;
      }
      case kNodeWeakRef: {
        auto* weak = static_cast<VEKSysWeakRef*>(n->object);
        n->object = nullptr;
        weak->KillRef();
        break;
      }
      default:
        break;
    }
  }
  // Second pass: extensions and directly deleted adapters are deleted; every node is freed.
  while (head) {
    VEKComponentNode* n = head;
    head = n->next;
    const int kind = n->Kind();
    if (n->object && (kind == kNodeExtension || kind == kNodeTieDeleted || kind > kNodeWeakRef)) {
      VEKBaseUnknown* object = n->Object();
      object->m_link = 0;
      delete object;
    }
    ComponentNodePool().Release(n);
  }
}

// ---- IDispatch: not supported ---------------------------------------------------------

HRESULT VEKBaseUnknown::GetTypeInfoCount(UINT*) { return E_NOTIMPL; }

HRESULT VEKBaseUnknown::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }

HRESULT VEKBaseUnknown::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

HRESULT VEKBaseUnknown::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                               UINT*) {
  return E_NOTIMPL;
}

// ---- class description ----------------------------------------------------------------

VEKMetaClass* VEKBaseUnknown::MetaObject() {
  if (g_baseUnknownMeta && g_baseUnknownMetaGeneration == vekom::internal::MetaClassGeneration())
    return g_baseUnknownMeta;
  auto* meta =
      new VEKMetaClass(&CLSID_VEKBaseUnknown, "VEKBaseUnknown", nullptr, nullptr, TypeOfClassPlain);
  if (!meta) return nullptr;
  (void)AddDictionary(&CLSID_VEKBaseUnknown, &CLSID_VEKMetaClass, "VEKBaseUnknown", "MetaObject",
                      nullptr, meta, nullptr, nullptr, 1, 0, 2, nullptr);
  g_baseUnknownMeta = meta;
  g_baseUnknownMetaGeneration = vekom::internal::MetaClassGeneration();
  return meta;
}

const GUID* VEKBaseUnknown::ClassId() {
  const VEKMetaClass* meta = MetaObject();
  return meta ? meta->GetClassId() : nullptr;
}

const char* VEKBaseUnknown::ClassName() {
  const VEKMetaClass* meta = MetaObject();
  return meta ? meta->GetClassName() : nullptr;
}

VEKMetaClass* VEKBaseUnknown::GetMetaObject() const { return MetaObject(); }

const char* VEKBaseUnknown::IsA() const {
  const VEKMetaClass* meta = GetMetaObject();
  return meta ? meta->GetClassName() : nullptr;
}

int VEKBaseUnknown::IsAKindOf(const char* name) const {
  const VEKMetaClass* meta = GetMetaObject();
  return meta && name ? meta->IsAKindOf(name) : 0;
}

VEKBaseUnknown* VEKBaseUnknown::GetImpl(int flag) const {
  const VEKMetaClass* meta = GetMetaObject();
  if (!meta) return nullptr;
  auto* self = const_cast<VEKBaseUnknown*>(this);
  VEKBaseUnknown* linked = Linked();
  switch (meta->GetTypeOfClass()) {
    case TypeOfClassImplementation:
      return self;
    case TypeOfClassDataExtension:
    case TypeOfClassCacheExtension:
    case TypeOfClassListedExtension:
      if (flag) return self;
      [[fallthrough]];
    case TypeOfClassPlain:
    case TypeOfClassCodeExtension:
      return linked ? linked : vekom::internal::CurrentImplementation();
    case TypeOfClassTie:
    case TypeOfClassChainedTie: {
      if (flag) return linked;
      const VEKMetaClass* extended = meta->IsExtensionOf();
      if (!extended) return nullptr;
      switch (extended->GetTypeOfClass()) {
        case TypeOfClassImplementation:
        case TypeOfClassCodeExtension:
          return linked;
        case TypeOfClassDataExtension:
        case TypeOfClassCacheExtension:
        case TypeOfClassListedExtension:
          return linked ? linked->GetImpl(0) : nullptr;
        default:
          return nullptr;
      }
    }
    default:
      return nullptr;
  }
}

int VEKBaseUnknown::SetImpl(VEKBaseUnknown*) { return 0; }

int VEKBaseUnknown::IsNull() const { return 0; }

int VEKBaseUnknown::IsEqual(const VEKBaseUnknown* other) const {
  const VEKBaseUnknown* my = GetImpl(0);
  if (!my) return other == nullptr ? 1 : 0;
  if (my == this) return other && other->GetImpl(0) == this ? 1 : 0;
  return my->IsEqual(other);
}

int VEKBaseUnknown::ChangeComponentState(ComponentState, ComponentState,
                                         const VEKSysChangeComponentStateContext*) {
  return 0;
}

// ---- component list primitives ----------------------------------------------------------

HRESULT VEKBaseUnknown::AddComponentNode(VEKBaseUnknown* impl, void* object, const GUID* iid,
                                         int kind, int level, int byObject, int checkDuplicate) {
  if (!impl || !object || impl->KindOfClass() != TypeOfClassImplementation) return E_FAIL;
  const GUID* interned = nullptr;
  if (iid && !(interned = InternGUID(iid))) return E_FAIL;
  if (checkDuplicate) {
    for (VEKComponentNode* n = impl->ListHead(); n; n = n->next) {
      if (!n->object || n->Level() != level || !InWindow(n->Kind(), kind)) continue;
      if (byObject ? n->object == object : SameIid(n->iid, interned)) return E_FAIL;
    }
  }
  auto* node =
      static_cast<VEKComponentNode*>(ComponentNodePool().Allocate(sizeof(VEKComponentNode)));
  if (!node) return E_FAIL;
  node->object = object;
  node->iid = interned;
  node->flags = NodeFlags(kind, level);
  node->busy = 0;
  node->next = impl->ListHead();
  impl->SetListHead(node);
  if (impl->m_delegation == 0) impl->m_delegation = 2;
  return S_OK;
}

VEKComponentNode* VEKBaseUnknown::FindComponentNodeByIID(const VEKBaseUnknown* impl,
                                                         const GUID* iid, int maxKind, int level,
                                                         int* kindOut) {
  if (!impl) return nullptr;
  auto* owner = const_cast<VEKBaseUnknown*>(impl);
  VEKComponentNode* prev = nullptr;
  for (VEKComponentNode* n = impl->ListHead(); n; prev = n, n = n->next) {
    if (!n->object || n->Level() != level || !InWindow(n->Kind(), maxKind) || !SameIid(n->iid, iid))
      continue;
    if (prev) {
      // Most recently used first.
      prev->next = n->next;
      n->next = owner->ListHead();
      owner->SetListHead(n);
    }
    if (kindOut) *kindOut = n->Kind();
    return n;
  }
  return nullptr;
}

VEKComponentNode* VEKBaseUnknown::FindComponentNodeByObject(const VEKBaseUnknown* impl,
                                                            const void* object, int maxKind,
                                                            int level, int* kindOut) {
  if (!impl || !object) return nullptr;
  for (VEKComponentNode* n = impl->ListHead(); n; n = n->next) {
    if (n->object == object && n->Level() == level && InWindow(n->Kind(), maxKind)) {
      if (kindOut) *kindOut = n->Kind();
      return n;
    }
  }
  return nullptr;
}

VEKComponentNode* VEKBaseUnknown::FindComponentNodeByKind(const VEKBaseUnknown* impl, int kind) {
  if (!impl) return nullptr;
  for (VEKComponentNode* n = impl->ListHead(); n; n = n->next)
    if (n->object && n->Kind() == kind) return n;
  return nullptr;
}

void VEKBaseUnknown::UnlinkNode(VEKBaseUnknown* impl, VEKComponentNode* prev,
                                VEKComponentNode* node) {
  if (node->busy) {
    // A notification is running on this node: it stays linked so that the walk can step on.
    node->object = nullptr;
    node->iid = nullptr;
    node->flags = 0;
    return;
  }
  if (prev)
    prev->next = node->next;
  else
    impl->SetListHead(node->next);
  ComponentNodePool().Release(node);
}

void VEKBaseUnknown::RemoveNode(VEKBaseUnknown* impl, VEKComponentNode* node) {
  VEKComponentNode* prev = nullptr;
  for (VEKComponentNode* n = impl->ListHead(); n; prev = n, n = n->next)
    if (n == node) {
      UnlinkNode(impl, prev, n);
      return;
    }
}

HRESULT VEKBaseUnknown::RemoveComponentNode(VEKBaseUnknown* impl, const void* object,
                                            int alsoDependents, int checkKind, int kind) {
  if (!impl || !object || !impl->HasList()) return E_FAIL;
  bool removed = false;
  // Each removal may run an adapter's release or destructor, so the walk starts again
  // from the head after every change.
  for (bool changed = true; changed;) {
    changed = false;
    VEKComponentNode* prev = nullptr;
    for (VEKComponentNode* n = impl->ListHead(); n; prev = n, n = n->next) {
      if (n->object == object) {
        if (checkKind && n->Kind() != kind) return E_FAIL;
        UnlinkNode(impl, prev, n);
        removed = true;
        if (!alsoDependents) return S_OK;
        changed = true;
        break;
      }
      const int nodeKind = n->Kind();
      if (alsoDependents && n->object &&
          (nodeKind == kNodeTieReleased || nodeKind == kNodeTieDeleted) &&
          reinterpret_cast<const void*>(n->Object()->m_link) == object) {
        VEKBaseUnknown* tie = n->Object();
        UnlinkNode(impl, prev, n);
        if (nodeKind == kNodeTieDeleted) {
          tie->m_link = 0;
          delete tie;
        } else {
          vekom::internal::SetTieTeardown();
          tie->Release();
          (void)vekom::internal::ConsumeTieTeardown();
        }
        changed = true;
        break;
      }
    }
  }
  return removed ? S_OK : E_FAIL;
}

// ---- weak reference, delegation and extensions -----------------------------------------

VEKSysWeakRef* VEKBaseUnknown::GetComponentWeakRef() {
  VEKBaseUnknown* impl = GetImpl(0);
  if (!impl) return nullptr;
  if (VEKComponentNode* n = FindComponentNodeByKind(impl, kNodeWeakRef)) {
    auto* weak = static_cast<VEKSysWeakRef*>(n->object);
    weak->AddRef();
    return weak;
  }
  auto* weak = new VEKSysWeakRef(impl);
  if (!weak) return nullptr;
  if (FAILED(AddComponentNode(impl, weak, nullptr, kNodeWeakRef, 0, 1, 0))) {
    weak->KillRef();
    weak->Release();
    return nullptr;
  }
  return weak;
}

int VEKBaseUnknown::AddDelegatedInterface(VEKBaseUnknown* other) {
  if (!other || other == this) return 1;
  VEKBaseUnknown* me = GetImpl(0);
  VEKBaseUnknown* delegated = other->GetImpl(0);
  if (!me || !delegated || me == delegated) return 1;
  const VEKMetaClass* myMeta = me->GetMetaObject();
  const VEKMetaClass* otherMeta = delegated->GetMetaObject();
  if (!myMeta || !otherMeta) return 1;
  if (FAILED(AddComponentNode(me, delegated, otherMeta->GetClassId(), kNodeDelegated, 0, 0, 1)))
    return 1;
  if (FAILED(AddComponentNode(delegated, me, myMeta->GetClassId(), kNodeDelegator, 0, 1, 1))) {
    if (VEKComponentNode* n = FindComponentNodeByObject(me, delegated, kNodeDelegated, 0, nullptr))
      RemoveNode(me, n);
    return 1;
  }
  if (me->m_delegation == 0 || me->m_delegation == 2)
    me->m_delegation = reinterpret_cast<uintptr_t>(me);
  return 0;
}

int VEKBaseUnknown::DropDelegation(VEKBaseUnknown* impl, VEKBaseUnknown* delegated,
                                   int keepBackLink) {
  VEKComponentNode* n = FindComponentNodeByObject(impl, delegated, kNodeDelegated, 0, nullptr);
  if (!n) return 1;
  RemoveNode(impl, n);
  if (!FindComponentNodeByKind(impl, kNodeDelegated) &&
      impl->m_delegation == reinterpret_cast<uintptr_t>(impl))
    impl->m_delegation = 2;
  if (keepBackLink) return 0;
  VEKComponentNode* back = FindComponentNodeByObject(delegated, impl, kNodeDelegator, 0, nullptr);
  if (!back) return 1;
  RemoveNode(delegated, back);
  return 0;
}

int VEKBaseUnknown::RemoveDelegatedInterface(VEKBaseUnknown* other, int keepBackLink) {
  if (!other) return 1;
  VEKBaseUnknown* me = GetImpl(0);
  VEKBaseUnknown* delegated = other->GetImpl(0);
  if (!me || !delegated) return 1;
  return DropDelegation(me, delegated, keepBackLink);
}

ListOfDelegated* VEKBaseUnknown::ListDelegatedInterface() const {
  if (KindOfClass() != TypeOfClassImplementation) return nullptr;
  ListOfDelegated* list = nullptr;
  for (VEKComponentNode* n = ListHead(); n; n = n->next) {
    if (!n->object || n->Kind() != kNodeDelegated) continue;
    auto* element = new (std::nothrow) ListOfDelegated{n->Object(), list};
    if (!element) {
      while (list) {
        ListOfDelegated* next = list->next;
        delete list;
        list = next;
      }
      return nullptr;
    }
    list = element;
  }
  return list;
}

int VEKBaseUnknown::AddExtension(VEKBaseUnknown* ext, int noCheck) {
  if (!ext || ext->m_link) return 1;
  const VEKMetaClass* extMeta = ext->GetMetaObject();
  if (!extMeta) return 1;
  if (!noCheck) {
    const VEKMetaClass* myMeta = GetMetaObject();
    if (!myMeta || myMeta->GetTypeOfClass() != TypeOfClassImplementation) return 1;
    const int extKind = extMeta->GetTypeOfClass();
    if (extKind != TypeOfClassDataExtension && extKind != TypeOfClassListedExtension) return 1;
    bool extendsMe = false;
    for (VEKMetaClass** e = extMeta->GetListOfSupportedImplementation(); e && *e && !extendsMe; ++e)
      extendsMe = myMeta->IsAKindOf(*e) != 0;
    if (!extendsMe) return 1;
  }
  if (FAILED(AddComponentNode(this, ext, extMeta->GetClassId(), kNodeExtension,
                              extMeta->GetDefault(), 0, 1)))
    return 1;
  if (!noCheck) m_count += ext->m_count;
  ext->m_link = reinterpret_cast<uintptr_t>(this);
  return 0;
}

int VEKBaseUnknown::RemoveExtension(VEKBaseUnknown*) { return 1; }

HRESULT VEKBaseUnknown::InvokeChangeComponentState(ComponentState from, ComponentState to,
                                                   const VEKSysChangeComponentStateContext* ctx) {
  if (KindOfClass() != TypeOfClassImplementation) return E_FAIL;
  // The callbacks may query (which moves nodes to the head), add or remove entries and
  // release this implementation: the extensions present now are marked, and each marked
  // node is found again from the head, so that every one is notified exactly once. The
  // reference taken here keeps the list alive until the walk ends.
  const bool held = m_count > 0;
  if (held) AddRef();
  for (VEKComponentNode* n = ListHead(); n; n = n->next)
    if (n->Kind() == kNodeExtension && n->object) n->flags |= VEKComponentNode::kNotificationDue;
  for (;;) {
    VEKComponentNode* n = ListHead();
    while (n && !(n->flags & VEKComponentNode::kNotificationDue)) n = n->next;
    if (!n) break;
    n->flags &= static_cast<uint16_t>(~VEKComponentNode::kNotificationDue);
    if (!n->object) continue;
    ++n->busy;
    n->Object()->ChangeComponentState(from, to, ctx);
    --n->busy;
  }
  VEKComponentNode* prev = nullptr;
  for (VEKComponentNode* n = ListHead(); n;) {
    VEKComponentNode* next = n->next;
    if (IsEmptied(n) && !n->busy)
      UnlinkNode(this, prev, n);
    else
      prev = n;
    n = next;
  }
  if (held) Release();
  return S_OK;
}

HRESULT VEKBaseUnknown::AddGuidFromBU(VEKBaseUnknown* impl) {
  if (!impl || impl->GetImpl(0) != impl) return E_FAIL;
  impl->AddRef();
  bool purged = false;
  for (bool removed = true; removed;) {
    removed = false;
    VEKComponentNode* prev = nullptr;
    for (VEKComponentNode* n = impl->ListHead(); n; prev = n, n = n->next) {
      if (!n->object || n->busy) continue;
      VEKBaseUnknown* object = n->Object();
      const int kind = n->Kind();
      const bool idle =
          object->m_count == 0 &&
          ((kind == kNodeExtension && object->KindOfClass() == TypeOfClassDataExtension) ||
           (kind == kNodeTieDeleted && object->KindOfClass() == TypeOfClassChainedTie));
      if (!idle) continue;
      UnlinkNode(impl, prev, n);
      object->m_link = 0;
      delete object;
      removed = purged = true;
      break;
    }
  }
  impl->Release();
  return purged ? 1 : 0;
}

void* VEKBaseUnknown::GetData(const VEKBaseUnknown* obj) {
  return obj ? reinterpret_cast<void*>(obj->m_link) : nullptr;
}

void VEKBaseUnknown::SetData(VEKBaseUnknown* obj, void* value) {
  if (obj) obj->m_link = reinterpret_cast<uintptr_t>(value);
}

void* VEKBaseUnknown::QueryMacQI(VEKBaseUnknown* obj, const GUID& iid) {
  if (!obj) return nullptr;
  t_queryMacQISlot = nullptr;
  (void)obj->QueryInterface(iid, &t_queryMacQISlot);
  return t_queryMacQISlot;
}
