#include "QALSysCodePage.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "QALSysCLocale.h"
#include "QALSysNLSCore.h"
#include "QALSysNLS.h"
#include "QALSysTSDataQueue.h"
#include "QALSysUCAlgorithm.h"
#include "platform/base.h"
#include "platform/nls.h"
#include "text/internal/UTFSteps.h"
#include "threads/internal/Immortal.h"

using namespace QAL::UCS::internal;

namespace {

constexpr unsigned int kFailed = 0xFFFFFFFFu;
constexpr unsigned int kUTF8CodePage = 65001;
constexpr int kUTF8MaxCharSize = 4;
constexpr size_t kLocaleStringSize = 85;
// Code page of the converter answered while no process converter can be allocated.
constexpr const char* kFallbackCodePageName = "UTF-8";

char* CopyText(const char* text) {
  size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(vekplat::Alloc(n));
  if (copy) std::memcpy(copy, text, n);
  return copy;
}

// ---- UTF-8 pair ---------------------------------------------------------------------

unsigned int UTF8toUTF16(const char*& src, int& len, VEKUC2Bytes* dst, int& cap,
                         const QALSysCodePage&) {
  if (cap == -1) {  // everything, with a NUL unit after it
    if (!dst) {
      cap = 0;
      return kFailed;
    }
    VEKUC2Bytes* end = dst;
    if (src && len > 0) end = QALSysUCAlgorithm::unchecked::utf8to16(src, src + len, dst);
    *end = 0;
    cap = static_cast<int>(end - dst);
    return static_cast<unsigned int>(cap);
  }
  if (cap < 1) return static_cast<unsigned int>(cap);
  const char* p = src;
  unsigned int n = QALSysUCAlgorithm::ConvertUTF8ToUTF16(p, len, dst, static_cast<unsigned int>(cap));
  if (n == kFailed) {
    if (dst) dst[0] = 0;
    cap = 0;
    return 0;
  }
  if (dst && n < static_cast<unsigned int>(cap)) dst[n] = 0;
  cap = static_cast<int>(n);
  src = p;
  return n;
}

void UTF16toUTF8(const VEKUC2Bytes* src, int len, char* dst, int* count, const QALSysCodePage&) {
  if (!dst) return;
  char* end = dst;
  if (src && len > 0) end = QALSysUCAlgorithm::unchecked::utf16to8(src, src + len, dst);
  if (count) {
    *end = '\0';
    *count = static_cast<int>(end - dst);
  }
}

// ---- Windows pair ------------------------------------------------------------------------

void Warn(const char* text) { std::fputs(text, stderr); }

unsigned int CPtoUC2(const char*& src, int& len, VEKUC2Bytes* dst, int& cap,
                     const QALSysCodePage& self) {
  const uint32_t codePage = self.GetCodePage();
  if (cap <= 0) {  // everything: at most one unit per byte, and dst holds len + 1 units
    int n = 0;
    if (src && len > 0 && dst) n = vekplat::MultiByteToWideChar(codePage, 0, src, len, dst, len);
    cap = n;
    return static_cast<unsigned int>(n);
  }
  if (!dst) {
    cap = 0;
    return kFailed;
  }
  if (!src) {
    dst[0] = 0;
    cap = 0;
    return kFailed;
  }
  if (len < 0) {  // a length beyond the signed range: nothing is taken
    cap = 0;
    return kFailed;
  }
  // Walk at most cap characters by CharNextExA's rule (a lead byte takes the next byte
  // unless that is a NUL; nothing moves past a NUL), without reading beyond the length:
  // a lead byte in the last place counts as a character that steps past the end.
  vekplat::CPINFO info;
  if (!vekplat::GetCPInfo(codePage, &info)) std::memset(&info, 0, sizeof info);
  auto isLead = [&info](unsigned char b) {
    for (int i = 0; i + 1 < vekplat::MAX_LEADBYTES && info.LeadByte[i]; i += 2)
      if (b >= info.LeadByte[i] && b <= info.LeadByte[i + 1]) return true;
    return false;
  };
  const char* const end = src + len;
  const char* p = src;
  bool warned = false;
  for (int chars = 0; chars < cap && p < end && *p != '\0'; ++chars) {
    int step = 1;
    if (isLead(static_cast<unsigned char>(*p))) {
      if (end - p < 2) {
        Warn("WARNING: QALSysCodePage::_CPtoUC2 might have read uninitialized memory... "
             "The input string must be corrupted!\n");
        warned = true;
        break;
      }
      if (p[1] != '\0') step = 2;
    }
    p += step;
  }
  const int taken = static_cast<int>(p - src);
  int units = 0;
  if (taken > 0) {
    units = vekplat::MultiByteToWideChar(codePage, 0, src, taken, dst, cap);
    if (units == 0 && vekplat::GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
      Warn("WARNING: QALSysCodePage::_CPtoUC2 has overflowed opDest buffer.\n");
      warned = true;
      units = cap;  // the buffer holds what fitted
    }
  }
  if (warned) std::fflush(stderr);
  src += taken;
  len -= taken;
  cap = units;
  if (len <= 0) {
    src = nullptr;
    return static_cast<unsigned int>(units);
  }
  return units == 0 ? kFailed : static_cast<unsigned int>(units);
}

void UC2toCP(const VEKUC2Bytes* src, int len, char* dst, int* count, const QALSysCodePage& self) {
  if (!dst) return;
  int n = 0;
  if (src && len > 0) {
    // The caller provides GetMaxCharSize() * len + 1 bytes; never more is written (text
    // that would need more, which the page's size rules out, gives the empty string).
    const long long room = static_cast<long long>(self.GetMaxCharSize()) * len;
    const int cap = room > INT_MAX ? INT_MAX : static_cast<int>(room);
    n = vekplat::WideCharToMultiByte(self.GetCodePage(), 0, src, len, dst, cap, nullptr, nullptr);
  }
  dst[n] = '\0';
  if (count) *count = n;
}

// ---- identity pair: byte = code unit --------------------------------------------------

unsigned int IdentityToUTF16(const char*& src, int& len, VEKUC2Bytes* dst, int& cap,
                             const QALSysCodePage&) {
  const bool bounded = cap > 0;
  const int n = bounded ? cap : len;
  if (n <= 0 || !src || !dst) {
    cap = 0;
    return 0;
  }
  const int k = len < n ? (len > 0 ? len : 0) : n;
  for (int i = 0; i < k; ++i) dst[i] = static_cast<unsigned char>(src[i]);
  if (k < n) dst[k] = 0;
  cap = k;
  if (bounded) {
    src += k;
    len -= k;
  }
  return static_cast<unsigned int>(k);
}

void IdentityFromUTF16(const VEKUC2Bytes* src, int len, char* dst, int* count,
                       const QALSysCodePage&) {
  if (!dst) return;
  const int n = (src && len > 0) ? len : 0;
  for (int i = 0; i < n; ++i) dst[i] = static_cast<char>(src[i] & 0xFF);
  dst[n] = '\0';
  if (count) *count = n;
}

// ---- one character ---------------------------------------------------------------------

// One UTF-8 character within the remaining bytes, read as the bulk conversions read: the
// bytes consumed (0 only when nothing remained; a failing step consumes 1 with cp 0).
unsigned int ReadOneUTF8(const char* src, unsigned int remaining, uint32_t& cp) {
  cp = 0;
  if (!src || remaining == 0) return 0;
  const char* p = src;
  if (!ReadUTF8(p, src + remaining, cp)) {
    cp = 0;
    return 1;
  }
  return static_cast<unsigned int>(p - src);
}

// The bytes one character may occupy at src: the maximum character size, but never past
// a terminating NUL. UTF-8 stops before it, so that no sequence takes the terminator as
// one of its bytes (the NUL itself when it comes first); the other pairs may see it, as
// the Windows walk stops at a NUL (a lead byte before it is a character of its own).
unsigned int OneCharLimit(const char* src, int maxCharSize, bool utf8) {
  if (!src) return 0;
  const unsigned int max = maxCharSize < 1 ? 1u : static_cast<unsigned int>(maxCharSize);
  unsigned int n = 0;
  while (n < max && src[n] != '\0') ++n;
  if (n == 0) return 1u;
  return (!utf8 && n < max) ? n + 1 : n;
}

std::atomic<QALSysCodePage*> g_envConverter{nullptr};
std::atomic<bool> g_listening{false};
constinit std::atomic<void (*)()> g_beforeListenerHook{nullptr};

// Converters replaced by a language change. They are never deleted while the process
// runs, so a reference taken from GetEnvConverter stays valid; the queue itself is never
// destroyed either (other threads may still convert while the process exits).
class RetiredConverters final : public QALSysTSDataQueue {};

RetiredConverters& RetireQueue() {
  static vek::internal::Immortal<RetiredConverters> queue;
  return queue.value;
}

void ReportError(const char* text) {
  std::fputs(text, stderr);
  std::fflush(stderr);
}

}  // namespace

