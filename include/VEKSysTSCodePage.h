// Static conversions kept for hosts: multibyte text of the environment code page to and
// from UTF-16 (through QALSysCodePage::GetEnvConverter), UTF-8 to and from UTF-16, and
// bytes to and from Base64 (QALSysConverter). No state; every function is reentrant.
#pragma once

#include "VEKTypes.h"

class VEK_EXPORT VEKSysTSCodePage {
 public:
  VEKSysTSCodePage() = delete;

  // s up to its NUL (the NUL is not converted); out holds strlen(s) + 1 units. A null s
  // converts nothing.
  static void ConvertStrToUcs(const char* s, VEKUC2Bytes* out, int* count);
  // The environment converter's unbounded ConvertMBCSToUTF16: out holds len + 1 units;
  // *count (when given) receives the units produced.
  static void ConvertStrToUcs(const char* s, int len, VEKUC2Bytes* out, int* count);
  // The environment converter's ConvertUTF16ToMBCS: out holds the converter's maximum
  // character size * len + 1 bytes.
  static void ConvertUcsToStr(const VEKUC2Bytes* s, int len, char* out, int* count);

  // Unchecked conversions of len units (bytes); no NUL is written; *count (when given)
  // receives the bytes (units) written; return 0. out holds 3 bytes per unit (one unit per
  // byte). Null text or a length below 1 converts nothing.
  static int ConvertUCS2ToUTF8(const VEKUC2Bytes* s, int len, char* out, unsigned int* count);
  static int ConvertUTF8ToUCS2(const char* s, unsigned int len, VEKUC2Bytes* out, int* count);

  // QALSysConverter::ConvertToBase64 / ConvertFromBase64 (len is 0 on failure).
  [[nodiscard]] static HRESULT ConvertToBase64(const unsigned char* data, unsigned int len,
                                               char*& text);
  [[nodiscard]] static HRESULT ConvertFromBase64(const char* text, unsigned char*& data,
                                                 unsigned int& len);
};
