// Platform layer, COM: the interface types (include/VEKComTypes.h), task memory, the text
// form of GUIDs, BSTR and the class-object table behind CoCreateInstance. Task memory
// comes from the library's allocation function, so the allocation-failure hook applies
// to it.
#pragma once

#include <cstddef>

#include "VEKBSTR.h"
#include "VEKComTypes.h"
#include "platform/TestExport.h"

namespace vekplat {

// CoTaskMemAlloc / CoTaskMemFree: null when memory runs out; freeing null does nothing.
[[nodiscard]] VEK_TEST_EXPORT void* CoTaskMemAlloc(size_t size);
VEK_TEST_EXPORT void CoTaskMemFree(void* p);

// Length of the GUID text without braces and with them (without the NUL).
constexpr size_t kGuidPlainTextLength = 36;
constexpr size_t kGuidBracedTextLength = 38;

// Writes "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper-case hex: Data1, Data2, Data3,
// then the eight bytes of Data4), or the same without braces, and a NUL. `size` must hold
// the text and its NUL; returns the text length, or 0 (nothing written) when it does not.
VEK_TEST_EXPORT size_t FormatGuidText(const GUID& guid, bool braces, char* out, size_t size);

// StringFromIID: the braced text as UTF-16 in task memory through *text (the caller frees
// it with CoTaskMemFree). S_OK; E_POINTER for a null `text`; E_OUTOFMEMORY (and *text
// null) when the buffer cannot be allocated.
[[nodiscard]] VEK_TEST_EXPORT HRESULT StringFromIID(REFIID iid, LPOLESTR* text);

// ---- class objects (com_classobjects.cpp) -------------------------------------------------
// A process-local table of class objects stands in for the system's class registration:
// CoCreateInstance finds only classes registered here by CoRegisterClassObject. The table
// holds one reference to each class object until it is revoked. Thread-safe; no class
// object is called while the table is locked.
constexpr uint32_t CLSCTX_INPROC_SERVER = 0x1;
constexpr uint32_t CLSCTX_INPROC_HANDLER = 0x2;
constexpr uint32_t CLSCTX_LOCAL_SERVER = 0x4;
constexpr uint32_t CLSCTX_REMOTE_SERVER = 0x10;
constexpr uint32_t CLSCTX_ALL =
    CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
constexpr uint32_t REGCLS_SINGLEUSE = 0;
constexpr uint32_t REGCLS_MULTIPLEUSE = 1;
// The class is not registered.
constexpr HRESULT REGDB_E_CLASSNOTREG = VEKMakeHResult(0x80040154u);
// The class object does not support aggregation.
constexpr HRESULT CLASS_E_NOAGGREGATION = VEKMakeHResult(0x80040110u);

// Registers the class object of clsid for the contexts given (a reference is added);
// *cookie identifies the registration. A REGCLS_SINGLEUSE registration answers one
// request and is then removed. E_INVALIDARG for a null object or cookie or no context;
// E_OUTOFMEMORY when the table cannot grow.
[[nodiscard]] VEK_TEST_EXPORT HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* object,
                                                       uint32_t context, uint32_t flags,
                                                       uint32_t* cookie);
// Removes a registration and releases its class object; E_INVALIDARG for an unknown cookie.
VEK_TEST_EXPORT HRESULT CoRevokeClassObject(uint32_t cookie);
// The class object of clsid registered for one of the contexts, asked for iid into *ppv.
// Only a null server description is supported (E_INVALIDARG otherwise, and for null ppv or
// no context); REGDB_E_CLASSNOTREG when no registration answers.
[[nodiscard]] VEK_TEST_EXPORT HRESULT CoGetClassObject(REFCLSID clsid, uint32_t context,
                                                  COSERVERINFO* server, REFIID iid, void** ppv);
// The class object's IClassFactory::CreateInstance(outer, iid, ppv); *ppv is null on
// failure. Errors of CoGetClassObject are returned as they are.
[[nodiscard]] VEK_TEST_EXPORT HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer,
                                                  uint32_t context, REFIID iid, void** ppv);

// ---- BSTR (com_bstr.cpp) ------------------------------------------------------------------
// The public BSTR functions (VEKBSTR.h), also under the layer's names.
using ::SysAllocStringLen;
using ::SysFreeString;
using ::SysStringLen;

}  // namespace vekplat
