// Holds a VEKMutex for the life of a scope.
#pragma once

#include "VEKMutex.h"

namespace vek::internal {

class MutexHold {
 public:
  explicit MutexHold(VEKMutex& mutex) : m_mutex(mutex) { m_mutex.Lock(); }
  ~MutexHold() { m_mutex.Unlock(); }
  MutexHold(const MutexHold&) = delete;
  MutexHold& operator=(const MutexHold&) = delete;

 private:
  VEKMutex& m_mutex;
};

}  // namespace vek::internal
