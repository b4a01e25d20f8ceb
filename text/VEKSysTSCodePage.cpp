/*
 * Passes text conversions on to the environment's code page converter, the UTF-8/UTF-16 algorithms
 * and the base64 converter. The two UTF-8 functions take the output length from the end pointer
 * the algorithm returns. They return 0 even when there was nothing to convert, so only the count
 * tells a caller what was written.
 */
#include "VEKSysTSCodePage.h"

#include <cstring>

#include "QALSysCodePage.h"
#include "QALSysConverter.h"
#include "QALSysUCAlgorithm.h"

void VEKSysTSCodePage::ConvertStrToUcs(const char* s, VEKUC2Bytes* out, int* count) {
  // A null text has length 0, and a huge length is capped before the cast so that it cannot become
  // negative.
  const size_t n = s ? std::strlen(s) : 0;
  ConvertStrToUcs(s, n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(n), out, count);
}

void VEKSysTSCodePage::ConvertStrToUcs(const char* s, int len, VEKUC2Bytes* out, int* count) {
  QALSysCodePage::GetEnvConverter().ConvertMBCSToUTF16(s, len, out, count);
}

void VEKSysTSCodePage::ConvertUcsToStr(const VEKUC2Bytes* s, int len, char* out, int* count) {
  QALSysCodePage::GetEnvConverter().ConvertUTF16ToMBCS(s, len, out, count);
}

int VEKSysTSCodePage::ConvertUCS2ToUTF8(const VEKUC2Bytes* s, int len, char* out,
                                        unsigned int* count) {
  unsigned int n = 0;
  // The algorithm is given no output limit, so out must have room for the whole result; no
  // terminator is added here.
  if (s && out && len > 0)
    n = static_cast<unsigned int>(QALSysUCAlgorithm::unchecked::utf16to8(s, s + len, out) - out);
  if (count) *count = n;
  return 0;
}

int VEKSysTSCodePage::ConvertUTF8ToUCS2(const char* s, unsigned int len, VEKUC2Bytes* out,
                                        int* count) {
  int n = 0;
  if (s && out && len > 0)
    n = static_cast<int>(QALSysUCAlgorithm::unchecked::utf8to16(s, s + len, out) - out);
  if (count) *count = n;
  return 0;
}

HRESULT VEKSysTSCodePage::ConvertToBase64(const unsigned char* data, unsigned int len,
                                          char*& text) {
  return QALSysConverter::ConvertToBase64(data, len, text);
}

HRESULT VEKSysTSCodePage::ConvertFromBase64(const char* text, unsigned char*& data,
                                            unsigned int& len) {
  unsigned int reported = 0;
  const HRESULT hr = QALSysConverter::ConvertFromBase64(text, data, reported);
  len = reported;
  return hr;
}
