// Platform layer, sync: critical sections, the slim reader/writer lock and its condition
// variable, and kernel objects (events, semaphores, mutex objects, thread objects).
//
//  - A critical section is a recursive mutex: its owner may enter again and leaves as often.
//  - The slim reader/writer lock is one pointer-sized word, zero when free. It is not
//    recursive in any mode: an owner that acquires again blocks for ever, and its
//    try-acquire fails. Waiting writers are preferred over arriving readers.
//  - Kernel objects live behind handles: a handle is an index into a process-wide handle
//    table with a generation count, never an address. A closed or never-issued handle is
//    refused with ERROR_INVALID_HANDLE (a wait on it fails), a second CloseHandle fails,
//    and an object lives while any handle to it is open or any call, a wait included,
//    holds it. Each object has its own lock; threads on different objects share nothing.
//  - Waits: wait-one, wait-any and wait-all over at most 64 handles, with time-outs in
//    milliseconds (INFINITE waits without limit). Each wait sleeps on a wake-up record of
//    its own that whoever satisfies it posts. A pulse wakes exactly the threads waiting at that
//    moment. Every wait is a cancellation point and cancellation-safe: a thread cancelled
//    inside it leaves nothing linked and gives back what the wait had taken.
//  - A mutex object whose owner thread ends while holding it is abandoned: the next wait
//    that takes it returns WAIT_ABANDONED_0 (+ the index) and owns it.
//
// Every kernel-object call sets the calling thread's last-error code: 0 on success,
// ERROR_INVALID_HANDLE for a null, closed or foreign handle, ERROR_INVALID_PARAMETER for
// bad counts, ERROR_NOT_SUPPORTED for a named object, ERROR_NOT_ENOUGH_MEMORY when the
// object or its handle cannot be allocated. The lock functions never fail and do not
// touch the last error. The function signatures take only plain records and integers, so
// the lock functions can be served by name from the "kernel32.dll" built-in module and
// called through a cast.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "VEKTypes.h"
#include "platform/TestExport.h"

namespace vekplat {

using BOOLEAN = unsigned char;

constexpr uint32_t INFINITE = 0xFFFFFFFFu;
constexpr uint32_t WAIT_OBJECT_0 = 0;
constexpr uint32_t WAIT_ABANDONED_0 = 0x80;
constexpr uint32_t WAIT_FAILED = 0xFFFFFFFFu;
// WAIT_TIMEOUT (258) is in VEKTypes.h.
constexpr uint32_t MAXIMUM_WAIT_OBJECTS = 64;
constexpr uint32_t STILL_ACTIVE = 259;

// ---------------------------------------------------------------------------------------
// Critical sections (recursive).
struct CRITICAL_SECTION {
  alignas(16) unsigned char opaque[64];
};
VEK_TEST_EXPORT void InitializeCriticalSection(CRITICAL_SECTION* cs);
VEK_TEST_EXPORT void DeleteCriticalSection(CRITICAL_SECTION* cs);
VEK_TEST_EXPORT void EnterCriticalSection(CRITICAL_SECTION* cs);
VEK_TEST_EXPORT void LeaveCriticalSection(CRITICAL_SECTION* cs);
// TRUE when entered (also by the owner again), FALSE when another thread owns it.
VEK_TEST_EXPORT BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs);

// ---------------------------------------------------------------------------------------
// Slim reader/writer lock: one pointer-sized record, all zero when free (a zero-filled
// static is a valid free lock).
struct SRWLOCK {
  void* Ptr;
};
constexpr SRWLOCK SRWLOCK_INIT = {nullptr};

VEK_TEST_EXPORT void InitializeSRWLock(SRWLOCK* lock);
VEK_TEST_EXPORT void AcquireSRWLockExclusive(SRWLOCK* lock);
VEK_TEST_EXPORT void ReleaseSRWLockExclusive(SRWLOCK* lock);
// TRUE (1) when acquired, FALSE (0) when the lock is held in any mode.
VEK_TEST_EXPORT BOOLEAN TryAcquireSRWLockExclusive(SRWLOCK* lock);
VEK_TEST_EXPORT void AcquireSRWLockShared(SRWLOCK* lock);
VEK_TEST_EXPORT void ReleaseSRWLockShared(SRWLOCK* lock);
// FALSE also while a writer waits, as an arriving reader would block then.
VEK_TEST_EXPORT BOOLEAN TryAcquireSRWLockShared(SRWLOCK* lock);