// ---- construction ------------------------------------------------------------------------

QALSysCodePage::QALSysCodePage(const char* name) { _Reinitialize(name, 5, nullptr); }

QALSysCodePage::QALSysCodePage(const char* name, int maxCharSize, const char* langString) {
  _Reinitialize(name, maxCharSize, langString);
}

QALSysCodePage::~QALSysCodePage() {
  vekplat::Free(m_name);
  vekplat::Free(m_localeString);
}

void QALSysCodePage::_Reinitialize(const char* name, int maxCharSize, const char* langString) {
  m_maxCharSize = maxCharSize;
  if (name && m_name && std::strcmp(name, m_name) == 0) {
    _RaiseMaxCharSize();
    return;
  }

  m_isUTF8 = 0;
  if (m_localeString) std::strcpy(m_localeString, "C");

  bool valid = false;
  m_codePage = 0;
  if (name) {
    if (std::strcmp(name, "UTF-8") == 0) {
      m_codePage = kUTF8CodePage;
    } else {
      unsigned long v = std::strtoul(name, nullptr, 10);
      m_codePage = v > UINT_MAX ? 0u : static_cast<unsigned int>(v);
    }
    valid = vekplat::IsValidCodePage(m_codePage) != FALSE;
    if (valid && m_codePage == kUTF8CodePage) {
      m_isUTF8 = 1;
      m_toUTF16 = UTF8toUTF16;
      m_fromUTF16 = UTF16toUTF8;
      m_maxCharSize = kUTF8MaxCharSize;
    } else if (valid) {
      m_toUTF16 = CPtoUC2;
      m_fromUTF16 = UC2toCP;
    }
    if (valid && langString) {
      // The runtime locale string derived from the language; "C" until it is filled.
      if (!m_localeString) {
        m_localeString = static_cast<char*>(vekplat::Alloc(kLocaleStringSize));
        if (m_localeString) std::strcpy(m_localeString, "C");
      }
      if (m_localeString)
        QALSysCLocale::GetLocaleStringFromLangString(langString, m_localeString, kLocaleStringSize);
    }
  }
  if (!valid) {
    m_toUTF16 = IdentityToUTF16;
    m_fromUTF16 = IdentityFromUTF16;
  }
  _RaiseMaxCharSize();
  vekplat::Free(m_name);
  m_name = CopyText(valid ? name : "Identity");
}

