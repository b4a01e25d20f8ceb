// The C runtime's locale: per-thread scopes, the conventions as UTF-16 text, the locale
// before load and the translation of language strings into runtime locale strings.
#include "QALSysCLocale.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <string>

#include "QALSysNLS.h"
#include "QALSysNLSCore.h"
#include "VEKResourceLock.h"
#include "platform/base.h"
#include "platform/nls.h"
#include "text/internal/NLSState.h"

namespace {

// ThreadLC uses these flags in two combinations: kPerThread with kInForce when the calling thread
// got its own locale, and kInForce with kLocked when the process locale was changed instead. Reset
// picks its way of undoing from them, and zero means there is nothing to undo.
constexpr uint16_t kPerThread = 1;  // set in per-thread mode
constexpr uint16_t kInForce = 2;    // to be undone
constexpr uint16_t kLocked = 4;     // the runtime-locale lock is held for writing

// The runtime-locale lock, made on its first use (race-free). Not at load: its waiting
// point reads the thread-debug switches, which a host may still be setting then.
VEKResourceLock* g_runtimeLock = nullptr;

// The acquire load is the quick path once the lock exists. After the create call the pointer is
// read again instead of being assumed, so a failed creation comes back as null and callers have to
// test for it.
VEKResourceLock* RuntimeLock() {
  VEKResourceLock* lock = std::atomic_ref<VEKResourceLock*>(g_runtimeLock).load(std::memory_order_acquire);
  if (lock) return lock;
  QALCreateResourceLock(g_runtimeLock, 1);
  return std::atomic_ref<VEKResourceLock*>(g_runtimeLock).load(std::memory_order_acquire);
}

// Static storage starts zeroed, so this stays an empty string until a name is recorded. It holds
// names of up to 85 characters and their NUL; a longer one is not cut but left out.
char g_beforeLoad[86];
std::once_flag g_beforeLoadOnce;

// The entry points that may change the locale call this first, because the query reports whatever
// is in force at that moment. The once flag makes the first call decide; later calls keep its
// answer.
void RecordBeforeLoad() {
  std::call_once(g_beforeLoadOnce, [] {
    const char* name = vekplat::CrtSetLocale(LC_ALL, nullptr);
    const size_t n = name ? std::strlen(name) : 0;
    if (name && n < sizeof g_beforeLoad) std::memcpy(g_beforeLoad, name, n + 1);
  });
}

// Reads the thread's last error, so it has to be called before anything else can replace that
// value. The results are literals and need no freeing.
const char* ErrnoName() {
  switch (vekplat::GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
      return "ENOENT";
    case ERROR_NOT_ENOUGH_MEMORY:
      return "ENOMEM";
    case ERROR_INVALID_PARAMETER:
      return "EINVAL";
    default:
      return "Unknown";
  }
}

// A copy of a locale name; null when memory runs out.
char* SaveName(const char* name) {
  const size_t n = std::strlen(name) + 1;
  char* copy = static_cast<char*>(vekplat::Alloc(n));
  if (copy) std::memcpy(copy, name, n);
  return copy;
}

// Tells who owns a cached text: one inside the pool goes away with its LConv, one outside is a
// heap block to be freed. The end of the pool is exclusive.
bool InPool(const VEKUC2Bytes* p, const VEKUC2Bytes* pool, int size) {
  return p >= pool && p < pool + size;
}

// Counts units before the terminating zero and reads s at once, so null is not accepted.
size_t Units(const VEKUC2Bytes* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// Field numbers of the cache, in the order of the runtime's record.
enum Field {
  // Order matters here. The texts come first and the numbers start at kIntFracDigits: GetLCConv
  // splits its two loops there, and _Number uses the distance from it as an index.
  kDecimalPoint, kThousandsSep, kGrouping, kIntCurrSymbol, kCurrencySymbol, kMonDecimalPoint,
  kMonThousandsSep, kMonGrouping, kPositiveSign, kNegativeSign, kIntFracDigits, kFracDigits,
  kPCsPrecedes, kPSepBySpace, kNCsPrecedes, kNSepBySpace, kPSignPosn, kNSignPosn, kFields
};

}  // namespace

// ---- ThreadLC ------------------------------------------------------------------------------

QALSysCLocale::ThreadLC::ThreadLC(int category, const char* locale, HRESULT* result)
    : m_category(category) {
  RecordBeforeLoad();
  HRESULT hr = E_FAIL;
  if (!locale) {
    if (result) *result = E_FAIL;
    return;
  }
  // A locale for this thread alone is tried first, since it needs no lock. The return value is the
  // mode before the call, which Reset needs to know how far to go back.
  const int previous = vekplat::CrtConfigThreadLocale(vekplat::_ENABLE_PER_THREAD_LOCALE);
  m_previousMode = previous;
  if (previous != -1) {
    const char* current = vekplat::CrtSetLocale(category, nullptr);
    const bool already = previous == vekplat::_ENABLE_PER_THREAD_LOCALE;
    // The thread already has the wanted locale. No name is saved, so Reset finds nothing to
    // restore and leaves the mode on; S_FALSE tells the caller that nothing changed.
    if (already && current && std::strcmp(current, locale) == 0) {
      m_flags = kPerThread | kInForce;
      if (result) *result = S_FALSE;
      return;
    }
    bool saved = true;
    // A name is saved only if the thread had a locale of its own. If it was following the process
    // locale, switching the mode off again in Reset is enough to return to it.
    if (already && current) saved = (m_savedName = SaveName(current)) != nullptr;
    if (saved && vekplat::CrtSetLocale(category, locale)) {
      m_flags = kPerThread | kInForce;
      if (result) *result = S_OK;
      return;
    }
    // This result decides nothing by itself: an attempt that fails here falls through to the
    // process locale below, which is tried with the same name.
    hr = saved ? E_INVALIDARG : E_OUTOFMEMORY;
    // Nothing of this attempt stays: the old name, and the mode when this scope set it.
    vekplat::Free(m_savedName);
    m_savedName = nullptr;
    if (!already) (void)vekplat::CrtConfigThreadLocale(vekplat::_DISABLE_PER_THREAD_LOCALE);
  } else {
    QALSysNLSCorePrintf(stderr,
                        "[QALSysCLocale::ThreadLC][ERROR] _configthreadlocale(_ENABLE_PER_THREAD_"
                        "LOCALE) failed with error %s",
                        ErrnoName());
  }
  (void)hr;  // the fallback gives its own result
  // The process locale, under the runtime-locale lock for the life of the scope.
  VEKResourceLock* lock = RuntimeLock();
  if (!lock) {
    if (result) *result = E_OUTOFMEMORY;
    return;
  }
  // Held until Reset on success, so other users of this lock, such as GetLCConv in a thread
  // without its own locale, wait for the whole life of the scope.
  lock->WriteLock();
  // Asked only once the lock is held; a name read earlier could be replaced by another scope
  // before it is saved, and Reset would then restore the wrong locale.
  const char* current = vekplat::CrtSetLocale(category, nullptr);
  if (current && std::strcmp(current, locale) == 0) {
    hr = S_FALSE;
  } else if (current && !(m_savedName = SaveName(current))) {
    hr = E_OUTOFMEMORY;
  } else {
    hr = vekplat::CrtSetLocale(category, locale) ? S_OK : E_INVALIDARG;
  }
  if (SUCCEEDED(hr)) {
    // From here Reset owes both the old name and the unlock. On failure both are settled at once
    // below and kInForce is not set.
    m_flags = kInForce | kLocked;
  } else {
    lock->WriteUnlock();
    vekplat::Free(m_savedName);
    m_savedName = nullptr;
  }
  if (result) *result = hr;
}

QALSysCLocale::ThreadLC::~ThreadLC() { Reset(); }

// Can be called early, as ConvertToNumEx does, and again from the destructor: the cleared flags
// turn the second call into a no-op. It must run on the thread that made the scope, because the
// mode and locale it puts back belong to the calling thread.
void QALSysCLocale::ThreadLC::Reset() {
  if (!(m_flags & kInForce)) return;
  if (m_flags & kPerThread) {
    // An argument of 0 only asks for the mode and changes nothing.
    const int mode = vekplat::CrtConfigThreadLocale(0);
    if (mode == -1)
      QALSysNLSCorePrintf(stderr, "[QALSysCLocale::Reset][ERROR] _configthreadlocale(0) failed with error %s",
                          ErrnoName());
    // In this branch a saved name exists only when the thread was in per-thread mode before the
    // scope, so its former locale is put back by name.
    if ((mode == m_previousMode || mode != vekplat::_ENABLE_PER_THREAD_LOCALE) && m_savedName)
      (void)vekplat::CrtSetLocale(m_category, m_savedName);
    // The scope itself turned the mode on, so it is turned off and the thread follows the process
    // locale again.
    if (m_previousMode == vekplat::_DISABLE_PER_THREAD_LOCALE &&
        vekplat::CrtConfigThreadLocale(vekplat::_DISABLE_PER_THREAD_LOCALE) == -1)
      QALSysNLSCorePrintf(stderr,
                          "[QALSysCLocale::Reset][ERROR] _configthreadlocale(_DISABLE_PER_THREAD_"
                          "LOCALE) failed with error %s",
                          ErrnoName());
  } else {
    // The old name goes back before the unlock; in the other order a waiting thread could see or
    // save the temporary locale.
    if (m_savedName) (void)vekplat::CrtSetLocale(m_category, m_savedName);
    if (m_flags & kLocked) RuntimeLock()->WriteUnlock();
  }
  vekplat::Free(m_savedName);
  m_savedName = nullptr;
  m_flags = 0;
}

// ---- LConv ---------------------------------------------------------------------------------

QALSysCLocale::LConv::LConv() : m_used(0), m_lconv(nullptr) {
  for (auto& f : m_fields) f = nullptr;
  m_pool[0] = 0;
}

QALSysCLocale::LConv::LConv(const LConv& other) : LConv() { _CopyFrom(other); }

QALSysCLocale::LConv& QALSysCLocale::LConv::operator=(const LConv& other) {
  // Without this test, assigning an object to itself would free its texts in _ReInit and then copy
  // from the emptied fields.
  if (this != &other) {
    _ReInit();
    _CopyFrom(other);
  }
  return *this;
}

QALSysCLocale::LConv::~LConv() { _ReInit(); }

// Overwrites the slots without freeing them, so the target must be empty: the copy constructor
// delegates to the default one first, and the assignment calls _ReInit.
void QALSysCLocale::LConv::_CopyFrom(const LConv& other) {
  std::memcpy(m_pool, other.m_pool, sizeof m_pool);
  m_used = other.m_used;
  m_lconv = other.m_lconv;
  for (int i = 0; i < kFieldSlots; ++i) {
    const VEKUC2Bytes* f = other.m_fields[i];
    if (!f) {
      m_fields[i] = nullptr;
    } else if (InPool(f, other.m_pool, kPoolSize)) {
      // Pool pointers are moved to the same offset in this object's pool. A text at unit 6 of the
      // other pool is at unit 6 here; copying the pointer itself would tie this object to the
      // other's lifetime.
      m_fields[i] = m_pool + (f - other.m_pool);
    } else {
      // A text of its own: copied, or left to be read again (null) when memory runs out.
      const size_t n = Units(f) + 1;
      auto* copy = static_cast<VEKUC2Bytes*>(vekplat::Alloc(n * sizeof(VEKUC2Bytes)));
      if (copy) std::memcpy(copy, f, n * sizeof(VEKUC2Bytes));
      m_fields[i] = copy;
    }
  }
}

// Heap texts are freed one by one, while pool texts vanish when m_used returns to 0. Pointers
// handed out earlier by the accessors are invalid afterwards.
void QALSysCLocale::LConv::_ReInit() {
  for (auto& f : m_fields) {
    if (f) _FreeWideCharPointer(f);
    f = nullptr;
  }
  m_used = 0;
  m_pool[0] = 0;
  m_lconv = nullptr;
}

int QALSysCLocale::LConv::_BufferSpaceLeft() const { return kPoolSize - m_used; }

// Takes units, including the terminator, from the front of the unused pool and falls back to the
// heap when they don't fit. Pool space is not given back piece by piece, only all at once by
// _ReInit. The units returned are not initialized.
VEKUC2Bytes* QALSysCLocale::LConv::_AllocWideCharPointer(int units) const {
  if (units <= _BufferSpaceLeft()) {
    VEKUC2Bytes* p = m_pool + m_used;
    m_used += units;
    return p;
  }
  return static_cast<VEKUC2Bytes*>(vekplat::Alloc(static_cast<size_t>(units) * sizeof(VEKUC2Bytes)));
}

void QALSysCLocale::LConv::_FreeWideCharPointer(const VEKUC2Bytes* p) const {
  if (!InPool(p, m_pool, kPoolSize)) vekplat::Free(const_cast<VEKUC2Bytes*>(p));
}

// Replaces the slot without freeing what it held, so the slot should be null on entry. When memory
// runs out it stays null and the next access tries again.
const VEKUC2Bytes* QALSysCLocale::LConv::_StoreAsWideChar(int field, const VEKUC2Bytes* text) const {
  const size_t n = Units(text);
  VEKUC2Bytes* p = _AllocWideCharPointer(static_cast<int>(n + 1));
  if (!p) return nullptr;
  std::memcpy(p, text, (n + 1) * sizeof(VEKUC2Bytes));
  m_fields[field] = p;
  return p;
}

const VEKUC2Bytes* QALSysCLocale::LConv::_StoreAsWideChar(int field, const char* text) const {
  // A character takes at least one byte, so the units never exceed the bytes.
  const size_t bytes = std::strlen(text);
  VEKUC2Bytes small[64];
  VEKUC2Bytes* wide = small;
  // Up to 63 bytes and the NUL fit the local array; 64 bytes already need the heap.
  if (bytes + 1 > std::size(small)) {
    wide = static_cast<VEKUC2Bytes*>(vekplat::Alloc((bytes + 1) * sizeof(VEKUC2Bytes)));
    if (!wide) return nullptr;
  }
  (void)vekplat::CrtMultiByteToWide(text, wide, static_cast<int>(bytes + 1));
  // Storing from the converted text takes only the units really used: a single character of three
  // bytes needs 2 units of the pool, not 4.
  const VEKUC2Bytes* stored = _StoreAsWideChar(field, wide);
  if (wide != small) vekplat::Free(wide);
  return stored;
}

const VEKUC2Bytes* QALSysCLocale::LConv::_StoreAsWideChar(int field, char value) const {
  // Going through unsigned char prevents sign extension: a char of -1 becomes 0x00FF, not 0xFFFF.
  const VEKUC2Bytes text[2] = {static_cast<VEKUC2Bytes>(static_cast<unsigned char>(value)), 0};
  VEKUC2Bytes* p = _AllocWideCharPointer(2);
  if (!p) return nullptr;
  p[0] = text[0];
  p[1] = 0;
  m_fields[field] = p;
  return p;
}

const void* QALSysCLocale::LConv::_GetLibCLocaleConv() const { return m_lconv; }

// Fills a slot on first use and returns the cached text from then on. Null means that the record
// is absent, lacks the field, or could not be copied. An empty text is cached too, since the test
// is on the pointer and not on the content.
const VEKUC2Bytes* QALSysCLocale::LConv::_Text(int field) const {
  if (m_fields[field]) return m_fields[field];
  const auto* lc = static_cast<const vekplat::CrtLConv*>(_GetLibCLocaleConv());
  if (!lc) return nullptr;
  switch (field) {
    case kDecimalPoint:
      return lc->_W_decimal_point ? _StoreAsWideChar(field, lc->_W_decimal_point) : nullptr;
    case kThousandsSep:
      return lc->_W_thousands_sep ? _StoreAsWideChar(field, lc->_W_thousands_sep) : nullptr;
    case kGrouping:
      // The grouping strings are bytes holding small counts, not wide text, so they take the
      // converting overload.
      return lc->grouping ? _StoreAsWideChar(field, lc->grouping) : nullptr;
    case kIntCurrSymbol:
      return lc->_W_int_curr_symbol ? _StoreAsWideChar(field, lc->_W_int_curr_symbol) : nullptr;
    case kCurrencySymbol:
      return lc->_W_currency_symbol ? _StoreAsWideChar(field, lc->_W_currency_symbol) : nullptr;
    case kMonDecimalPoint:
      return lc->_W_mon_decimal_point ? _StoreAsWideChar(field, lc->_W_mon_decimal_point) : nullptr;
    case kMonThousandsSep:
      return lc->_W_mon_thousands_sep ? _StoreAsWideChar(field, lc->_W_mon_thousands_sep) : nullptr;
    case kMonGrouping:
      return lc->mon_grouping ? _StoreAsWideChar(field, lc->mon_grouping) : nullptr;
    case kPositiveSign:
      return lc->_W_positive_sign ? _StoreAsWideChar(field, lc->_W_positive_sign) : nullptr;
    case kNegativeSign:
      return lc->_W_negative_sign ? _StoreAsWideChar(field, lc->_W_negative_sign) : nullptr;
    default:
      return nullptr;
  }
}

// A number is cached as a text of one unit, which lets it share slots, copying and freeing with
// the real texts. The result 0 can be a genuine value or mean that nothing could be read.
unsigned short QALSysCLocale::LConv::_Number(int field) const {
  if (!m_fields[field]) {
    const auto* lc = static_cast<const vekplat::CrtLConv*>(_GetLibCLocaleConv());
    if (!lc) return 0;
    // Must follow the order of Field from kIntFracDigits on: kNCsPrecedes lies 4 after it and
    // picks values[4], n_cs_precedes.
    const char values[] = {lc->int_frac_digits, lc->frac_digits,    lc->p_cs_precedes,
                           lc->p_sep_by_space,  lc->n_cs_precedes,  lc->n_sep_by_space,
                           lc->p_sign_posn,     lc->n_sign_posn};
    if (!_StoreAsWideChar(field, values[field - kIntFracDigits])) return 0;
  }
  return m_fields[field][0];
}

// Gives the decimal point a fallback when the record has none or an empty one. If that fails as
// well, the accessor may still return null or an empty text, which Parse in ConvertToNumEx reads
// as ".".
void QALSysCLocale::LConv::_ReInitDecimalPoint() {
  const VEKUC2Bytes* point = _Text(kDecimalPoint);
  if (point && point[0]) return;
  QALSysNLSCorePrintf(stderr,
                      "[LConv::_ReInitDecimalPoint][WARNING] Failed to retrieve the decimal point "
                      "from localeconv!");
  // An empty text still occupies the slot and may be a heap block, so it is released before the
  // slot is written again.
  if (m_fields[kDecimalPoint]) {
    _FreeWideCharPointer(m_fields[kDecimalPoint]);
    m_fields[kDecimalPoint] = nullptr;
  }
  // The fallback is one unit and its terminator and is taken from the pool alone, without asking
  // the allocator.
  if (_BufferSpaceLeft() < 2) return;
  char text[16];
  // Zero with one decimal prints as "0.0", so index 1 holds the character the formatter uses as
  // its point.
  std::snprintf(text, sizeof text, "%3.1f", 0.0);
  (void)_StoreAsWideChar(kDecimalPoint, text[1] ? text[1] : '.');
}

const VEKUC2Bytes* QALSysCLocale::LConv::decimal_point() const { return _Text(kDecimalPoint); }
const VEKUC2Bytes* QALSysCLocale::LConv::thousands_sep() const { return _Text(kThousandsSep); }
const VEKUC2Bytes* QALSysCLocale::LConv::grouping() const { return _Text(kGrouping); }
const VEKUC2Bytes* QALSysCLocale::LConv::int_curr_symbol() const { return _Text(kIntCurrSymbol); }
const VEKUC2Bytes* QALSysCLocale::LConv::currency_symbol() const { return _Text(kCurrencySymbol); }
const VEKUC2Bytes* QALSysCLocale::LConv::mon_decimal_point() const { return _Text(kMonDecimalPoint); }
const VEKUC2Bytes* QALSysCLocale::LConv::mon_thousands_sep() const { return _Text(kMonThousandsSep); }
const VEKUC2Bytes* QALSysCLocale::LConv::mon_grouping() const { return _Text(kMonGrouping); }
const VEKUC2Bytes* QALSysCLocale::LConv::positive_sign() const { return _Text(kPositiveSign); }
const VEKUC2Bytes* QALSysCLocale::LConv::negative_sign() const { return _Text(kNegativeSign); }
unsigned short QALSysCLocale::LConv::int_frac_digits() const { return _Number(kIntFracDigits); }
unsigned short QALSysCLocale::LConv::frac_digits() const { return _Number(kFracDigits); }
unsigned short QALSysCLocale::LConv::p_cs_precedes() const { return _Number(kPCsPrecedes); }
unsigned short QALSysCLocale::LConv::p_sep_by_space() const { return _Number(kPSepBySpace); }
unsigned short QALSysCLocale::LConv::n_cs_precedes() const { return _Number(kNCsPrecedes); }
unsigned short QALSysCLocale::LConv::n_sep_by_space() const { return _Number(kNSepBySpace); }
unsigned short QALSysCLocale::LConv::p_sign_posn() const { return _Number(kPSignPosn); }
unsigned short QALSysCLocale::LConv::n_sign_posn() const { return _Number(kNSignPosn); }

// ---- QALSysCLocale -------------------------------------------------------------------------

char* QALSysCLocale::SetLocale(int category, const char* locale) {
  RecordBeforeLoad();
  return const_cast<char*>(vekplat::CrtSetLocale(category, locale));
}

VEKUC2Bytes* QALSysCLocale::_TSetLocale(int category, const VEKUC2Bytes* locale) {
  RecordBeforeLoad();
  // The returned pointer leads into this string. It stays valid until the same thread calls again,
  // and other threads cannot disturb it.
  thread_local std::u16string t_name;
  return vekplat::NoThrow<VEKUC2Bytes*>(nullptr, [&]() -> VEKUC2Bytes* {
    std::string narrow;
    if (locale) {
      for (const VEKUC2Bytes* p = locale; *p; ++p) {
        if (*p >= 0x80) return nullptr;  // the runtime's names are ASCII
        narrow.push_back(static_cast<char>(*p));
      }
    }
    // A null locale asks for the current name without changing it, whereas an empty string is
    // passed on as a real request.
    const char* name = vekplat::CrtSetLocale(category, locale ? narrow.c_str() : nullptr);
    if (!name) return nullptr;
    t_name.assign(name, name + std::strlen(name));
    return t_name.data();
  });
}

void QALSysCLocale::GetLCConv(LConv& conv) {
  RecordBeforeLoad();
  // Drops the texts of an earlier call; otherwise the filled slots would keep answering for the
  // old locale.
  conv._ReInit();
  if (QALSysCLocaleIsPerThread()) {
    // Only the pointer is kept, and fields are read from it when first asked for. Read what you
    // need before this thread changes its locale.
    conv.m_lconv = vekplat::CrtLocaleConv();
  } else {
    QALSysNLSCorePrintf(stdout,
                        "[QALSysCLocale::ThreadLC][WARNING] MT-unsafe environment! GetLCConv is "
                        "taking a global lock - Locale per-thread: %s | MT-safe localeconv: %s",
                        "false", "false");
    VEKResourceLock* lock = RuntimeLock();
    if (lock) lock->WriteLock();
    conv.m_lconv = vekplat::CrtLocaleConv();
    // Every field is read now, while the lock keeps other holders from changing the process
    // locale. Clearing the pointer afterwards stops any later read of the shared record, so a slot
    // that could not be filled stays empty.
    for (int i = 0; i < kIntFracDigits; ++i) (void)conv._Text(i);
    for (int i = kIntFracDigits; i < kFields; ++i) (void)conv._Number(i);
    conv.m_lconv = nullptr;
    if (lock) lock->WriteUnlock();
  }
  conv._ReInitDecimalPoint();
}

const char* QALSysCLocale::GetLocaleStringFromLangString(const char* langString, char* buffer,
                                                         unsigned size) {
  vek::nls::EnsureChosen();
  std::string locale;
  if (vek::nls::State* s = vek::nls::GetState()) {
    s->lock.ReadLock();
    // Running out of memory is caught here so that the read lock is still released; the caller
    // then gets an empty string.
    try {
      locale = vek::nls::TranslateLanguageString(langString ? langString : "", s->userDefault);
    } catch (const std::bad_alloc&) {
      locale.clear();
    }
    s->lock.ReadUnlock();
  }
  if (buffer && size > 0) {
    // Cuts a name that is too long and still terminates it: "en_US" into a buffer of 4 gives n = 3
    // and "en_".
    const size_t n = locale.size() < size ? locale.size() : size - 1;
    std::memcpy(buffer, locale.data(), n);
    buffer[n] = '\0';
  }
  return buffer;
}

const char* GetLocaleBeforeLoad() {
  // If nothing has been recorded yet, this records the locale in force now. The result is an empty
  // string when the name was unavailable or too long.
  RecordBeforeLoad();
  return g_beforeLoad;
}

int QALSysCLocaleIsPerThread() {
  return vekplat::CrtConfigThreadLocale(0) == vekplat::_ENABLE_PER_THREAD_LOCALE ? 1 : 0;
}

// Returns 0 when the thread is already in the wanted mode, -1 when the switch fails, and otherwise
// the mode before it. Callers should therefore compare with -1 and not treat 0 as failure.
int QALSysCLocaleSetPerThread(bool on) {
  const int want = on ? vekplat::_ENABLE_PER_THREAD_LOCALE : vekplat::_DISABLE_PER_THREAD_LOCALE;
  if (vekplat::CrtConfigThreadLocale(0) == want) return 0;
  // Read first: a first query chooses the process settings while this thread still uses
  // the process locale, so the choice reaches the process and not this thread alone.
  char locale[QALSysNLSLocaleNameSize] = "";
  if (on) (void)QALSysCLocaleEnvironGet(locale);
  const int previous = vekplat::CrtConfigThreadLocale(want);
  if (previous == -1) return -1;
  // Must follow the switch: before it, the same call would set the locale of the whole process. An
  // empty name means that the environment gave none, and the locale is left alone.
  if (on && locale[0]) (void)vekplat::CrtSetLocale(LC_ALL, locale);
  return previous;
}
