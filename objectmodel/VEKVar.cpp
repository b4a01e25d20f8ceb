// The behaviour that every `_var` smart pointer shares.
#include "VEKVar.h"

namespace {

// The object's identity, its answer to CLSID_VEKBaseUnknown, released at once (the caller
// only compares or asks it while the held reference keeps it alive); null when it has none.
VEKBaseUnknown* IdentityOf(IUnknown* p) {
  void* identity = nullptr;
  if (!p || p->QueryInterface(CLSID_VEKBaseUnknown, &identity) != S_OK || !identity) return nullptr;
  auto* object = static_cast<VEKBaseUnknown*>(identity);
  object->Release();
  return object;
}

}  // namespace

VEKVarBase::VEKVarBase(IUnknown* p) : m_ptr(p) {
  if (m_ptr) m_ptr->AddRef();
}

VEKVarBase::VEKVarBase(const VEKVarBase& other) : m_ptr(other.m_ptr) {
  if (m_ptr) m_ptr->AddRef();
}

VEKVarBase::~VEKVarBase() {
  if (m_ptr) m_ptr->Release();
}

void VEKVarBase::Hold(IUnknown* p) {
  if (p == m_ptr) return;
  if (p) p->AddRef();
  IUnknown* old = m_ptr;
  m_ptr = p;
  if (old) old->Release();
}

void VEKVarBase::CastTo(IUnknown* p, const GUID& target) {
  if (!p) {
    IUnknown* old = m_ptr;
    m_ptr = nullptr;
    if (old) old->Release();
    return;
  }
  if (p == m_ptr) return;
  IUnknown* next = nullptr;
  void* meta = nullptr;
  if (p->QueryInterface(CLSID_VEKMetaClass, &meta) == S_OK && meta &&
      static_cast<const VEKMetaClass*>(meta)->IsAKindOf(target)) {
    p->AddRef();
    next = p;
  } else {
    void* answer = nullptr;
    if (p->QueryInterface(target, &answer) == S_OK) next = static_cast<IUnknown*>(answer);
  }
  IUnknown* old = m_ptr;
  m_ptr = next;
  if (old) old->Release();
}

int VEKVarBase::operator!() const {
  if (!m_ptr) return 1;
  const VEKBaseUnknown* identity = IdentityOf(m_ptr);
  return identity ? identity->IsNull() : 1;
}

bool VEKVarBase::operator==(const VEKBaseUnknown* other) const {
  const IUnknown* otherUnknown = other;
  if (!m_ptr || !other) return m_ptr == otherUnknown;
  const VEKBaseUnknown* mine = IdentityOf(m_ptr);
  const VEKBaseUnknown* theirs = IdentityOf(const_cast<VEKBaseUnknown*>(other));
  if (!mine || !theirs) return m_ptr == otherUnknown;
  return mine == theirs;
}
