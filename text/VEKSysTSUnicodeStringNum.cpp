// VEKSysTSUnicodeString: an int to text and back with a caller's printf or scanf format
// (the rules of text/internal/NumFormat.h).
#include "VEKSysTSUnicodeString.h"
#include "text/internal/NumFormat.h"

namespace {
// Room for the formatted text and its NUL.
constexpr size_t kRoom = 40;
}  // namespace

HRESULT VEKSysTSUnicodeString::BuildFromNum(int value, const char* format) {
  char text[kRoom];
  const int n = vek::text::FormatNum(text, sizeof text, format, vek::text::NumValue::Signed(value));
  if (n < 1) return E_FAIL;
  if (!m_buffer) return S_OK;
  return _Update(_Rep()->BuildFromChar(text, n));
}

HRESULT VEKSysTSUnicodeString::ConvertToNum(int& value, const char* format) const {
  const vek::text::NumTarget target{vek::text::NumTarget::kInt32, &value};
  return vek::text::ScanNum(ConvertToChar(), format, target) == 1 ? S_OK : E_FAIL;
}