// Callers size multibyte output as GetMaxCharSize() * units + 1 bytes, so the size is never
// below what the pair writes for one unit: a double-byte page needs 2 even when the
// language settings report 1 (the C runtime may not know the page).
void QALSysCodePage::_RaiseMaxCharSize() {
  int least = 1;
  vekplat::CPINFO info;
  if (m_toUTF16 == CPtoUC2 && vekplat::GetCPInfo(m_codePage, &info))
    least = static_cast<int>(info.MaxCharSize);
  if (m_maxCharSize < least) m_maxCharSize = least;
}

bool QALSysCodePage::IsValid() const { return m_toUTF16 != IdentityToUTF16; }

struct QALSysCodePageAccess {
  static QALSysCodePage* New(const char* name, int maxCharSize, const char* langString) {
    void* mem = vekplat::Alloc(sizeof(QALSysCodePage));
    return mem ? ::new (mem) QALSysCodePage(name, maxCharSize, langString) : nullptr;
  }
};

const QALSysCodePage& QALSysCodePage::GetEnvConverter() {
  if (QALSysCodePage* cur = g_envConverter.load(std::memory_order_acquire)) return *cur;

  // The flag is set only once the listener is registered: a caller that reads the settings
  // before that could otherwise publish a converter that no language change replaces. Until
  // then every caller registers (a second registration of the listener changes nothing).
  if (!g_listening.load(std::memory_order_acquire)) {
    if (void (*hook)() = g_beforeListenerHook.load(std::memory_order_acquire)) hook();
    // Without memory for the registration the next call tries again.
    if (SUCCEEDED(QALSysNLSRegisterCallback(&QALSysCodePage::OnChangeNLSCore)))
      g_listening.store(true, std::memory_order_release);
  }
  QALSysNLSEnv env;
  const HRESULT read = GetEnvNLSData(&env);
  if (read != S_OK) {
    env.codePage[0] = '\0';
    env.languageString[0] = '\0';
  }
  // An empty code page (an applied entry without one) gives the identity pair.
  QALSysCodePage* made =
      read == E_OUTOFMEMORY
          ? nullptr
          : QALSysCodePageAccess::New(env.codePage, QALGetMultiByteCharMaxSize(), env.languageString);
  if (!made) {
    // Out of memory: answer with a converter in static storage, built once and never
    // published, so that the next call tries again to build the process converter.
    alignas(QALSysCodePage) static unsigned char storage[sizeof(QALSysCodePage)];
    static QALSysCodePage* const fallback =
        ::new (storage) QALSysCodePage(kFallbackCodePageName, kUTF8MaxCharSize, nullptr);
    return *fallback;
  }
  QALSysCodePage* expected = nullptr;
  if (g_envConverter.compare_exchange_strong(expected, made, std::memory_order_acq_rel,
                                             std::memory_order_acquire))
    return *made;
  vekplat::Delete(made);  // another thread published first
  return *expected;
}

