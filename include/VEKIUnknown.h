// VEKIUnknown: describes the implementation behind any object of a component from its
// metaclass. Every component answers it with its data extension "VEKIUnknownExt", made
// once per implementation. Registered at library load for the pair ("VEKBaseUnknown",
// "VEKIUnknown").
#pragma once

#include "VEKBaseUnknown.h"
#include "VEKMetaClass.h"
#include "VEKVar.h"

class VEK_EXPORT VEKIUnknown : public VEKBaseUnknown {
 public:
  VEKIUnknown() = default;
  VEKIUnknown(const VEKIUnknown&) = default;

  // The class name of the implementation's metaclass (null without one).
  virtual const char* GetImplClassName() = 0;
  // 1 when the implementation's metaclass or one of its bases has that name, else 0.
  virtual int ImplIsAKindOf(const char* name) = 0;
  // The name of the implementation's base class, or null.
  virtual const char* GetImplBaseClassName() = 0;
  // The kind of the implementation's metaclass (TypeOfClassPlain without one).
  virtual ENUMTypeOfClass GetImplTypeOfClass() = 0;

  // The metaclass "VEKIUnknown" (kind interface, identifier IID_VEKIUnknown, base the
  // VEKBaseUnknown metaclass, framework "System"), made and registered once.
  static VEKMetaClass* MetaObject();
  static const GUID* ClassId();
  static const char* ClassName();
};

using VEKIUnknown_var = VEKVar<VEKIUnknown, IID_VEKIUnknown>;

// Creation function of the built-in extension "VEKIUnknownExt": the data extension of
// `impl`, made on first request and kept in its component list (null without `impl`).
VEK_EXTERN_C IUnknown* CreateBOAVEKIUnknownVEKIUnknownExt(const VEKBaseUnknown* impl,
                                                          const VEKBaseUnknown* outer);
