// UTF-8 and UTF-16 for the layer's own names and values, through ICU.
#include <unicode/ustring.h>

#include "platform/base.h"

namespace vekplat {

bool NarrowUTF16(const VEKUC2Bytes* text, std::string& out) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strToUTF8(nullptr, 0, &length, text, -1, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return false;
  out.assign(static_cast<size_t>(length), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), length, nullptr, text, -1, &status);
  return U_SUCCESS(status) || status == U_STRING_NOT_TERMINATED_WARNING;
}

std::u16string WidenUTF8(const char* text, size_t n) {
  const auto length = static_cast<int32_t>(n);
  UErrorCode status = U_ZERO_ERROR;
  int32_t units = 0;
  u_strFromUTF8WithSub(nullptr, 0, &units, text, length, 0xFFFD, nullptr, &status);
  std::u16string wide(static_cast<size_t>(units), u'\0');
  status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(wide.data(), units, nullptr, text, length, 0xFFFD, nullptr, &status);
  return wide;
}

}  // namespace vekplat
