#include "platform/sync.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <linux/futex.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <new>

#include "platform/base.h"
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

// Condition variable: word 0 is a sequence that every wake-up advances, word 1 counts the
// sleepers so that a wake-up without sleepers makes no system call.
namespace {
// Sleeps while the sequence still holds `seen`; false when the time-out passed.
bool SleepOnSequence(Word* words, uint32_t seen, const timespec* relative) {
  __atomic_fetch_add(&words[1], 1u, __ATOMIC_SEQ_CST);
  long rc = Futex(&words[0], FUTEX_WAIT_PRIVATE, seen, relative, 0);
  const bool timedOut = rc == -1 && errno == ETIMEDOUT;
  __atomic_fetch_sub(&words[1], 1u, __ATOMIC_SEQ_CST);
  return !timedOut;
}

void AdvanceAndWake(Word* words, int count) {
  __atomic_fetch_add(&words[0], 1u, __ATOMIC_SEQ_CST);
  if (__atomic_load_n(&words[1], __ATOMIC_SEQ_CST) != 0)
    Futex(&words[0], FUTEX_WAKE_PRIVATE, static_cast<uint32_t>(count), nullptr, 0);
}
}  // namespace

void InitializeConditionVariable(CONDITION_VARIABLE* cv) { cv->Ptr = nullptr; }

