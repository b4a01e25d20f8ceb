// The C runtime's wcstod on UTF-16 text (32-bit wchar_t here).
#include <cwchar>

#include "platform/base.h"
#include "platform/nls.h"

namespace vekplat {

bool CrtWcsToD(const VEKUC2Bytes* text, int n, double* value, int* consumed) {
  *value = 0.0;
  *consumed = 0;
  if (!text || n <= 0) return true;
  // Numbers fit the local area; a longer text takes a copy from the allocator.
  wchar_t local[1024];
  wchar_t* wide = local;
  const size_t count = static_cast<size_t>(n);
  if (count >= sizeof local / sizeof local[0]) {
    wide = static_cast<wchar_t*>(Alloc((count + 1) * sizeof(wchar_t)));
    if (!wide) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return false;
    }
  }
  for (size_t i = 0; i < count; ++i) wide[i] = static_cast<wchar_t>(text[i]);
  wide[count] = L'\0';
  wchar_t* end = nullptr;
  *value = std::wcstod(wide, &end);
  *consumed = static_cast<int>(end - wide);
  if (wide != local) Free(wide);
  return true;
}

}  // namespace vekplat
