// Reader/writer lock of the library: a handle on one implementation, not copyable.
//  - Waiting-point form (the default, and what the library itself uses): readers count
//    themselves in one atomic word; a writer holds a recursive mutex from WriteLock to
//    WriteUnlock and waits on a waiting point until no reader remains. A waiting writer
//    holds back new readers: they block on that mutex until WriteUnlock. The writer may
//    take read locks and the write lock again; a reader that asks for the write lock, or
//    for a second read lock while a writer waits, waits for ever.
//  - Slim form (argument 0, when the system offers it): not recursive in any mode; a
//    waiting writer holds back new readers too.
// Any operation may run on any thread. A lock whose implementation could not be allocated
// does nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "VEKTypes.h"

class VEKResourceLockImpl;

class VEK_EXPORT VEKResourceLock {
 public:
  // 0 takes the slim form when available; any other value the waiting-point form.
  explicit VEKResourceLock(unsigned char waitingPointForm = 1);
  ~VEKResourceLock();
  VEKResourceLock(const VEKResourceLock&) = delete;
  VEKResourceLock& operator=(const VEKResourceLock&) = delete;

  void ReadLock();
  void ReadUnlock();
  void WriteLock();
  void WriteUnlock();

  // `new VEKResourceLock` yields null when memory is exhausted.
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* p) noexcept;

 private:
  friend class VEKResourceLockInternals;
  VEKResourceLockImpl* m_impl = nullptr;
};

// As QALCreateMutex, for a VEKResourceLock in the waiting-point form.
VEK_EXPORT void QALCreateResourceLock(VEKResourceLock*& target, uint32_t mode);
