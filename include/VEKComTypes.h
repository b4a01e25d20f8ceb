// The COM interfaces that the object model's classes derive from and hand out: IUnknown,
// IDispatch and IClassFactory with their standard identifiers. Abstract classes in the
// COM slot order; objects are released through Release, never deleted through these
// types (their destructors are protected). The functions of the COM stand-in (task
// memory, GUID text) are in platform/com.h.
#pragma once

#include "VEKTypes.h"

struct ITypeInfo;
struct DISPPARAMS;
struct VARIANT;
struct EXCEPINFO;
using LCID = uint32_t;
using DISPID = int32_t;
using LPOLESTR = OLECHAR*;
// Description of a remote server for class-object requests (no remote server is served).
struct COSERVERINFO;

// {00000000-0000-0000-C000-000000000046}
VEK_EXPORT extern const IID IID_IUnknown;
// {00020400-0000-0000-C000-000000000046}
VEK_EXPORT extern const IID IID_IDispatch;
// {00000001-0000-0000-C000-000000000046}
VEK_EXPORT extern const IID IID_IClassFactory;

class IUnknown {
 public:
  [[nodiscard]] virtual HRESULT QueryInterface(REFIID iid, void** ppv) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

class IDispatch : public IUnknown {
 public:
  [[nodiscard]] virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
  [[nodiscard]] virtual HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) = 0;
  [[nodiscard]] virtual HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale,
                                DISPID* ids) = 0;
  [[nodiscard]] virtual HRESULT Invoke(DISPID member, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                         VARIANT* result, EXCEPINFO* exception, UINT* argumentError) = 0;

 protected:
  ~IDispatch() = default;
};

class IClassFactory : public IUnknown {
 public:
  [[nodiscard]] virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** ppv) = 0;
  [[nodiscard]] virtual HRESULT LockServer(BOOL lock) = 0;

 protected:
  ~IClassFactory() = default;
};
