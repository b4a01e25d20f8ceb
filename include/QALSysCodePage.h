// Converter between one multibyte code page and UTF-16. The name chooses the pair of
// conversions: "UTF-8" or 65001 the library's UTF-8, another number that the platform
// serves as a Windows code page (874, 1250 to 1258, 932, 936, 949, 950) the Windows
// conversions, anything else the identity (byte = unit; the name becomes "Identity").
// GetEnvConverter returns the process converter of the environment code page; a language
// change replaces it, and a reference taken from it stays valid, with its own code page,
// for the life of the process. When memory is too short to build it, the call answers
// with a stand-in whose conversions all report the shortage, and the next call tries again. Converter objects are immutable after construction and may
// be used from any thread.
#pragma once

#include "VEKTypes.h"

struct QALSysNLSEnv;

class VEK_EXPORT QALSysCodePage {
 public:
  // toUTF16: (src by reference, length in bytes by reference, output, capacity in units by
  // reference) -> units produced or 0xFFFFFFFF. A capacity of -1 converts everything and
  // leaves src and length alone; a positive one is bounded and advances them.
  using ToUTF16Fn = unsigned int (*)(const char*& src, int& len, VEKUC2Bytes* dst, int& cap,
                                     const QALSysCodePage& self);
  // fromUTF16: (input, length in units, output of max char size * len + 1 bytes, count);
  // false when memory ran out (the output is then empty).
  using FromUTF16Fn = bool (*)(const VEKUC2Bytes* src, int len, char* dst, int* count,
                               const QALSysCodePage& self);

  explicit QALSysCodePage(const char* name);
  virtual ~QALSysCodePage();
  QALSysCodePage(const QALSysCodePage&) = delete;
  QALSysCodePage& operator=(const QALSysCodePage&) = delete;

  static const QALSysCodePage& GetEnvConverter();

  // Unbounded: converts all len bytes into dst (len + 1 units: a NUL unit may follow the
  // text); *count receives the units produced (0 when memory for the page's conversion
  // tables ran out).
  void ConvertMBCSToUTF16(const char* src, int len, VEKUC2Bytes* dst, int* count) const;
  // Bounded: at most cap units (the UTF-8 and identity pairs put a NUL unit after them
  // when room remains); src and len advance past what was consumed, src becomes null when
  // len reaches 0. Returns the units produced, 0xFFFFFFFF on failure. The Windows pair
  // takes whole characters only: it stops before a NUL byte and before a lead byte in
  // the last place (then a warning goes to standard error); a call that can take nothing
  // returns 0xFFFFFFFF and leaves src and len alone, as does a call for which memory for the
  // page's conversion tables ran out.
  unsigned int ConvertMBCSToUTF16(const char*& src, unsigned int& len, VEKUC2Bytes* dst,
                                  unsigned int cap) const;
  // dst holds GetMaxCharSize() * len + 1 bytes; a NUL follows the text when count is given.
  // Without memory for the page's conversion tables the output is empty.
  void ConvertUTF16ToMBCS(const VEKUC2Bytes* src, int len, char* dst, int* count) const;

  // Exactly one character, advancing src (and remaining). The UTF-16 form writes 1 or 2
  // units and returns their number, the UTF-8 form at most 4 bytes and returns their
  // number; none writes a NUL. The UTF-32 form of a UTF-8 converter returns 1, with cp 0
  // for an empty or unreadable input. The two-argument forms read at most GetMaxCharSize()
  // bytes and never past a NUL. -1, nothing read, when memory for the page's conversion
  // tables ran out.
  int GetNextMultiByteCharAsUTF16(VEKUC2Bytes* out, const char*& src, unsigned int& remaining) const;
  int GetNextMultiByteCharAsUTF32(unsigned int& cp, const char*& src, unsigned int& remaining) const;
  int GetNextMultiByteCharAsUTF8(char* out, const char*& src, unsigned int& remaining) const;
  int GetNextMultiByteCharAsUTF16(const char*& src, VEKUC2Bytes* out) const;
  int GetNextMultiByteCharAsUTF32(const char*& src, unsigned int& cp) const;
  int GetNextMultiByteCharAsUTF8(const char*& src, char* out) const;

  // 0 when every character converts and converts back unchanged, else -1.
  int CanConvertMBCSToUTF16(const char* s, unsigned int len) const;
  int CanConvertUTF16ToMBCS(const VEKUC2Bytes* s, int len) const;

  bool IsUTF8() const { return m_isUTF8 != 0; }
  // False for the identity pair, and for an object whose name could not be copied (it
  // uses the identity pair and GetName() is null).
  bool IsValid() const;
  int GetMaxCharSize() const { return m_maxCharSize; }
  unsigned int GetCodePage() const { return m_codePage; }
  const char* GetName() const { return m_name; }
  const char* GetLocaleString() const { return m_localeString ? m_localeString : "C"; }

 private:
  QALSysCodePage(const char* name, int maxCharSize, const char* langString);
  // The converter answered while memory is too short to build the process converter:
  // every conversion reports the shortage; no name, maximum character size 4.
  struct UnavailableTag {};
  explicit QALSysCodePage(UnavailableTag) noexcept;
  void _Reinitialize(const char* name, int maxCharSize, const char* langString);
  void _RaiseMaxCharSize();
  // Listener of the NLS core: builds the converter of the new settings, swaps it in and
  // retires the old one (kept alive until the process ends).
  static void OnChangeNLSCore(const QALSysNLSEnv& env);

  char* m_name = nullptr;
  ToUTF16Fn m_toUTF16 = nullptr;
  FromUTF16Fn m_fromUTF16 = nullptr;
  char* m_localeString = nullptr;
  unsigned int m_codePage = 0;
  int m_maxCharSize = 5;
  unsigned char m_isUTF8 = 0;

  friend struct QALSysCodePageAccess;
};