void QALSysCodePage::OnChangeNLSCore(const QALSysNLSEnv& env) {
  // A failed allocation leaves no process converter: the next GetEnvConverter builds one.
  QALSysCodePage* made =
      QALSysCodePageAccess::New(env.codePage, QALGetMultiByteCharMaxSize(), env.languageString);
  QALSysCodePage* old = g_envConverter.exchange(made, std::memory_order_acq_rel);
  // Without memory for the queue's node the old converter is kept alive unlisted.
  if (old) (void)RetireQueue().PushFirst(old, 0);
}

// ---- conversions ---------------------------------------------------------------------------

void QALSysCodePage::ConvertMBCSToUTF16(const char* src, int len, VEKUC2Bytes* dst,
                                        int* count) const {
  int cap = -1;
  unsigned int n = m_toUTF16(src, len, dst, cap, *this);
  if (count) *count = n == kFailed ? 0 : cap;
}

unsigned int QALSysCodePage::ConvertMBCSToUTF16(const char*& src, unsigned int& len,
                                                VEKUC2Bytes* dst, unsigned int cap) const {
  if (cap == 0) {  // no room: nothing is converted (the pairs would read 0 as "everything")
    if (len == 0) src = nullptr;
    return 0;
  }
  int ilen = static_cast<int>(len);
  int icap = cap > static_cast<unsigned int>(INT_MAX) ? INT_MAX : static_cast<int>(cap);
  unsigned int n = m_toUTF16(src, ilen, dst, icap, *this);
  len = static_cast<unsigned int>(ilen);
  if (len == 0) src = nullptr;
  return n;
}

void QALSysCodePage::ConvertUTF16ToMBCS(const VEKUC2Bytes* src, int len, char* dst,
                                        int* count) const {
  m_fromUTF16(src, len, dst, count, *this);
}

// ---- one character ----------------------------------------------------------------------

int QALSysCodePage::GetNextMultiByteCharAsUTF16(VEKUC2Bytes* out, const char*& src,
                                                unsigned int& remaining) const {
  if (m_isUTF8) {
    uint32_t cp;
    unsigned int n = ReadOneUTF8(src, remaining, cp);
    src += n;
    remaining -= n;
    return static_cast<int>(EncodeUTF32ToUTF16(cp, out) - out);
  }
  if (!src || remaining == 0) return 0;
  const int len = remaining > static_cast<unsigned int>(INT_MAX) ? INT_MAX
                                                                 : static_cast<int>(remaining);
  // One unit first, two for a character that needs a surrogate pair.
  unsigned int consumed = 0;
  for (int want = 1; want <= 2; ++want) {
    VEKUC2Bytes units[4] = {};
    const char* p = src;
    int left = len;
    int cap = want;
    unsigned int r = m_toUTF16(p, left, units, cap, *this);
    const int produced = (r == kFailed || cap < 0) ? 0 : (cap > want ? want : cap);
    consumed = left >= 0 && left <= len ? static_cast<unsigned int>(len - left) : 0;
    if (produced > 0) {
      for (int i = 0; i < produced; ++i) out[i] = units[i];
      src += consumed;
      remaining -= consumed;
      return produced;
    }
  }
  if (consumed > 0) {  // bytes that yield no unit
    src += consumed;
    remaining -= consumed;
    return 0;
  }
  // Nothing could be read: skip the byte; a terminator reads as U+0000.
  const bool nul = *src == '\0';
  ++src;
  --remaining;
  if (!nul) return 0;
  out[0] = 0;
  return 1;
}