// Condition variable over a slim lock: one pointer-sized record, zero when built.
struct CONDITION_VARIABLE {
  void* Ptr;
};
constexpr CONDITION_VARIABLE CONDITION_VARIABLE_INIT = {nullptr};
constexpr uint32_t CONDITION_VARIABLE_LOCKMODE_SHARED = 1;

VEK_TEST_EXPORT void InitializeConditionVariable(CONDITION_VARIABLE* cv);
// Releases the lock (shared when flags has CONDITION_VARIABLE_LOCKMODE_SHARED, else
// exclusive), sleeps until woken or ms passed, and acquires the lock again in the same mode.
// TRUE when woken (spurious wake-ups possible), FALSE with ERROR_TIMEOUT on time-out.
VEK_TEST_EXPORT BOOL SleepConditionVariableSRW(CONDITION_VARIABLE* cv, SRWLOCK* lock, uint32_t ms,
                                          uint32_t flags);
VEK_TEST_EXPORT void WakeConditionVariable(CONDITION_VARIABLE* cv);
VEK_TEST_EXPORT void WakeAllConditionVariable(CONDITION_VARIABLE* cv);

// ---------------------------------------------------------------------------------------
// Kernel objects. Security attributes are accepted for the shape of the calls and ignored;
// names are not supported (null only).
struct SECURITY_ATTRIBUTES;

// Events: manual-reset (stays signalled until reset) or auto-reset (one waiter takes it).
[[nodiscard]] VEK_TEST_EXPORT HANDLE CreateEventW(SECURITY_ATTRIBUTES* attributes, BOOL manualReset,
                                             BOOL initialState, const VEKUC2Bytes* name);
VEK_TEST_EXPORT BOOL SetEvent(HANDLE event);
VEK_TEST_EXPORT BOOL ResetEvent(HANDLE event);
// Releases the threads waiting now (all of them for a manual-reset event, one for an
// auto-reset event) and leaves the event not signalled. A wait-all among them is released
// when its other objects are signalled at that moment and their locks are free; otherwise
// it looks again after the pulse (and misses it).
VEK_TEST_EXPORT BOOL PulseEvent(HANDLE event);

// The event's signal count: how many times SetEvent or PulseEvent has run on it. A caller
// that reads it under its own lock and then, after releasing that lock, waits with
// WaitForEventAfter cannot miss a pulse sent in between. 0 with ERROR_INVALID_HANDLE for
// a handle that is not an event.
VEK_TEST_EXPORT uint64_t GetEventSignalCount(HANDLE event);
// As WaitForSingleObject on the event, but satisfied at once (WAIT_OBJECT_0) when the
// event's signal count has passed signalCount. An auto-reset event consumed this way stays
// as it is.
VEK_TEST_EXPORT uint32_t WaitForEventAfter(HANDLE event, uint64_t signalCount, uint32_t ms);

// Semaphores: 0 <= initialCount <= maximumCount, maximumCount >= 1, else null with
// ERROR_INVALID_PARAMETER.
[[nodiscard]] VEK_TEST_EXPORT HANDLE CreateSemaphoreW(SECURITY_ATTRIBUTES* attributes,
                                                 int32_t initialCount, int32_t maximumCount,
                                                 const VEKUC2Bytes* name);
// Adds releaseCount (>= 1) units; FALSE with ERROR_TOO_MANY_POSTS, count unchanged, when
// the maximum would be passed. previousCount (may be null) receives the count before.
VEK_TEST_EXPORT BOOL ReleaseSemaphore(HANDLE semaphore, int32_t releaseCount, int32_t* previousCount);

// Mutex objects: recursive, owned by a thread; a wait acquires them. When the owner ends
// without releasing, the mutex is released as abandoned (see above).
[[nodiscard]] VEK_TEST_EXPORT HANDLE CreateMutexW(SECURITY_ATTRIBUTES* attributes, BOOL initialOwner,
                                             const VEKUC2Bytes* name);
// FALSE with ERROR_NOT_OWNER when the calling thread does not own the mutex.
VEK_TEST_EXPORT BOOL ReleaseMutex(HANDLE mutex);

