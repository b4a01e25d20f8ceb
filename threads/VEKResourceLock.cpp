#include "VEKResourceLock.h"

#include <atomic>
#include <typeinfo>

#include "VEKMutex.h"
#include "VEKWaitingPoint.h"
#include "platform/base.h"
#include "platform/sync.h"
#include "platform/threads.h"
#include "threads/internal/CreateLockOnce.h"
#include "threads/internal/EventTrace.h"
#include "threads/internal/SRWEntryPoints.h"
#include "threads/internal/VEKWaitingPointInternals.h"
#include "threads/internal/VEKResourceLockTestHooks.h"

class VEKResourceLockImpl {
 public:
  VEKResourceLockImpl() = default;
  VEKResourceLockImpl(const VEKResourceLockImpl&) = delete;
  VEKResourceLockImpl& operator=(const VEKResourceLockImpl&) = delete;
  virtual ~VEKResourceLockImpl() = default;
  virtual void ReadLock() = 0;
  virtual void ReadUnlock() = 0;
  virtual void WriteLock() = 0;
  virtual void WriteUnlock() = 0;
};

namespace {

constinit std::atomic<void (*)()> g_writerWaitHook{nullptr};
constinit std::atomic<void (*)()> g_readerHeldBackHook{nullptr};
constinit std::atomic<void (*)()> g_writeUnlockedHook{nullptr};

void RunHook(const std::atomic<void (*)()>& hook) {
  if (auto f = hook.load(std::memory_order_acquire)) f();
}

// The implementations are cache-line aligned, so that the locks of different objects
// never share a line.
class alignas(vekplat::kCacheLine) VEKResourceLockSRWImpl final : public VEKResourceLockImpl {
 public:
  explicit VEKResourceLockSRWImpl(const vek::internal::SRWFunctions* f) : m_f(f) {
    m_f->initialize(&m_lock);
  }
  void ReadLock() override { m_f->acquireShared(&m_lock); }
  void ReadUnlock() override { m_f->releaseShared(&m_lock); }
  void WriteLock() override { m_f->acquireExclusive(&m_lock); }
  void WriteUnlock() override { m_f->releaseExclusive(&m_lock); }

 private:
  const vek::internal::SRWFunctions* m_f;
  vekplat::SRWLOCK m_lock = vekplat::SRWLOCK_INIT;
};

// Readers count themselves in one atomic word. A writer holds the recursive mutex from
// WriteLock to WriteUnlock and, as soon as it asks, sets the word's writer bit: readers that
// arrive from then on block on the mutex until WriteUnlock, so a waiting writer holds back
// new readers. When readers are inside, the writer sets the
// waiting bit with the writer bit and waits on the waiting point; the reader whose leaving
// makes the word exactly "writer | waiting" (no reader left) broadcasts. The writer reads
// the broadcast count before it sets the bits, and no other broadcast can come in between,
// so it neither misses that wake-up nor takes another for it; and that reader touches
// nothing of the lock after its broadcast, so the writer may destroy it.
//
// The writer may take read locks (they pass the mutex it holds) and the write lock again;
// a reader that asks for the write lock waits for ever (no upgrade), and so does a reader
// that asks for a second read lock while a writer waits.
class alignas(vekplat::kCacheLine) VEKResourceLockWPImpl final : public VEKResourceLockImpl {
 public:
  VEKResourceLockWPImpl() = default;
  ~VEKResourceLockWPImpl() override { m_waitingPoint.Broadcast(); }
  bool Usable() const { return VEKWaitingPointInternals::HasRecord(m_waitingPoint); }