int QALSysCodePage::GetNextMultiByteCharAsUTF32(unsigned int& cp, const char*& src,
                                                unsigned int& remaining) const {
  if (m_isUTF8) {
    uint32_t v;
    unsigned int n = ReadOneUTF8(src, remaining, v);
    src += n;
    remaining -= n;
    cp = v;
    return 1;
  }
  VEKUC2Bytes units[3];
  int n = GetNextMultiByteCharAsUTF16(units, src, remaining);
  if (n < 1) return n;
  cp = (n == 2 && IsHighSurrogate(units[0])) ? CombineSurrogates(units[0], units[1]) : units[0];
  return n;
}

int QALSysCodePage::GetNextMultiByteCharAsUTF8(char* out, const char*& src,
                                               unsigned int& remaining) const {
  if (m_isUTF8) {
    uint32_t cp;
    unsigned int n = ReadOneUTF8(src, remaining, cp);
    if (n) std::memcpy(out, src, n);
    src += n;
    remaining -= n;
    return static_cast<int>(n);
  }
  unsigned int cp = 0;
  int n = GetNextMultiByteCharAsUTF32(cp, src, remaining);
  if (n < 1) return n;
  return static_cast<int>(EncodeUTF8(cp, out) - out);
}

int QALSysCodePage::GetNextMultiByteCharAsUTF16(const char*& src, VEKUC2Bytes* out) const {
  unsigned int remaining = OneCharLimit(src, m_maxCharSize, IsUTF8());
  return GetNextMultiByteCharAsUTF16(out, src, remaining);
}

int QALSysCodePage::GetNextMultiByteCharAsUTF32(const char*& src, unsigned int& cp) const {
  unsigned int remaining = OneCharLimit(src, m_maxCharSize, IsUTF8());
  return GetNextMultiByteCharAsUTF32(cp, src, remaining);
}

int QALSysCodePage::GetNextMultiByteCharAsUTF8(const char*& src, char* out) const {
  unsigned int remaining = OneCharLimit(src, m_maxCharSize, IsUTF8());
  return GetNextMultiByteCharAsUTF8(out, src, remaining);
}

// ---- round trips ------------------------------------------------------------------------

int QALSysCodePage::CanConvertMBCSToUTF16(const char* s, unsigned int len) const {
  if (!s) return 0;
  const char* p = s;
  unsigned int remaining = len;
  while (remaining > 0) {
    const char* start = p;
    VEKUC2Bytes units[4];
    int n = GetNextMultiByteCharAsUTF16(units, p, remaining);
    if (n > 2) {
      ReportError("ERROR: QALSysCodePage::CanConvertMBCSToUTF16 - an overflow has occurred!\n");
      return -1;
    }
    const long consumed = p - start;
    if (consumed <= 0) {
      ReportError("ERROR: QALSysCodePage::GetNextMultiByteCharAsUTF16 is probably bugged!\n");
      return -1;
    }
    if (n < 0) return -1;
    char back[32];
    if (static_cast<long>(m_maxCharSize) * n + 1 > static_cast<long>(sizeof back)) return -1;
    int count = 0;
    ConvertUTF16ToMBCS(units, n, back, &count);
    if (count != consumed || std::memcmp(back, start, static_cast<size_t>(consumed)) != 0)
      return -1;
  }
  return 0;
}

int QALSysCodePage::CanConvertUTF16ToMBCS(const VEKUC2Bytes* s, int len) const {
  if (!s || len <= 0) return 0;
  int i = 0;
  while (i < len) {
    const int n = (IsHighSurrogate(s[i]) && i + 1 < len) ? 2 : 1;
    char mb[32];
    if (static_cast<long>(m_maxCharSize) * n + 1 > static_cast<long>(sizeof mb)) return -1;
    int count = 0;
    ConvertUTF16ToMBCS(s + i, n, mb, &count);
    if (count < 0 || count >= static_cast<int>(sizeof mb)) return -1;
    VEKUC2Bytes back[sizeof mb + 2];
    int units = 0;
    ConvertMBCSToUTF16(mb, count, back, &units);
    if (units != n || std::memcmp(back, s + i, static_cast<size_t>(n) * sizeof(VEKUC2Bytes)) != 0)
      return -1;
    i += n;
  }
  return 0;
}

void vek::test::SetCodePageBeforeListenerHook(void (*hook)()) {
  g_beforeListenerHook.store(hook, std::memory_order_release);
}
