// One character and its cached multibyte form.
#include "VEKUnicodeChar.h"

#include <cstring>
#include <ostream>

#include "QALSysCodePage.h"
#include "QALSysUCAlgorithm.h"

void VEKUnicodeChar::_BuildFromChar(char c) {
  if (static_cast<unsigned char>(c) < 0x80) {
    m_code = static_cast<unsigned char>(c);
    m_form[0] = c;
    m_form[1] = 0;
    return;
  }
  const char text[2] = {c, 0};
  BuildFromChar(text);
}

int VEKUnicodeChar::BuildFromChar(const char* s) {
  if (s) {
    const QALSysCodePage& cp = QALSysCodePage::GetEnvConverter();
    const char* p = s;
    unsigned int code = 0;
    if (cp.GetNextMultiByteCharAsUTF32(p, code) == 1) {
      const size_t n = static_cast<size_t>(p - s);
      if (n < sizeof m_form) {
        m_code = code;
        std::memcpy(m_form, s, n);
        m_form[n] = 0;
        return 0;
      }
    }
  }
  m_code = '?';
  m_form[0] = '?';
  m_form[1] = 0;
  return 1;
}

const char* VEKUnicodeChar::ConvertToChar() const {
  if (m_form[0] != 0 || m_code == 0) return m_form;
  const uint32_t code[1] = {m_code};
  VEKUC2Bytes units[3] = {};
  const int n = static_cast<int>(QALSysUCAlgorithm::unchecked::utf32to16(code, code + 1, units) - units);
  const QALSysCodePage& cp = QALSysCodePage::GetEnvConverter();
  char bytes[2 * 8 + 1];
  if (cp.GetMaxCharSize() * n + 1 > static_cast<int>(sizeof bytes)) return m_form;
  int count = 0;
  cp.ConvertUTF16ToMBCS(units, n, bytes, &count);
  if (count < 0) count = 0;
  if (count > static_cast<int>(sizeof m_form) - 1) count = static_cast<int>(sizeof m_form) - 1;
  std::memcpy(m_form, bytes, static_cast<size_t>(count));
  m_form[count] = 0;
  return m_form;
}

std::ostream& QAL::UCS::internal::StreamInsertUTF8(std::ostream& out, const VEKUnicodeChar& c) {
  char bytes[5] = {};
  const uint32_t code[1] = {c.m_code};
  QALSysUCAlgorithm::unchecked::utf32to8(code, code + 1, bytes);
  return out << bytes;
}
