// VEKSysWeakRef: a weak reference to a component. It counts its own references and does
// not keep the component alive; once the component is gone GetComponent answers null. One
// per component, made by VEKBaseUnknown::GetComponentWeakRef and recorded in the
// component's list. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

#include "VEKTypes.h"

class VEKBaseUnknown;

class VEK_EXPORT VEKSysWeakRef {
 public:
  VEKSysWeakRef(const VEKSysWeakRef&) = delete;
  VEKSysWeakRef& operator=(const VEKSysWeakRef&) = delete;

  // The new count.
  ULONG AddRef();
  // The remaining count; at 0 the weak reference leaves the component's list (when the
  // component still exists) and frees itself.
  ULONG Release();
  // The component with a reference added, or null once it is gone.
  VEKBaseUnknown* GetComponent() const;

  static void* operator new(size_t size) noexcept;
  static void operator delete(void* p) noexcept;

 protected:
  // Count 1.
  explicit VEKSysWeakRef(VEKBaseUnknown* component);
  // Leaves the component's list like Release.
  ~VEKSysWeakRef();
  // Forgets the component (called by the component's teardown).
  void KillRef() { m_component = nullptr; }

 private:
  friend class VEKBaseUnknown;

  int32_t m_count;
  VEKBaseUnknown* m_component;
};
