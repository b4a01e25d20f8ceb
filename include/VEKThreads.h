// Operating-system threads of the library and of its hosts. A VEKThreads object names a
// thread function and its argument, starts the thread on Run, hands the creator's current
// context (QALSysContext.h) to the new thread, and records the thread's status and return
// code. Every object is listed in the process-wide thread list (VEKListThreads.h). Objects
// are not copyable. Any thread may call any member; the static members answer for the
// calling thread.
//
// Status bits (GetStatus), changed atomically:
//   1 created | 2 run requested | 4 running | 16 ended | 32 constructed | 64 join requested
//   built: 1|32; Run adds 2; the new thread replaces 2 by 4; End or Kill replace 4 by 16;
//   Join adds 64; a new Run clears 16 and 64 and starts the object again once the earlier
//   thread has ended.
//
// Destroying an object whose thread still runs detaches the thread: the thread keeps the
// state it uses and ends on its own, and nothing is called on the destroyed object after
// that. The destructor waits only while the thread start is calling the object's Begin or
// End: the base Begin for the few instructions before it calls the thread function, a
// Begin or End overridden by a host class for as long as it runs. The members of a host
// class are gone once its own destructor has run, so such a class ends its thread (Join)
// in its destructor, or its Begin stops reading its members before the object may go.
//
// Kill and an End from another thread stop the thread at its next cancellation point
// (deferred cancel, see docs/PORTING.md); a thread that never reaches one is not stopped.
// With the thread-debug channel on (VEKThrDebug.h) the operations write "evt=" lines.
#pragma once

#include <cstddef>
#include <cstdint>

#include "VEKTypes.h"

class VEKThreadsState;
class VEKListThreadsElem;

// A thread function: its result is the thread's return code.
using VEKThreadFunction = int32_t (*)(void* argument);

class VEK_EXPORT VEKThreads {
 public:
  static constexpr uint32_t kCreated = 1;
  static constexpr uint32_t kRunRequested = 2;
  static constexpr uint32_t kRunning = 4;
  static constexpr uint32_t kEnded = 16;
  static constexpr uint32_t kConstructed = 32;
  static constexpr uint32_t kJoinRequested = 64;

  // (null, null, -1, 0, 0).
  VEKThreads();
  // name: used only in the creation event line. The two plain ints are not used.
  // alreadyRunning != 0: the object stands for the calling thread (running, with its
  // identifier, without handle), after a warning on standard output.
  VEKThreads(const char* name, void* argument, int unused1, int unused2, int alreadyRunning);
  VEKThreads(const VEKThreads&) = delete;
  VEKThreads& operator=(const VEKThreads&) = delete;
  virtual ~VEKThreads();

  // Starts the thread: 0, 1 when the object is already running or requested to run (then
  // nothing changes), -1 when the thread cannot be created (the object can run later), 1
  // without state. The argument is not used.
  virtual int Run(unsigned int unused = 0);
  // The thread body, called on the new thread: runs the function with the argument (with
  // the per-thread C runtime locale where the runtime has it) and returns its result, 0
  // without function; -1 without state. A host class may override it.
  virtual int32_t Begin(void* argument);
  // 0, or -1 without state.
  virtual int SetFunction(VEKThreadFunction function, void* argument);
  virtual int SetFunction(VEKThreadFunction function);
  // Waits for the thread to end and closes its handle. Returns at once when the object is
  // neither running nor requested to run and a Join came before.
  virtual void Join();
  // When running: ended with code as return code; on the thread itself it ends the thread
  // (ExitThread), from another thread it stops it (see above).
  virtual void End(int32_t code);
  // When running: ended without storing a return code, the thread stopped (see above).
  virtual void Kill(int32_t code);
  // 4 when running, else 0 (also without state).
  virtual int IsRunning() const;
  // The status bits; 0 without state.
  virtual uint32_t GetStatus() const;
  // The thread identifier (0 until created or adopted); 0xFFFFFFFF without state.
  virtual uint32_t GetThreadId() const;
  // 1 while running (and without state), else the stored return code (1 at first).
  virtual int32_t GetThreadReturnCode() const;
  // Writes "evt=msg | thr=<object> | msg=<message>" on the thread-debug channel.
  virtual void EmitTrace(char* message);

  // The operating system's identifier of the calling thread.
  static uint32_t GetCurrentThreadId();
  // The object of the calling thread, null when it has none.
  static VEKThreads* GetCurrentThread();
  // The object standing for the thread that built the process's first VEKThreads (made
  // once, on first need); null only when memory is exhausted.
  static VEKThreads* GetMainThread();
  // 1 when equal, else 0.
  static int CompareThreadId(const uint32_t& a, const uint32_t& b);
  // 0 when "VEKSysMultiThreading" is exactly "FALSE", else -1; read once per process.
  static int IsMultiThreadingAllowed();
  // 1 when multithreading is not allowed, else the number of processors.
  static int GetProcessorsNumber();

  // `new` yields null when memory is exhausted.
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* p) noexcept;

 private:
  friend class VEKThreadsInternals;
  VEKThreadsState* m_state;
};

// The thread handle of the object (null without state or before Run).
VEK_EXPORT HANDLE QALSysGetThreadHandle(const VEKThreads& thread);
// The first element of the process thread list.
VEK_EXPORT VEKListThreadsElem* GetFirstThreadsFromMainList();
// Registers fn to run at the first VEKThreads construction of the process, in
// registration order; after that construction fn runs at once. S_OK, E_FAIL for a null
// function, E_OUTOFMEMORY when the table cannot grow (fn is not registered).
VEK_EXPORT HRESULT VEKSysCallOnFirstThread(void (*fn)());
