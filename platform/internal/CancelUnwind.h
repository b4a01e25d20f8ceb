// A cancel (or pthread_exit) unwinds the stack without the address sanitizer knowing, so
// the instrumented frames it skips keep their poisoned redzones, and the sanitizer's own
// work in a clean-up further up can trip over them. Placed right above a cancellation
// point, this note clears the stack above it when the unwind passes, before any clean-up
// of the frames above runs. In other builds it is nothing.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace vekplat::internal {

class CancelUnwindNote {
 public:
  CancelUnwindNote() = default;
  ~CancelUnwindNote() {
#if defined(__SANITIZE_ADDRESS__)
    if (m_armed) __asan_handle_no_return();
#endif
  }
  // The cancellation point returned normally.
  void Passed() { m_armed = false; }
  CancelUnwindNote(const CancelUnwindNote&) = delete;
  CancelUnwindNote& operator=(const CancelUnwindNote&) = delete;

 private:
  [[maybe_unused]] bool m_armed = true;
};

}  // namespace vekplat::internal
