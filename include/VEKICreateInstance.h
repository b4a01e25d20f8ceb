// VEKICreateInstance: the class-factory interface of the object model. A component
// library gives each of its classes a class-level factory answering this interface; its
// CreateInstance makes a new component object carrying one reference. The interface holds
// no data of its own: objects derive from it and are counted as every VEKBaseUnknown.
#pragma once

#include "VEKBaseUnknown.h"
#include "VEKMetaClass.h"

class VEK_EXPORT VEKICreateInstance : public VEKBaseUnknown {
 public:
  VEKICreateInstance() = default;
  VEKICreateInstance(const VEKICreateInstance&) = default;

  // A new component object with one reference through *object; S_OK or a failure code
  // (then *object is null).
  [[nodiscard]] virtual HRESULT CreateInstance(void** object) = 0;

  // The metaclass "VEKICreateInstance" (kind interface, identifier IID_VEKICreateInstance,
  // base the VEKBaseUnknown metaclass, framework "System"), made and registered once.
  static VEKMetaClass* MetaObject();
  static const GUID* ClassId();
  static const char* ClassName();
};
