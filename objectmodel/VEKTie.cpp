// Tie adapters and BOA extensions: the library side of the generated Tie and BOA code.
#include "VEKTie.h"

#include <cstdio>

#include "VEKBaseDispatch.h"
#include "VEKDbgPrint.h"
#include "objectmodel/internal/VEKBaseUnknownAccess.h"
#include "objectmodel/internal/VEKObjectModelState.h"
#include "platform/base.h"
#include "system/internal/LoadTimeSteps.h"

constinit thread_local const VEKBaseUnknown* TIEPointer = nullptr;

namespace {

using namespace vekom::internal::nodekind;

using vekom::internal::BaseUnknownAccess;


// Per thread: a teardown on one thread says nothing to the Ties released on another.
constinit thread_local bool t_tieTeardown = false;
constinit bool g_chainTieCodeExt = false;

// Tie adapters and the objects they tie are VEKBaseUnknown objects handed over as their
// COM base.
VEKBaseUnknown* AsObject(IUnknown* p) { return static_cast<VEKBaseUnknown*>(p); }

int LevelOf(const VEKMetaClass* meta) { return meta && meta->GetDefault() ? 1 : 0; }

void SetLink(VEKBaseUnknown* object, const VEKBaseUnknown* to) {
  BaseUnknownAccess::Link(object) = reinterpret_cast<uintptr_t>(to);
}

// A new extension must come with count 1 (the reference its creator hands on).
void CheckNewExtension(const VEKBaseUnknown* ext) {
  if (BaseUnknownAccess::Count(ext) == 1) return;
  const char* name = ext->IsA();
  VEKDbgPrint(stderr, "!!! Error : OM extension %s must not call AddRef in its constructor\n",
              name ? name : "NULL");
  std::fflush(stderr);
}

// A Tie's metaclass is marked default when the extension it ties is.
void MarkDefault(VEKMetaClass* tieMeta, const VEKBaseUnknown* ext) {
  if (tieMeta && LevelOf(ext->GetMetaObject())) tieMeta->SetDefault(1);
}

bool IsDelegatorOf(const VEKBaseUnknown* impl, const VEKBaseUnknown* candidate) {
  return impl && candidate &&
         VEKBaseUnknown::FindComponentNodeByObject(impl, candidate, kNodeDelegator, 0, nullptr);
}

// Records an object (an adapter, or the implementation answering an interface itself) in
// impl's list: during a creation under the interface being created for, without duplicate
// check; otherwise under iid, refusing a duplicate identifier.
HRESULT RegisterTieInImplementation(VEKBaseUnknown* impl, VEKBaseUnknown* object,
                                    const VEKMetaClass* meta, REFIID iid, int kind) {
  if (!impl || !object || !meta) return E_FAIL;
  const int level = LevelOf(meta);
  if (const GUID* current = vekom::internal::CurrentInterface())
    return VEKBaseUnknown::AddComponentNode(impl, object, current, kind, level, 1, 0);
  return VEKBaseUnknown::AddComponentNode(impl, object, &iid, kind, level, 0, 1);
}

// The data or listed extension of impl recorded under classId at `level`, with its count
// raised (a plain increment: the query that asked for it gives the implementation its
// reference); null when there is none.
VEKBaseUnknown* ReuseExtension(VEKBaseUnknown* impl, const GUID* classId, int level) {
  if (!impl || !classId) return nullptr;
  VEKComponentNode* node =
      VEKBaseUnknown::FindComponentNodeByIID(impl, classId, kNodeExtension, level, nullptr);
  if (!node) return nullptr;
  VEKBaseUnknown* ext = node->Object();
  ++BaseUnknownAccess::Count(ext);
  return ext;
}

// Records a new extension in impl's list under its class identifier and links it to impl;
// an extension that cannot be recorded is deleted (it would never be freed).
VEKBaseUnknown* RecordExtension(VEKBaseUnknown* impl, VEKBaseUnknown* ext) {
  const VEKMetaClass* meta = ext->GetMetaObject();
  if (!meta || FAILED(VEKBaseUnknown::AddComponentNode(impl, ext, meta->GetClassId(),
                                                       kNodeExtension, LevelOf(meta), 0, 1))) {
    delete ext;
    return nullptr;
  }
  SetLink(ext, impl);
  return ext;
}

// Kinds 2 and 5 of Tie_Construct: the extension is found under the class the Tie's
// metaclass extends, which is where a new one is recorded.
VEKBaseUnknown* TieExtension(VEKMetaClass* tieMeta, VEKBaseUnknown* impl, REFIID iid,
                             VEKCreateItselfFunction create) {
  const VEKMetaClass* tiedClass = tieMeta ? tieMeta->IsExtensionOf() : nullptr;
  const GUID* key = tiedClass && tiedClass->GetClassId() ? tiedClass->GetClassId() : &iid;
  if (VEKBaseUnknown* ext = ReuseExtension(impl, key, LevelOf(tieMeta))) return ext;
  VEKBaseUnknown* ext = create ? create() : nullptr;
  if (!ext) return nullptr;
  CheckNewExtension(ext);
  MarkDefault(tieMeta, ext);
  return impl ? RecordExtension(impl, ext) : ext;
}

void ReleaseTimes(VEKBaseUnknown* object, int32_t times) {
  for (int32_t i = 0; i < times; ++i) object->Release();
}

}  // namespace

