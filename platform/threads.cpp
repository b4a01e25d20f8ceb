#include "platform/threads.h"

#include <pthread.h>
#include <semaphore.h>
#include <unistd.h>

#include <climits>

#include "platform/base.h"
#include "platform/sync.h"

namespace vekplat {

namespace {

// The exit code given to ExitThread, for the end of a thread started by CreateThread.
constinit thread_local bool t_exitCodeSet = false;
constinit thread_local uint32_t t_exitCode = 0;
constinit thread_local bool t_failNextCreation = false;
constinit thread_local uint32_t t_threadId = 0;

void ForgetThreadId() { t_threadId = 0; }

// One live thread started by CreateThread. The records sit in one list under g_liveLock;
// a thread unlinks its record and marks its object ended under that lock, so that
// TerminateThread and OpenThread never reach a pthread that has passed its end.
struct LiveThread {
  uint32_t threadId;
  pthread_t native;
  HANDLE object;  // the thread's own handle
  bool endRequested = false;
  uint32_t requestedCode = 0;
  LiveThread* next = nullptr;
  LiveThread* prev = nullptr;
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

// Caller holds g_liveLock.
LiveThread* FindLive(uint32_t threadId) {
  for (LiveThread* t = g_live; t; t = t->next)
    if (t->threadId == threadId) return t;
  return nullptr;
}

// What the creator and the new thread share until the new thread has its object: it lives
// on the creator's stack, which waits for `started`.
struct StartRecord {
  THREAD_START_ROUTINE start;
  void* parameter;
  sem_t started;
  HANDLE handle = nullptr;  // the creator's handle, null when the thread could not set up
  uint32_t threadId = 0;
  uint32_t error = ERROR_SUCCESS;
};

// Marks the thread's object ended when the start routine returns or the stack unwinds
// (a cancel or ExitThread), and drops the thread's own handle.
class EndOfThread {
 public:
  explicit EndOfThread(LiveThread* self) : m_self(self) {}
  ~EndOfThread() {
    CancellationOff off;
    uint32_t code = t_exitCodeSet ? t_exitCode : m_code;
    {
      LiveLock lock;
      if (m_self->endRequested) code = m_self->requestedCode;
      if (m_self->prev) m_self->prev->next = m_self->next;
      else g_live = m_self->next;
      if (m_self->next) m_self->next->prev = m_self->prev;
      SetThreadObjectEnded(m_self->object, code);
    }
    CloseHandle(m_self->object);
    Delete(m_self);
  }
  void SetCode(uint32_t code) { m_code = code; }
  EndOfThread(const EndOfThread&) = delete;
  EndOfThread& operator=(const EndOfThread&) = delete;

 private:
  LiveThread* m_self;
  uint32_t m_code = 0;
};

void* ThreadEntry(void* p) {
  LiveThread* self = nullptr;
  THREAD_START_ROUTINE start;
  void* parameter;
  {
    CancellationOff off;
    auto* record = static_cast<StartRecord*>(p);
    start = record->start;
    parameter = record->parameter;
    const uint32_t tid = GetCurrentThreadId();
    HANDLE object = CreateThreadObject(tid);
    HANDLE creators = object ? DuplicateHandle(object) : nullptr;
    self = creators ? New<LiveThread>() : nullptr;
    if (!self) {
      if (creators) CloseHandle(creators);
      if (object) CloseHandle(object);
      record->error = ERROR_NOT_ENOUGH_MEMORY;
      sem_post(&record->started);
      return nullptr;
    }
    self->threadId = tid;
    self->native = pthread_self();
    self->object = object;
    {
      LiveLock lock;
      self->next = g_live;
      if (g_live) g_live->prev = self;
      g_live = self;
    }
    record->threadId = tid;
    record->handle = creators;
    sem_post(&record->started);  // the record belongs to the creator again
  }
  EndOfThread end(self);
  end.SetCode(start(parameter));
  return nullptr;
}

}  // namespace

// Read once per thread; the child of fork() reads its own again.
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
  // Not cancelled half-way: the record must outlive the new thread's first steps.
  CancellationOff off;
  StartRecord record{start, parameter, {}};
  sem_init(&record.started, 0, 0);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  int err = 0;
  const size_t smallest = static_cast<size_t>(PTHREAD_STACK_MIN);
  if (stackSize != 0)
    err = pthread_attr_setstacksize(&attr, stackSize < smallest ? smallest : stackSize);
  pthread_t native;
  if (err == 0) err = pthread_create(&native, &attr, &ThreadEntry, &record);
  pthread_attr_destroy(&attr);
  if (err != 0) {
    sem_destroy(&record.started);
    SetLastErrorFromErrno(err);
    return nullptr;
  }
  while (sem_wait(&record.started) != 0) {
  }
  sem_destroy(&record.started);
  if (!record.handle) {
    SetLastError(record.error);
    return nullptr;
  }
  if (threadId) *threadId = record.threadId;
  SetLastError(ERROR_SUCCESS);
  return record.handle;
}

BOOL TerminateThread(HANDLE thread, uint32_t exitCode) {
  const uint32_t tid = GetThreadId(thread);
  if (tid == 0) return FALSE;
  LiveLock lock;
  uint32_t code = 0;
  // An object not yet marked ended belongs to the live thread of its identifier; one that
  // has ended asks for nothing.
  if (!GetExitCodeThread(thread, &code)) return FALSE;
  if (code == STILL_ACTIVE) {
    LiveThread* t = FindLive(tid);
    if (!t) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    if (!t->endRequested) {
      t->endRequested = true;
      t->requestedCode = exitCode;
      pthread_cancel(t->native);
    }
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

void ExitThread(uint32_t exitCode) {
  t_exitCodeSet = true;
  t_exitCode = exitCode;
  pthread_exit(nullptr);
}

HANDLE OpenThread(uint32_t, BOOL, uint32_t threadId) {
  LiveLock lock;
  LiveThread* t = threadId ? FindLive(threadId) : nullptr;
  if (!t) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return DuplicateHandle(t->object);
}

CancellationOff::CancellationOff() { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &m_previous); }

CancellationOff::~CancellationOff() {
  int ignored;
  pthread_setcancelstate(m_previous, &ignored);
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
