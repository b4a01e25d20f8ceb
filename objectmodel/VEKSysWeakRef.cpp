#include "VEKSysWeakRef.h"

#include "VEKBaseUnknown.h"
#include "platform/base.h"

VEKSysWeakRef::VEKSysWeakRef(VEKBaseUnknown* component) : m_count(1), m_component(component) {}

VEKSysWeakRef::~VEKSysWeakRef() {
  if (m_component) (void)VEKBaseUnknown::RemoveComponentNode(m_component, this, 0, 0, 0);
}

void* VEKSysWeakRef::operator new(size_t size) noexcept { return vekplat::Alloc(size); }

void VEKSysWeakRef::operator delete(void* p) noexcept { vekplat::Free(p); }

ULONG VEKSysWeakRef::AddRef() { return static_cast<ULONG>(++m_count); }

ULONG VEKSysWeakRef::Release() {
  const int32_t remaining = --m_count;
  if (remaining == 0) delete this;
  return static_cast<ULONG>(remaining);
}

VEKBaseUnknown* VEKSysWeakRef::GetComponent() const {
  if (!m_component) return nullptr;
  m_component->AddRef();
  return m_component;
}
