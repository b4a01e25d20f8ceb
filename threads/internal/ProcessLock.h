// A recursive lock for the library's process-wide tables: constant-initialised, usable
// before any C++ initialiser has run, never destroyed, and it never fails (no allocation),
// so a scope that holds it always holds it. The owner may lock again and unlocks as often.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/sync.h"

namespace vek::internal {

// The calling thread's identity for ProcessLock: the address of a thread-local byte.
inline thread_local char t_processLockSelf = 0;

class ProcessLock {
 public:
  constexpr ProcessLock() = default;
  ProcessLock(const ProcessLock&) = delete;
  ProcessLock& operator=(const ProcessLock&) = delete;

  void Lock() {
    const uintptr_t self = reinterpret_cast<uintptr_t>(&t_processLockSelf);
    if (m_owner.load(std::memory_order_relaxed) == self) {
      ++m_depth;
      return;
    }
    vekplat::AcquireSRWLockExclusive(&m_lock);
    m_owner.store(self, std::memory_order_relaxed);
    m_depth = 1;
  }
  void Unlock() {
    if (--m_depth > 0) return;
    m_owner.store(0, std::memory_order_relaxed);
    vekplat::ReleaseSRWLockExclusive(&m_lock);
  }

 private:
  vekplat::SRWLOCK m_lock = vekplat::SRWLOCK_INIT;
  std::atomic<uintptr_t> m_owner{0};
  int m_depth = 0;  // changed by the owner only
};

class ProcessLockHold {
 public:
  explicit ProcessLockHold(ProcessLock& lock) : m_lock(lock) { m_lock.Lock(); }
  ~ProcessLockHold() { m_lock.Unlock(); }
  ProcessLockHold(const ProcessLockHold&) = delete;
  ProcessLockHold& operator=(const ProcessLockHold&) = delete;

 private:
  ProcessLock& m_lock;
};

}  // namespace vek::internal
