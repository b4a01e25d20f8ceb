#include "platform/sync.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>
#include <new>

#include "platform/base.h"
#include "platform/internal/CancelUnwind.h"
#include "platform/threads.h"

namespace vekplat {

// ---------------------------------------------------------------------------------------
// Critical sections.
namespace {
static_assert(sizeof(pthread_mutex_t) <= sizeof(CRITICAL_SECTION::opaque));
static_assert(alignof(pthread_mutex_t) <= alignof(CRITICAL_SECTION));

pthread_mutex_t* MutexOf(CRITICAL_SECTION* cs) {
  return std::launder(reinterpret_cast<pthread_mutex_t*>(cs->opaque));
}
}  // namespace

void InitializeCriticalSection(CRITICAL_SECTION* cs) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(::new (static_cast<void*>(cs->opaque)) pthread_mutex_t, &attr);
  pthread_mutexattr_destroy(&attr);
}

void DeleteCriticalSection(CRITICAL_SECTION* cs) { pthread_mutex_destroy(MutexOf(cs)); }
void EnterCriticalSection(CRITICAL_SECTION* cs) { pthread_mutex_lock(MutexOf(cs)); }
void LeaveCriticalSection(CRITICAL_SECTION* cs) { pthread_mutex_unlock(MutexOf(cs)); }
BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs) {
  return pthread_mutex_trylock(MutexOf(cs)) == 0 ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------------------
// Futex words inside the pointer-sized records, only ever touched through these atomics.
namespace {
using Word = uint32_t __attribute__((may_alias));
static_assert(sizeof(SRWLOCK) >= sizeof(uint32_t));
static_assert(sizeof(CONDITION_VARIABLE) >= 2 * sizeof(uint32_t));

template <class Record>
Word* Words(Record* r) {
  return reinterpret_cast<Word*>(r);
}

inline uint32_t Load(Word* w, int order = __ATOMIC_RELAXED) { return __atomic_load_n(w, order); }
inline bool Cas(Word* w, uint32_t& expected, uint32_t desired, int order) {
  return __atomic_compare_exchange_n(w, &expected, desired, false, order, __ATOMIC_RELAXED);
}

long Futex(Word* w, int op, uint32_t value, const timespec* relative, uint32_t bits) {
  return syscall(SYS_futex, reinterpret_cast<uint32_t*>(w), op, value, relative, nullptr, bits);
}

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  __asm__ __volatile__("yield");
#endif
}

// Slim lock word:
//   bit 31  a writer holds the lock
//   bit 30  writers may be asleep; arriving readers queue behind them
//   bit 29  readers may be asleep
//   0-28    readers inside
// A thread sets its "asleep" bit before it sleeps on the word (and sleeps only while the
// word still holds what it set); the release that frees the lock clears both bits and wakes
// one writer and every reader that they announce. A writer that acquires after sleeping sets
// its bit again, as other writers may still sleep.
constexpr uint32_t kWriter = 1u << 31;
constexpr uint32_t kWritersAsleep = 1u << 30;
constexpr uint32_t kReadersAsleep = 1u << 29;
constexpr uint32_t kReaders = kReadersAsleep - 1;
constexpr uint32_t kWriterBits = 2;  // futex bit sets of the two kinds of sleepers
constexpr uint32_t kReaderBits = 1;
constexpr int kSpins = 64;

void SleepAs(Word* w, uint32_t seen, uint32_t bits) {
  Futex(w, FUTEX_WAIT_BITSET_PRIVATE, seen, nullptr, bits);
}

// After a release that left the lock free: wakes whom the old word announced.
void WakeAnnounced(Word* w, uint32_t old) {
  if (old & kWritersAsleep) Futex(w, FUTEX_WAKE_BITSET_PRIVATE, 1, nullptr, kWriterBits);
  if (old & kReadersAsleep) Futex(w, FUTEX_WAKE_BITSET_PRIVATE, INT_MAX, nullptr, kReaderBits);
}

void AcquireExclusiveSlow(Word* w) {
  int spins = kSpins;
  uint32_t slept = 0;
  for (;;) {
    uint32_t v = Load(w);
    if ((v & (kWriter | kReaders)) == 0) {
      if (Cas(w, v, kWriter | (v & (kWritersAsleep | kReadersAsleep)) | slept, __ATOMIC_ACQUIRE))
        return;
      continue;
    }
    if (spins > 0) {
      --spins;
      CpuRelax();
      continue;
    }
    if (!(v & kWritersAsleep)) {
      if (!Cas(w, v, v | kWritersAsleep, __ATOMIC_RELAXED)) continue;
      v |= kWritersAsleep;
    }
    SleepAs(w, v, kWriterBits);
    slept = kWritersAsleep;
  }
}

void AcquireSharedSlow(Word* w) {
  int spins = kSpins;
  for (;;) {
    uint32_t v = Load(w);
    if (!(v & (kWriter | kWritersAsleep))) {
      if (Cas(w, v, v + 1, __ATOMIC_ACQUIRE)) return;
      continue;
    }
    if (spins > 0) {
      --spins;
      CpuRelax();
      continue;
    }
    if (!(v & kReadersAsleep)) {
      if (!Cas(w, v, v | kReadersAsleep, __ATOMIC_RELAXED)) continue;
      v |= kReadersAsleep;
    }
    SleepAs(w, v, kReaderBits);
  }
}

timespec RelativeTimespec(uint32_t ms) {
  timespec ts;
  ts.tv_sec = static_cast<time_t>(ms / 1000);
  ts.tv_nsec = static_cast<long>(ms % 1000) * 1'000'000L;
  return ts;
}
}  // namespace

void InitializeSRWLock(SRWLOCK* lock) { lock->Ptr = nullptr; }

void AcquireSRWLockExclusive(SRWLOCK* lock) {
  Word* w = Words(lock);
  uint32_t expected = 0;
  if (Cas(w, expected, kWriter, __ATOMIC_ACQUIRE)) return;
  AcquireExclusiveSlow(w);
}

void ReleaseSRWLockExclusive(SRWLOCK* lock) {
  Word* w = Words(lock);
  uint32_t old = __atomic_exchange_n(w, 0u, __ATOMIC_RELEASE);
  WakeAnnounced(w, old);
}

BOOLEAN TryAcquireSRWLockExclusive(SRWLOCK* lock) {
  Word* w = Words(lock);
  uint32_t v = Load(w);
  while ((v & (kWriter | kReaders)) == 0) {
    if (Cas(w, v, v | kWriter, __ATOMIC_ACQUIRE)) return 1;
  }
  return 0;
}

void AcquireSRWLockShared(SRWLOCK* lock) {
  Word* w = Words(lock);
  uint32_t v = Load(w);
  if (!(v & (kWriter | kWritersAsleep)) && Cas(w, v, v + 1, __ATOMIC_ACQUIRE)) return;
  AcquireSharedSlow(w);
}

