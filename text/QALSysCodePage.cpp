#include "QALSysCodePage.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "QALSysCLocale.h"
#include "QALSysNLSCore.h"
#include "QALSysNLS.h"
#include "QALDebugBreak.h"
#include "QALSysTSDataQueue.h"
#include "QALSysUCAlgorithm.h"
#include "platform/base.h"
#include "platform/nls.h"
#include "text/internal/CodePageForms.h"
#include "text/internal/NLSListeners.h"
#include "text/internal/TextKernels.h"
#include "text/internal/UTFSteps.h"
#include "platform/Immortal.h"
#include "text/internal/QALSysCodePageTestHooks.h"
#include "text/internal/QALSysNLSCoreTestHooks.h"

using namespace QAL::UCS::internal;

namespace {

constexpr unsigned int kFailed = 0xFFFFFFFFu;
// Result of a pair's toUTF16 when memory ran out (the page's tables could not be had);
// nothing was taken. The public members answer it as kFailed.
constexpr unsigned int kNoMemory = 0xFFFFFFFEu;
constexpr unsigned int kUTF8CodePage = 65001;
constexpr int kUTF8MaxCharSize = 4;
constexpr size_t kLocaleStringSize = 85;

using vekplat::CopyText;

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

bool UTF16toUTF8(const VEKUC2Bytes* src, int len, char* dst, int* count, const QALSysCodePage&) {
  if (!dst) return true;
  char* end = dst;
  if (src && len > 0) end = QALSysUCAlgorithm::unchecked::utf16to8(src, src + len, dst);
  if (count) {
    *end = '\0';
    *count = static_cast<int>(end - dst);
  }
  return true;
}

// ---- Windows pair ------------------------------------------------------------------------

void Warn(const char* text) { std::fputs(text, stderr); }

// The lead-byte ranges of a Windows page (none for a single-byte one).
struct LeadBytes {
  explicit LeadBytes(uint32_t codePage) {
    if (!vekplat::GetCPInfo(codePage, &info)) std::memset(&info, 0, sizeof info);
  }
  bool operator()(unsigned char b) const {
    for (int i = 0; i + 1 < vekplat::MAX_LEADBYTES && info.LeadByte[i]; i += 2)
      if (b >= info.LeadByte[i] && b <= info.LeadByte[i + 1]) return true;
    return false;
  }
  vekplat::CPINFO info;
};

unsigned int CPtoUC2(const char*& src, int& len, VEKUC2Bytes* dst, int& cap,
                     const QALSysCodePage& self) {
  const uint32_t codePage = self.GetCodePage();
  if (cap <= 0) {  // everything: at most one unit per byte, and dst holds len + 1 units
    int n = 0;
    if (src && len > 0 && dst) {
      // Every byte gives a unit, so nothing converted means the page's tables were missing.
      n = vekplat::MultiByteToWideChar(codePage, 0, src, len, dst, len);
      if (n == 0) {
        cap = 0;
        return kNoMemory;
      }
    }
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
  const LeadBytes isLead(codePage);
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
    } else if (units == 0) {  // the page's tables could not be had: nothing is taken
      if (warned) std::fflush(stderr);
      cap = 0;
      return kNoMemory;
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

bool UC2toCP(const VEKUC2Bytes* src, int len, char* dst, int* count, const QALSysCodePage& self) {
  if (!dst) return true;
  int n = 0;
  if (src && len > 0) {
    // The caller provides GetMaxCharSize() * len + 1 bytes; never more is written, and
    // every unit gives a byte: nothing converted means the page's tables were missing.
    const long long room = static_cast<long long>(self.GetMaxCharSize()) * len;
    const int cap = room > INT_MAX ? INT_MAX : static_cast<int>(room);
    n = vekplat::WideCharToMultiByte(self.GetCodePage(), 0, src, len, dst, cap, nullptr, nullptr);
  }
  dst[n] = '\0';
  if (count) *count = n;
  return n > 0 || !src || len <= 0;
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

bool IdentityFromUTF16(const VEKUC2Bytes* src, int len, char* dst, int* count,
                       const QALSysCodePage&) {
  if (!dst) return true;
  const int n = (src && len > 0) ? len : 0;
  for (int i = 0; i < n; ++i) dst[i] = static_cast<char>(src[i] & 0xFF);
  dst[n] = '\0';
  if (count) *count = n;
  return true;
}

// ---- the stand-in while memory is short ------------------------------------------------
// Answered by GetEnvConverter when the process converter cannot be built: every
// conversion reports the shortage, so that nothing is converted by the wrong code page.

unsigned int UnavailableToUTF16(const char*&, int&, VEKUC2Bytes*, int& cap, const QALSysCodePage&) {
  cap = 0;
  return kNoMemory;
}

bool UnavailableFromUTF16(const VEKUC2Bytes*, int, char* dst, int* count, const QALSysCodePage&) {
  if (dst) dst[0] = '\0';
  if (count) *count = 0;
  return false;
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
std::atomic<bool> g_refusalReported{false};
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

QALSysCodePage::QALSysCodePage(UnavailableTag) noexcept
    : m_toUTF16(UnavailableToUTF16), m_fromUTF16(UnavailableFromUTF16), m_maxCharSize(kUTF8MaxCharSize) {}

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
  if (!m_name) {  // without its name the object is not the converter asked for
    m_toUTF16 = IdentityToUTF16;
    m_fromUTF16 = IdentityFromUTF16;
    m_isUTF8 = 0;
    m_codePage = 0;
  }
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

bool QALSysCodePage::IsValid() const {
  return m_name && (m_toUTF16 == CPtoUC2 || m_toUTF16 == UTF8toUTF16);
}

struct QALSysCodePageAccess {
  // A converter of the settings, or null when memory ran out for the object, its name or
  // its locale string (a converter without them is not the one the settings ask for).
  static QALSysCodePage* New(const char* name, int maxCharSize, const char* langString) {
    void* mem = vekplat::Alloc(sizeof(QALSysCodePage));
    if (!mem) return nullptr;
    QALSysCodePage* cp = ::new (mem) QALSysCodePage(name, maxCharSize, langString);
    if ((!cp->m_name || (langString && cp->IsValid() && !cp->m_localeString))) {
      vekplat::Delete(cp);
      return nullptr;
    }
    return cp;
  }
  // The stand-in while memory is short, in static storage.
  static const QALSysCodePage& Unavailable() {
    alignas(QALSysCodePage) static unsigned char storage[sizeof(QALSysCodePage)];
    static const QALSysCodePage* const standIn =
        ::new (storage) QALSysCodePage(QALSysCodePage::UnavailableTag{});  // never destroyed
    return *standIn;
  }
  static QALSysCodePage::ToUTF16Fn ToUTF16(const QALSysCodePage& cp) { return cp.m_toUTF16; }
  static QALSysCodePage::FromUTF16Fn FromUTF16(const QALSysCodePage& cp) { return cp.m_fromUTF16; }
};

namespace {

// Converters built while the NLS core refused the listener: not published (a language
// change would not replace them), rebuilt when the settings differ, kept until exit.
struct Unlistened {
  std::mutex lock;
  QALSysCodePage* converter = nullptr;
  QALSysNLSEnv env{};
};

Unlistened& UnlistenedConverters() {
  static vek::internal::Immortal<Unlistened> state;
  return state.value;
}

bool SameSettings(const QALSysNLSEnv& a, const QALSysNLSEnv& b) {
  return std::strcmp(a.codePage, b.codePage) == 0 &&
         std::strcmp(a.languageString, b.languageString) == 0 && a.maxCharSize == b.maxCharSize;
}

}  // namespace

const QALSysCodePage& QALSysCodePage::GetEnvConverter() {
  if (QALSysCodePage* cur = g_envConverter.load(std::memory_order_acquire)) [[likely]]
    return *cur;

  // The listener is registered before the settings are read: a converter published from
  // settings read earlier could miss a change that no listener then reports. Until the
  // NLS core takes the listener, every call tries again and nothing is published.
  if (!g_listening.load(std::memory_order_acquire)) {
    if (void (*hook)() = g_beforeListenerHook.load(std::memory_order_acquire)) hook();
    if (SUCCEEDED(vek::text::RegisterLibraryNLSListener(&QALSysCodePage::OnChangeNLSCore))) {
      g_listening.store(true, std::memory_order_release);
    } else if (!g_refusalReported.exchange(true, std::memory_order_acq_rel)) {
      ReportError("ERROR: QALSysCodePage::GetEnvConverter - the NLS core refused the "
                  "language-change listener!\n");
    }
  }
  QALSysNLSEnv env;
  const HRESULT read = GetEnvNLSData(&env);
  if (read != S_OK) {
    if (read == E_OUTOFMEMORY) return QALSysCodePageAccess::Unavailable();
    env.codePage[0] = '\0';  // an empty code page gives the identity pair
    env.languageString[0] = '\0';
  }
  env.maxCharSize = QALGetMultiByteCharMaxSize();

  if (!g_listening.load(std::memory_order_acquire)) {
    Unlistened& u = UnlistenedConverters();
    std::lock_guard<std::mutex> guard(u.lock);
    if (!u.converter || !SameSettings(u.env, env)) {
      QALSysCodePage* made = QALSysCodePageAccess::New(env.codePage, env.maxCharSize, env.languageString);
      if (!made) return QALSysCodePageAccess::Unavailable();
      // Without a node for the queue the old one stays alive unlisted.
      if (u.converter) (void)RetireQueue().PushFirst(u.converter, 0);
      u.converter = made;
      u.env = env;
    }
    return *u.converter;
  }

  // A shortage answers with the stand-in, never published: the next call tries again.
  QALSysCodePage* made = QALSysCodePageAccess::New(env.codePage, env.maxCharSize, env.languageString);
  if (!made) return QALSysCodePageAccess::Unavailable();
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
  if (count) *count = n >= kNoMemory ? 0 : cap;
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
  return n == kNoMemory ? kFailed : n;
}

void QALSysCodePage::ConvertUTF16ToMBCS(const VEKUC2Bytes* src, int len, char* dst,
                                        int* count) const {
  (void)m_fromUTF16(src, len, dst, count, *this);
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
    if (r == kNoMemory) return -1;  // nothing read, nothing skipped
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
    if (n < 0) return -1;  // no memory for the page's tables
    if (n > 2) {
      ReportError("ERROR: QALSysCodePage::CanConvertMBCSToUTF16 - an overflow has occurred!\n");
      return -1;
    }
    const long consumed = p - start;
    if (consumed <= 0) {
      ReportError("ERROR: QALSysCodePage::GetNextMultiByteCharAsUTF16 is probably bugged!\n");
      return -1;
    }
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

// ---- the forms the library builds ---------------------------------------------------------

namespace {

// The version-3 step over the units that the UTF-8 pair's unbounded conversion gives.
uint32_t HashUTF8Form(const char* s, const char* end, uint32_t h) {
  const bool bulk = vek::text::CurrentKernelLevel() != vek::text::kKernelPlain;
  for (const char* p = s; p < end;) {
    if (bulk && end - p >= 16 && ASCIIBlock(p)) {  // a run of ASCII: its bytes are its units
      const size_t k = vek::text::ASCIIPrefix(p, static_cast<size_t>(end - p));
      h = vek::text::Hash37(reinterpret_cast<const unsigned char*>(p), k, h);
      p += k;
      continue;
    }
    uint32_t cp;
    if (!ReadUTF8(p, end, cp)) {
      ++p;  // a failing final step yields nothing
      continue;
    }
    if (cp > 0xFFFF) {
      VEKUC2Bytes pair[2];
      EncodeUTF32ToUTF16(cp, pair);
      h = (h * 37u + pair[0]) * 37u + pair[1];
    } else {
      h = h * 37u + cp;
    }
  }
  return h;
}

// The same over a Windows page: its unbounded conversion, piece by piece. A piece ends
// where a character ends by the page's rule (a lead byte takes the next byte unless the
// text ends or a NUL follows), so each converts exactly as within the whole text.
bool HashWindowsForm(const QALSysCodePage& cp, const char* s, const char* end, uint32_t& h) {
  constexpr long kPiece = 256;
  const LeadBytes isLead(cp.GetCodePage());
  VEKUC2Bytes units[kPiece];
  for (const char* p = s; p < end;) {
    const char* q = p;
    while (q < end && q - p < kPiece - 1)
      q += (isLead(static_cast<unsigned char>(*q)) && end - q > 1 && q[1] != '\0') ? 2 : 1;
    const int n = vekplat::MultiByteToWideChar(cp.GetCodePage(), 0, p, static_cast<int>(q - p),
                                               units, static_cast<int>(kPiece));
    if (n <= 0) return false;  // every byte gives a unit: the tables were missing
    for (int i = 0; i < n; ++i) h = h * 37u + units[i];
    p = q;
  }
  return true;
}

}  // namespace

int vek::text::MBCSToUTF16(const QALSysCodePage& cp, const char* src, int len, VEKUC2Bytes* dst) {
  if (!dst) return 0;
  if (!src || len <= 0) {
    dst[0] = 0;
    return 0;
  }
  int cap = -1;
  const char* p = src;
  int left = len;
  const unsigned int n = QALSysCodePageAccess::ToUTF16(cp)(p, left, dst, cap, cp);
  if (n == kNoMemory) return -1;
  if (n == kFailed) return 0;
  return cap < 0 ? 0 : (cap > len ? len : cap);
}

int vek::text::UTF16ToMBCS(const QALSysCodePage& cp, const VEKUC2Bytes* src, int len, char* dst) {
  if (!dst) return 0;
  int count = 0;
  if (!QALSysCodePageAccess::FromUTF16(cp)(src, len, dst, &count, cp)) return -1;
  return count;
}

bool vek::text::HashUTF16Form(const QALSysCodePage& cp, const char* s, unsigned int len, uint32_t& h) {
  if (!s || len == 0) return true;
  const char* const end = s + len;
  const QALSysCodePage::ToUTF16Fn to = QALSysCodePageAccess::ToUTF16(cp);
  if (to == UTF8toUTF16) {
    h = HashUTF8Form(s, end, h);
    return true;
  }
  if (to == IdentityToUTF16) {
    for (const char* p = s; p < end; ++p) h = h * 37u + static_cast<unsigned char>(*p);
    return true;
  }
  if (to == CPtoUC2) return HashWindowsForm(cp, s, end, h);
  return false;  // the stand-in while memory is short
}

void vek::test::SetCodePageBeforeListenerHook(void (*hook)()) {
  g_beforeListenerHook.store(hook, std::memory_order_release);
}
