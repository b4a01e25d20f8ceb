#include "QALConvertError.h"

HRESULT QALConvertError(int code, int family) {
  const uint32_t value = 0x80000000u | ((static_cast<uint32_t>(family) & 0x7FFu) << 16) |
                         (static_cast<uint32_t>(code) & 0xFFFFu);
  return static_cast<HRESULT>(value);
}
