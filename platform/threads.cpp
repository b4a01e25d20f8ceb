#include "platform/threads.h"

#include <pthread.h>
#include <semaphore.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/base.h"
#include "platform/internal/CancelUnwind.h"
#include "platform/sync.h"

namespace vekplat {

namespace {

constinit thread_local uint32_t t_threadId = 0;
// The exit code given to ExitThread, for the end of a thread started by CreateThread.
constinit thread_local bool t_exitCodeSet = false;
constinit thread_local uint32_t t_exitCode = 0;
constinit thread_local bool t_failNextCreation = false;

void ForgetThreadId() { t_threadId = 0; }

// The live threads started by CreateThread, for OpenThread: a thread enters before its
// creator returns and leaves before its object is marked ended.
struct LiveThread {
  uint32_t threadId;
  HANDLE object;
  LiveThread* next;
};
constinit pthread_mutex_t g_liveLock = PTHREAD_MUTEX_INITIALIZER;
constinit LiveThread* g_live = nullptr;

class LiveLock {
 public:
  LiveLock() { pthread_mutex_lock(&g_liveLock); }
  ~LiveLock() { pthread_mutex_unlock(&g_liveLock); }
  LiveLock(const LiveLock&) = delete;
  LiveLock& operator=(const LiveLock&) = delete;
};

void LeaveLive(LiveThread* self) {
  if (!self) return;
  {
    LiveLock lock;
    for (LiveThread** at = &g_live; *at; at = &(*at)->next) {
      if (*at == self) {
        *at = self->next;
        break;
      }
    }
  }
  Delete(self);
}

struct StartRecord {
  THREAD_START_ROUTINE start;
  void* parameter;
  HANDLE self;  // the thread's own handle to its object
  uint32_t threadId;
  sem_t started;
};

void StopThread(uintptr_t native) { pthread_cancel(static_cast<pthread_t>(native)); }

// Marks the thread object ended when the start routine returns or the stack unwinds (a
// cancel or ExitThread), and closes the thread's own handle.
class EndOfThread {
 public:
  EndOfThread(HANDLE self, LiveThread* live) : m_self(self), m_live(live) {}
  ~EndOfThread() {
    CancellationOff off;
    LeaveLive(m_live);
    AbandonOwnedMutexes();
    SetThreadObjectEnded(m_self, t_exitCodeSet ? t_exitCode : m_code);
    CloseHandle(m_self);
  }
  void SetCode(uint32_t code) { m_code = code; }
  EndOfThread(const EndOfThread&) = delete;
  EndOfThread& operator=(const EndOfThread&) = delete;

 private:
  HANDLE m_self;
  LiveThread* m_live;
  uint32_t m_code = 0;
};

void* ThreadEntry(void* p) {
  auto* record = static_cast<StartRecord*>(p);
  const THREAD_START_ROUTINE start = record->start;
  void* const parameter = record->parameter;
  HANDLE self = record->self;
  record->threadId = GetCurrentThreadId();
  BindThreadObject(self, record->threadId, &StopThread, static_cast<uintptr_t>(pthread_self()));
  // Without memory for its entry the thread runs on; only OpenThread cannot find it.
  auto* live = New<LiveThread>(LiveThread{record->threadId, self, nullptr});
  if (live) {
    LiveLock lock;
    live->next = g_live;
    g_live = live;
  }
  sem_post(&record->started);  // the record belongs to the creator again
  EndOfThread end(self, live);
  end.SetCode(start(parameter));
  return nullptr;
}

}  // namespace

uint32_t GetCurrentThreadId() {
  uint32_t id = t_threadId;
  if (id == 0) {
    static const bool forgetsAtFork = pthread_atfork(nullptr, nullptr, &ForgetThreadId) == 0;
    (void)forgetsAtFork;
    id = static_cast<uint32_t>(gettid());
    t_threadId = id;
  }
  return id;
}

HANDLE CreateThread(SECURITY_ATTRIBUTES*, size_t stackSize, THREAD_START_ROUTINE start,
                    void* parameter, uint32_t creationFlags, uint32_t* threadId) {
  if (!start) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (creationFlags != 0) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  if (t_failNextCreation) {
    t_failNextCreation = false;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  HANDLE thread = CreateThreadObject(0);
  if (!thread) return nullptr;
  HANDLE self = DuplicateHandle(thread);
  auto* record = self ? New<StartRecord>() : nullptr;
  if (!record) {
    if (self) CloseHandle(self);
    CloseHandle(thread);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  record->start = start;
  record->parameter = parameter;
  record->self = self;
  sem_init(&record->started, 0, 0);

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  int err = 0;
  const size_t smallest = static_cast<size_t>(PTHREAD_STACK_MIN);
  if (stackSize != 0)
    err = pthread_attr_setstacksize(&attr, stackSize < smallest ? smallest : stackSize);
  pthread_t native;
  if (err == 0) err = pthread_create(&native, &attr, &ThreadEntry, record);
  pthread_attr_destroy(&attr);
  if (err != 0) {
    sem_destroy(&record->started);
    Delete(record);
    CloseHandle(self);
    CloseHandle(thread);
    SetLastErrorFromErrno(err);
    return nullptr;
  }
  {
    // Not a cancellation point: the record must outlive the new thread's first steps.
    CancellationOff off;
    while (sem_wait(&record->started) != 0) {
    }
  }
  if (threadId) *threadId = record->threadId;
  sem_destroy(&record->started);
  Delete(record);
  SetLastError(ERROR_SUCCESS);
  return thread;
}

BOOL TerminateThread(HANDLE thread, uint32_t exitCode) {
  return RequestThreadObjectEnd(thread, exitCode);
}

CancellationOff::CancellationOff() { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &m_previous); }

CancellationOff::~CancellationOff() {
  int ignored;
  pthread_setcancelstate(m_previous, &ignored);
}

void ExitThread(uint32_t exitCode) {
  t_exitCodeSet = true;
  t_exitCode = exitCode;
  internal::CancelUnwindNote note;
  pthread_exit(nullptr);
}

HANDLE OpenThread(uint32_t, BOOL, uint32_t threadId) {
  LiveLock lock;
  for (LiveThread* t = g_live; threadId && t; t = t->next)
    if (t->threadId == threadId) return DuplicateHandle(t->object);
  SetLastError(ERROR_INVALID_PARAMETER);
  return nullptr;
}

uint32_t GetNumberOfProcessors() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n < 1 ? 1u : static_cast<uint32_t>(n);
}

void GetCrtFileVersion(uint16_t version[4]) {
  version[0] = 10;
  version[1] = 0;
  version[2] = 22621;
  version[3] = 3527;
}

namespace test {
void FailNextThreadCreation() { t_failNextCreation = true; }
}  // namespace test

}  // namespace vekplat
