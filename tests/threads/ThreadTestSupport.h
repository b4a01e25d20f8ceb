// Helpers of the thread tests: a gate that thread functions wait on, and waiting for a
// condition without timing (the test's own time-out ends a hang).
#pragma once

#include <atomic>
#include <thread>

namespace vektest {

template <class Pred>
void Until(Pred pred) {
  while (!pred()) std::this_thread::yield();
}

// Opened once; Wait returns once it is open.
class Gate {
 public:
  void Open() { m_open.store(true, std::memory_order_release); }
  void Wait() const { Until([&] { return m_open.load(std::memory_order_acquire); }); }
  bool IsOpen() const { return m_open.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> m_open{false};
};

}  // namespace vektest
