// Platform layer, base module: last-error code, errno mapping, environment reads, time,
// debugger and the allocation function that returns null. Every call that fails sets the
// calling thread's last-error code.
#pragma once

#include <cstddef>
#include <new>
#include <string>
#include <utility>

#include "VEKTypes.h"

namespace vekplat {

// Thread-local last-error code (GetLastError / SetLastError).
VEK_EXPORT uint32_t GetLastError();
VEK_EXPORT void SetLastError(uint32_t code);

// The one errno -> Win32 table. SetLastErrorFromErrno stores and returns the code.
VEK_EXPORT uint32_t Win32ErrorFromErrno(int err);
VEK_EXPORT uint32_t SetLastErrorFromErrno(int err);
// The C runtime's errno number as the MSVC runtime numbers it (EAGAIN is 11, ...).
VEK_EXPORT int MsvcErrnoFromErrno(int err);

// Environment reads. EnvGet returns whether the variable is present and copies its value.
VEK_EXPORT bool EnvIsSet(const char* name);
VEK_EXPORT bool EnvGet(const char* name, std::string& value) noexcept;
// The variable's text in the process environment itself (not a copy), or null.
VEK_EXPORT char* EnvValue(const char* name);
// GetEnvironmentVariableW: the name and the value as UTF-16; the process environment holds
// UTF-8 (bytes that are not UTF-8 become U+FFFD). When the value and its NUL fit in size
// units they are copied and the value's length is returned; otherwise the size needed,
// NUL included, is returned and nothing is copied. Unset: 0 and ERROR_ENVVAR_NOT_FOUND.
VEK_EXPORT uint32_t GetEnvironmentVariableW(const VEKUC2Bytes* name, VEKUC2Bytes* buffer,
                                            uint32_t size);

// The shortages of memory the calling thread has met: Alloc calls that returned null and
// C++ allocations that NoThrow turned into a result. Comparing two readings tells whether
// a call ran out of memory anywhere, so that its failure is not remembered as final.
VEK_EXPORT long ShortageCount();
VEK_EXPORT void NoteShortage();

// Runs body; a failed C++ allocation inside it gives `failure` with ERROR_NOT_ENOUGH_MEMORY
// instead of an exception, so that layer functions keep their Windows-style results.
template <class R, class F>
R NoThrow(R failure, F&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    NoteShortage();
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return failure;
  }
}

// Time. The performance counter is CLOCK_MONOTONIC at 10 MHz; FILETIME comes from
// CLOCK_REALTIME.
constexpr long long kPerformanceFrequency = 10'000'000;
VEK_EXPORT BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
VEK_EXPORT BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
VEK_EXPORT void GetSystemTimeAsFileTime(FILETIME* ft);
// The pseudo-handle of the calling thread; GetThreadTimes answers it with the CPU time
// of whichever thread calls (100-ns units).
VEK_EXPORT HANDLE GetCurrentThread();
VEK_EXPORT BOOL GetThreadTimes(HANDLE thread, FILETIME* creation, FILETIME* exit,
                               FILETIME* kernel, FILETIME* user);

// Debugger: a tracer in /proc/self/status, and SIGTRAP.
VEK_EXPORT BOOL IsDebuggerPresent();
VEK_EXPORT void DebugBreak();

// The library's allocation function: null instead of an exception.
VEK_EXPORT void* Alloc(size_t size);
VEK_EXPORT void Free(void* p);

// Object construction over Alloc: null when memory is exhausted.
template <class T, class... Args>
T* New(Args&&... args) {
  void* p = Alloc(sizeof(T));
  if (!p) return nullptr;
  return ::new (p) T(std::forward<Args>(args)...);
}
template <class T>
void Delete(T* p) {
  if (!p) return;
  p->~T();
  Free(p);
}

namespace test {
// Make the n-th following Alloc of the calling thread fail (1 = the next one); 0 switches
// the hook off. Other threads' allocations are not counted.
VEK_EXPORT void FailNthAllocation(long n);
// Number of Alloc calls the calling thread has made.
VEK_EXPORT long AllocationCount();
// Force the debugger answer: 1 present, 0 absent, -1 the real answer.
VEK_EXPORT void SetDebuggerPresent(int present);
// Add ticks to every later performance-counter reading (to test long intervals).
VEK_EXPORT void AdvancePerformanceCounter(long long ticks);
// Replace DebugBreak (null restores raising SIGTRAP).
VEK_EXPORT void SetDebugBreakHook(void (*hook)());
}  // namespace test

}  // namespace vekplat
