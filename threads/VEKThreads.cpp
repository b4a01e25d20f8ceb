/*
 * Starts, joins, ends and kills threads, and keeps their objects in one process-wide list. Each
 * usable object points to a reference-counted state block; Run adds a reference for the new thread
 * and passes the block's start record to InitThreads, which calls Begin and then End as long as
 * the object still exists. The status bits go from run-requested to running to ended by atomic
 * updates, while the handle and the caller mark change under the block's mutex. The first
 * construction in the process also prepares the list mutex, the main-thread object and the
 * registered callbacks before it goes on with its own object.
 */
#include "VEKThreads.h"

#include <atomic>
#include <string>
#include <thread>

#include "QALSysContext.h"
#include "VEKDbgPrint.h"
#include "VEKListThreads.h"
#include "VEKMutex.h"
#include "VEKThrDebug.h"
#include "VEKThrLibraryManager.h"
#include "platform/base.h"
#include "platform/sync.h"
#include "platform/threads.h"
#include "system/internal/MutexHold.h"
#include "threads/internal/CrtVersion.h"
#include "threads/internal/EnvLookup.h"
#include "threads/internal/EventTrace.h"
#include "threads/internal/Immortal.h"
#include "threads/internal/ProcessLock.h"

using vek::internal::EvtAddr;
using vek::internal::MutexHold;
using vek::internal::ProcessLockHold;

// The start record handed to the thread's entry routine; it lives inside the state.
struct VEKThreadsStart {
  VEKThreadFunction function = nullptr;
  void* argument = nullptr;
  VEKThreads* owner = nullptr;
  // Lets the thread reach the block, and drop its reference, after owner has been cleared.
  VEKThreadsState* state = nullptr;  // the block that holds this record
};

// The private state of a VEKThreads. The object holds one reference and a running thread
// another, so a thread whose object is destroyed keeps what it uses.
class VEKThreadsState {
 public:
  VEKThreads* owner = nullptr;
  VEKThreadsStart* start = nullptr;
  std::atomic<uint32_t> threadId{0};
  HANDLE handle = nullptr;  // under the mutex
  std::atomic<uint32_t> status{0};
  // Starts at 1, the value GetThreadReturnCode also gives for a running thread.
  std::atomic<int32_t> returnCode{1};
  uint32_t creationFlags = 0;
  // Waiting points for the start and the end: nothing creates them.
  void* startPoint = nullptr;
  void* endPoint = nullptr;
  VEKMutex mutex;  // recursive
  void* context = nullptr;

  // The initial 1 belongs to the VEKThreads object; Run adds one for each thread it starts.
  std::atomic<int> refs{1};
  // The thread that is calling the owner's Begin or End from the thread start, or 0; a
  // destructor waits until that call no longer needs the object. Under the mutex.
  uint32_t caller = 0;
  HANDLE callerDone = nullptr;  // manual-reset event, made by a waiting destructor

  VEKThreadsStart startRecord;
};

