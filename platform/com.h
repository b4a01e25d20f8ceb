// Platform layer, COM: the interface types (include/VEKComTypes.h), task memory and the
// text form of GUIDs. Task memory comes from the library's allocation function, so the
// allocation-failure hook applies to it.
#pragma once

#include <cstddef>

#include "VEKComTypes.h"

namespace vekplat {

// CoTaskMemAlloc / CoTaskMemFree: null when memory runs out; freeing null does nothing.
[[nodiscard]] VEK_EXPORT void* CoTaskMemAlloc(size_t size);
VEK_EXPORT void CoTaskMemFree(void* p);

// Length of the GUID text without braces and with them (without the NUL).
constexpr size_t kGuidPlainTextLength = 36;
constexpr size_t kGuidBracedTextLength = 38;

// Writes "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper-case hex: Data1, Data2, Data3,
// then the eight bytes of Data4), or the same without braces, and a NUL. `size` must hold
// the text and its NUL; returns the text length, or 0 (nothing written) when it does not.
VEK_EXPORT size_t FormatGuidText(const GUID& guid, bool braces, char* out, size_t size);

// StringFromIID: the braced text as UTF-16 in task memory through *text (the caller frees
// it with CoTaskMemFree). S_OK; E_POINTER for a null `text`; E_OUTOFMEMORY (and *text
// null) when the buffer cannot be allocated.
[[nodiscard]] VEK_EXPORT HRESULT StringFromIID(REFIID iid, LPOLESTR* text);

// ---- BSTR (com_bstr.cpp) ------------------------------------------------------------------
// A BSTR points at UTF-16 text that is preceded by its length in bytes (32 bits) and
// followed by a NUL unit, all in one block of the allocation function. A null BSTR is an
// empty text.
// SysAllocStringLen: copies len units of src (leaves them unset when src is null) and a NUL;
// null when memory runs out or 2 * len does not fit the 32-bit prefix.
[[nodiscard]] VEK_EXPORT BSTR SysAllocStringLen(const OLECHAR* src, UINT len);
// Units in the text (0 for null); embedded NUL units count.
VEK_EXPORT UINT SysStringLen(BSTR text);
// Frees a BSTR from SysAllocStringLen; null does nothing.
VEK_EXPORT void SysFreeString(BSTR text);

}  // namespace vekplat
