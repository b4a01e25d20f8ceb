// The shared string representation: allocation, counting, copy-on-write preparation,
// second views and the hash key.
#include "VEKInterUnicodeString.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <type_traits>

#include "QALDebugBreak.h"
#include "QALStringPool.h"
#include "QALSysCodePage.h"
#include "QALSysUCAlgorithm.h"
#include "platform/base.h"
#include "system/internal/LoadTimeSteps.h"
#include "text/internal/CodePageForms.h"
#include "text/internal/TextKernels.h"
#include "text/internal/UTFSteps.h"

// Implements the counted representation behind a string: one block holding a header and
// NUL-terminated text, as bytes or UTF-16, plus a converted copy in the other kind, built on
// demand. A writer takes an unshared block from _AllocNewString, fills it and finishes with
// _EndWrite, which drops the converted copy and marks the hash key stale. Methods that replace a
// representation release the old one only after copying from it, so callers must continue with the
// returned pointer. The static empty representation stands in for empty results and is skipped by
// releasing and write completion.
struct VEKInterUnicodeStringLayout {
  using R = VEKInterUnicodeString;
  // offsetof is only fully defined for standard-layout types. With 8-byte pointers the checks
  // place the lengths at 8 and 12, capacity at 16, hash key at 20, count at 24 and flags at 28, so
  // the text begins at byte 30.
  static_assert(std::is_standard_layout_v<R>);
  static_assert(offsetof(R, m_secondView) == 0);
  static_assert(offsetof(R, m_lengthUCS) == sizeof(void*));
  static_assert(offsetof(R, m_lengthMBCS) == sizeof(void*) + 4);
  static_assert(offsetof(R, m_capacity) == sizeof(void*) + 8);
  static_assert(offsetof(R, m_hashKey) == sizeof(void*) + 12);
  static_assert(offsetof(R, m_refCount) == sizeof(void*) + 16);
  static_assert(offsetof(R, m_flags) == sizeof(void*) + 20);
  static_assert(offsetof(R, m_flags) + sizeof(uint16_t) == R::kHeaderSize);
  static_assert(sizeof(std::atomic<int32_t>) == 4 && sizeof(std::atomic<uint16_t>) == 2);
  // The smallest block (header and a UTF-16 NUL, rounded) holds the whole object.
  static_assert(sizeof(R) <= ((R::kHeaderSize + 2 + 7) & ~7u));
  static_assert(std::atomic<void*>::is_always_lock_free &&
                std::atomic<int32_t>::is_always_lock_free &&
                std::atomic<uint16_t>::is_always_lock_free);
};

namespace {

// Stands in for empty text and for failed conversions, so _GetUCSBuffer has a terminated string to
// return in either case.
constexpr VEKUC2Bytes kEmptyUCS[1] = {0};
// Clears the top bit, which keeps keys in the range 0 to 0x7FFFFFFF.
constexpr uint32_t kHashMask = 0x7FFFFFFF;

// The empty representation: static storage, constant-initialised, so it exists before any
// code runs and its creation cannot fail or race. Zero-initialisation makes the bytes after
// the header (its character) NUL.
constinit VEKInterUnicodeString s_emptyRep{0u};

// A second-view buffer keeps the pool size it was taken with in front of the text, so it
// returns to the right class whatever happened to the main view or the converter since.
constexpr size_t kViewPrefix = sizeof(size_t);

// Returns the address of the text, not of the block, so the result may only go back through
// FreeView. With an 8-byte prefix, 12 text bytes ask for 20, the pool rounds to 24, and 24 is what
// the prefix records.
void* AllocView(size_t textBytes) {
  size_t rounded = 0;
  void* block = StringPoolAlloc(kViewPrefix + textBytes, &rounded);
  if (!block) return nullptr;
  *static_cast<size_t*>(block) = rounded;
  return static_cast<char*>(block) + kViewPrefix;
}

// Builders of one representation's second view take one of these locks, chosen by its
// address, so that the view and its length come from one conversion: two threads that
// converted across a code-page change could otherwise publish one's length with the
// other's buffer. Constant-initialised: taking one never allocates.
static_assert(std::is_trivially_destructible_v<std::mutex>);
constinit std::mutex g_viewBuildLocks[64];
// Addresses 0x1000 and 0x1040 give locks 0 and 1, while 0x2000 shares lock 0 with the first. Since
// unrelated representations can share a lock and std::mutex is not recursive, a thread must not
// start building one view while it holds the lock for another.
std::mutex& ViewBuildLock(const void* rep) {
  return g_viewBuildLocks[(reinterpret_cast<uintptr_t>(rep) >> 6) & 63];
}

// Publishes a view built under its build lock, where no other thread publishes one: the
// length first, then the view, which readers load with acquire.
void PublishView(std::atomic<int32_t>& length, int count, std::atomic<void*>& view,
                 void* buffer) {
  length.store(count, std::memory_order_relaxed);
  // Makes the converted text, its terminator and the length visible to a thread that acquires the
  // pointer; the buffer must be complete before this store.
  view.store(buffer, std::memory_order_release);
}

// Takes a non-null pointer from AllocView and reads the pool size stored in front of it.
void FreeView(void* text) {
  void* block = static_cast<char*>(text) - kViewPrefix;
  StringPoolFree(block, *static_cast<size_t*>(block));
}

size_t UnitSize(bool ucs) { return ucs ? sizeof(VEKUC2Bytes) : 1; }

}  // namespace

