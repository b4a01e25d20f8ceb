// Platform layer, threads: pthreads underneath.
//  - The thread identifier is the kernel's gettid(), unique among the live threads of the
//    system; a thread reads it once, and a child made by fork() reads its own again.
//  - CreateThread starts a detached pthread and gives a thread object (platform/sync.h):
//    signalled when the thread ends, its exit code the start routine's result. The new
//    thread's identifier is known before CreateThread returns.
//  - TerminateThread is a deferred cancel: the thread stops at its next cancellation point
//    (sleeps, reads and writes of descriptors, stdio output), unwinding its stack, and ends
//    with the given exit code. A thread that never reaches a cancellation point is not
//    stopped.
//  - OpenThread finds a live thread started by CreateThread by its identifier.
#pragma once

#include <cstddef>
#include <cstdint>

#include "VEKTypes.h"

namespace vekplat {

struct SECURITY_ATTRIBUTES;

// Identifier of the calling thread (gettid()); never 0.
VEK_EXPORT uint32_t GetCurrentThreadId();

using THREAD_START_ROUTINE = uint32_t (*)(void* parameter);

// Starts start(parameter) on a new thread. stackSize 0 takes the default. creationFlags
// other than 0 are not supported (ERROR_NOT_SUPPORTED). threadId (may be null) receives the
// identifier. The thread object's handle, or null with the last error set.
[[nodiscard]] VEK_EXPORT HANDLE CreateThread(SECURITY_ATTRIBUTES* attributes, size_t stackSize,
                                             THREAD_START_ROUTINE start, void* parameter,
                                             uint32_t creationFlags, uint32_t* threadId);
// Asks a thread started by CreateThread to stop (see above); its exit code becomes
// exitCode. TRUE also when it has ended already; FALSE with ERROR_INVALID_HANDLE for
// another handle.
VEK_EXPORT BOOL TerminateThread(HANDLE thread, uint32_t exitCode);
// Ends the calling thread, unwinding its stack; a thread started by CreateThread ends with
// exitCode.
[[noreturn]] VEK_EXPORT void ExitThread(uint32_t exitCode);

// Access rights of OpenThread (the only one that matters here).
constexpr uint32_t THREAD_TERMINATE = 0x0001;
// A new handle to the object of the live thread threadId started by CreateThread; null
// with ERROR_INVALID_PARAMETER when there is none (an ended thread, or one started
// otherwise). The access rights and the inheritance flag are not checked.
[[nodiscard]] VEK_EXPORT HANDLE OpenThread(uint32_t desiredAccess, BOOL inheritHandle,
                                           uint32_t threadId);

// Holds off the cancellation of the calling thread while it lives: for clean-ups that must
// wait, also while the stack unwinds from a cancel, and for work that must not stop half
// done (a line written under a lock).
class VEK_EXPORT CancellationOff {
 public:
  CancellationOff();
  ~CancellationOff();
  CancellationOff(const CancellationOff&) = delete;
  CancellationOff& operator=(const CancellationOff&) = delete;

 private:
  int m_previous;
};

// Number of processors online (GetSystemInfo's processor count); at least 1.
VEK_EXPORT uint32_t GetNumberOfProcessors();

// The file version of the C runtime's module "ucrtbase.dll" (the fixed-information block
// of its version resource): major, minor, build, revision. The C library here gives every
// thread its own locale on request (uselocale), as the Windows runtime does from version
// 10.0.10586.9 on, and reports the version of such a runtime.
VEK_EXPORT void GetCrtFileVersion(uint16_t version[4]);

namespace test {
// Makes the calling thread's next CreateThread fail with ERROR_NOT_ENOUGH_MEMORY.
VEK_EXPORT void FailNextThreadCreation();
}  // namespace test

}  // namespace vekplat