// Thread objects: not signalled until the thread is marked ended. The threads module makes
// them for the threads it starts (platform/threads.h).
[[nodiscard]] VEK_TEST_EXPORT HANDLE CreateThreadObject(uint32_t threadId);
// Marks the thread ended with exitCode, or with the code of an end requested before.
VEK_TEST_EXPORT BOOL SetThreadObjectEnded(HANDLE thread, uint32_t exitCode);
// STILL_ACTIVE until the thread is marked ended.
VEK_TEST_EXPORT BOOL GetExitCodeThread(HANDLE thread, uint32_t* exitCode);
// 0 with ERROR_INVALID_HANDLE for a handle that is not a thread object.
VEK_TEST_EXPORT uint32_t GetThreadId(HANDLE thread);
// For the threads module: releases every mutex object that the calling thread owns, as
// abandoned (a thread's end does so by itself; a thread started by CreateThread does it
// before its object is marked ended, so that whoever waits for its end finds them free).
void AbandonOwnedMutexes();
// For the threads module: gives the object its thread's identifier and the way to stop it,
// stop(native), which RequestThreadObjectEnd calls.
BOOL BindThreadObject(HANDLE thread, uint32_t threadId, void (*stop)(uintptr_t native),
                      uintptr_t native);
// For the threads module: while the bound thread has not been marked ended, calls its stop
// function under the object's lock (so never after the thread has passed its end) and
// records exitCode as the code it will end with; a second request changes nothing. TRUE
// also for a thread that has ended; FALSE with ERROR_INVALID_HANDLE for an unbound object.
BOOL RequestThreadObjectEnd(HANDLE thread, uint32_t exitCode);

// Another handle to the same object (one more reference); null for an invalid handle.
[[nodiscard]] VEK_TEST_EXPORT HANDLE DuplicateHandle(HANDLE handle);
// Closes the handle; the object goes when its last handle is closed and no call holds it.
// FALSE with ERROR_INVALID_HANDLE for a handle that is already closed.
VEK_TEST_EXPORT BOOL CloseHandle(HANDLE handle);

// WAIT_OBJECT_0 when acquired (a mutex, a semaphore unit or an auto-reset event is taken),
// WAIT_ABANDONED_0 when an abandoned mutex was taken, WAIT_TIMEOUT, or WAIT_FAILED with the
// last error set.
VEK_TEST_EXPORT uint32_t WaitForSingleObject(HANDLE handle, uint32_t ms);
// Wait-any: WAIT_OBJECT_0 + the index of the lowest signalled object, which alone is
// acquired (WAIT_ABANDONED_0 + the index for an abandoned mutex). Wait-all: WAIT_OBJECT_0
// once every object is signalled at the same time; all are then acquired together
// (WAIT_ABANDONED_0 + the lowest index of an abandoned mutex among them). WAIT_TIMEOUT, or
// WAIT_FAILED with ERROR_INVALID_PARAMETER for a count of 0 or above 64, a null array, or a
// handle given twice in a wait-all (the same object through two handles counts as twice).
VEK_TEST_EXPORT uint32_t WaitForMultipleObjects(uint32_t count, const HANDLE* handles, BOOL waitAll,
                                           uint32_t ms);

// ---------------------------------------------------------------------------------------
// Memory for lock records that must not share a cache line with other data: blocks aligned
// to kCacheLine, through the library's allocation function (null when it fails).
constexpr size_t kCacheLine = 64;
VEK_TEST_EXPORT void* AllocCacheAligned(size_t size);
VEK_TEST_EXPORT void FreeCacheAligned(void* p);
template <class T, class... Args>
T* NewCacheAligned(Args&&... args) {
  static_assert(alignof(T) <= kCacheLine);
  void* p = AllocCacheAligned(sizeof(T));
  if (!p) return nullptr;
  return ::new (p) T(static_cast<Args&&>(args)...);
}
template <class T>
void DeleteCacheAligned(T* p) {
  if (!p) return;
  p->~T();
  FreeCacheAligned(p);
}

namespace test {
// Number of kernel objects alive in the process.
VEK_TEST_EXPORT long KernelObjectCount();
// Number of handles in use (open, or closed while a call still holds them).
VEK_TEST_EXPORT long HandleCount();
// Number of threads blocked in a wait on this object now (0 for a bad handle).
VEK_TEST_EXPORT long KernelObjectWaiterCount(HANDLE handle);
// Called by SetEvent while it holds the event's lock (null: nothing).
VEK_TEST_EXPORT void SetEventLockedHook(void (*hook)(HANDLE event));
// Called by WakeConditionVariable and WakeAllConditionVariable once they have woken the
// sleepers' sequence and before they return (null: nothing).
VEK_TEST_EXPORT void SetConditionWakeHook(void (*hook)(CONDITION_VARIABLE* cv));
// Called on a waiting thread each time its sleep ends, before it looks at what woke it
// (null: nothing).
VEK_TEST_EXPORT void SetWaitWokenHook(void (*hook)());
}  // namespace test

}  // namespace vekplat