  void ReadLock() override {
    Trace("evt=readW | m=" VEK_EVT_ADDR " \n", this);
    // A reader counts itself only while no writer holds the lock or waits for it, so the
    // count is always that of the readers inside.
    uint32_t v = m_state.load(std::memory_order_relaxed);
    while (!(v & kWriter)) {
      if (m_state.compare_exchange_weak(v, v + 1, std::memory_order_acquire,
                                        std::memory_order_relaxed)) {
        Trace("evt=readS | m=" VEK_EVT_ADDR " \n", this);
        return;
      }
    }
    // Queue behind the writer on the mutex. Whoever holds the mutex is the writer or
    // nobody, so the count may grow freely then.
    RunHook(g_readerHeldBackHook);
    m_mutex.Lock();
    m_state.fetch_add(1, std::memory_order_acquire);
    m_mutex.Unlock();
    Trace("evt=readS | m=" VEK_EVT_ADDR " \n", this);
  }

  void ReadUnlock() override {
    const bool trace = m_trace;  // the lock may be gone once the count has fallen
    const void* self = this;
    Leave();
    if (trace) VEKThrDebugTrace("evt=readU | m=" VEK_EVT_ADDR " \n", vek::internal::EvtAddr(self));
  }

  void WriteLock() override {
    Trace("evt=writW | m=" VEK_EVT_ADDR " \n", this);
    m_mutex.Lock();
    if (m_writeDepth++ == 0) {
      uint32_t v = 0;
      if (!m_state.compare_exchange_strong(v, kWriter, std::memory_order_acquire,
                                           std::memory_order_relaxed)) {
        const uint64_t seen = m_waitingPoint.GetBroadcastCount();
        uint32_t next;
        do {
          next = v | kWriter | ((v & kReaders) ? kWaiting : 0);
        } while (!m_state.compare_exchange_weak(v, next, std::memory_order_acq_rel,
                                                std::memory_order_relaxed));
        if (next & kWaiting) WaitForReaders(seen);
      }
    }
    Trace("evt=writS | m=" VEK_EVT_ADDR " \n", this);
  }

  void WriteUnlock() override {
    if (--m_writeDepth == 0) {
      m_state.fetch_and(~(kWriter | kWaiting), std::memory_order_release);
      // Only a writer that holds the mutex ever waits on the waiting point, so a broadcast
      // here would wake nobody: its line is all that is written.
      NoteBroadcast();
    }
    m_mutex.Unlock();
    RunHook(g_writeUnlockedHook);
  }

 private:
  static constexpr uint32_t kWriter = 1u << 31;
  static constexpr uint32_t kWaiting = 1u << 30;  // the writer waits for the readers inside
  static constexpr uint32_t kReaders = kWaiting - 1;

  void Trace(const char* format, const void* address) const {
    if (m_trace) VEKThrDebugTrace(format, vek::internal::EvtAddr(address));
  }

  void NoteBroadcast() const { Trace("evt=bcast | wp=" VEK_EVT_ADDR " \n", &m_waitingPoint); }

  // One reader out. The last one that a writer waits for broadcasts; otherwise, when the
  // count falls to zero, no writer waits, and only the broadcast's line is written.
  void Leave() {
    const bool trace = m_trace;
    const void* waitingPoint = &m_waitingPoint;
    const uint32_t after = m_state.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (after == (kWriter | kWaiting)) {
      m_waitingPoint.Broadcast();
    } else if ((after & kReaders) == 0 && trace) {
      VEKThrDebugTrace("evt=bcast | wp=" VEK_EVT_ADDR " \n", vek::internal::EvtAddr(waitingPoint));
    }
  }

  // The writer and waiting bits are set and readers are inside: waits for the broadcast of
  // the last one. A writer cancelled in this wait gives the lock up again.
  void WaitForReaders(uint64_t seen) {
    class GiveUp {
     public:
      GiveUp(VEKResourceLockWPImpl& l, uint64_t seen) : m_lock(l), m_seen(seen) {}
      ~GiveUp() {
        if (m_armed) m_lock.AbandonWriteLock(m_seen);
      }
      void Disarm() { m_armed = false; }
      GiveUp(const GiveUp&) = delete;
      GiveUp& operator=(const GiveUp&) = delete;

     private:
      VEKResourceLockWPImpl& m_lock;
      uint64_t m_seen;
      bool m_armed = true;
    } giveUp(*this, seen);
    // Earlier broadcasts may have left the waiting point set: only the count may wake us.
    m_waitingPoint.Reset();
    RunHook(g_writerWaitHook);
    while (m_waitingPoint.WaitAfter(seen, -1) != 0) {
    }
    giveUp.Disarm();
  }

