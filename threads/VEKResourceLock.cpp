#include "VEKResourceLock.h"

#include <atomic>
#include <typeinfo>

#include "VEKMutex.h"
#include "VEKWaitingPoint.h"
#include "platform/base.h"
#include "platform/sync.h"
#include "threads/internal/CreateLockOnce.h"
#include "threads/internal/EventTrace.h"
#include "threads/internal/SRWEntryPoints.h"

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

class VEKResourceLockSRWImpl final : public VEKResourceLockImpl {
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

// Readers count themselves under the mutex; a writer keeps the mutex from WriteLock to
// WriteUnlock and sleeps on the waiting point while readers remain. The writer resets the
// waiting point under the mutex and the last reader broadcasts under it, and a broadcast
// leaves the manual-reset event signalled, so the writer cannot miss that wake-up.
class VEKResourceLockWPImpl final : public VEKResourceLockImpl {
 public:
  VEKResourceLockWPImpl() = default;
  ~VEKResourceLockWPImpl() override { m_waitingPoint.Broadcast(); }

  void ReadLock() override {
    VEKThrDebugTrace("evt=readW | m=" VEK_EVT_ADDR " \n", vek::internal::EvtAddr(this));
    m_mutex.Lock();
    ++m_readers;
    m_mutex.Unlock();
    VEKThrDebugTrace("evt=readS | m=" VEK_EVT_ADDR " \n", vek::internal::EvtAddr(this));
  }

  void ReadUnlock() override {
    m_mutex.Lock();
    if (--m_readers == 0) m_waitingPoint.Broadcast();
    VEKThrDebugTrace("evt=readU | m=" VEK_EVT_ADDR " \n", vek::internal::EvtAddr(this));
    m_mutex.Unlock();
  }

  void WriteLock() override {
    VEKThrDebugTrace("evt=writW | m=" VEK_EVT_ADDR " \n", vek::internal::EvtAddr(this));
    m_mutex.Lock();
    while (m_readers != 0) {
      m_waitingPoint.Reset();
      m_mutex.Unlock();
      if (auto hook = g_writerWaitHook.load(std::memory_order_acquire)) hook();
      (void)m_waitingPoint.Wait(-1);
      m_mutex.Lock();
    }
    VEKThrDebugTrace("evt=writS | m=" VEK_EVT_ADDR " \n", vek::internal::EvtAddr(this));
  }

  void WriteUnlock() override {
    m_mutex.Unlock();
    m_waitingPoint.Broadcast();
  }

 private:
  VEKMutex m_mutex{0, 1, 0};
  VEKWaitingPoint m_waitingPoint{0, -1};
  int32_t m_readers = 0;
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
      m_impl = vekplat::New<VEKResourceLockSRWImpl>(f);
  }
  if (!m_impl) m_impl = vekplat::New<VEKResourceLockWPImpl>();
}

VEKResourceLock::~VEKResourceLock() {
  vekplat::Delete(m_impl);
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
}  // namespace vek::test