namespace vekom::internal {

void SetTieTeardown() { t_tieTeardown = true; }

bool ConsumeTieTeardown() {
  const bool set = t_tieTeardown;
  t_tieTeardown = false;
  return set;
}

}  // namespace vekom::internal

namespace vek::loadtime {
void ReadChainTieCodeExt() { g_chainTieCodeExt = vekplat::EnvIsSet("ChainTieCodeExt"); }
}  // namespace vek::loadtime

int32_t* Tie_CountWord(VEKBaseUnknown* tie) {
  return tie ? &BaseUnknownAccess::Count(tie) : nullptr;
}

VEKBaseUnknown* Tie_Construct(IUnknown* tie, VEKMetaClass* tieMeta, VEKBaseUnknown** tied,
                              int deleteDirectly, const VEKBaseUnknown* implIn, REFIID iid,
                              ENUMTypeOfClass kindOfTied, VEKBaseUnknown* existing,
                              VEKCreateItselfFunction create, const VEKBaseUnknown* outerIn,
                              VEKBaseUnknown** outerOut) {
  auto* impl = const_cast<VEKBaseUnknown*>(implIn);
  auto* outer = const_cast<VEKBaseUnknown*>(outerIn);
  VEKBaseUnknown* tieObject = AsObject(tie);
  TIEPointer = tieObject;
  if (outer && outerOut) *outerOut = outer;
  VEKBaseUnknown* target = nullptr;
  VEKBaseUnknown* result = existing;
  switch (kindOfTied) {
    case TypeOfClassImplementation:
      target = impl;
      break;
    case TypeOfClassDataExtension:
    case TypeOfClassListedExtension:
      result = target = TieExtension(tieMeta, impl, iid, create);
      break;
    case TypeOfClassCodeExtension:
      if (!g_chainTieCodeExt && tieMeta) tieMeta->SetTypeOfClass(TypeOfClassTie);
      if (existing) {
        ++BaseUnknownAccess::Count(existing);
      } else if ((result = create ? create() : nullptr)) {
        MarkDefault(tieMeta, result);
      }
      // The calls go to the code extension, counted on the implementation.
      target = result ? impl : nullptr;
      break;
    case TypeOfClassCacheExtension:
      if (tieMeta) tieMeta->SetTypeOfClass(TypeOfClassTie);
      if ((result = create ? create() : nullptr)) {
        CheckNewExtension(result);
        MarkDefault(tieMeta, result);
        SetLink(result, impl);
      }
      target = result;
      break;
    default:
      break;
  }
  if (tied) *tied = target;
  if (tieObject) SetLink(tieObject, target);
  if (tieObject && target && tieMeta && tieMeta->GetTypeOfClass() == TypeOfClassChainedTie &&
      !vekom::internal::TieChainingDisabled() && !outer && impl)
    (void)RegisterTieInImplementation(impl, tieObject, tieMeta, iid,
                                      deleteDirectly ? kNodeTieDeleted : kNodeTieReleased);
  TIEPointer = nullptr;
  return result;
}

int32_t Tie_AddRef(VEKBaseUnknown* tied, ENUMTypeOfClass, int32_t* count) {
  if (tied) tied->AddRef();
  return count ? ++*count : 0;
}

int32_t Tie_Release(int* deleteMe, VEKBaseUnknown** tied, VEKBaseUnknown* chainOwner,
                    ENUMTypeOfClass tieKind, int32_t* count) {
  int ignored = 0;
  if (!deleteMe) deleteMe = &ignored;
  *deleteMe = 0;
  if (!count || !tied) return 0;
  const bool teardown = vekom::internal::ConsumeTieTeardown();
  if (*count == 0 && !teardown) return 0;
  --*count;
  if (tieKind == TypeOfClassChainedTie && vekom::internal::TieChainingDisabled())
    tieKind = TypeOfClassTie;
  if (teardown) {
    // The implementation's teardown: let go and be deleted.
    *tied = nullptr;
    *deleteMe = 1;
    return 0;
  }
  if (*count < 0) *count = 0;
  VEKBaseUnknown* object = *tied;
  if (tieKind == TypeOfClassTie) {
    if (object) object->Release();
  } else if (tieKind == TypeOfClassChainedTie && object) {
    if (chainOwner && *count == 0) {
      object->Release();
      *tied = nullptr;
      *deleteMe = 1;
      return 0;
    }
    // This release may end the implementation, whose teardown deletes this Tie: nothing
    // of the Tie is touched afterwards.
    return static_cast<int32_t>(object->Release());
  }
  if (*count != 0) return *count;
  *tied = nullptr;
  *deleteMe = 1;
  return 0;
}