  // Clean-up of a writer cancelled while it waited for the readers: takes its bits back and
  // releases the mutex. When the last reader has already counted itself out, its broadcast
  // is owed: it is awaited first, so that it cannot reach a later writer.
  void AbandonWriteLock(uint64_t seen) {
    uint32_t v = m_state.load(std::memory_order_acquire);
    for (;;) {
      if (v == (kWriter | kWaiting)) {
        vekplat::CancellationOff off;
        while (m_waitingPoint.WaitAfter(seen, -1) != 0) {
        }
        m_state.fetch_and(~(kWriter | kWaiting), std::memory_order_release);
        break;
      }
      if (m_state.compare_exchange_weak(v, v & kReaders, std::memory_order_acq_rel,
                                        std::memory_order_acquire))
        break;
    }
    m_writeDepth = 0;
    m_mutex.Unlock();
  }

  VEKMutex m_mutex{0, 1, 0};
  VEKWaitingPoint m_waitingPoint{0, -1};
  std::atomic<uint32_t> m_state{0};  // kWriter | kWaiting | readers inside
  int32_t m_writeDepth = 0;          // guarded by m_mutex
  const bool m_trace = VEKThrDebugInit() != 0;
};

}  // namespace

class VEKResourceLockInternals {
 public:
  static VEKResourceLockImpl* Impl(const VEKResourceLock& l) { return l.m_impl; }
};

void* VEKResourceLock::operator new(size_t size) noexcept { return vekplat::Alloc(size); }
void VEKResourceLock::operator delete(void* p) noexcept { vekplat::Free(p); }

VEKResourceLock::VEKResourceLock(unsigned char waitingPointForm) {
  if (waitingPointForm == 0) {
    if (const vek::internal::SRWFunctions* f = vek::internal::ResourceLockSRWTable().Get())
      m_impl = vekplat::NewCacheAligned<VEKResourceLockSRWImpl>(f);
  }
  if (!m_impl) {
    auto* impl = vekplat::NewCacheAligned<VEKResourceLockWPImpl>();
    // Without its waiting point a writer could not wait for the readers: such a lock is
    // as one whose implementation could not be allocated.
    if (impl && !impl->Usable()) {
      vekplat::DeleteCacheAligned(impl);
      impl = nullptr;
    }
    m_impl = impl;
  }
}

VEKResourceLock::~VEKResourceLock() {
  vekplat::DeleteCacheAligned(m_impl);
  m_impl = nullptr;
}

void VEKResourceLock::ReadLock() {
  if (m_impl) m_impl->ReadLock();
}
void VEKResourceLock::ReadUnlock() {
  if (m_impl) m_impl->ReadUnlock();
}
void VEKResourceLock::WriteLock() {
  if (m_impl) m_impl->WriteLock();
}
void VEKResourceLock::WriteUnlock() {
  if (m_impl) m_impl->WriteUnlock();
}

void QALCreateResourceLock(VEKResourceLock*& target, uint32_t mode) {
  vek::internal::CreateLockOnce(target, mode, [] { return new VEKResourceLock(1); });
}

namespace vek::test {
int ResourceLockForm(const VEKResourceLock& lock) {
  VEKResourceLockImpl* impl = VEKResourceLockInternals::Impl(lock);
  if (!impl) return 0;
  return dynamic_cast<VEKResourceLockSRWImpl*>(impl) ? 2 : 1;
}

void SetResourceLockWriterWaitHook(void (*hook)()) {
  g_writerWaitHook.store(hook, std::memory_order_release);
}

void SetResourceLockReaderHeldBackHook(void (*hook)()) {
  g_readerHeldBackHook.store(hook, std::memory_order_release);
}

void SetResourceLockWriteUnlockedHook(void (*hook)()) {
  g_writeUnlockedHook.store(hook, std::memory_order_release);
}
}  // namespace vek::test
