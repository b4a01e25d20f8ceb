// Holds a VEKResourceLock in one mode for the life of a scope.
#pragma once

#include "VEKResourceLock.h"

namespace vek::internal {

template <void (VEKResourceLock::*Take)(), void (VEKResourceLock::*Give)()>
class ResourceLockHold {
 public:
  explicit ResourceLockHold(VEKResourceLock& lock) : m_lock(lock) { (m_lock.*Take)(); }
  ~ResourceLockHold() { (m_lock.*Give)(); }
  ResourceLockHold(const ResourceLockHold&) = delete;
  ResourceLockHold& operator=(const ResourceLockHold&) = delete;

 private:
  VEKResourceLock& m_lock;
};

using ReadLockHold = ResourceLockHold<&VEKResourceLock::ReadLock, &VEKResourceLock::ReadUnlock>;
using WriteLockHold = ResourceLockHold<&VEKResourceLock::WriteLock, &VEKResourceLock::WriteUnlock>;

}  // namespace vek::internal
