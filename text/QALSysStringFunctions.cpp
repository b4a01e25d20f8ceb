// Cutters and copiers of NUL-terminated text.
#include "QALSysStringFunctions.h"

#include <cstring>
#include <new>

#include "VEKUnicodeString.h"
#include "platform/nls.h"
#include "text/internal/StringAccess.h"
#include "text/internal/UTFSteps.h"

using QAL::UCS::internal::IsHighSurrogate;
using QAL::UCS::internal::IsLowSurrogate;

char* VEKSysStrtok(char* s, const char* delimiters, char** save) {
  if (!delimiters || !save) return nullptr;
  char* text = s ? s : *save;
  if (!text) return nullptr;
  text += std::strspn(text, delimiters);
  const size_t length = std::strcspn(text, delimiters);
  if (length == 0) return nullptr;
  char* end = text + length;
  if (*end == '\0') {
    *save = nullptr;
  } else {
    *end = '\0';
    *save = end[1] == '\0' ? end : end + 1;
  }
  return text;
}

char* VEKSysStrtokLegacy(char* s, const char* delimiters, char** save) {
  return VEKSysStrtok(s, delimiters, save);
}

char* VEKSysTSStrtok(char* s, const char* delimiters, char** save) {
  return VEKSysStrtok(s, delimiters, save);
}

char* QALSysStrSep(char** sp, const char* delimiters) {
  if (!sp || !*sp) return nullptr;
  char* text = *sp;
  char* at = delimiters && *text ? std::strpbrk(text, delimiters) : nullptr;
  if (at) {
    *at = '\0';
    *sp = at + 1;
  } else {
    *sp = nullptr;
  }
  return text;
}

char* QALSysNewStrDup(const char* s) {
  if (!s) return nullptr;
  const size_t n = std::strlen(s) + 1;
  char* copy = new (std::nothrow) char[n];
  if (copy) std::memcpy(copy, s, n);
  return copy;
}

int QALSysStrCpy(char* dst, unsigned int size, const char* src) {
  if (!dst || !src || size == 0) return -1;
  const void* nul = std::memchr(src, '\0', size - 1);
  const size_t n = nul ? static_cast<size_t>(static_cast<const char*>(nul) - src) : size - 1;
  std::memmove(dst, src, n);
  dst[n] = '\0';
  dst[size - 1] = '\0';
  return 0;
}

int QALSysStrCpy(VEKUC2Bytes* dst, unsigned int size, const char* src) {
  return vekplat::CrtMultiByteToUTF16(dst, size, src);
}

int QALSysStrCpy(VEKUC2Bytes* dst, unsigned int size, const VEKUC2Bytes* src) {
  if (!dst || !src || size == 0) return -1;
  unsigned int n = 0;
  while (n < size - 1 && src[n] != 0) ++n;
  const int result = src[n] == 0 ? 0 : 1;
  // A pair cut in the middle loses its high half too.
  if (result == 1 && n > 0 && IsHighSurrogate(src[n - 1]) && IsLowSurrogate(src[n])) --n;
  std::memmove(dst, src, n * sizeof(VEKUC2Bytes));
  dst[n] = 0;
  return result;
}

int QALSysStringConvertToUTF8(char* buffer, unsigned int size, const VEKUnicodeString& text) {
  if (!buffer) return -1;
  std::memset(buffer, 0, size);
  // The UTF-16 view gives the length and bounds what is written: a text whose view
  // cannot be made is not measured (and so not written) at all.
  if (VEKInterUnicodeString* rep = VEKStringAccess::Rep(text)) {
    int units = 0;
    if (!rep->_UCSView(units)) return -1;
  }
  if (4ULL * static_cast<unsigned long long>(text.GetLengthInChar()) >= size) return -1;
  unsigned int count = 0;
  text.ConvertToUTF8(buffer, &count);
  buffer[count] = '\0';
  return 0;
}
