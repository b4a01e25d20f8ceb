/*
 * Supplies COM basics on top of the platform allocator: well-known interface ids, task memory and
 * GUID text. StringFromIID formats in a narrow stack buffer through FormatGuidText, then widens
 * the result into task memory that the caller releases with CoTaskMemFree.
 */
#include "platform/com.h"

#include <cstdio>

#include "platform/base.h"

constinit const IID IID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constinit const IID IID_IDispatch = {
    0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constinit const IID IID_IClassFactory = {
    0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace vekplat {

void* CoTaskMemAlloc(size_t size) { return Alloc(size == 0 ? 1 : size); }

void CoTaskMemFree(void* p) { Free(p); }

size_t FormatGuidText(const GUID& g, bool braces, char* out, size_t size) {
  const size_t length = braces ? kGuidBracedTextLength : kGuidPlainTextLength;
  // Refuses a buffer that cannot take the whole text and its NUL, so the text is not cut short; 0
  // is the failure result.
  if (!out || size < length + 1) return 0;
  const char* format = braces ? "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}"
                              : "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X";
  // The first three fields print as numbers and Data4 byte by byte: IID_IDispatch gives
  // {00020400-0000-0000-C000-000000000046}.
  std::snprintf(out, size, format, static_cast<unsigned>(g.Data1), static_cast<unsigned>(g.Data2),
                static_cast<unsigned>(g.Data3), static_cast<unsigned>(g.Data4[0]),
                static_cast<unsigned>(g.Data4[1]), static_cast<unsigned>(g.Data4[2]),
                static_cast<unsigned>(g.Data4[3]), static_cast<unsigned>(g.Data4[4]),
                static_cast<unsigned>(g.Data4[5]), static_cast<unsigned>(g.Data4[6]),
                static_cast<unsigned>(g.Data4[7]));
  return length;
}

HRESULT StringFromIID(REFIID iid, LPOLESTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  char narrow[kGuidBracedTextLength + 1];
  FormatGuidText(iid, true, narrow, sizeof narrow);
  auto* wide = static_cast<OLECHAR*>(CoTaskMemAlloc((kGuidBracedTextLength + 1) * sizeof(OLECHAR)));
  // *text is already null here, so the caller finds no stale pointer.
  if (!wide) return E_OUTOFMEMORY;
  // The bound includes the NUL. Widening by plain cast works because the text is pure ASCII.
  for (size_t i = 0; i <= kGuidBracedTextLength; ++i)
    wide[i] = static_cast<OLECHAR>(static_cast<unsigned char>(narrow[i]));
  *text = wide;
  return S_OK;
}

}  // namespace vekplat