namespace {

constexpr const char* kAlreadyRunningWarning =
    " Argument IThreadAlreadyRunning in VEKThreads constructor should never be used ! Please "
    "contact VEKThreads responsible.\n";

constinit vek::internal::Immortal<VEKListThreads> g_list;

// The first construction of the process, and the main-thread object.
constinit vek::internal::ProcessLock g_firstLock;
// Set last, so that later constructions can skip the lock without missing any of the first-time
// set-up.
constinit std::atomic<bool> g_firstDone{false};
bool g_firstRunning = false;  // under g_firstLock
constinit std::atomic<VEKThreads*> g_main{nullptr};
bool g_mainBuilding = false;  // under g_firstLock

// 1: not asked yet; else the answer of IsMultiThreadingAllowed.
constinit std::atomic<int> g_multiThreading{1};

// Functions registered with VEKSysCallOnFirstThread.
constinit vek::internal::ProcessLock g_callbackLock;
struct FirstThreadCallbacks {
  void (**table)() = nullptr;
  int count = 0;
  int capacity = 0;
  bool done = false;
};
constinit FirstThreadCallbacks g_callbacks;  // under g_callbackLock
constexpr int kCallbackStep = 10;

using LocaleSwitch = int (*)(int);

LocaleSwitch LookUpLocaleSwitch() {
  uint16_t version[4];
  vekplat::GetCrtFileVersion(version);
  // A null result is a valid answer: LocaleScope in Begin then switches nothing.
  if (!vek::internal::CrtHasPerThreadLocale(version)) return nullptr;
  VEKThrLibraryHandler h =
      VEKThrLibraryManager::GetFunctionAddress("VEKSysTS", "QALSysCLocaleSetPerThread");
  return reinterpret_cast<LocaleSwitch>(h.address);
}

// Looked up once per process; concurrent first callers wait for the one look-up.
LocaleSwitch LocaleSwitchFunction() {
  // Cancellation is held off so that the thread is not ended in the middle of an initialisation
  // that other callers may be waiting for.
  static const LocaleSwitch fn = [] {
    vekplat::CancellationOff off;
    return LookUpLocaleSwitch();
  }();
  return fn;
}

void Release(VEKThreadsState* s) {
  // fetch_sub returns the value before the subtraction, so 1 means that this was the last
  // reference. acq_rel makes the writes of the other holders visible before the block is deleted.
  if (s->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (s->callerDone) vekplat::CloseHandle(s->callerDone);
  vekplat::Delete(s);
}

// The calling thread's call through the owner is over. Caller holds the mutex.
void EndCall(VEKThreadsState* s) {
  // Does nothing unless the calling thread is the recorded one. A Begin or End called directly
  // from another thread thus leaves the mark alone, and a second call on the same thread is
  // harmless.
  if (s->caller == 0 || s->caller != vekplat::GetCurrentThreadId()) return;
  s->caller = 0;
  if (s->callerDone) vekplat::SetEvent(s->callerDone);
}

// Replaces the running bit by `bit`; false when the object was not running.
bool ReplaceRunningBy(VEKThreadsState* s, uint32_t bit) {
  uint32_t st = s->status.load(std::memory_order_acquire);
  do {
    if (!(st & VEKThreads::kRunning)) return false;
  } while (!s->status.compare_exchange_weak(st, (st & ~VEKThreads::kRunning) | bit,
                                            std::memory_order_acq_rel));
  return true;
}

// What the thread start undoes however the thread ends (return, ExitThread or a cancel):
// the call through the owner, the installed context, and the thread's reference.
class ThreadRun {
 public:
  explicit ThreadRun(VEKThreadsState* s) : m_state(s) {}
  // The inner scope gives the mutex back before Release, because Release may delete the block that
  // contains the mutex.
  ~ThreadRun() {
    vekplat::CancellationOff off;
    {
      MutexHold hold(m_state->mutex);
      EndCall(m_state);
      if (m_contextPending) QALSysContextSetCurrentContext(nullptr);
    }
    Release(m_state);
  }
  void SetContextPending(bool pending) { m_contextPending = pending; }
  ThreadRun(const ThreadRun&) = delete;
  ThreadRun& operator=(const ThreadRun&) = delete;

 private:
  VEKThreadsState* m_state;
  bool m_contextPending = false;
};

// The entry routine of every thread started by Run.
uint32_t InitThreads(void* parameter) {
  auto* start = static_cast<VEKThreadsStart*>(parameter);
  if (!start || !start->state) return 0;
  VEKThreadsState* s = start->state;
  ThreadRun run(s);
  VEKThrDebugTrace("evt=trun \n");
  const uint32_t self = vekplat::GetCurrentThreadId();
  VEKThreads* owner;
  {
    MutexHold hold(s->mutex);
    owner = start->owner;
    // The object was destroyed before the thread got this far. ThreadRun still drops the thread's
    // reference on the way out.
    if (!owner) return 0;
    uint32_t st = s->status.load(std::memory_order_acquire);
    // Sets running and clears run-requested in one exchange. With two separate steps a concurrent
    // Run could see neither bit and start a second thread.
    while (!s->status.compare_exchange_weak(
        st, (st | VEKThreads::kRunning) & ~VEKThreads::kRunRequested, std::memory_order_acq_rel)) {
    }
    if (s->context) QALSysContextSetCurrentContext(s->context);
    run.SetContextPending(true);
    // Marked before the mutex is released, so a destructor that gets the mutex next sees the call
    // and waits for it.
    s->caller = self;
  }
  // Called without the mutex: the thread function may run for long, and Join, Run and the
  // destructor need the mutex meanwhile.
  const int32_t result = owner->Begin(start->argument);
  {
    MutexHold hold(s->mutex);
    // Has no effect when Begin has already ended the call itself.
    EndCall(s);
    QALSysContextSetCurrentContext(nullptr);
    run.SetContextPending(false);
    // Read again because the object may have been destroyed while the function ran. End is then
    // skipped and the thread finishes by returning its result.
    owner = start->owner;
    if (owner) s->caller = self;
  }
  // End normally leaves through ExitThread; the return below is reached when there is no owner or
  // when End itself returns.
  if (owner) owner->End(result);
  return static_cast<uint32_t>(result);
}

// Runs the first-thread callbacks in registration order, also those registered meanwhile,
// then frees the table; later registrations run at once.
void RunFirstThreadCallbacks() {
  ProcessLockHold hold(g_callbackLock);
  // The lock is released around each call so that a callback can register others. Count and table
  // are read afresh each time, as a registration may replace the table: if one of 10 callbacks
  // registers an eleventh, the table grows to 20 entries and the loop goes on to index 10.
  for (int i = 0; i < g_callbacks.count; ++i) {
    void (*fn)() = g_callbacks.table[i];
    if (!fn) continue;
    g_callbackLock.Unlock();
    fn();
    g_callbackLock.Lock();
  }
  // Set under the same hold as the last test of count, so no registration can fall between the end
  // of the loop and this flag.
  g_callbacks.done = true;
  vekplat::Free(g_callbacks.table);
  g_callbacks.table = nullptr;
  g_callbacks.count = 0;
  g_callbacks.capacity = 0;
}

void FirstConstruction() {
  if (g_firstDone.load(std::memory_order_acquire)) return;
  ProcessLockHold hold(g_firstLock);
  // g_firstRunning stops the recursion: GetMainThread below constructs a VEKThreads, whose
  // constructor comes back here on the same thread. The lock is then taken a second time by its
  // holder, so it must be recursive. Other threads wait at the lock until the set-up is over.
  if (g_firstDone.load(std::memory_order_relaxed) || g_firstRunning) return;
  g_firstRunning = true;
  VEKThreads::IsMultiThreadingAllowed();
  // Comes before GetMainThread, whose object is the first to be added to the list on this path.
  g_list.value.CreateMutexW();
  VEKThreads::GetMainThread();
  RunFirstThreadCallbacks();
  g_firstDone.store(true, std::memory_order_release);
}

}  // namespace

// Access of the list and the platform glue to the private state.
class VEKThreadsInternals {
 public:
  static uint32_t Id(const VEKThreads* t) {
    // An object without state reports this value instead of a thread id.
    return t->m_state ? t->m_state->threadId.load(std::memory_order_acquire) : 0xFFFFFFFFu;
  }
  static VEKThreadsState* State(const VEKThreads& t) { return t.m_state; }
};

// ---------------------------------------------------------------------------------------
// VEKThreads

void* VEKThreads::operator new(size_t size) noexcept { return vekplat::Alloc(size); }
void VEKThreads::operator delete(void* p) noexcept { vekplat::Free(p); }

VEKThreads::VEKThreads() : VEKThreads(nullptr, nullptr, -1, 0, 0) {}

// The two unnamed integers are ignored. If the state or its mutex cannot be made, m_state stays
// null and the object is not listed; Run then returns 1, SetFunction returns -1, and Join, End and
// Kill do nothing.
VEKThreads::VEKThreads(const char* name, void* argument, int, int, int alreadyRunning)
    : m_state(nullptr) {
  FirstConstruction();
  VEKThreadsState* s = vekplat::New<VEKThreadsState>();
  if (s && !s->mutex.IsCreated()) {
    vekplat::Delete(s);
    s = nullptr;
  }
  if (!s) return;
  s->owner = this;
  // The function starts as null, so Begin returns 0 until SetFunction supplies one. The
  // one-argument SetFunction keeps the argument stored here.
  s->startRecord = VEKThreadsStart{nullptr, argument, this, s};
  s->start = &s->startRecord;
  s->status.store(kCreated, std::memory_order_release);
  m_state = s;
  if (name)
    VEKThrDebugTrace("evt=tcreat | thr=" VEK_EVT_ADDR " | nam=%s\n", EvtAddr(this), name);
  else
    VEKThrDebugTrace("evt=tcreat | thr=" VEK_EVT_ADDR " | nam='anonymous'\n", EvtAddr(this));
  g_list.value.AddThread(this);
  if (alreadyRunning) {
    VEKDbgPrint(stdout, "%s", kAlreadyRunningWarning);
    s->threadId.store(vekplat::GetCurrentThreadId(), std::memory_order_release);
    s->status.fetch_or(kRunning, std::memory_order_acq_rel);
  }
  s->status.fetch_or(kConstructed, std::memory_order_acq_rel);
  // The creator's current context is remembered, and InitThreads installs it in the new thread.
  if (void* context = QALSysContextGetCurrentContext()) s->context = context;
}

// Does not stop a running thread. The thread keeps its own reference to the state and finishes its
// function, after which End is no longer called.
VEKThreads::~VEKThreads() {
  VEKThreadsState* s = m_state;
  if (!s) return;
  vekplat::CancellationOff off;
  {
    MutexHold hold(s->mutex);
    VEKThrDebugTrace("evt=tdel | thr=" VEK_EVT_ADDR "\n", EvtAddr(this));
    // From here on the thread start calls nothing more on this object; a call it is making
    // now may still need the object: wait for it, unless it is the one destroying it.
    s->owner = nullptr;
    s->start->owner = nullptr;
    const uint32_t self = vekplat::GetCurrentThreadId();
    // A mark equal to self means the object is being destroyed from inside the call; waiting would
    // then block the thread on itself.
    while (s->caller != 0 && s->caller != self) {
      if (!s->callerDone) s->callerDone = vekplat::CreateEventW(nullptr, TRUE, FALSE, nullptr);
      HANDLE done = s->callerDone;
      // Reset while the mutex is held. EndCall sets the event under the same mutex, so a call that
      // ends after the unlock is not missed, and the loop tests the mark again after waking.
      if (done) vekplat::ResetEvent(done);
      s->mutex.Unlock();
      // Without an event the loop falls back to polling, giving up the processor between tests.
      if (done) vekplat::WaitForSingleObject(done, vekplat::INFINITE);
      else std::this_thread::yield();
      s->mutex.Lock();
    }
    if (s->handle) {
      vekplat::CloseHandle(s->handle);
      s->handle = nullptr;
    }
    // The list mutex is taken inside the state's mutex here. FindThread holds the list mutex but
    // reads only an atomic id, so the two are not taken in the opposite order there; keep it that
    // way.
    g_list.value.RemoveThread(this);
    m_state = nullptr;
  }
  // Done after the mutex is released, since this may delete the block.
  Release(s);
}

// Returns 0 when the thread was created, 1 when there is no state or a thread is already requested
// or running, and -1 when creation fails.
int VEKThreads::Run(unsigned int) {
  VEKThreadsState* s = m_state;
  if (!s) return 1;
  MutexHold hold(s->mutex);
  uint32_t st = s->status.load(std::memory_order_acquire);
  do {
    if (st & (kRunRequested | kRunning)) return 1;
  } while (!s->status.compare_exchange_weak(st, (st & ~(kEnded | kJoinRequested)) | kRunRequested,
                                            std::memory_order_acq_rel));
  // A handle left by an earlier thread that was never joined.
  if (s->handle) {
    vekplat::CloseHandle(s->handle);
    s->handle = nullptr;
  }
  // Counted before the thread exists, because ThreadRun drops this reference without asking
  // whether it was added.
  s->refs.fetch_add(1, std::memory_order_relaxed);  // the new thread's
  uint32_t tid = 0;
  // The mutex is held across the creation. InitThreads stops at its first lock until the id and
  // handle are stored below, so End finds both.
  HANDLE h = vekplat::CreateThread(nullptr, 0, &InitThreads, s->start, s->creationFlags, &tid);
  if (!h) {
    // The object's own reference remains, so the count cannot reach zero here and a plain
    // subtraction is enough.
    s->refs.fetch_sub(1, std::memory_order_relaxed);
    s->status.fetch_and(~kRunRequested, std::memory_order_acq_rel);
    return -1;
  }
  s->threadId.store(tid, std::memory_order_release);
  s->handle = h;
  return 0;
}

int32_t VEKThreads::Begin(void* argument) {
  VEKThreadsState* s = m_state;
  if (!s) return -1;
  VEKThreadFunction fn;
  {
    MutexHold hold(s->mutex);
    fn = s->start->function;
    // The function is now in a local and the argument is a parameter, so a waiting destructor may
    // proceed while the thread function is still running.
    EndCall(s);  // from here on nothing reads the object
  }
  class LocaleScope {
   public:
    explicit LocaleScope(LocaleSwitch sw) : m_switch(sw) {
      if (m_switch) m_switch(1);
    }
    // Runs however the function is left, so the per-thread locale set by the constructor is
    // switched back.
    ~LocaleScope() {
      vekplat::CancellationOff off;
      if (m_switch) m_switch(0);
    }
    LocaleScope(const LocaleScope&) = delete;
    LocaleScope& operator=(const LocaleScope&) = delete;

   private:
    LocaleSwitch m_switch;
  };
  LocaleScope locale(LocaleSwitchFunction());
  return fn ? fn(argument) : 0;
}

// Begin copies the function once, under this mutex. A change made after that takes effect at the
// next Run.
int VEKThreads::SetFunction(VEKThreadFunction function, void* argument) {
  VEKThreadsState* s = m_state;
  if (!s) return -1;
  MutexHold hold(s->mutex);
  s->start->function = function;
  s->start->argument = argument;
  return 0;
}

int VEKThreads::SetFunction(VEKThreadFunction function) {
  VEKThreadsState* s = m_state;
  if (!s) return -1;
  MutexHold hold(s->mutex);
  s->start->function = function;
  return 0;
}

void VEKThreads::Join() {
  VEKThreadsState* s = m_state;
  if (!s) return;
  uint32_t before;
  HANDLE wait = nullptr;
  HANDLE taken = nullptr;
  {
    MutexHold hold(s->mutex);
    before = s->status.fetch_or(kJoinRequested, std::memory_order_acq_rel);
    taken = s->handle;
    // A handle of its own for the wait, so that another Join closing the object's handle
    // meanwhile takes nothing from under this one.
    if (taken) wait = vekplat::DuplicateHandle(taken);
  }
  // Returns early only for a repeated Join on a thread that is neither requested nor running. The
  // first Join after the thread has ended still goes on, because it has to close the handle: Run,
  // end, Join closes it, and a second Join leaves here.
  if (!(before & (kRunning | kRunRequested)) && (before & kJoinRequested)) {
    if (wait) vekplat::CloseHandle(wait);
    return;
  }
  VEKThrDebugTrace("evt=tjoin | thr=" VEK_EVT_ADDR "\n", EvtAddr(this));
  if (taken) {
    class Closer {
     public:
      explicit Closer(HANDLE h) : m_h(h) {}
      // Closes the duplicate also when the wait is left by a cancel.
      ~Closer() {
        if (m_h) vekplat::CloseHandle(m_h);
      }
      Closer(const Closer&) = delete;
      Closer& operator=(const Closer&) = delete;

     private:
      HANDLE m_h;
    } closer(wait);
    const uint32_t rc = wait ? vekplat::WaitForSingleObject(wait, vekplat::INFINITE)
                             : vekplat::WAIT_FAILED;
    // Read at once, before the lock and CloseHandle below can change the last error.
    const uint32_t error = vekplat::GetLastError();
    {
      MutexHold hold(s->mutex);
      // Another Join may have closed this handle meanwhile, or Run may have stored a new one. Only
      // the handle that was waited for is closed, and only once.
      if (s->handle == taken) {
        s->handle = nullptr;
        vekplat::CloseHandle(taken);
      }
    }
    if (rc == vekplat::WAIT_FAILED) {
      VEKThrDebugPrintf("status = WAIT FAILED\n");
      VEKThrDebugPrintf("ERROR = 0x%x %d\n", error, static_cast<int>(error));
    }
  } else {
    VEKThrDebugPrintf("null thread handle in Join \n");
  }
  VEKThrDebugTrace("evt=ejoin | thr=" VEK_EVT_ADDR "\n", EvtAddr(this));
}

void VEKThreads::End(int32_t code) {
  VEKThreadsState* s = m_state;
  if (!s) return;
  uint32_t id;
  HANDLE h;
  {
    MutexHold hold(s->mutex);
    EndCall(s);  // from here on nothing reads the object
    // Not running, or Kill was faster: the stored code and the thread are left alone.
    if (!ReplaceRunningBy(s, kEnded)) return;
    s->returnCode.store(code, std::memory_order_release);
    id = s->threadId.load(std::memory_order_acquire);
    h = s->handle;
  }
  VEKThrDebugTrace("evt=tend | thr=" VEK_EVT_ADDR " | tid=%-d \n", EvtAddr(this),
                   static_cast<int>(id));
  VEKThrDebugTrace("evt=tend_no_bcasr | thr=" VEK_EVT_ADDR " \n", EvtAddr(this));
  // The main-thread object and objects built with alreadyRunning have no handle unless Run gave
  // them one. For them End only updates the status and the code.
  if (!h) return;
  // Ends the calling thread itself, so this call does not return. The mutex was released above and
  // is not held when the thread goes away.
  if (id == vekplat::GetCurrentThreadId()) vekplat::ExitThread(static_cast<uint32_t>(code));
  vekplat::TerminateThread(h, static_cast<uint32_t>(code));
}

void VEKThreads::Kill(int32_t code) {
  VEKThreadsState* s = m_state;
  if (!s) return;
  if (!ReplaceRunningBy(s, kEnded)) return;
  const uint32_t self = vekplat::GetCurrentThreadId();
  const uint32_t id = s->threadId.load(std::memory_order_acquire);
  HANDLE kept;
  {
    MutexHold hold(s->mutex);
    kept = s->handle;
    // Taking the handle out of the object makes this call its owner, so that a Join or the
    // destructor does not close it as well. A thread that kills itself leaves the handle in place
    // for a later Join.
    if (kept && id != self) s->handle = nullptr;
  }
  if (!kept) return;
  if (id == self) vekplat::ExitThread(static_cast<uint32_t>(code));
  if (HANDLE opened = vekplat::OpenThread(vekplat::THREAD_TERMINATE, FALSE, id)) {
    vekplat::TerminateThread(opened, static_cast<uint32_t>(code));
    vekplat::CloseHandle(opened);
  } else {
    // When the thread cannot be opened by its id, the handle taken from the object is used
    // instead.
    vekplat::TerminateThread(kept, static_cast<uint32_t>(code));
  }
  vekplat::CloseHandle(kept);
}

// Gives the running bit itself, so test for non-zero and not for a particular value. A thread that
// was requested but has not reached InitThreads counts as not running.
int VEKThreads::IsRunning() const {
  return m_state ? static_cast<int>(m_state->status.load(std::memory_order_acquire) & kRunning)
                 : 0;
}

uint32_t VEKThreads::GetStatus() const {
  return m_state ? m_state->status.load(std::memory_order_acquire) : 0;
}

uint32_t VEKThreads::GetThreadId() const { return VEKThreadsInternals::Id(this); }

// 1 stands for no state, still running or never finished, so a thread that really ends with code 1
// cannot be told apart by this result alone.
int32_t VEKThreads::GetThreadReturnCode() const {
  if (!m_state || IsRunning()) return 1;
  return m_state->returnCode.load(std::memory_order_acquire);
}

void VEKThreads::EmitTrace(char* message) {
  if (!m_state) return;
  VEKThrDebugTrace("evt=msg | thr=" VEK_EVT_ADDR " | msg=%s\n", EvtAddr(this),
                   message ? message : "(null)");
}

uint32_t VEKThreads::GetCurrentThreadId() { return vekplat::GetCurrentThreadId(); }

// Null when no listed object carries the caller's id. The pointer adds no reference; the object
// must be kept alive by other means while it is used.
VEKThreads* VEKThreads::GetCurrentThread() {
  return g_list.value.FindThread(vekplat::GetCurrentThreadId());
}

VEKThreads* VEKThreads::GetMainThread() {
  if (VEKThreads* m = g_main.load(std::memory_order_acquire)) return m;
  ProcessLockHold hold(g_firstLock);
  // g_mainBuilding covers the nested call: the constructor below may enter FirstConstruction,
  // which calls GetMainThread again. That inner call gets null instead of building a second
  // object.
  if (!g_main.load(std::memory_order_relaxed) && !g_mainBuilding) {
    g_mainBuilding = true;
    VEKThreads* m = new VEKThreads("MainThread", nullptr, 0, 0, 0);
    if (m && m->m_state) {
      m->m_state->status.fetch_or(kRunning, std::memory_order_acq_rel);
      // The thread that builds the object is recorded as the main thread, whichever thread that
      // is.
      m->m_state->threadId.store(vekplat::GetCurrentThreadId(), std::memory_order_release);
      g_main.store(m, std::memory_order_release);
    } else {
      delete m;  // no memory: the next call tries again
    }
    g_mainBuilding = false;
  }
  return g_main.load(std::memory_order_acquire);
}

int VEKThreads::CompareThreadId(const uint32_t& a, const uint32_t& b) { return a == b ? 1 : 0; }

int VEKThreads::IsMultiThreadingAllowed() {
  int answer = g_multiThreading.load(std::memory_order_acquire);
  if (answer != 1) return answer;
  std::string value;
  const vek::internal::EnvResult r = vek::internal::EnvLookup("VEKSysMultiThreading", value);
  // Only the exact text FALSE gives 0. An absent variable, or a value such as false, gives -1,
  // which counts as allowed.
  answer = (r == vek::internal::EnvResult::Present && value == "FALSE") ? 0 : -1;
  if (r == vek::internal::EnvResult::NoMemory) return answer;  // asked again next time
  int expected = 1;
  // Only the first answer is stored. A thread that loses the race returns the winner's answer, so
  // callers agree from then on.
  g_multiThreading.compare_exchange_strong(expected, answer, std::memory_order_acq_rel);
  return g_multiThreading.load(std::memory_order_acquire);
}

int VEKThreads::GetProcessorsNumber() {
  if (IsMultiThreadingAllowed() == 0) return 1;
  return static_cast<int>(vekplat::GetNumberOfProcessors());
}

// The handle still belongs to the object: do not close it, and expect Join, Run, Kill or the
// destructor to do so.
HANDLE QALSysGetThreadHandle(const VEKThreads& thread) {
  VEKThreadsState* s = VEKThreadsInternals::State(thread);
  if (!s) return nullptr;
  MutexHold hold(s->mutex);
  return s->handle;
}

VEKListThreadsElem* GetFirstThreadsFromMainList() { return g_list.value.GetFirst(); }

// Before the first-thread run is over the function is queued; afterwards it runs at once on the
// calling thread, outside the lock so that it may register more.
HRESULT VEKSysCallOnFirstThread(void (*fn)()) {
  if (!fn) return E_FAIL;
  {
    ProcessLockHold hold(g_callbackLock);
    if (!g_callbacks.done) {
      if (g_callbacks.count == g_callbacks.capacity) {
        const int capacity = g_callbacks.capacity + kCallbackStep;
        auto** grown = static_cast<void (**)()>(vekplat::Alloc(sizeof(void (*)()) * capacity));
        // The old table and count are untouched at this point, so a failed growth loses only the
        // new registration.
        if (!grown) return E_OUTOFMEMORY;
        // Copies the used entries and clears the rest: growing from 10 to 20 copies indexes 0 to 9
        // and sets 10 to 19 to null.
        for (int i = 0; i < capacity; ++i)
          grown[i] = i < g_callbacks.count ? g_callbacks.table[i] : nullptr;
        vekplat::Free(g_callbacks.table);
        g_callbacks.table = grown;
        g_callbacks.capacity = capacity;
      }
      g_callbacks.table[g_callbacks.count++] = fn;
      return S_OK;
    }
  }
  fn();
  return S_OK;
}

// ---------------------------------------------------------------------------------------
// VEKListThreads

namespace {

class ListHold {
 public:
  // Reads the slot once and keeps the pointer, so the destructor unlocks exactly what was locked,
  // even if CreateMutexW fills the slot in between.
  explicit ListHold(const std::atomic<VEKMutex*>& slot)
      : m_mutex(slot.load(std::memory_order_acquire)) {
    if (m_mutex) m_mutex->Lock();
  }
  ~ListHold() {
    if (m_mutex) m_mutex->Unlock();
  }
  ListHold(const ListHold&) = delete;
  ListHold& operator=(const ListHold&) = delete;

