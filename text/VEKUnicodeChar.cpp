// One character and its cached multibyte form.
#include "VEKUnicodeChar.h"

#include <cstring>
#include <ostream>

#include "QALSysCodePage.h"
#include "QALSysUCAlgorithm.h"
#include "platform/nls.h"

namespace {

constexpr uint32_t kMaxCodePoint = 0x10FFFF;

// The code as a NUL-terminated UTF-16 text of one or two units; returns the units.
int ToUTF16(uint32_t code, VEKUC2Bytes (&units)[3]) {
  const uint32_t one[1] = {code};
  // Three units hold a surrogate pair and the NUL: 0x1F600 becomes D83D DE00 and the result is 2.
  VEKUC2Bytes* end = QALSysUCAlgorithm::unchecked::utf32to16(one, one + 1, units);
  *end = 0;
  return static_cast<int>(end - units);
}

}  // namespace

void VEKUnicodeChar::_BuildFromChar(char c) {
  // ASCII needs no converter, and its form is cached at once. The cast matters where char is
  // signed, as bytes from 0x80 up would be negative and pass the test.
  if (static_cast<unsigned char>(c) < 0x80) {
    m_code = static_cast<unsigned char>(c);
    m_form[0] = c;
    m_form[1] = 0;
    return;
  }
  // What a higher byte means depends on the code page, so it is read as a text of one byte.
  const char text[2] = {c, 0};
  BuildFromChar(text);
}

int VEKUnicodeChar::BuildFromChar(const char* s) {
  if (s) {
    const QALSysCodePage& cp = QALSysCodePage::GetEnvConverter();
    // The two-argument reader stops at the NUL: a sequence cut short by the end of the
    // text never takes the terminator, or what follows it, as its own bytes.
    const char* p = s;
    unsigned int code = 0;
    const int units = cp.GetNextMultiByteCharAsUTF32(p, code);
    // The reader has moved p past the bytes it used, so n is the length of the multibyte form,
    // which must leave room for the NUL in m_form.
    const size_t n = static_cast<size_t>(p - s);
    // The UTF-8 reader gives 1 and the code 0 for bytes it cannot read, the Windows pages
    // their default character: neither is the character of those bytes.
    const bool read = units >= 1 && n < sizeof m_form &&
                      (code != 0 || n == 0 || s[0] == '\0') &&
                      (code != '?' || (n == 1 && s[0] == '?'));
    // A real '?' in the text passes, being a single byte equal to s[0]; a '?' that replaces other
    // bytes does not.
    if (read) {
      m_code = code;
      std::memcpy(m_form, s, n);
      m_form[n] = 0;
      return 0;
    }
  }
  // A null or unreadable text leaves a defined character, '?', and the result 1 tells it apart
  // from a '?' that was read.
  m_code = '?';
  m_form[0] = '?';
  m_form[1] = 0;
  return 1;
}

const char* VEKUnicodeChar::ConvertToChar() const {
  // An empty m_form means that the form has not been made yet. Code 0 needs the second test,
  // because its finished form also begins with NUL.
  if (m_form[0] != 0 || m_code == 0) return m_form;
  const QALSysCodePage& cp = QALSysCodePage::GetEnvConverter();
  if (m_code > kMaxCodePoint) {  // no page has it
    m_form[0] = '?';
    m_form[1] = 0;
    return m_form;
  }
  VEKUC2Bytes units[3];
  const int n = ToUTF16(m_code, units);
  char bytes[2 * 8 + 1];
  // The buffer holds two units at 8 bytes each and a NUL. A page that could need more is not
  // asked, and the form stays empty.
  if (cp.GetMaxCharSize() * n + 1 > static_cast<int>(sizeof bytes)) return m_form;
  int count = 0;
  cp.ConvertUTF16ToMBCS(units, n, bytes, &count);
  if (count < 0) count = 0;
  if (count > static_cast<int>(sizeof m_form) - 1) count = static_cast<int>(sizeof m_form) - 1;
  std::memcpy(m_form, bytes, static_cast<size_t>(count));
  m_form[count] = 0;
  return m_form;
}

namespace {
using vekplat::CrtCharClass;
// One 16-bit unit is classified, so a code above 0xFFFF is judged by its low half: 0x1F600 as
// 0xF600.
int Classify(uint32_t code, CrtCharClass cls) { return vekplat::CrtIsClassW(code & 0xFFFF, cls); }
}  // namespace

int VEKUnicodeChar::IsAlnum() const { return Classify(m_code, CrtCharClass::kAlnum); }
int VEKUnicodeChar::IsAlpha() const { return Classify(m_code, CrtCharClass::kAlpha); }
int VEKUnicodeChar::IsCntrl() const { return Classify(m_code, CrtCharClass::kCntrl); }
int VEKUnicodeChar::IsDigit() const { return Classify(m_code, CrtCharClass::kDigit); }
int VEKUnicodeChar::IsGraph() const { return Classify(m_code, CrtCharClass::kGraph); }
int VEKUnicodeChar::IsLower() const { return Classify(m_code, CrtCharClass::kLower); }
int VEKUnicodeChar::IsPrint() const { return Classify(m_code, CrtCharClass::kPrint); }
int VEKUnicodeChar::IsPunct() const { return Classify(m_code, CrtCharClass::kPunct); }
int VEKUnicodeChar::IsSpace() const { return Classify(m_code, CrtCharClass::kSpace); }
int VEKUnicodeChar::IsUpper() const { return Classify(m_code, CrtCharClass::kUpper); }
int VEKUnicodeChar::IsXDigit() const { return Classify(m_code, CrtCharClass::kXDigit); }

void VEKUnicodeChar::ToLower() {
  const uint32_t mapped = vekplat::CrtToLowerCP(m_code);
  if (mapped == m_code) return;
  m_code = mapped;
  // Drops the cached form, or ConvertToChar would go on returning the bytes of the old letter.
  m_form[0] = 0;
}

void VEKUnicodeChar::ToUpper() {
  const uint32_t mapped = vekplat::CrtToUpperCP(m_code);
  if (mapped == m_code) return;
  m_code = mapped;
  m_form[0] = 0;
}

int VEKUnicodeChar::_Collate(const VEKUnicodeChar& other) const {
  VEKUC2Bytes a[3];
  VEKUC2Bytes b[3];
  const int na = ToUTF16(m_code, a);
  const int nb = ToUTF16(other.m_code, b);
  return vekplat::CrtCollateW(a, na, b, nb);
}

// Both order operators use the collation result, which need not agree with the order of the codes.
int VEKUnicodeChar::operator<(const VEKUnicodeChar& other) const { return _Collate(other) < 0 ? 1 : 0; }

int VEKUnicodeChar::operator<=(const VEKUnicodeChar& other) const { return _Collate(other) <= 0 ? 1 : 0; }

std::ostream& QAL::UCS::internal::StreamInsertUTF8(std::ostream& out, const VEKUnicodeChar& c) {
  // A code point takes at most four bytes in UTF-8. The length is passed to write, so the
  // character 0 is written as one byte.
  char bytes[5] = {};
  const uint32_t code[1] = {c.m_code};
  const char* end = QALSysUCAlgorithm::unchecked::utf32to8(code, code + 1, bytes);
  return out.write(bytes, end - bytes);
}
