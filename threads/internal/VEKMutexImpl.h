// The implementations behind VEKMutex, each on cache lines of its own (made with
// vekplat::NewCacheAligned), so that the locks of different objects never share a line.
#pragma once

#include "platform/sync.h"
#include "threads/internal/SRWEntryPoints.h"

class VEKMutexImpl {
 public:
  VEKMutexImpl() = default;
  VEKMutexImpl(const VEKMutexImpl&) = delete;
  VEKMutexImpl& operator=(const VEKMutexImpl&) = delete;
  virtual ~VEKMutexImpl() = default;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  // 0 taken, 1 held elsewhere.
  virtual int TryLock() = 0;
};

// Recursive: one critical section.
class alignas(vekplat::kCacheLine) VEKMutexCSImpl final : public VEKMutexImpl {
 public:
  VEKMutexCSImpl() { vekplat::InitializeCriticalSection(&m_cs); }
  ~VEKMutexCSImpl() override { vekplat::DeleteCriticalSection(&m_cs); }
  void Lock() override { vekplat::EnterCriticalSection(&m_cs); }
  void Unlock() override { vekplat::LeaveCriticalSection(&m_cs); }
  int TryLock() override { return vekplat::TryEnterCriticalSection(&m_cs) ? 0 : 1; }

 private:
  vekplat::CRITICAL_SECTION m_cs;
};

// Not recursive: a slim lock used exclusively, through the looked-up entry points.
class alignas(vekplat::kCacheLine) VEKMutexSRWImpl final : public VEKMutexImpl {
 public:
  explicit VEKMutexSRWImpl(const vek::internal::SRWFunctions* f) : m_f(f) {
    m_f->initialize(&m_lock);
  }
  void Lock() override { m_f->acquireExclusive(&m_lock); }
  void Unlock() override { m_f->releaseExclusive(&m_lock); }
  int TryLock() override { return m_f->tryAcquireExclusive(&m_lock) ? 0 : 1; }

 private:
  const vek::internal::SRWFunctions* m_f;
  vekplat::SRWLOCK m_lock = vekplat::SRWLOCK_INIT;
};
