// Exclusive lock of the library. A VEKMutex is a handle on one implementation chosen when it
// is built: a recursive critical section (the default; the owner may lock again and unlocks
// as often) or a non-recursive slim lock (a second Lock by the owner blocks for ever, its
// TryLock fails). Handles are not copyable. Lock, Unlock and TryLock may run on any thread.
//
// A lazily created mutex (lazy != 0) gets its implementation, always the critical-section
// form, on its first Lock or TryLock, under the process lock `_mutexGlobal`. Its constructor
// is a constant expression, so a lazy mutex with static storage is constant-initialised and
// can be used before any C++ initialiser of its library has run.
//
// A mutex without implementation (allocation failed) does not lock: Lock and Unlock do
// nothing and TryLock reports busy; Lock and TryLock try to create it again each time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "VEKTypes.h"

class VEKMutexImpl;

class VEK_EXPORT VEKMutex {
 public:
  // (lockNow, forceCriticalSection, lazy); the default is the recursive critical section.
  // forceCriticalSection 0 takes the slim form when the system offers it. lockNow locks the
  // new mutex for the constructing thread; it is ignored for a lazy mutex.
  constexpr explicit VEKMutex(int lockNow = 0, int forceCriticalSection = 1, int lazy = 0)
      : m_impl(nullptr) {
    if (!lazy) Build(lockNow, forceCriticalSection);
  }
  ~VEKMutex();
  VEKMutex(const VEKMutex&) = delete;
  VEKMutex& operator=(const VEKMutex&) = delete;

  void Lock();
  void Unlock();
  // 0 when the lock was taken, 1 when it is held elsewhere (or cannot be created).
  int TryLock();
  // Non-zero when the implementation exists.
  int IsCreated() const;

  // Allocation through the library's allocator: `new VEKMutex` yields null when memory is
  // exhausted.
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* p) noexcept;

  // The process lock under which lazily created mutexes create their implementation.
  static VEKMutex& _mutexGlobal;
  // The operations through which the lazy creation and VEKSysMTGlobalMutex lock and unlock
  // the process locks; a host may redirect them.
  static void (VEKMutex::*LockF)();
  static void (VEKMutex::*UnlockF)();
  static int (VEKMutex::*TryLockF)();

 private:
  friend class VEKMutexInternals;

  void Build(int lockNow, int forceCriticalSection);
  // Creates the implementation when it is missing: the critical section when
  // forceCriticalSection is non-zero, else the slim form with the critical section as
  // fallback; with lockGlobal (and this is not _mutexGlobal) under _mutexGlobal.
  void _Initialize(int lockGlobal, int forceCriticalSection);
  VEKMutexImpl* CreateLazily();

  std::atomic<VEKMutexImpl*> m_impl;
};

// The process-wide recursive lock: operation 1 locks it (returns 1), operation 2 unlocks it
// (returns 0). A non-null name, non-zero flags or another operation return -1 at once.
VEK_EXPORT int VEKSysMTGlobalMutex(int operation, const char* name, int flags);

// Mode 0 stores a new default VEKMutex into target (null when allocation fails) without
// looking at the old value; mode 1 does so only when target is null, once and race-free
// under VEKSysMTGlobalMutex; other modes do nothing.
VEK_EXPORT void QALCreateMutex(VEKMutex*& target, uint32_t mode);

// A full memory barrier.
VEK_EXPORT void QALMemoryBarrier();

// One looked-up entry point of the system library.
using QALSysEntryPoint = void (*)();
constexpr int QALSysSRWLockEntryPointCount = 8;
// Looks the slim reader/writer entry points up in "kernel32.dll" once per process and
// returns S_OK or E_FAIL (a name missing). On S_OK, when table is not null, copies the eight
// entry points into it: InitializeSRWLock, AcquireSRWLockExclusive, ReleaseSRWLockExclusive,
// TryAcquireSRWLockExclusive, AcquireSRWLockShared, ReleaseSRWLockShared,
// TryAcquireSRWLockShared, SleepConditionVariableSRW. On E_FAIL the table is left untouched.
[[nodiscard]] VEK_EXPORT HRESULT QALSysSRWLockLoadEntryPoints(QALSysEntryPoint* table);