 private:
  VEKMutex* m_mutex;
};

}  // namespace

void VEKListThreads::CreateMutexW() {
  if (m_mutex.load(std::memory_order_acquire)) return;
  VEKMutex* m = new VEKMutex;
  if (!m) return;
  if (!m->IsCreated()) {
    delete m;
    return;
  }
  VEKMutex* none = nullptr;
  // Two threads may both get this far. The exchange publishes one mutex and the loser deletes its
  // own, so a published mutex is not replaced.
  if (!m_mutex.compare_exchange_strong(none, m, std::memory_order_acq_rel)) delete m;
}

void VEKListThreads::AddThread(VEKThreads* thread) {
  if (!thread) return;
  void* p = vekplat::Alloc(sizeof(VEKListThreadsElem));
  // The object works without an element, but FindThread and GetCurrentThread will not find it.
  if (!p) return;
  auto* e = ::new (p) VEKListThreadsElem(thread);
  CreateMutexW();  // made by the first construction; again here if that found no memory
  ListHold hold(m_mutex);
  // Elements are appended, so the list keeps the order of construction. m_last is changed only
  // under the list mutex.
  e->SetPrev(m_last);
  if (m_last) m_last->SetNext(e);
  else m_first.store(e, std::memory_order_release);
  m_last = e;
}

VEKThreads* VEKListThreads::FindThread(uint32_t id) {
  ListHold hold(m_mutex);
  for (VEKListThreadsElem* e = m_first.load(std::memory_order_acquire); e; e = e->GetNext()) {
    const uint32_t other = VEKThreadsInternals::Id(e->GetThread());
    if (VEKThreads::CompareThreadId(other, id)) return e->GetThread();
  }
  return nullptr;
}

// Returns 0 when an element was removed and 1 for null or an unlisted object.
int VEKListThreads::RemoveThread(VEKThreads* thread) {
  if (!thread) return 1;
  ListHold hold(m_mutex);
  for (VEKListThreadsElem* e = m_first.load(std::memory_order_acquire); e; e = e->GetNext()) {
    if (e->GetThread() != thread) continue;
    VEKListThreadsElem* next = e->GetNext();
    // Without a predecessor the head moves, and without a successor the tail does. Removing B from
    // A, B, C links A to C and changes neither end; removing a sole element leaves both null.
    if (e->m_prev) e->m_prev->SetNext(next);
    else m_first.store(next, std::memory_order_release);
    if (next) next->SetPrev(e->m_prev);
    else m_last = e->m_prev;
    // The element was built by placement new in a block from Alloc, so it is destroyed and freed
    // in two steps.
    e->~VEKListThreadsElem();
    vekplat::Free(e);
    return 0;
  }
  return 1;
}

VEKListThreadsElem* VEKListThreads::GetFirst() {
  ListHold hold(m_mutex);
  // The mutex covers only the reading of the head; a caller that walks on from it does so without
  // the lock.
  return m_first.load(std::memory_order_acquire);
}