VEKInterUnicodeString* const VEKInterUnicodeString::_VEKSysEmptyStringPtr = &s_emptyRep;
constinit int VEKInterUnicodeString::S_devStage = 1;

VEKInterUnicodeString* VEKInterUnicodeString::_GetEmptyString() { return &s_emptyRep; }

// ---- allocation --------------------------------------------------------------------

VEKInterUnicodeString* VEKInterUnicodeString::NewRep(bool ucs, int n) {
  // No block is made for empty text, so a caller may receive the static representation and must
  // check for it before writing.
  if (n < 1) return GetEmptyString();
  if (n > kMaxLength) {
    vekplat::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  const size_t unit = UnitSize(ucs);
  size_t rounded = 0;
  // The extra unit is for the terminator.
  void* block = StringPoolAlloc(kHeaderSize + unit * (static_cast<size_t>(n) + 1), &rounded);
  if (!block) return nullptr;
  // Capacity counts every unit the rounded block can hold, terminator included. With a 30-byte
  // header, three UTF-16 units need 30 + 2 * 4 = 38 bytes, rounded to 40, so capacity is 5 and
  // four units fit beside the NUL.
  auto* rep = ::new (block) VEKInterUnicodeString(static_cast<unsigned>((rounded - kHeaderSize) / unit));
  if (ucs) {
    // The length is set ahead of the text: the caller must still fill n units before anyone reads
    // them.
    rep->m_lengthUCS.store(n, std::memory_order_relaxed);
    rep->_GetUCSMain()[n] = 0;
    rep->m_flags.store(kFlagUCS | kFlagHashStale, std::memory_order_relaxed);
  } else {
    rep->m_lengthMBCS.store(n, std::memory_order_relaxed);
    rep->_GetMBCSMain()[n] = 0;
    rep->m_flags.store(kFlagHashStale, std::memory_order_relaxed);
  }
  return rep;
}

VEKInterUnicodeString* VEKInterUnicodeString::NewMBCSRep(int n) { return NewRep(false, n); }
VEKInterUnicodeString* VEKInterUnicodeString::NewUCSRep(int n) { return NewRep(true, n); }

// Recovers the rounded size the block was taken with, 30 + 2 * 5 = 40 in the example of NewRep, so
// it returns to its own pool class. This holds only while the kind flag and the capacity stay as
// NewRep set them.
size_t VEKInterUnicodeString::BlockSize() const {
  return kHeaderSize + UnitSize(IsUnicode()) * static_cast<size_t>(m_capacity);
}

// ---- counting ----------------------------------------------------------------------

int VEKInterUnicodeString::Release() {
  // The static representation is not counted and never reaches the pool.
  if (IsEmptyRep()) return -1;
  // The only count: no other copy exists, so none can be made or released meanwhile (a
  // copy is made only from a copy); the acquire load sees every earlier release.
  const int count = m_refCount.load(std::memory_order_acquire) == 1
                        ? 0
                        : m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (count > 0) return count;
  if (count < 0) {  // released more often than counted: leave the block alone
    QALDebugBreak(1);
    return count;
  }
  _DeleteSecondView();
  // Read before the destructor runs, because the size is derived from the object's own fields.
  const size_t size = BlockSize();
  this->~VEKInterUnicodeString();
  StringPoolFree(this, size);
  return 0;
}

// ---- switches ----------------------------------------------------------------------

bool VEKInterUnicodeString::IsUnicodeMBCS() { return QALSysCodePage::GetEnvConverter().IsUTF8(); }

int VEKInterUnicodeString::GetDevStage() {
  // S_devStage is a plain int, so both accessors go through atomic_ref; a plain access alongside a
  // concurrent store would be a data race.
  return std::atomic_ref<int>(S_devStage).load(std::memory_order_relaxed);
}

void VEKInterUnicodeString::_SetDevStage(int stage) {
  std::atomic_ref<int>(S_devStage).store(stage, std::memory_order_relaxed);
}

namespace vek::loadtime {
void StringDevStageInit() {
  std::string value;
  // Only the exact value FALSE switches the stage to 0; an unset variable or another spelling,
  // such as "false", gives 1.
  const bool off = vekplat::EnvGet("VEKDevelopmentStage", value) && value == "FALSE";
  VEKInterUnicodeString::_SetDevStage(off ? 0 : 1);
}
}  // namespace vek::loadtime

// ---- second view and hash key --------------------------------------------------------

void VEKInterUnicodeString::_DeleteSecondView() {
  // Frees the buffer at once, so pointers handed out earlier from this view die here. The caller
  // must be the sole owner, as in Release after the last count or in a write to an unshared
  // representation.
  void* view = m_secondView.load(std::memory_order_acquire);
  if (!view) return;
  m_secondView.store(nullptr, std::memory_order_relaxed);
  SecondViewLength().store(0, std::memory_order_relaxed);
  FreeView(view);
}

void VEKInterUnicodeString::_UpdateFlagsAtomic(uint16_t set, uint16_t clear) {
  uint16_t old = m_flags.load(std::memory_order_relaxed);
  for (;;) {
    // Bits present in both arguments end up cleared, since clear is applied last.
    const uint16_t next = static_cast<uint16_t>((old | set) & ~clear);
    if (next == old) return;
    // A failed exchange reloads old, and the loop applies the change to the new value, so bits
    // changed by another thread meanwhile are kept.
    if (m_flags.compare_exchange_weak(old, next, std::memory_order_acq_rel,
                                      std::memory_order_relaxed))
      return;
  }
}

void VEKInterUnicodeString::SetHashKeyComputationNeeded() {
  // The empty representation is common to all threads and its text never changes, so its flags are
  // left alone.
  if (IsEmptyRep()) return;
  _UpdateFlagsAtomic(kFlagHashStale, 0);
}

// Completes a write into the main text. length must leave room for the terminator, so it may be at
// most capacity - 1.
void VEKInterUnicodeString::_EndWrite(int length) {
  if (IsEmptyRep()) return;
  if (IsUnicode()) {
    m_lengthUCS.store(length, std::memory_order_relaxed);
    _GetUCSMain()[length] = 0;
  } else {
    m_lengthMBCS.store(length, std::memory_order_relaxed);
    _GetMBCSMain()[length] = 0;
  }
  // The converted copy and the key both describe the old text, so neither may survive the write.
  _DeleteSecondView();
  SetHashKeyComputationNeeded();
}

// Returns false, with key untouched, only when the bytes need conversion and memory for it runs
// out. UTF-16 text is hashed directly.
bool VEKInterUnicodeString::_TryHashKeyValue(unsigned& key) const {
  if (IsUnicode()) {
    key = QALSysUCAlgorithm::HashV3FromUCS2(static_cast<const VEKUC2Bytes*>(_GetBuffer()),
                                            static_cast<unsigned>(GetUCSLength()), 0) &
          kHashMask;
    return true;
  }
  // The key of exactly the UTF-16 view that the environment converter builds from the
  // bytes, whatever they are; ASCII reads as itself under every converter.
  const char* bytes = static_cast<const char*>(_GetBuffer());
  const unsigned n = static_cast<unsigned>(GetMBCSLength());
  // The ASCII run is hashed without conversion and h carries on into the rest. For the bytes 0x61
  // 0xE9, i is 1 and h is 97 when the remaining byte goes through the converter.
  const unsigned i = static_cast<unsigned>(vek::text::ASCIIPrefix(bytes, n));
  uint32_t h = vek::text::Hash37(reinterpret_cast<const unsigned char*>(bytes), i, 0);
  if (i < n && !vek::text::HashUTF16Form(QALSysCodePage::GetEnvConverter(), bytes + i, n - i, h)) {
    vekplat::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  key = h & kHashMask;
  return true;
}

unsigned VEKInterUnicodeString::_ComputeHashKeyValue() const {
  unsigned key = 0;
  // A failed computation also yields 0, and nothing is cached here.
  return _TryHashKeyValue(key) ? key : 0;
}

unsigned VEKInterUnicodeString::ComputeHashKey() {
  if (IsHashKeyStale()) {
    unsigned key = 0;
    if (!_TryHashKeyValue(key)) {
      QALDebugBreak(1);
      return 0;  // nothing cached: the next call computes it again
    }
    // The key is stored before the stale flag is cleared; in the other order a thread could see
    // the flag clear and take the old key.
    m_hashKey.exchange(key, std::memory_order_acq_rel);
    _UpdateFlagsAtomic(0, kFlagHashStale);
  }
  return m_hashKey.load(std::memory_order_acquire);
}

// ---- views -------------------------------------------------------------------------

const VEKUC2Bytes* VEKInterUnicodeString::BuildUTF16SecondView() {
  const int n = GetMBCSLength();
  // Room for one unit per byte and the NUL. In UTF-8, for example, a four-byte sequence becomes
  // just two units.
  auto* units = static_cast<VEKUC2Bytes*>(AllocView((static_cast<size_t>(n) + 1) * 2));
  if (!units) {
    QALDebugBreak(1);
    return nullptr;
  }
  const QALSysCodePage& cp = QALSysCodePage::GetEnvConverter();  // before the lock
  std::lock_guard<std::mutex> building(ViewBuildLock(this));
  if (void* view = m_secondView.load(std::memory_order_acquire)) {
    FreeView(units);  // built while this thread waited
    return static_cast<const VEKUC2Bytes*>(view);
  }
  int count = vek::text::MBCSToUTF16(cp, _GetMBCSMain(), n, units);
  if (count < 0) {  // no memory for the conversion: nothing is published
    FreeView(units);
    QALDebugBreak(1);
    return nullptr;
  }
  // Keeps the terminator inside the buffer whatever count the conversion reports.
  count = std::clamp(count, 0, n);
  units[count] = 0;
  // The main text is bytes, so the UTF-16 length field is free to describe the view.
  PublishView(m_lengthUCS, count, m_secondView, units);
  return units;
}

const char* VEKInterUnicodeString::BuildMBCSSecondView() {
  const QALSysCodePage& cp = QALSysCodePage::GetEnvConverter();  // before the lock
  std::lock_guard<std::mutex> building(ViewBuildLock(this));
  if (void* view = m_secondView.load(std::memory_order_acquire))
    return static_cast<const char*>(view);  // built while this thread waited
  const int n = GetUCSLength();
  // Sized for the worst case under the same converter that does the conversion below, so a
  // code-page change cannot leave the buffer too small. Ten units at up to 4 bytes each take 41
  // bytes.
  const size_t bytes = static_cast<size_t>(cp.GetMaxCharSize()) * static_cast<size_t>(n) + 1;
  // Lengths are kept in 32 bits, so a larger buffer is refused and handled like a failed
  // allocation.
  char* text = bytes <= static_cast<size_t>(INT32_MAX) ? static_cast<char*>(AllocView(bytes))
                                                       : nullptr;
  if (!text) {
    QALDebugBreak(1);
    return nullptr;
  }
  int count = vek::text::UTF16ToMBCS(cp, _GetUCSMain(), n, text);
  if (count < 0) {  // no memory for the conversion: nothing is published
    FreeView(text);
    QALDebugBreak(1);
    return nullptr;
  }
  count = std::clamp(count, 0, static_cast<int>(bytes - 1));
  text[count] = 0;
  PublishView(m_lengthMBCS, count, m_secondView, text);
  return text;
}

// Returns null only when a needed conversion fails. The pointer belongs to this representation and
// lasts no longer than its main text or view.
const VEKUC2Bytes* VEKInterUnicodeString::EnsureUCSView() {
  if (IsUnicode()) return _GetUCSMain();
  if (GetMBCSLength() == 0) return kEmptyUCS;
  // Once a view is published, readers take it without a lock; the acquire pairs with the release
  // in PublishView.
  if (void* view = m_secondView.load(std::memory_order_acquire))
    return static_cast<const VEKUC2Bytes*>(view);
  return BuildUTF16SecondView();
}

// Mirror of EnsureUCSView, with the same null result and the same lifetime of the pointer.
const char* VEKInterUnicodeString::EnsureMBCSView() {
  if (!IsUnicode()) return _GetMBCSMain();
  if (GetUCSLength() == 0) return "";
  if (void* view = m_secondView.load(std::memory_order_acquire))
    return static_cast<const char*>(view);
  return BuildMBCSSecondView();
}

const VEKUC2Bytes* VEKInterUnicodeString::_GetUCSBuffer() {
  const VEKUC2Bytes* view = EnsureUCSView();
  // Callers get a terminated string even after a failed conversion, which then looks like empty
  // text; EnsureUCSView tells the two apart.
  return view ? view : kEmptyUCS;
}

const char* VEKInterUnicodeString::ConvertToChar() {
  const char* view = EnsureMBCSView();
  return view ? view : "";
}

int VEKInterUnicodeString::GetLengthInChar() {
  // The unit count of byte text is known only after conversion, so the view is built for the
  // length it stores.
  if (!IsUnicode() && GetMBCSLength() > 0) EnsureUCSView();
  return GetUCSLength();
}

int VEKInterUnicodeString::GetLengthInByte() {
  // UTF-16 text must be converted first, as its byte length depends on the environment converter.
  if (IsUnicode()) EnsureMBCSView();
  return GetMBCSLength();
}

// ---- write preparation -------------------------------------------------------------

VEKInterUnicodeString* VEKInterUnicodeString::_AllocNewString(bool ucs, int n, unsigned char keep,
                                                              unsigned char grow) {
  // On success the caller's reference has moved to the returned representation, which may be this
  // one. On null the old representation is untouched and still owned by the caller.
  n = std::max(n, 0);
  const size_t unit = UnitSize(ucs);
  const void* source = nullptr;  // kept text, in the wanted kind
  int sourceLength = 0;
  int request = n;

  if (IsUnicode() == ucs) {
    const int room = m_capacity - 1;
    // Reuse in place needs a real block, a single owner and enough room; otherwise other holders
    // would see the write or it would overrun.
    if (!IsEmptyRep() && !IsShared() && n <= room) {
      // With keep, the old text is still valid, and so are its view and key until _EndWrite;
      // without it they are dropped now.
      if (!keep) {
        _DeleteSecondView();
        SetHashKeyComputationNeeded();
      }
      return this;
    }
    if (grow && n > room) {
      // Grows by half to spare repeated appends a copy each time: capacity 40 and n = 45 request
      // 60, while n = 100 requests 100. The sum is 64-bit so it cannot overflow, and an n above
      // kMaxLength stays too large and is refused by NewRep.
      const long long grown = static_cast<long long>(m_capacity) + m_capacity / 2;
      request = static_cast<int>(std::max<long long>(n, std::min<long long>(grown, kMaxLength)));
    }
    source = _GetBuffer();
    sourceLength = GetMainLength();
  } else if (keep) {
    source = ucs ? static_cast<const void*>(EnsureUCSView()) : EnsureMBCSView();
    // Going on would lose text that the caller asked to keep.
    if (!source) return nullptr;  // the old text could not be converted: keep it
    sourceLength = ucs ? GetUCSLength() : GetMBCSLength();
  }

  VEKInterUnicodeString* rep = NewRep(ucs, request);
  if (!rep) return nullptr;
  // A request of zero yields the static empty representation, which must not be written.
  if (!rep->IsEmptyRep()) {
    // Asking for less than the old length truncates: n = 3 with 10 units of text keeps 3.
    const int kept = keep ? std::min(n, sourceLength) : 0;
    if (kept > 0) std::memcpy(rep->_GetBuffer(), source, unit * static_cast<size_t>(kept));
    if (ucs) {
      // Replaces the length n set by NewRep with what is really there; the writer sets the final
      // length afterwards.
      rep->m_lengthUCS.store(kept, std::memory_order_relaxed);
      rep->_GetUCSMain()[kept] = 0;
    } else {
      rep->m_lengthMBCS.store(kept, std::memory_order_relaxed);
      rep->_GetMBCSMain()[kept] = 0;
    }
  }
  // Must come after the copy, because source points into this representation or its view, and the
  // last release frees both.
  Release();
  return rep;
}

VEKInterUnicodeString* VEKInterUnicodeString::_AllocNewStringMBCS(int length, unsigned char keep,
                                                                  unsigned char grow) {
  return _AllocNewString(false, length, keep, grow);
}

VEKInterUnicodeString* VEKInterUnicodeString::_AllocNewStringUCS(int length, unsigned char keep,
                                                                 unsigned char grow) {
  return _AllocNewString(true, length, keep, grow);
}

// ---- copies ------------------------------------------------------------------------

VEKInterUnicodeString* VEKInterUnicodeString::Isolate() {
  // A sole owner already has what is asked for, so nothing is copied.
  if (!IsShared()) return this;
  const int n = GetMainLength();
  VEKInterUnicodeString* rep = NewRep(IsUnicode(), n);
  // The shared original keeps its count, so the caller still holds a valid reference.
  if (!rep) return nullptr;
  if (n > 0) std::memcpy(rep->_GetBuffer(), _GetBuffer(), UnitSize(IsUnicode()) * static_cast<size_t>(n));
  // The copy has its own terminator from NewRep, but neither view nor key is carried over.
  Release();
  return rep;
}

// Moves UTF-16 text to the byte form when it is ASCII throughout. Other text and failures return
// this unchanged, so the result is never null.
VEKInterUnicodeString* VEKInterUnicodeString::Pack() {
  if (!IsUnicode()) return this;
  const VEKUC2Bytes* units = _GetUCSMain();
  const int n = GetUCSLength();
  for (int i = 0; i < n; ++i)
    if (units[i] >= 128) return this;
  const char* bytes = EnsureMBCSView();
  if (!bytes) return this;
  // Valid only after EnsureMBCSView, which sets the byte length along with the view.
  const int length = GetMBCSLength();
  VEKInterUnicodeString* rep = NewMBCSRep(length);
  if (!rep) return this;
  if (length > 0) std::memcpy(rep->_GetMBCSMain(), bytes, static_cast<size_t>(length));
  // bytes lives in this representation's view, so the release has to wait until after the copy.
  Release();
  return rep;
}

// Leaves this representation and its count alone; the result is a separate reference for the
// caller.
VEKInterUnicodeString* VEKInterUnicodeString::DuplicateString(unsigned count) const {
  const int n = GetMainLength();
  if (n == 0 || count == 0) return GetEmptyString();
  // Multiplied in 64 bits, so a large count reaches the limit check instead of wrapping.
  const unsigned long long total = static_cast<unsigned long long>(n) * count;
  if (total > static_cast<unsigned long long>(kMaxLength)) {
    vekplat::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  const bool ucs = IsUnicode();
  VEKInterUnicodeString* rep = NewRep(ucs, static_cast<int>(total));
  if (!rep) return nullptr;
  const size_t piece = UnitSize(ucs) * static_cast<size_t>(n);
  char* out = static_cast<char*>(rep->_GetBuffer());
  std::memcpy(out, _GetBuffer(), piece);
  // Double the copied run until the whole is filled.
  for (size_t done = piece, whole = piece * count; done < whole;) {
    // A 6-byte piece repeated 5 times fills 6, 12, 24 and then 30 bytes. A step never exceeds the
    // part already filled, so source and target do not overlap, as memcpy requires.
    const size_t step = std::min(done, whole - done);
    std::memcpy(out + done, out, step);
    done += step;
  }
  return rep;
}

VEKInterUnicodeString* VEKInterUnicodeString::CreateString(unsigned codePoint, unsigned count) {
  if (codePoint == 0 || count == 0) return GetEmptyString();
  // 0x10FFFF is the last Unicode code point; larger values have no UTF-16 form.
  if (codePoint > 0x10FFFF) {
    vekplat::SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  VEKUC2Bytes pair[2];
  // One unit, or two for a surrogate pair: 0x1F600 becomes 0xD83D 0xDE00, so a count of 3 makes 6
  // units.
  const int units = static_cast<int>(QAL::UCS::internal::EncodeUTF32ToUTF16(codePoint, pair) - pair);
  const unsigned long long total = static_cast<unsigned long long>(units) * count;
  if (total > static_cast<unsigned long long>(kMaxLength)) {
    vekplat::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  VEKInterUnicodeString* rep = NewUCSRep(static_cast<int>(total));
  if (!rep) return nullptr;
  VEKUC2Bytes* out = rep->_GetUCSMain();
  // Advances by whole characters, so a pair is never split, and total being a multiple of units
  // keeps the second write in range.
  for (unsigned long long i = 0; i < total; i += units) {
    out[i] = pair[0];
    if (units == 2) out[i + 1] = pair[1];
  }
  return rep;
}

VEKInterUnicodeString* VEKInterUnicodeString::CreateString(const VEKInterUnicodeString* rep,
                                                           unsigned count) {
  // A null source counts as empty text and is not an error, unlike the null that DuplicateString
  // returns when it fails.
  if (!rep || count == 0) return GetEmptyString();
  return rep->DuplicateString(count);
}