void ReleaseSRWLockShared(SRWLOCK* lock) {
  Word* w = Words(lock);
  uint32_t v = Load(w);
  for (;;) {
    const bool last = (v & kReaders) == 1;
    uint32_t next = last ? (v - 1) & ~(kWritersAsleep | kReadersAsleep) : v - 1;
    if (Cas(w, v, next, __ATOMIC_RELEASE)) {
      if (last) WakeAnnounced(w, v);
      return;
    }
  }
}

BOOLEAN TryAcquireSRWLockShared(SRWLOCK* lock) {
  Word* w = Words(lock);
  uint32_t v = Load(w);
  while (!(v & (kWriter | kWritersAsleep))) {
    if (Cas(w, v, v + 1, __ATOMIC_ACQUIRE)) return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------
// Condition variable: one 64-bit word. Its low half is a sequence that every wake-up
// advances (the futex word), its high half counts the sleepers. A waker advances the
// sequence and learns whether anyone sleeps in one atomic step, and afterwards hands only
// the address to the kernel: a woken thread may destroy the variable at once.
namespace {
static_assert(std::endian::native == std::endian::little, "the futex word is the low half");
static_assert(sizeof(CONDITION_VARIABLE) == sizeof(uint64_t));
using CvWord = uint64_t __attribute__((may_alias));
constexpr uint64_t kOneSleeper = uint64_t{1} << 32;
constexpr uint64_t kSleepers = ~uint64_t{0xFFFFFFFFu};

constinit std::atomic<void (*)(CONDITION_VARIABLE*)> g_conditionWakeHook{nullptr};

CvWord* CvWordOf(CONDITION_VARIABLE* cv) { return reinterpret_cast<CvWord*>(cv); }
Word* SequenceOf(CvWord* w) { return reinterpret_cast<Word*>(w); }

// Sleeps while the sequence still holds `seen`; false when the time-out passed.
bool SleepOnSequence(CvWord* w, uint32_t seen, const timespec* relative) {
  const uint64_t before = __atomic_fetch_add(w, kOneSleeper, __ATOMIC_SEQ_CST);
  bool timedOut = false;
  if (static_cast<uint32_t>(before) == seen) {
    long rc = Futex(SequenceOf(w), FUTEX_WAIT_PRIVATE, seen, relative, 0);
    timedOut = rc == -1 && errno == ETIMEDOUT;
  }
  __atomic_fetch_sub(w, kOneSleeper, __ATOMIC_SEQ_CST);
  return !timedOut;
}

void AdvanceAndWake(CONDITION_VARIABLE* cv, int count) {
  CvWord* w = CvWordOf(cv);
  uint64_t old = __atomic_load_n(w, __ATOMIC_RELAXED);
  uint64_t next;
  do {
    next = (old & kSleepers) | static_cast<uint32_t>(old + 1);
  } while (!__atomic_compare_exchange_n(w, &old, next, true, __ATOMIC_SEQ_CST, __ATOMIC_RELAXED));
  // From here on the variable may be gone: only its address is used.
  if (old & kSleepers) Futex(SequenceOf(w), FUTEX_WAKE_PRIVATE, static_cast<uint32_t>(count), nullptr, 0);
  if (auto hook = g_conditionWakeHook.load(std::memory_order_acquire)) hook(cv);
}
}  // namespace

void InitializeConditionVariable(CONDITION_VARIABLE* cv) { cv->Ptr = nullptr; }

BOOL SleepConditionVariableSRW(CONDITION_VARIABLE* cv, SRWLOCK* lock, uint32_t ms,
                               uint32_t flags) {
  CvWord* w = CvWordOf(cv);
  const bool shared = (flags & CONDITION_VARIABLE_LOCKMODE_SHARED) != 0;
  const uint32_t seq = static_cast<uint32_t>(__atomic_load_n(w, __ATOMIC_ACQUIRE));
  if (shared) {
    ReleaseSRWLockShared(lock);
  } else {
    ReleaseSRWLockExclusive(lock);
  }
  timespec ts;
  if (ms != INFINITE) ts = RelativeTimespec(ms);
  bool woken = SleepOnSequence(w, seq, ms == INFINITE ? nullptr : &ts);
  if (shared) {
    AcquireSRWLockShared(lock);
  } else {
    AcquireSRWLockExclusive(lock);
  }
  if (!woken) {
    SetLastError(ERROR_TIMEOUT);
    return FALSE;
  }
  return TRUE;
}

void WakeConditionVariable(CONDITION_VARIABLE* cv) { AdvanceAndWake(cv, 1); }

void WakeAllConditionVariable(CONDITION_VARIABLE* cv) { AdvanceAndWake(cv, INT_MAX); }

// ---------------------------------------------------------------------------------------
// Cache-aligned blocks: the block from Alloc, with its start kept in the word before the
// aligned address.
void* AllocCacheAligned(size_t size) {
  if (size > SIZE_MAX - kCacheLine - sizeof(void*)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  void* raw = Alloc(size + kCacheLine + sizeof(void*));
  if (!raw) return nullptr;
  uintptr_t p = (reinterpret_cast<uintptr_t>(raw) + sizeof(void*) + kCacheLine - 1) &
                ~static_cast<uintptr_t>(kCacheLine - 1);
  reinterpret_cast<void**>(p)[-1] = raw;
  return reinterpret_cast<void*>(p);
}

void FreeCacheAligned(void* p) {
  if (p) Free(static_cast<void**>(p)[-1]);
}

// ---------------------------------------------------------------------------------------
// Kernel objects.
//
// Each object has a lock of its own (a slim lock used exclusively) that guards its state
// and its list of wait entries. A wait links one entry per object into the objects' lists
// and sleeps on a wake-up record of its own. Whoever satisfies a wait does so under the
// lock of an object where the wait's entry is linked: it unlinks that entry, moves the
// wait's state from pending to the result (one compare-and-swap, so only one thread ever
// satisfies a wait) and takes what the wait takes, under that lock, and posts the wake-up,
// for a wait-any once the lock is released. The waiting thread takes its post and unlinks
// its remaining entries under each object's lock before it returns, so no other thread can
// reach its record afterwards.
//
// Wait-any checks its objects in index order while linking: the first one signalled ends
// the wait at once. Wait-all needs all its objects at one moment: it checks them with all
// their locks held (taken in address order); a thread that signals one of them, holding
// only that object's lock, tries the others' locks without blocking and satisfies the
// wait when it gets them all, else nudges the waiter to look again itself.
//
// Handles index a table of slots. A slot's word holds its generation, an open bit and the
// number of calls that hold it (pins); a call pins the slot for as long as it uses the
// object, a close clears the open bit, and the last of the two to finish frees the slot
// (with the next generation) and drops the slot's reference to the object.
namespace {

enum class Kind : uint8_t { Event, Semaphore, Mutex, Thread };

struct Waiter;
struct ThreadRecord;

// One per object of a wait; linked into the object's list under the object's lock.
struct WaitEntry {
  Waiter* waiter;
  WaitEntry* next;
  WaitEntry* prev;
  uint32_t index;
  bool linked;
};

// A kernel object, on cache lines of its own. The lock guards every field but refs; the
// owned-list links of a mutex belong to its owner thread (see ThreadRecord).
struct alignas(kCacheLine) KernelObject {
  explicit KernelObject(Kind k) : kind(k) {}

  SRWLOCK lock = SRWLOCK_INIT;
  std::atomic<long> refs{1};
  const Kind kind;
  bool manualReset = false;  // event
  bool signalled = false;    // event, thread
  bool abandoned = false;    // mutex: freed by the end of its owner and not taken since
  bool endRequested = false;  // thread
  WaitEntry* head = nullptr;
  WaitEntry* tail = nullptr;
  long waiting = 0;
  uint64_t signalCount = 0;  // event
  int32_t count = 0;         // semaphore
  int32_t maximum = 0;       // semaphore
  ThreadRecord* owner = nullptr;  // mutex
  uint32_t recursion = 0;         // mutex
  KernelObject* ownedPrev = nullptr;
  KernelObject* ownedNext = nullptr;
  uint32_t threadId = 0;  // thread
  uint32_t exitCode = STILL_ACTIVE;
  uint32_t requestedCode = 0;
  void (*stop)(uintptr_t) = nullptr;
  uintptr_t native = 0;
};

// The calling thread as the owner of mutex objects. Its list is changed only by the thread
// itself, or by the one thread that satisfies its wait while it sleeps in that wait.
struct ThreadRecord {
  KernelObject* owned;
  bool exitHook;  // the thread-exit key is set, so that its end abandons what it owns
};
constinit thread_local ThreadRecord t_self{};

constinit std::atomic<long> g_objects{0};
constinit std::atomic<void (*)(HANDLE)> g_eventLockedHook{nullptr};
constinit std::atomic<void (*)()> g_waitWokenHook{nullptr};

void AddRef(KernelObject* o) { o->refs.fetch_add(1, std::memory_order_relaxed); }

void Release(KernelObject* o) {
  if (o->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    DeleteCacheAligned(o);
    g_objects.fetch_sub(1, std::memory_order_relaxed);
  }
}

class ObjectLock {
 public:
  explicit ObjectLock(KernelObject* o) : m_object(o) { AcquireSRWLockExclusive(&o->lock); }
  ~ObjectLock() { ReleaseSRWLockExclusive(&m_object->lock); }
  ObjectLock(const ObjectLock&) = delete;
  ObjectLock& operator=(const ObjectLock&) = delete;

 private:
  KernelObject* m_object;
};

// --- Handle table ---------------------------------------------------------------------
constexpr uint32_t kChunkBits = 10;
constexpr uint32_t kChunkSlots = 1u << kChunkBits;
constexpr uint32_t kMaxChunks = 1u << 14;  // 16M handles
constexpr uint64_t kOpen = uint64_t{1} << 31;
constexpr uint64_t kPins = kOpen - 1;
constexpr uint32_t kNoSlot = 0xFFFFFFFFu;
constexpr uint32_t kLastGeneration = 0x7FFFFFFFu;

struct alignas(kCacheLine) Slot {
  std::atomic<uint64_t> word{0};  // generation << 32 | kOpen | pins
  KernelObject* object = nullptr;
  uint32_t index = 0;
  uint32_t nextFree = kNoSlot;
};

constinit std::atomic<Slot*> g_chunks[kMaxChunks] = {};
constinit SRWLOCK g_tableLock = SRWLOCK_INIT;
constinit uint32_t g_freeHead = kNoSlot;  // guarded by g_tableLock
constinit uint32_t g_slotsMade = 0;       // guarded by g_tableLock
constinit std::atomic<long> g_handles{0};

Slot* SlotAt(uint32_t index) {
  return &g_chunks[index >> kChunkBits].load(std::memory_order_acquire)[index & (kChunkSlots - 1)];
}

HANDLE HandleOf(uint32_t index, uint32_t generation) {
  return reinterpret_cast<HANDLE>((static_cast<uintptr_t>(generation) << 32) |
                                  (static_cast<uintptr_t>(index) << 1) | 1u);
}

// The slot a handle value names and the generation it carries; null for a value that no
// handle can have. Nothing is read but the table.
Slot* SlotOf(HANDLE h, uint32_t* generation) {
  const uintptr_t v = reinterpret_cast<uintptr_t>(h);
  if ((v & 1u) == 0 || (v >> 63) != 0) return nullptr;
  const uint32_t g = static_cast<uint32_t>(v >> 32);
  const uint32_t index = static_cast<uint32_t>(v >> 1) & 0x7FFFFFFFu;
  if (g == 0 || (index >> kChunkBits) >= kMaxChunks) return nullptr;
  Slot* chunk = g_chunks[index >> kChunkBits].load(std::memory_order_acquire);
  if (!chunk) return nullptr;
  *generation = g;
  return &chunk[index & (kChunkSlots - 1)];
}

// A new open handle for o, which the slot keeps one reference of (the caller's); null
// with ERROR_NOT_ENOUGH_MEMORY when the table cannot grow.
HANDLE OpenHandle(KernelObject* o) {
  AcquireSRWLockExclusive(&g_tableLock);
  uint32_t index = g_freeHead;
  if (index != kNoSlot) {
    g_freeHead = SlotAt(index)->nextFree;
  } else {
    if (g_slotsMade == kMaxChunks * kChunkSlots) {
      ReleaseSRWLockExclusive(&g_tableLock);
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    const uint32_t c = g_slotsMade >> kChunkBits;
    if (!g_chunks[c].load(std::memory_order_relaxed)) {
      auto* chunk = static_cast<Slot*>(AllocCacheAligned(sizeof(Slot) * kChunkSlots));
      if (!chunk) {
        ReleaseSRWLockExclusive(&g_tableLock);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
      }
      for (uint32_t i = 0; i < kChunkSlots; ++i) {
        Slot* slot = ::new (&chunk[i]) Slot{};
        slot->index = (c << kChunkBits) | i;
      }
      g_chunks[c].store(chunk, std::memory_order_release);
    }
    index = g_slotsMade++;
  }
  ReleaseSRWLockExclusive(&g_tableLock);
  Slot* s = SlotAt(index);
  uint32_t generation = static_cast<uint32_t>(s->word.load(std::memory_order_relaxed) >> 32);
  if (generation == 0) generation = 1;
  s->object = o;
  s->word.store((static_cast<uint64_t>(generation) << 32) | kOpen, std::memory_order_release);
  g_handles.fetch_add(1, std::memory_order_relaxed);
  return HandleOf(index, generation);
}

// The slot is closed and nobody holds it: it goes back to the table with the next
// generation, and its reference to the object is dropped.
void FreeSlot(Slot* s, uint64_t word) {
  KernelObject* o = s->object;
  s->object = nullptr;
  uint32_t generation = static_cast<uint32_t>(word >> 32);
  generation = generation >= kLastGeneration ? 1 : generation + 1;
  s->word.store(static_cast<uint64_t>(generation) << 32, std::memory_order_relaxed);
  AcquireSRWLockExclusive(&g_tableLock);
  s->nextFree = g_freeHead;
  g_freeHead = s->index;
  ReleaseSRWLockExclusive(&g_tableLock);
  g_handles.fetch_sub(1, std::memory_order_relaxed);
  Release(o);
}

void Unpin(Slot* s) {
  const uint64_t w = s->word.fetch_sub(1, std::memory_order_acq_rel);
  if (!(w & kOpen) && (w & kPins) == 1) FreeSlot(s, w - 1);
}

// Pseudo-handles (-1 to -6, as Windows' current process and thread) are values, not objects.
bool IsPseudoHandle(HANDLE h) {
  const intptr_t v = reinterpret_cast<intptr_t>(h);
  return v < 0 && v >= -6;
}

// Pins the open handle's slot for a call: its object lives until the matching Unpin. Null
// for a handle that is not open.
Slot* PinHandle(HANDLE h) {
  uint32_t generation = 0;
  Slot* s = SlotOf(h, &generation);
  if (!s) return nullptr;
  uint64_t w = s->word.load(std::memory_order_relaxed);
  do {
    if (static_cast<uint32_t>(w >> 32) != generation || !(w & kOpen) || (w & kPins) == kPins)
      return nullptr;
  } while (!s->word.compare_exchange_weak(w, w + 1, std::memory_order_acquire,
                                          std::memory_order_relaxed));
  return s;
}

// Holds an open handle's object for the length of a call.
class Pinned {
 public:
  explicit Pinned(HANDLE h) : m_slot(PinHandle(h)) {}
  ~Pinned() {
    if (m_slot) Unpin(m_slot);
  }
  Pinned(const Pinned&) = delete;
  Pinned& operator=(const Pinned&) = delete;

  KernelObject* Object() const { return m_slot ? m_slot->object : nullptr; }
  KernelObject* Object(Kind kind) const {
    KernelObject* o = Object();
    return o && o->kind == kind ? o : nullptr;
  }

 private:
  Slot* m_slot;
};

HANDLE Fail(uint32_t error) {
  SetLastError(error);
  return nullptr;
}

BOOL FailBool(uint32_t error) {
  SetLastError(error);
  return FALSE;
}

BOOL Ok() {
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

KernelObject* NewObject(Kind kind, const VEKUC2Bytes* name) {
  if (name) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  KernelObject* o = NewCacheAligned<KernelObject>(kind);
  if (!o) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  g_objects.fetch_add(1, std::memory_order_relaxed);
  return o;
}

// A new handle that takes over one reference to o; null (the reference is dropped) when
// no handle can be made.
HANDLE Publish(KernelObject* o) {
  HANDLE h = OpenHandle(o);
  if (!h) {
    Release(o);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return h;
}

// --- Mutex ownership ------------------------------------------------------------------
void AddOwned(ThreadRecord* r, KernelObject* o) {
  o->ownedPrev = nullptr;
  o->ownedNext = r->owned;
  if (r->owned) r->owned->ownedPrev = o;
  r->owned = o;
}

void RemoveOwned(ThreadRecord* r, KernelObject* o) {
  if (o->ownedPrev) {
    o->ownedPrev->ownedNext = o->ownedNext;
  } else {
    r->owned = o->ownedNext;
  }
  if (o->ownedNext) o->ownedNext->ownedPrev = o->ownedPrev;
  o->ownedPrev = o->ownedNext = nullptr;
}

class Wakeups;
void SatisfyWaiters(KernelObject* o, Wakeups& wakeups);

// --- Object state (under the object's lock) ------------------------------------------
// Whether some wait could take the object now.
bool Available(const KernelObject* o) {
  switch (o->kind) {
    case Kind::Event:
    case Kind::Thread: return o->signalled;
    case Kind::Semaphore: return o->count > 0;
    case Kind::Mutex: return o->owner == nullptr;
  }
  return false;
}

bool SignalledFor(const KernelObject* o, const ThreadRecord* self) {
  return o->kind == Kind::Mutex ? (o->owner == nullptr || o->owner == self) : Available(o);
}

bool AbandonedFor(const KernelObject* o) {
  return o->kind == Kind::Mutex && o->owner == nullptr && o->abandoned;
}

// Takes what a satisfied wait takes.
void Take(KernelObject* o, ThreadRecord* self) {
  switch (o->kind) {
    case Kind::Event:
      if (!o->manualReset) o->signalled = false;
      break;
    case Kind::Semaphore: --o->count; break;
    case Kind::Mutex:
      if (o->owner == self) {
        ++o->recursion;
        break;
      }
      o->owner = self;
      o->recursion = 1;
      o->abandoned = false;
      AddRef(o);  // the owner's reference
      AddOwned(self, o);
      break;
    case Kind::Thread: break;
  }
}

// Gives back what Take took, for a wait that was cancelled after it had been satisfied.
// True when the caller must drop the owner's reference after releasing the lock.
bool GiveBack(KernelObject* o, ThreadRecord* self, bool wasAbandoned, Wakeups& wakeups) {
  bool dropOwner = false;
  switch (o->kind) {
    case Kind::Event:
      if (!o->manualReset) o->signalled = true;
      break;
    case Kind::Semaphore:
      if (o->count < o->maximum) ++o->count;
      break;
    case Kind::Mutex:
      if (o->owner != self) break;
      if (--o->recursion == 0) {
        RemoveOwned(self, o);
        o->owner = nullptr;
        o->abandoned = wasAbandoned;
        dropOwner = true;
      }
      break;
    case Kind::Thread: break;
  }
  SatisfyWaiters(o, wakeups);
  return dropOwner;
}

// --- Waits ------------------------------------------------------------------------------
constexpr uint32_t kPending = 0;
constexpr uint32_t kWithdrawn = 1;  // timed out or cancelled: nobody may satisfy it now
constexpr uint32_t kSatisfied = 2;  // + the wait's result
constexpr uint32_t kNoIndex = 0xFFFFFFFFu;

// How a wait sleeps: a count of posts under a mutex of its own, with a condition variable
// on the monotonic clock. A condition wait is a cancellation point whose cancel is well
// defined (it takes the mutex back before the stack unwinds; Sleep releases it again), also
// for the sanitizers.
class WakeUp {
 public:
  void Init() {
    // The waiter wakes while the poster still holds the mutex: it spins a little for it
    // instead of going to sleep again.
    pthread_mutexattr_t mutexAttr;
    pthread_mutexattr_init(&mutexAttr);
    pthread_mutexattr_settype(&mutexAttr, PTHREAD_MUTEX_ADAPTIVE_NP);
    pthread_mutex_init(&m_mutex, &mutexAttr);
    pthread_mutexattr_destroy(&mutexAttr);
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&m_cond, &attr);
    pthread_condattr_destroy(&attr);
    m_posts = 0;
  }
  // Once nobody can post any more.
  void Destroy() {
    pthread_cond_destroy(&m_cond);
    pthread_mutex_destroy(&m_mutex);
  }
  void Post() {
    pthread_mutex_lock(&m_mutex);
    ++m_posts;
    pthread_cond_signal(&m_cond);
    pthread_mutex_unlock(&m_mutex);
  }
  // Takes one post: 0, or ETIMEDOUT once the deadline (null: none) has passed. A
  // cancellation point.
  int Sleep(const timespec* deadline) {
    internal::CancelUnwindNote note;
    pthread_mutex_lock(&m_mutex);
    Unlocker unlocker(&m_mutex);
    int err = 0;
    while (m_posts == 0 && err == 0) {
      err = deadline ? pthread_cond_timedwait(&m_cond, &m_mutex, deadline)
                     : pthread_cond_wait(&m_cond, &m_mutex);
    }
    if (m_posts != 0) {
      --m_posts;
      err = 0;
    } else {
      err = ETIMEDOUT;
    }
    note.Passed();
    return err;
  }

 private:
  class Unlocker {
   public:
    explicit Unlocker(pthread_mutex_t* m) : m_mutex(m) {}
    ~Unlocker() { pthread_mutex_unlock(m_mutex); }
    Unlocker(const Unlocker&) = delete;
    Unlocker& operator=(const Unlocker&) = delete;

   private:
    pthread_mutex_t* m_mutex;
  };

  pthread_mutex_t m_mutex;
  pthread_cond_t m_cond;
  uint32_t m_posts;  // guarded by m_mutex
};

struct Waiter {
  Waiter(KernelObject* const* o, uint32_t n, bool all, ThreadRecord* s)
      : objects(o), count(n), waitAll(all), self(s) {}
  std::atomic<uint32_t> state{kPending};
  KernelObject* const* objects;
  uint32_t count;
  bool waitAll;
  ThreadRecord* self;
  uint32_t linked = 0;  // entries [0, linked) have been linked once
  bool woken = false;   // the sleep took its post
  Waiter* postNext = nullptr;  // in a Wakeups list
  WakeUp wakeup;
  WaitEntry entries[MAXIMUM_WAIT_OBJECTS];
};

// Wait-any waits satisfied under an object's lock, whose wake-ups are posted once that
// lock is released (declared before the lock, so destroyed after it): a woken waiter does
// not run into the lock still held. Each waiter stays until it has taken its post.
class Wakeups {
 public:
  Wakeups() = default;
  ~Wakeups() {
    for (Waiter* w = m_first; w;) {
      Waiter* next = w->postNext;  // read first: once posted, the waiter may be gone
      w->wakeup.Post();
      w = next;
    }
  }
  // In the order the waits were satisfied.
  void Add(Waiter& w) {
    w.postNext = nullptr;
    *m_end = &w;
    m_end = &w.postNext;
  }
  Wakeups(const Wakeups&) = delete;
  Wakeups& operator=(const Wakeups&) = delete;

 private:
  Waiter* m_first = nullptr;
  Waiter** m_end = &m_first;
};

void Link(KernelObject* o, Waiter& w, uint32_t i) {
  if (w.linked == 0) w.wakeup.Init();
  WaitEntry& e = w.entries[i];
  e.waiter = &w;
  e.index = i;
  e.next = nullptr;
  e.prev = o->tail;
  e.linked = true;
  if (o->tail) {
    o->tail->next = &e;
  } else {
    o->head = &e;
  }
  o->tail = &e;
  ++o->waiting;
  w.linked = i + 1;
}

void Unlink(KernelObject* o, WaitEntry& e) {
  if (!e.linked) return;
  if (e.prev) {
    e.prev->next = e.next;
  } else {
    o->head = e.next;
  }
  if (e.next) {
    e.next->prev = e.prev;
  } else {
    o->tail = e.prev;
  }
  e.next = e.prev = nullptr;
  e.linked = false;
  --o->waiting;
}

bool Claim(Waiter& w, uint32_t result) {
  uint32_t expected = kPending;
  return w.state.compare_exchange_strong(expected, kSatisfied + result, std::memory_order_acq_rel,
                                         std::memory_order_acquire);
}

// The result of a wait-all whose objects are all signalled, or kNoIndex when one is not.
uint32_t AllSignalledResult(const Waiter& w) {
  uint32_t abandonedIndex = kNoIndex;
  for (uint32_t i = 0; i < w.count; ++i) {
    const KernelObject* x = w.objects[i];
    if (!SignalledFor(x, w.self)) return kNoIndex;
    if (abandonedIndex == kNoIndex && AbandonedFor(x)) abandonedIndex = i;
  }
  return abandonedIndex == kNoIndex ? WAIT_OBJECT_0 : WAIT_ABANDONED_0 + abandonedIndex;
}

void TakeAll(Waiter& w) {
  for (uint32_t i = 0; i < w.count; ++i) {
    Take(w.objects[i], w.self);
    if (i < w.linked) Unlink(w.objects[i], w.entries[i]);
  }
}

// A wait-all entry found by a thread that holds o's lock: satisfies the wait when the
// other locks are free and every object is signalled, or nudges the waiter when a lock is
// busy.
void SatisfyAllFrom(KernelObject* o, Waiter& w) {
  KernelObject* held[MAXIMUM_WAIT_OBJECTS];
  uint32_t nheld = 0;
  bool allLocked = true;
  for (uint32_t i = 0; i < w.count; ++i) {
    KernelObject* x = w.objects[i];
    if (x == o) continue;
    if (!TryAcquireSRWLockExclusive(&x->lock)) {
      allLocked = false;
      break;
    }
    held[nheld++] = x;
  }
  if (allLocked) {
    const uint32_t result = AllSignalledResult(w);
    if (result != kNoIndex && Claim(w, result)) {
      TakeAll(w);
      w.wakeup.Post();
    }
  } else {
    w.wakeup.Post();
  }
  while (nheld > 0) ReleaseSRWLockExclusive(&held[--nheld]->lock);
}

// After the object gained a signal: satisfies its waiters, oldest first, while it can.
void SatisfyWaiters(KernelObject* o, Wakeups& wakeups) {
  WaitEntry* e = o->head;
  while (e && Available(o)) {
    WaitEntry* next = e->next;
    Waiter& w = *e->waiter;
    if (w.state.load(std::memory_order_acquire) != kPending) {
      Unlink(o, *e);  // satisfied through another object, or withdrawn
    } else if (!w.waitAll) {
      ThreadRecord* self = w.self;
      if (SignalledFor(o, self)) {
        const uint32_t result = (AbandonedFor(o) ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + e->index;
        // The waiter's record is left alone from the claim on, but for the post.
        Unlink(o, *e);
        if (Claim(w, result)) {
          Take(o, self);
          wakeups.Add(w);
        }
      }
    } else {
      SatisfyAllFrom(o, w);
    }
    e = next;
  }
}

// Every mutex the thread still owns is released as abandoned.
void ReleaseOwnedAsAbandoned(ThreadRecord* r) {
  while (KernelObject* o = r->owned) {
    {
      Wakeups wakeups;
      ObjectLock lock(o);
      RemoveOwned(r, o);
      o->owner = nullptr;
      o->recursion = 0;
      o->abandoned = true;
      SatisfyWaiters(o, wakeups);
    }
    Release(o);  // the owner's reference
  }
}

// The thread-exit key's destructor.
void AtThreadExit(void* arg) {
  auto* r = static_cast<ThreadRecord*>(arg);
  r->exitHook = false;
  ReleaseOwnedAsAbandoned(r);
}

}  // namespace

void AbandonOwnedMutexes() { ReleaseOwnedAsAbandoned(&t_self); }

namespace {

struct ExitKey {
  bool made;
  pthread_key_t key;
};

const ExitKey& TheExitKey() {
  static const ExitKey key = [] {
    ExitKey k{};
    k.made = pthread_key_create(&k.key, &AtThreadExit) == 0;
    return k;
  }();
  return key;
}

// Before the calling thread can come to own a mutex: makes its end abandon what it owns.
void EnsureExitHook(ThreadRecord* r) {
  if (r->exitHook) return;
  const ExitKey& k = TheExitKey();
  if (k.made && pthread_setspecific(k.key, r) == 0) r->exitHook = true;
}

// The locks of a wait's objects, each once, taken in address order.
class AllLocks {
 public:
  AllLocks(KernelObject* const* objects, uint32_t count) {
    std::copy(objects, objects + count, m_objects);
    std::sort(m_objects, m_objects + count);
    m_count = static_cast<uint32_t>(std::unique(m_objects, m_objects + count) - m_objects);
    for (uint32_t i = 0; i < m_count; ++i) AcquireSRWLockExclusive(&m_objects[i]->lock);
  }
  ~AllLocks() {
    for (uint32_t i = m_count; i > 0; --i) ReleaseSRWLockExclusive(&m_objects[i - 1]->lock);
  }
  AllLocks(const AllLocks&) = delete;
  AllLocks& operator=(const AllLocks&) = delete;

 private:
  KernelObject* m_objects[MAXIMUM_WAIT_OBJECTS];
  uint32_t m_count;
};

// Unlinks every entry of a wait-any except `skip`; each lock taken also waits out a thread
// that is satisfying the wait through that object.
void UnlinkAny(Waiter& w, uint32_t skip) {
  for (uint32_t i = 0; i < w.linked; ++i) {
    if (i == skip) continue;
    ObjectLock lock(w.objects[i]);
    Unlink(w.objects[i], w.entries[i]);
  }
}

// Gives back what a satisfied wait took (its thread was cancelled before it returned).
void GiveBackWait(Waiter& w, uint32_t result) {
  const bool abandoned = result >= WAIT_ABANDONED_0;
  const uint32_t index = result - (abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0);
  for (uint32_t i = 0; i < w.count; ++i) {
    if (!w.waitAll && i != index) continue;
    KernelObject* o = w.objects[i];
    bool dropOwner;
    {
      Wakeups wakeups;
      ObjectLock lock(o);
      dropOwner = GiveBack(o, w.self, abandoned && i == index, wakeups);
    }
    if (dropOwner) Release(o);
  }
}

// Runs when a thread is cancelled in its sleep (the stack unwinds through it): withdraws the
// wait, unlinks it everywhere, and gives back what it took if it had been satisfied.
class CancelCleanup {
 public:
  explicit CancelCleanup(Waiter& w) : m_waiter(w) {}
  ~CancelCleanup() {
    if (!m_armed) return;
    Waiter& w = m_waiter;
    uint32_t expected = kPending;
    w.state.compare_exchange_strong(expected, kWithdrawn, std::memory_order_acq_rel,
                                    std::memory_order_acquire);
    if (w.waitAll) {
      AllLocks locks(w.objects, w.count);
      for (uint32_t i = 0; i < w.linked; ++i) Unlink(w.objects[i], w.entries[i]);
    } else {
      UnlinkAny(w, kNoIndex);
    }
    const uint32_t s = w.state.load(std::memory_order_acquire);
    if (s < kSatisfied) return;
    if (!w.waitAll && !w.woken) {
      // The thread that satisfied the wait posts once it has released the object's lock:
      // the record must outlive that post.
      CancellationOff off;
      while (w.wakeup.Sleep(nullptr) != 0) {
      }
    }
    GiveBackWait(w, s - kSatisfied);
  }
  void Disarm() { m_armed = false; }
  CancelCleanup(const CancelCleanup&) = delete;
  CancelCleanup& operator=(const CancelCleanup&) = delete;

 private:
  Waiter& m_waiter;
  bool m_armed = true;
};

// The moment a wait of ms milliseconds from now ends, on the monotonic clock.
class Deadline {
 public:
  explicit Deadline(uint32_t ms) {
    if (ms == INFINITE) return;
    clock_gettime(CLOCK_MONOTONIC, &m_at);
    m_at.tv_sec += static_cast<time_t>(ms / 1000);
    m_at.tv_nsec += static_cast<long>(ms % 1000) * 1'000'000L;
    if (m_at.tv_nsec >= 1'000'000'000L) {
      ++m_at.tv_sec;
      m_at.tv_nsec -= 1'000'000'000L;
    }
    m_set = true;
  }
  // Null for a wait without limit.
  const timespec* Get() const { return m_set ? &m_at : nullptr; }

 private:
  timespec m_at{};
  bool m_set = false;
};

// A cancellation point: the calling thread ends here when it has been asked to.
__attribute__((noinline)) void TestCancel() {
  internal::CancelUnwindNote note;
  pthread_testcancel();
  note.Passed();
}

// One sleep of the wait: 0 when posted, else ETIMEDOUT. A cancellation point.
int SleepOnce(Waiter& w, const timespec* deadline) {
  const int err = w.wakeup.Sleep(deadline);
  if (err == 0) w.woken = true;
  if (auto hook = g_waitWokenHook.load(std::memory_order_acquire)) hook();
  return err;
}

// Wait-any, linked: sleeps until satisfied (by another thread, which posts once) or
// withdrawn after the time-out. Returns the wait's result or WAIT_TIMEOUT.
uint32_t SleepAny(Waiter& w, uint32_t ms) {
  const Deadline deadline(ms);
  const timespec* until = deadline.Get();
  CancelCleanup cleanup(w);
  for (;;) {
    if (SleepOnce(w, until) == 0) break;
    uint32_t expected = kPending;
    if (w.state.compare_exchange_strong(expected, kWithdrawn, std::memory_order_acq_rel,
                                        std::memory_order_acquire))
      break;
    until = nullptr;  // satisfied meanwhile: its post is coming
  }
  cleanup.Disarm();
  const uint32_t s = w.state.load(std::memory_order_acquire);
  if (s == kWithdrawn) {
    UnlinkAny(w, kNoIndex);
    return WAIT_TIMEOUT;
  }
  const uint32_t result = s - kSatisfied;
  UnlinkAny(w, result - (result >= WAIT_ABANDONED_0 ? WAIT_ABANDONED_0 : WAIT_OBJECT_0));
  return result;
}

// Wait-all, linked: each wake-up (a nudge, a satisfaction or the time-out) looks at the
// objects with all their locks held.
uint32_t SleepAll(Waiter& w, uint32_t ms) {
  const Deadline deadline(ms);
  CancelCleanup cleanup(w);
  for (;;) {
    const int err = SleepOnce(w, deadline.Get());
    AllLocks locks(w.objects, w.count);
    if (w.state.load(std::memory_order_acquire) >= kSatisfied) break;
    const uint32_t result = AllSignalledResult(w);
    if (result != kNoIndex) {
      Claim(w, result);
      TakeAll(w);
      break;
    }
    if (err != 0) {
      w.state.store(kWithdrawn, std::memory_order_release);
      for (uint32_t i = 0; i < w.linked; ++i) Unlink(w.objects[i], w.entries[i]);
      break;
    }
  }
  cleanup.Disarm();
  const uint32_t s = w.state.load(std::memory_order_acquire);
  return s == kWithdrawn ? WAIT_TIMEOUT : s - kSatisfied;
}

// Looks at the objects in index order and links the wait to each one that is not signalled
// (none when ms is 0). True, with the result, when the wait is settled here.
bool StartAny(Waiter& w, uint32_t ms, const uint64_t* signalledAfter, uint32_t* result) {
  for (uint32_t i = 0; i < w.count; ++i) {
    KernelObject* o = w.objects[i];
    ObjectLock lock(o);
    const bool counted = i == 0 && signalledAfter && o->signalCount > *signalledAfter;
    if (counted || SignalledFor(o, w.self)) {
      const uint32_t r = (!counted && AbandonedFor(o) ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i;
      // Once an entry is linked, another thread may satisfy the wait first.
      if (w.linked != 0 && !Claim(w, r)) return false;  // its post is coming
      if (!counted) Take(o, w.self);
      *result = r;
      return true;
    }
    if (ms != 0) Link(o, w, i);
  }
  if (ms != 0) return false;
  *result = WAIT_TIMEOUT;
  return true;
}

uint32_t WaitAny(Waiter& w, uint32_t ms, const uint64_t* signalledAfter) {
  uint32_t result;
  if (StartAny(w, ms, signalledAfter, &result)) {
    UnlinkAny(w, kNoIndex);
    return result;
  }
  return SleepAny(w, ms);
}

uint32_t WaitAll(Waiter& w, uint32_t ms) {
  {
    AllLocks locks(w.objects, w.count);
    const uint32_t result = AllSignalledResult(w);
    if (result != kNoIndex) {
      TakeAll(w);
      return result;
    }
    if (ms == 0) return WAIT_TIMEOUT;
    for (uint32_t i = 0; i < w.count; ++i) Link(w.objects[i], w, i);
  }
  return SleepAll(w, ms);
}

uint32_t Wait(KernelObject* const* objects, uint32_t count, bool waitAll, uint32_t ms,
              const uint64_t* signalledAfter) {
  TestCancel();
  ThreadRecord* self = &t_self;
  for (uint32_t i = 0; i < count; ++i) {
    if (objects[i]->kind == Kind::Mutex) {
      EnsureExitHook(self);
      break;
    }
  }
  Waiter w(objects, count, waitAll, self);
  const uint32_t r = waitAll ? WaitAll(w, ms) : WaitAny(w, ms, signalledAfter);
  if (w.linked) w.wakeup.Destroy();
  SetLastError(ERROR_SUCCESS);
  return r;
}

// Holds the objects of a wait for its duration.
class WaitPins {
 public:
  WaitPins() = default;
  ~WaitPins() {
    for (uint32_t i = 0; i < m_count; ++i) Unpin(m_slots[i]);
  }
  WaitPins(const WaitPins&) = delete;
  WaitPins& operator=(const WaitPins&) = delete;
  bool Add(HANDLE h) {
    Slot* s = PinHandle(h);
    if (!s) return false;
    m_slots[m_count] = s;
    m_objects[m_count] = s->object;
    ++m_count;
    return true;
  }
  KernelObject* const* Objects() const { return m_objects; }

 private:
  Slot* m_slots[MAXIMUM_WAIT_OBJECTS];
  KernelObject* m_objects[MAXIMUM_WAIT_OBJECTS];
  uint32_t m_count = 0;
};

uint32_t WaitFailed(uint32_t error) {
  SetLastError(error);
  return WAIT_FAILED;
}

}  // namespace

HANDLE CreateEventW(SECURITY_ATTRIBUTES*, BOOL manualReset, BOOL initialState,
                    const VEKUC2Bytes* name) {
  KernelObject* o = NewObject(Kind::Event, name);
  if (!o) return nullptr;
  o->manualReset = manualReset != FALSE;
  o->signalled = initialState != FALSE;
  return Publish(o);
}

BOOL SetEvent(HANDLE event) {
  Pinned pin(event);
  KernelObject* o = pin.Object(Kind::Event);
  if (!o) return FailBool(ERROR_INVALID_HANDLE);
  Wakeups wakeups;
  ObjectLock lock(o);
  o->signalled = true;
  ++o->signalCount;
  SatisfyWaiters(o, wakeups);
  if (auto hook = g_eventLockedHook.load(std::memory_order_acquire)) hook(event);
  return Ok();
}

BOOL ResetEvent(HANDLE event) {
  Pinned pin(event);
  KernelObject* o = pin.Object(Kind::Event);
  if (!o) return FailBool(ERROR_INVALID_HANDLE);
  ObjectLock lock(o);
  o->signalled = false;
  return Ok();
}

BOOL PulseEvent(HANDLE event) {
  Pinned pin(event);
  KernelObject* o = pin.Object(Kind::Event);
  if (!o) return FailBool(ERROR_INVALID_HANDLE);
  Wakeups wakeups;
  ObjectLock lock(o);
  o->signalled = true;
  ++o->signalCount;
  SatisfyWaiters(o, wakeups);
  o->signalled = false;
  return Ok();
}

uint64_t GetEventSignalCount(HANDLE event) {
  Pinned pin(event);
  KernelObject* o = pin.Object(Kind::Event);
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  ObjectLock lock(o);
  SetLastError(ERROR_SUCCESS);
  return o->signalCount;
}

uint32_t WaitForEventAfter(HANDLE event, uint64_t signalCount, uint32_t ms) {
  WaitPins pins;
  if (!pins.Add(event) || pins.Objects()[0]->kind != Kind::Event)
    return WaitFailed(ERROR_INVALID_HANDLE);
  return Wait(pins.Objects(), 1, false, ms, &signalCount);
}

HANDLE CreateSemaphoreW(SECURITY_ATTRIBUTES*, int32_t initialCount, int32_t maximumCount,
                        const VEKUC2Bytes* name) {
  if (maximumCount < 1 || initialCount < 0 || initialCount > maximumCount)
    return Fail(ERROR_INVALID_PARAMETER);
  KernelObject* o = NewObject(Kind::Semaphore, name);
  if (!o) return nullptr;
  o->count = initialCount;
  o->maximum = maximumCount;
  return Publish(o);
}

BOOL ReleaseSemaphore(HANDLE semaphore, int32_t releaseCount, int32_t* previousCount) {
  Pinned pin(semaphore);
  KernelObject* o = pin.Object(Kind::Semaphore);
  if (!o) return FailBool(ERROR_INVALID_HANDLE);
  if (releaseCount < 1) return FailBool(ERROR_INVALID_PARAMETER);
  Wakeups wakeups;
  ObjectLock lock(o);
  if (static_cast<long long>(o->count) + releaseCount > o->maximum)
    return FailBool(ERROR_TOO_MANY_POSTS);
  if (previousCount) *previousCount = o->count;
  o->count += releaseCount;
  SatisfyWaiters(o, wakeups);
  return Ok();
}

HANDLE CreateMutexW(SECURITY_ATTRIBUTES*, BOOL initialOwner, const VEKUC2Bytes* name) {
  KernelObject* o = NewObject(Kind::Mutex, name);
  if (!o) return nullptr;
  HANDLE h = Publish(o);
  if (h && initialOwner) {
    ThreadRecord* self = &t_self;
    EnsureExitHook(self);
    ObjectLock lock(o);
    Take(o, self);
  }
  return h;
}

BOOL ReleaseMutex(HANDLE mutex) {
  Pinned pin(mutex);
  KernelObject* o = pin.Object(Kind::Mutex);
  if (!o) return FailBool(ERROR_INVALID_HANDLE);
  ThreadRecord* self = &t_self;
  bool dropOwner = false;
  {
    Wakeups wakeups;
    ObjectLock lock(o);
    if (o->owner != self) return FailBool(ERROR_NOT_OWNER);
    if (--o->recursion == 0) {
      RemoveOwned(self, o);
      o->owner = nullptr;
      dropOwner = true;
      SatisfyWaiters(o, wakeups);
    }
  }
  if (dropOwner) Release(o);
  return Ok();
}

HANDLE CreateThreadObject(uint32_t threadId) {
  KernelObject* o = NewObject(Kind::Thread, nullptr);
  if (!o) return nullptr;
  o->threadId = threadId;
  return Publish(o);
}

BOOL SetThreadObjectEnded(HANDLE thread, uint32_t exitCode) {
  Pinned pin(thread);
  KernelObject* o = pin.Object(Kind::Thread);
  if (!o) return FailBool(ERROR_INVALID_HANDLE);
  Wakeups wakeups;
  ObjectLock lock(o);
  if (o->signalled) return Ok();
  o->exitCode = o->endRequested ? o->requestedCode : exitCode;
  o->signalled = true;
  o->stop = nullptr;
  SatisfyWaiters(o, wakeups);
  return Ok();
}

BOOL BindThreadObject(HANDLE thread, uint32_t threadId, void (*stop)(uintptr_t),
                      uintptr_t native) {
  Pinned pin(thread);
  KernelObject* o = pin.Object(Kind::Thread);
  if (!o) return FailBool(ERROR_INVALID_HANDLE);
  ObjectLock lock(o);
  o->threadId = threadId;
  o->stop = stop;
  o->native = native;
  return Ok();
}

BOOL RequestThreadObjectEnd(HANDLE thread, uint32_t exitCode) {
  Pinned pin(thread);
  KernelObject* o = pin.Object(Kind::Thread);
  if (!o) return FailBool(ERROR_INVALID_HANDLE);
  ObjectLock lock(o);
  if (o->signalled) return Ok();
  if (!o->stop) return FailBool(ERROR_INVALID_HANDLE);
  if (!o->endRequested) {
    o->endRequested = true;
    o->requestedCode = exitCode;
    o->stop(o->native);
  }
  return Ok();
}

BOOL GetExitCodeThread(HANDLE thread, uint32_t* exitCode) {
  Pinned pin(thread);
  KernelObject* o = pin.Object(Kind::Thread);
  if (!o || !exitCode) return FailBool(o ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
  ObjectLock lock(o);
  *exitCode = o->exitCode;
  return Ok();
}

uint32_t GetThreadId(HANDLE thread) {
  Pinned pin(thread);
  KernelObject* o = pin.Object(Kind::Thread);
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  ObjectLock lock(o);
  SetLastError(ERROR_SUCCESS);
  return o->threadId;
}

HANDLE DuplicateHandle(HANDLE handle) {
  Pinned pin(handle);
  KernelObject* o = pin.Object();
  if (!o) return Fail(ERROR_INVALID_HANDLE);
  AddRef(o);  // the new handle's
  return Publish(o);
}

BOOL CloseHandle(HANDLE handle) {
  if (handle == GetCurrentThread()) return Ok();  // closing the pseudo-handle does nothing
  if (IsPseudoHandle(handle)) return FailBool(ERROR_INVALID_HANDLE);
  uint32_t generation = 0;
  Slot* s = SlotOf(handle, &generation);
  if (!s) return FailBool(ERROR_INVALID_HANDLE);
  uint64_t w = s->word.load(std::memory_order_relaxed);
  do {
    if (static_cast<uint32_t>(w >> 32) != generation || !(w & kOpen))
      return FailBool(ERROR_INVALID_HANDLE);
  } while (!s->word.compare_exchange_weak(w, w & ~kOpen, std::memory_order_acq_rel,
                                          std::memory_order_relaxed));
  if ((w & kPins) == 0) FreeSlot(s, w & ~kOpen);
  return Ok();
}

uint32_t WaitForSingleObject(HANDLE handle, uint32_t ms) {
  WaitPins pins;
  if (!pins.Add(handle)) return WaitFailed(ERROR_INVALID_HANDLE);
  return Wait(pins.Objects(), 1, false, ms, nullptr);
}

uint32_t WaitForMultipleObjects(uint32_t count, const HANDLE* handles, BOOL waitAll,
                                uint32_t ms) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles)
    return WaitFailed(ERROR_INVALID_PARAMETER);
  WaitPins pins;
  for (uint32_t i = 0; i < count; ++i) {
    if (!pins.Add(handles[i])) return WaitFailed(ERROR_INVALID_HANDLE);
    if (waitAll) {
      for (uint32_t j = 0; j < i; ++j)
        if (pins.Objects()[j] == pins.Objects()[i]) return WaitFailed(ERROR_INVALID_PARAMETER);
    }
  }
  return Wait(pins.Objects(), count, waitAll != FALSE, ms, nullptr);
}

namespace test {
long KernelObjectCount() { return g_objects.load(std::memory_order_relaxed); }

long HandleCount() { return g_handles.load(std::memory_order_relaxed); }

long KernelObjectWaiterCount(HANDLE handle) {
  Pinned pin(handle);
  KernelObject* o = pin.Object();
  if (!o) return 0;
  ObjectLock lock(o);
  return o->waiting;
}

void SetEventLockedHook(void (*hook)(HANDLE)) {
  g_eventLockedHook.store(hook, std::memory_order_release);
}

void SetConditionWakeHook(void (*hook)(CONDITION_VARIABLE*)) {
  g_conditionWakeHook.store(hook, std::memory_order_release);
}

void SetWaitWokenHook(void (*hook)()) { g_waitWokenHook.store(hook, std::memory_order_release); }
}  // namespace test

}  // namespace vekplat
