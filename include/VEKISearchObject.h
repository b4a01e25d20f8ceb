// VEKISearchObject: asks the implementation behind any object of a component for an
// interface. Every component answers it with a cache extension ("VEKISearchObjectExt"),
// made anew for each query, that forwards to its implementation's QueryInterface.
// Registered at library load for the pair ("VEKBaseUnknown", "VEKISearchObject").
#pragma once

#include "VEKBaseUnknown.h"
#include "VEKMetaClass.h"
#include "VEKVar.h"

class VEK_EXPORT VEKISearchObject : public VEKBaseUnknown {
 public:
  VEKISearchObject() = default;
  VEKISearchObject(const VEKISearchObject&) = default;

  // The implementation's answer to QueryInterface(iid, ppv).
  [[nodiscard]] virtual HRESULT QueryImplementation(REFIID iid, void** ppv) = 0;

  // The metaclass "VEKISearchObject" (kind interface, identifier IID_VEKISearchObject, base
  // the VEKBaseUnknown metaclass, framework "System"), made and registered once.
  static VEKMetaClass* MetaObject();
  static const GUID* ClassId();
  static const char* ClassName();
};

using VEKISearchObject_var = VEKVar<VEKISearchObject, IID_VEKISearchObject>;

// Creation function of the built-in extension "VEKISearchObjectExt": a new cache extension
// of `impl` (null without metaclass or memory).
VEK_EXTERN_C IUnknown* CreateBOAVEKISearchObjectVEKISearchObjectExt(const VEKBaseUnknown* impl,
                                                                    const VEKBaseUnknown* outer);