BOOL SleepConditionVariableSRW(CONDITION_VARIABLE* cv, SRWLOCK* lock, uint32_t ms,
                               uint32_t flags) {
  Word* w = Words(cv);
  const bool shared = (flags & CONDITION_VARIABLE_LOCKMODE_SHARED) != 0;
  uint32_t seq = Load(w, __ATOMIC_ACQUIRE);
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

void WakeConditionVariable(CONDITION_VARIABLE* cv) {
  AdvanceAndWake(Words(cv), 1);
}

void WakeAllConditionVariable(CONDITION_VARIABLE* cv) {
  AdvanceAndWake(Words(cv), INT_MAX);
}

// ---------------------------------------------------------------------------------------
// Kernel objects and the wait dispatcher. One process-wide lock guards the state of every
// object and every waiter list; a waiting thread sleeps on a condition variable of its own
// and is woken by whoever satisfies its wait.
namespace {

enum class Kind : uint8_t { Event, Semaphore, Mutex, Thread };
constexpr uint32_t kMagic = 0x4B4F424Au;

struct Waiter;

// One per object of a wait, linked into the object's list of waiters.
struct WaitEntry {
  Waiter* waiter = nullptr;
  WaitEntry* next = nullptr;
  WaitEntry* prev = nullptr;
};

struct KernelObject {
  uint32_t magic = kMagic;
  Kind kind;
  std::atomic<long> refs{1};
  // Guarded by the dispatcher lock.
  WaitEntry* head = nullptr;
  WaitEntry* tail = nullptr;
  long waiting = 0;
  bool manualReset = false;
  bool signalled = false;     // event, thread
  uint64_t signalCount = 0;   // event
  int32_t count = 0;          // semaphore
  int32_t maximum = 0;        // semaphore
  uint32_t owner = 0;         // mutex: owning thread, 0 when free
  uint32_t recursion = 0;     // mutex
  uint32_t threadId = 0;      // thread
  uint32_t exitCode = STILL_ACTIVE;

  explicit KernelObject(Kind k) : kind(k) {}
};

struct Waiter {
  Waiter(KernelObject* const* o, uint32_t n, bool all, uint32_t t)
      : objects(o), count(n), waitAll(all), tid(t) {}
  KernelObject* const* objects;
  uint32_t count;
  bool waitAll;
  uint32_t tid;
  long result = -1;  // index satisfied (0 for wait-all), -1 while pending
  std::condition_variable cv;
  WaitEntry entries[MAXIMUM_WAIT_OBJECTS];
};

constinit std::mutex g_dispatch;
constinit std::atomic<long> g_objects{0};

// Pseudo-handles (-1 to -6, as Windows' current process and thread) are values, not objects.
bool IsPseudoHandle(HANDLE h) {
  const intptr_t v = reinterpret_cast<intptr_t>(h);
  return v < 0 && v >= -6;
}

KernelObject* ObjectOf(HANDLE h) {
  if (!h || IsPseudoHandle(h)) return nullptr;
  auto* o = static_cast<KernelObject*>(h);
  if (o->magic != kMagic) return nullptr;
  return o;
}

KernelObject* ObjectOf(HANDLE h, Kind kind) {
  KernelObject* o = ObjectOf(h);
  return o && o->kind == kind ? o : nullptr;
}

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

HANDLE NewObject(Kind kind, const VEKUC2Bytes* name) {
  if (name) return Fail(ERROR_NOT_SUPPORTED);
  KernelObject* o = New<KernelObject>(kind);
  if (!o) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  g_objects.fetch_add(1, std::memory_order_relaxed);
  SetLastError(ERROR_SUCCESS);
  return o;
}

void AddRef(KernelObject* o) { o->refs.fetch_add(1, std::memory_order_relaxed); }

void Release(KernelObject* o) {
  if (o->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    o->magic = 0;
    Delete(o);
    g_objects.fetch_sub(1, std::memory_order_relaxed);
  }
}

// Under the dispatcher lock.
bool IsSignalledFor(const KernelObject* o, uint32_t tid) {
  switch (o->kind) {
    case Kind::Event:
    case Kind::Thread: return o->signalled;
    case Kind::Semaphore: return o->count > 0;
    case Kind::Mutex: return o->owner == 0 || o->owner == tid;
  }
  return false;
}

void Acquire(KernelObject* o, uint32_t tid) {
  switch (o->kind) {
    case Kind::Event:
      if (!o->manualReset) o->signalled = false;
      break;
    case Kind::Semaphore: --o->count; break;
    case Kind::Mutex:
      o->owner = tid;
      ++o->recursion;
      break;
    case Kind::Thread: break;
  }
}

// Acquires what the wait asks for when it can be satisfied now; returns the index, or -1.
long TryAcquire(KernelObject* const* objects, uint32_t count, bool waitAll, uint32_t tid) {
  if (waitAll) {
    for (uint32_t i = 0; i < count; ++i)
      if (!IsSignalledFor(objects[i], tid)) return -1;
    for (uint32_t i = 0; i < count; ++i) Acquire(objects[i], tid);
    return 0;
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (IsSignalledFor(objects[i], tid)) {
      Acquire(objects[i], tid);
      return static_cast<long>(i);
    }
  }
  return -1;
}

void Link(Waiter& w) {
  for (uint32_t i = 0; i < w.count; ++i) {
    KernelObject* o = w.objects[i];
    WaitEntry& e = w.entries[i];
    e.waiter = &w;
    e.next = nullptr;
    e.prev = o->tail;
    if (o->tail) {
      o->tail->next = &e;
    } else {
      o->head = &e;
    }
    o->tail = &e;
    ++o->waiting;
  }
}

void Unlink(Waiter& w) {
  for (uint32_t i = 0; i < w.count; ++i) {
    KernelObject* o = w.objects[i];
    WaitEntry& e = w.entries[i];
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
    --o->waiting;
  }
}

// After the object gained a signal: satisfies its waiters, oldest first, while it can (a
// free mutex counts as signalled for every thread).
void SatisfyWaiters(KernelObject* o) {
  WaitEntry* e = o->head;
  while (e && IsSignalledFor(o, 0)) {
    Waiter& w = *e->waiter;
    long r = TryAcquire(w.objects, w.count, w.waitAll, w.tid);
    if (r < 0) {
      e = e->next;
      continue;
    }
    w.result = r;
    Unlink(w);
    w.cv.notify_one();
    e = o->head;  // the list changed; start again from the oldest waiter
  }
}

uint32_t Wait(KernelObject* const* objects, uint32_t count, bool waitAll, uint32_t ms,
              const uint64_t* signalledAfter) {
  const uint32_t tid = GetCurrentThreadId();
  std::unique_lock<std::mutex> lock(g_dispatch);
  if (signalledAfter && objects[0]->signalCount > *signalledAfter) {
    SetLastError(ERROR_SUCCESS);
    return WAIT_OBJECT_0;
  }
  long r = TryAcquire(objects, count, waitAll, tid);
  if (r >= 0) {
    SetLastError(ERROR_SUCCESS);
    return WAIT_OBJECT_0 + static_cast<uint32_t>(r);
  }
  if (ms == 0) {
    SetLastError(ERROR_SUCCESS);
    return WAIT_TIMEOUT;
  }
  Waiter w(objects, count, waitAll, tid);
  Link(w);
  if (ms == INFINITE) {
    w.cv.wait(lock, [&] { return w.result >= 0; });
  } else {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    if (!w.cv.wait_until(lock, deadline, [&] { return w.result >= 0; })) {
      Unlink(w);
      SetLastError(ERROR_SUCCESS);
      return WAIT_TIMEOUT;
    }
  }
  SetLastError(ERROR_SUCCESS);
  return WAIT_OBJECT_0 + static_cast<uint32_t>(w.result);
}

// Holds one reference to each object of a wait for its duration.
class WaitRefs {
 public:
  WaitRefs() = default;
  WaitRefs(const WaitRefs&) = delete;
  WaitRefs& operator=(const WaitRefs&) = delete;
  ~WaitRefs() {
    for (uint32_t i = 0; i < m_count; ++i) Release(m_objects[i]);
  }
  bool Add(HANDLE h) {
    KernelObject* o = ObjectOf(h);
    if (!o) return false;
    AddRef(o);
    m_objects[m_count++] = o;
    return true;
  }
  KernelObject* const* Objects() const { return m_objects; }

 private:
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
  HANDLE h = NewObject(Kind::Event, name);
  if (KernelObject* o = ObjectOf(h)) {
    o->manualReset = manualReset != FALSE;
    o->signalled = initialState != FALSE;
  }
  return h;
}

BOOL SetEvent(HANDLE event) {
  KernelObject* o = ObjectOf(event, Kind::Event);
  if (!o) return FailBool(ERROR_INVALID_HANDLE);
  std::lock_guard<std::mutex> lock(g_dispatch);
  o->signalled = true;
  ++o->signalCount;
  SatisfyWaiters(o);
  return Ok();
}

BOOL ResetEvent(HANDLE event) {
  KernelObject* o = ObjectOf(event, Kind::Event);
  if (!o) return FailBool(ERROR_INVALID_HANDLE);
  std::lock_guard<std::mutex> lock(g_dispatch);
  o->signalled = false;
  return Ok();
}

BOOL PulseEvent(HANDLE event) {
  KernelObject* o = ObjectOf(event, Kind::Event);
  if (!o) return FailBool(ERROR_INVALID_HANDLE);
  std::lock_guard<std::mutex> lock(g_dispatch);
  o->signalled = true;
  ++o->signalCount;
  SatisfyWaiters(o);
  o->signalled = false;
  return Ok();
}

uint64_t GetEventSignalCount(HANDLE event) {
  KernelObject* o = ObjectOf(event, Kind::Event);
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  std::lock_guard<std::mutex> lock(g_dispatch);
  SetLastError(ERROR_SUCCESS);
  return o->signalCount;
}

uint32_t WaitForEventAfter(HANDLE event, uint64_t signalCount, uint32_t ms) {
  if (!ObjectOf(event, Kind::Event)) return WaitFailed(ERROR_INVALID_HANDLE);
  WaitRefs refs;
  refs.Add(event);
  return Wait(refs.Objects(), 1, false, ms, &signalCount);
}

HANDLE CreateSemaphoreW(SECURITY_ATTRIBUTES*, int32_t initialCount, int32_t maximumCount,
                        const VEKUC2Bytes* name) {
  if (maximumCount < 1 || initialCount < 0 || initialCount > maximumCount)
    return Fail(ERROR_INVALID_PARAMETER);
  HANDLE h = NewObject(Kind::Semaphore, name);
  if (KernelObject* o = ObjectOf(h)) {
    o->count = initialCount;
    o->maximum = maximumCount;
  }
  return h;
}

BOOL ReleaseSemaphore(HANDLE semaphore, int32_t releaseCount, int32_t* previousCount) {
  KernelObject* o = ObjectOf(semaphore, Kind::Semaphore);
  if (!o) return FailBool(ERROR_INVALID_HANDLE);
  if (releaseCount < 1) return FailBool(ERROR_INVALID_PARAMETER);
  std::lock_guard<std::mutex> lock(g_dispatch);
  if (static_cast<long long>(o->count) + releaseCount > o->maximum)
    return FailBool(ERROR_TOO_MANY_POSTS);
  if (previousCount) *previousCount = o->count;
  o->count += releaseCount;
  SatisfyWaiters(o);
  return Ok();
}

HANDLE CreateMutexW(SECURITY_ATTRIBUTES*, BOOL initialOwner, const VEKUC2Bytes* name) {
  HANDLE h = NewObject(Kind::Mutex, name);
  if (KernelObject* o = ObjectOf(h); o && initialOwner) {
    o->owner = GetCurrentThreadId();
    o->recursion = 1;
  }
  return h;
}

BOOL ReleaseMutex(HANDLE mutex) {
  KernelObject* o = ObjectOf(mutex, Kind::Mutex);
  if (!o) return FailBool(ERROR_INVALID_HANDLE);
  const uint32_t tid = GetCurrentThreadId();
  std::lock_guard<std::mutex> lock(g_dispatch);
  if (o->owner != tid) return FailBool(ERROR_NOT_OWNER);
  if (--o->recursion == 0) {
    o->owner = 0;
    SatisfyWaiters(o);
  }
  return Ok();
}

HANDLE CreateThreadObject(uint32_t threadId) {
  HANDLE h = NewObject(Kind::Thread, nullptr);
  if (KernelObject* o = ObjectOf(h)) o->threadId = threadId;
  return h;
}

BOOL SetThreadObjectEnded(HANDLE thread, uint32_t exitCode) {
  KernelObject* o = ObjectOf(thread, Kind::Thread);
  if (!o) return FailBool(ERROR_INVALID_HANDLE);
  std::lock_guard<std::mutex> lock(g_dispatch);
  o->exitCode = exitCode;
  o->signalled = true;
  SatisfyWaiters(o);
  return Ok();
}

BOOL GetExitCodeThread(HANDLE thread, uint32_t* exitCode) {
  KernelObject* o = ObjectOf(thread, Kind::Thread);
  if (!o || !exitCode) return FailBool(o ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
  std::lock_guard<std::mutex> lock(g_dispatch);
  *exitCode = o->exitCode;
  return Ok();
}

uint32_t GetThreadId(HANDLE thread) {
  KernelObject* o = ObjectOf(thread, Kind::Thread);
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  SetLastError(ERROR_SUCCESS);
  return o->threadId;
}

HANDLE DuplicateHandle(HANDLE handle) {
  KernelObject* o = ObjectOf(handle);
  if (!o) return Fail(ERROR_INVALID_HANDLE);
  AddRef(o);
  SetLastError(ERROR_SUCCESS);
  return o;
}

BOOL CloseHandle(HANDLE handle) {
  if (handle == GetCurrentThread()) return Ok();  // closing the pseudo-handle does nothing
  KernelObject* o = ObjectOf(handle);
  if (!o) return FailBool(ERROR_INVALID_HANDLE);
  Release(o);
  return Ok();
}

uint32_t WaitForSingleObject(HANDLE handle, uint32_t ms) {
  WaitRefs refs;
  if (!refs.Add(handle)) return WaitFailed(ERROR_INVALID_HANDLE);
  return Wait(refs.Objects(), 1, false, ms, nullptr);
}

uint32_t WaitForMultipleObjects(uint32_t count, const HANDLE* handles, BOOL waitAll,
                                uint32_t ms) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles)
    return WaitFailed(ERROR_INVALID_PARAMETER);
  WaitRefs refs;
  for (uint32_t i = 0; i < count; ++i) {
    if (!refs.Add(handles[i])) return WaitFailed(ERROR_INVALID_HANDLE);
    if (waitAll) {
      for (uint32_t j = 0; j < i; ++j)
        if (refs.Objects()[j] == refs.Objects()[i]) return WaitFailed(ERROR_INVALID_PARAMETER);
    }
  }
  return Wait(refs.Objects(), count, waitAll != FALSE, ms, nullptr);
}

namespace test {
long KernelObjectCount() { return g_objects.load(std::memory_order_relaxed); }

long KernelObjectWaiterCount(HANDLE handle) {
  KernelObject* o = ObjectOf(handle);
  if (!o) return 0;
  std::lock_guard<std::mutex> lock(g_dispatch);
  return o->waiting;
}
}  // namespace test

}  // namespace vekplat
