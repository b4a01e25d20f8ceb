// Manual-reset events. CreateVEKEvent makes one; the creator sets, resets and destroys it
// (through VEKEventImpl), and any thread waits on it with WaitForSingleEvent or
// WaitForMultipleEvents. Events are not copyable. With the thread-debug channel on, each
// operation writes an "evt=" line.
#pragma once

#include <cstddef>

#include "VEKTypes.h"

class VEK_EXPORT VEKEvent {
 public:
  virtual ~VEKEvent();
  VEKEvent(const VEKEvent&) = delete;
  VEKEvent& operator=(const VEKEvent&) = delete;

  // `new` of an event yields null when memory is exhausted; `delete` releases it.
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* p) noexcept;

 protected:
  VEKEvent() = default;
};

// A manual-reset event, signalled when initialState is non-zero; null when it cannot be
// made.
[[nodiscard]] VEK_EXPORT VEKEvent* CreateVEKEvent(int initialState);

// The event that CreateVEKEvent returns: one manual-reset event of the platform.
class VEK_EXPORT VEKEventImpl final : public VEKEvent {
 public:
  ~VEKEventImpl() override;  // closes the event
  // Non-zero on success.
  virtual int Set();    // to signalled
  virtual int Reset();  // to not signalled
  HANDLE GetHandle() const { return m_handle; }

 private:
  friend VEKEvent* CreateVEKEvent(int initialState);
  explicit VEKEventImpl(HANDLE handle) : m_handle(handle) {}
  HANDLE m_handle;
};

// Results of the wait functions besides 0 (or an index).
constexpr int VEK_EVENT_WAIT_FAILED = 1000;
constexpr int VEK_EVENT_WAIT_TIMEOUT = 1001;

// timeoutMs -1 waits without limit; any other value is an unsigned count of milliseconds.
// 0 when signalled, 1001 on time-out, 1000 for a null event or a failed wait.
[[nodiscard]] VEK_EXPORT int WaitForSingleEvent(VEKEvent* event, int timeoutMs);

// Waits for any (waitAll 0) or all of count events. The index of the signalled event (the
// lowest one; 0 when waiting for all), 1001 on time-out, 1000 when count is below 1 or above
// 64, the array or one of its events is null, or the wait fails.
[[nodiscard]] VEK_EXPORT int WaitForMultipleEvents(int count, VEKEvent** events, int waitAll, int timeoutMs);
