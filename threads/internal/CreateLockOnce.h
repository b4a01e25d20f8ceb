// QALCreateMutex and QALCreateResourceLock: a lock stored into the caller's pointer, in
// mode 1 at most once and race-free under VEKSysMTGlobalMutex.
#pragma once

#include <atomic>
#include <cstdint>

#include "VEKMutex.h"

namespace vek::internal {

// Race-free creation once, in mode 1, of a lock built by make().
template <class T, class Make>
void CreateLockOnce(T*& target, uint32_t mode, Make make) {
  std::atomic_ref<T*> slot(target);
  if (mode == 0) {
    slot.store(make(), std::memory_order_release);
    return;
  }
  if (mode != 1) return;
  QALMemoryBarrier();
  if (slot.load(std::memory_order_acquire)) return;
  VEKSysMTGlobalMutex(1, nullptr, 0);
  if (!slot.load(std::memory_order_acquire)) {
    T* lock = make();
    QALMemoryBarrier();
    slot.store(lock, std::memory_order_release);
  }
  VEKSysMTGlobalMutex(2, nullptr, 0);
}

}  // namespace vek::internal
