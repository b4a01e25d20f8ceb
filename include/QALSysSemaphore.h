// Counting semaphores. QALSysCreateSemaphore makes one of two kinds:
//  - kind 0, fixed: a system semaphore with a fixed maximum;
//  - kind 1, resizable: its maximum and count can be changed while threads wait on it;
//    waiters move to the resized semaphore, and no unit is lost or made up.
// Any thread may wait and post; only the creator destroys it. Not copyable.
//
// Results are HRESULT-style codes: 0 on success, S_FALSE (1) when a timed wait timed out,
// E_INVALIDARG for a negative time-out other than -1, E_FAIL for a refused resize or post,
// E_NOTIMPL for a resize of the fixed kind, and otherwise the system's last error as an
// HRESULT (E_FAIL when the system gave none). Out-parameters are set only on success.
#pragma once

#include <cstddef>

#include "VEKTypes.h"

class VEK_EXPORT QALSysSemaphore {
 public:
  static constexpr char kFixed = 0;
  static constexpr char kResizable = 1;

  // Null when initialCount < 0, maxCount < -1, 0 <= maxCount < initialCount, the kind is
  // unknown or the semaphore cannot be made. maxCount -1 means 0x7FFFFFFF.
  [[nodiscard]] static QALSysSemaphore* QALSysCreateSemaphore(int maxCount, int initialCount,
                                                              char kind);

  virtual ~QALSysSemaphore();
  QALSysSemaphore(const QALSysSemaphore&) = delete;
  QALSysSemaphore& operator=(const QALSysSemaphore&) = delete;

  // Waits without limit for one unit.
  [[nodiscard]] virtual HRESULT Wait() = 0;
  // ms -1 waits without limit.
  [[nodiscard]] virtual HRESULT TimedWait(int ms) = 0;
  // Adds one unit; fails when the maximum would be passed.
  [[nodiscard]] virtual HRESULT Post() = 0;
  [[nodiscard]] virtual HRESULT GetMaxCount(int& maxCount) = 0;
  // Resizable kind: raises the maximum by maxDelta (>= 1) and the count by |countDelta|
  // (<= maxDelta).
  [[nodiscard]] virtual HRESULT IncreaseCount(int maxDelta, int countDelta);
  // Resizable kind: lowers the maximum and the count by -delta (delta < 0).
  [[nodiscard]] virtual HRESULT DecreaseCount(int delta);
  // Resizable kind: the units available now.
  [[nodiscard]] virtual HRESULT GetCurrentCount(int& count);

  // `new`/`delete` through the library's allocator (null when memory is exhausted).
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* p) noexcept;

 protected:
  QALSysSemaphore() = default;
};