HRESULT Tie_Query(IUnknown* tie, VEKBaseUnknown* tied, VEKBaseUnknown* outer, VEKMetaClass* tieMeta,
                  int mode, REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!tieMeta) return E_UNEXPECTED;
  if (tie) {
    if (mode == 2) {
      if (iid == IID_IDispatch)
        return static_cast<VEKBaseDispatch*>(AsObject(tie))
            ->VEKBaseDispatch::QueryInterface(iid, ppv);
      if (iid == IID_IUnknown || (iid != CLSID_VEKBaseUnknown && tieMeta->IsAKindOf(iid))) {
        tie->AddRef();
        *ppv = tie;
        return S_OK;
      }
    } else if (mode != 0 && iid == IID_IDispatch) {
      tie->AddRef();
      *ppv = tie;
      return S_OK;
    }
  }
  if (iid == CLSID_VEKMetaClass) {
    *ppv = tieMeta;
    return S_OK;
  }
  if (!tied) return E_UNEXPECTED;
  if (outer && IsDelegatorOf(tied->GetImpl(0), outer)) return outer->QueryInterface(iid, ppv);
  return tied->QueryInterface(iid, ppv);
}

IUnknown* Tie_Link(VEKBaseUnknown* impl, VEKBaseUnknown* other, REFIID iid) {
  if (other || !impl) return nullptr;
  VEKComponentNode* node =
      VEKBaseUnknown::FindComponentNodeByIID(impl, &iid, kNodeTieDeleted, 0, nullptr);
  if (!node) return nullptr;
  VEKBaseUnknown* object = node->Object();
  object->AddRef();
  --BaseUnknownAccess::Count(impl);
  return object;
}

void Tie_Destruct(IUnknown* tie, VEKBaseUnknown** tied, ENUMTypeOfClass tieKind, int32_t count) {
  VEKBaseUnknown* tieObject = AsObject(tie);
  VEKBaseUnknown* object = tied ? *tied : nullptr;
  // A cleared link word: the component list has let go of this Tie (and may already have
  // deleted what it was tied to).
  if (tieObject && BaseUnknownAccess::Link(tieObject) == 0) object = nullptr;
  if (tieKind == TypeOfClassChainedTie && vekom::internal::TieChainingDisabled())
    tieKind = TypeOfClassTie;
  if (object) {
    if (tieKind != TypeOfClassChainedTie)
      ReleaseTimes(object, count);
    else if (VEKBaseUnknown::RemoveComponentNode(object->GetImpl(0), tieObject, 0, 0, 0) == S_OK)
      ReleaseTimes(object, count);
  }
  if (tied) *tied = nullptr;
  if (tieObject) BaseUnknownAccess::Link(tieObject) = 0;
}

HRESULT Tie_GetTypeInfoCount(IDispatch*, VEKMetaClass*, unsigned*) { return E_FAIL; }

Tie_StackCtx::~Tie_StackCtx() {
  if (m_linkWord) *m_linkWord = m_saved;
}

VEKBaseUnknown* Tie_StackCtx::Run(VEKBaseUnknown* object, VEKBaseUnknown* newLink) {
  if (m_linkWord) *m_linkWord = m_saved;
  m_linkWord = nullptr;
  if (!object) return newLink;
  m_linkWord = &BaseUnknownAccess::Link(object);
  m_saved = *m_linkWord;
  *m_linkWord = reinterpret_cast<uintptr_t>(newLink);
  return object;
}

IUnknown* ToCreateBOA(const VEKBaseUnknown* implIn, const VEKBaseUnknown* outerIn,
                      VEKMetaClass* extensionMeta, REFIID iid, VEKCreateItselfFunction create) {
  if (!extensionMeta) return nullptr;
  auto* impl = const_cast<VEKBaseUnknown*>(implIn);
  const auto outer = reinterpret_cast<uintptr_t>(outerIn);
  switch (extensionMeta->GetTypeOfClass()) {
    case TypeOfClassImplementation:
      if (!impl || outer) return nullptr;
      (void)RegisterTieInImplementation(impl, impl, impl->GetMetaObject(), iid, kNodeImplItself);
      return impl;
    case TypeOfClassDataExtension:
    case TypeOfClassListedExtension: {
      if (!impl) return nullptr;
      VEKBaseUnknown* ext =
          ReuseExtension(impl, extensionMeta->GetClassId(), LevelOf(extensionMeta));
      if (!ext) {
        if (!(ext = create ? create() : nullptr)) return nullptr;
        CheckNewExtension(ext);
        if (!(ext = RecordExtension(impl, ext))) return nullptr;
      }
      if (outer) BaseUnknownAccess::Delegation(ext) = outer;
      return ext;
    }
    case TypeOfClassCacheExtension: {
      VEKBaseUnknown* ext = create ? create() : nullptr;
      if (!ext) return nullptr;
      CheckNewExtension(ext);
      SetLink(ext, impl);
      return ext;
    }
    default:
      return nullptr;
  }
}
