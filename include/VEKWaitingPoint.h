// A waiting point: a manual-reset event that threads wait on and that Broadcast signals,
// either by setting it (it stays signalled until Reset) or, in pulse mode, by pulsing it
// (the threads waiting at that moment are released and it stays not signalled). Any thread
// may broadcast, reset and wait; only the creator destroys it. Not copyable.
//
// In pulse mode a wake-up sent between a caller's check of its condition and its Wait would
// be lost. Such a caller reads GetBroadcastCount while it still holds the lock of its
// condition and waits with WaitAfter, which returns at once when a Broadcast came since.
//
// With the thread-debug channel on, the operations write "evt=" lines. A waiting point whose
// record could not be allocated does nothing, and its waits return -1 at once.
#pragma once

#include <cstdint>

#include "VEKTypes.h"

class VEK_EXPORT VEKWaitingPoint {
 public:
  // pulse != 0: Broadcast pulses. notSignalled == 0: built signalled.
  explicit VEKWaitingPoint(int pulse = 0, int notSignalled = -1);
  ~VEKWaitingPoint();
  VEKWaitingPoint(const VEKWaitingPoint&) = delete;
  VEKWaitingPoint& operator=(const VEKWaitingPoint&) = delete;

  void Broadcast();
  void Reset();
  // timeoutMs -1 waits without limit; 0 when released, -1 on time-out or failure.
  [[nodiscard]] int32_t Wait(int timeoutMs);

  // The number of broadcasts so far (0 without record).
  uint64_t GetBroadcastCount() const;
  // As Wait, but returns 0 at once when a Broadcast came after broadcastCount was read.
  [[nodiscard]] int32_t WaitAfter(uint64_t broadcastCount, int timeoutMs);

 private:
  friend class VEKWaitingPointInternals;
  struct Record;
  Record* m_data = nullptr;
};
