// Race-free creation of a process-wide object on first use: each caller that finds the
// slot empty makes one and installs it with a compare-and-swap; a caller that loses the
// race destroys its own and uses the installed one.
#pragma once

#include <atomic>

namespace vek::internal {

// The installed object, or null when make() gave null (the slot stays empty).
template <class T, class Make, class Destroy>
T* PublishOnce(std::atomic<T*>& slot, Make make, Destroy destroy) {
  T* current = slot.load(std::memory_order_acquire);
  if (current) return current;
  T* made = make();
  if (!made) return nullptr;
  if (!slot.compare_exchange_strong(current, made, std::memory_order_acq_rel,
                                    std::memory_order_acquire)) {
    destroy(made);
    return current;
  }
  return made;
}

}  // namespace vek::internal
