// VEKBaseDispatch: a VEKBaseUnknown that answers IID_IDispatch with an adapter of its own,
// made on the first query and deleted with the object. The adapter forwards its counting
// and its other queries to the object; automation (type information, Invoke) is not
// supported and answers E_FAIL. A copy starts without adapter; each object deletes only
// its own. Not thread-safe.
#pragma once

#include "VEKBaseUnknown.h"
#include "VEKMetaClass.h"
#include "VEKVar.h"

class VEKInternalDispatch;

class VEK_EXPORT VEKBaseDispatch : public VEKBaseUnknown {
 public:
  VEKBaseDispatch();
  // Copies nothing of the source, as VEKBaseUnknown; no adapter.
  VEKBaseDispatch(const VEKBaseDispatch& other);
  // Deletes the adapter, then the VEKBaseUnknown destruction runs.
  ~VEKBaseDispatch() override;

  using VEKBaseUnknown::QueryInterface;
  // E_FAIL for a null ppv, and when there is no adapter (no metaclass, or no memory).
  // IID_IDispatch: the adapter (a reference added to this object); CLSID_VEKBaseDispatch
  // and the identifier of this object's metaclass: the object itself with a reference;
  // anything else: the VEKBaseUnknown query.
  [[nodiscard]] HRESULT QueryInterface(REFIID iid, void** ppv) override;
  VEKMetaClass* GetMetaObject() const override;

  // The metaclass "VEKBaseDispatch" (identifier CLSID_VEKBaseDispatch, implementation,
  // base the VEKBaseUnknown metaclass), made and registered once.
  static VEKMetaClass* MetaObject();
  static const GUID* ClassId();
  static const char* ClassName();
  // Returns null: the class is not made by the object model.
  static VEKBaseUnknown* CreateItself();

 private:
  VEKInternalDispatch* m_adapter;
};

using VEKBaseDispatch_var = VEKVar<VEKBaseDispatch, CLSID_VEKBaseDispatch>;
