/*
 * Gives Windows-style base calls on Linux: a POSIX result becomes a Win32 value, and an errno goes
 * through one table into the calling thread's last-error slot. Alloc keeps a per-thread record
 * that counts calls and shortages and can make one chosen call fail; NoThrow, in the header, adds
 * its caught allocation failures to the same record. The test overrides for the debugger answer,
 * the break action and the performance counter are process-wide atomics that the normal calls
 * read.
 */
#include "platform/base.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/resource.h>
#include <unistd.h>

namespace vekplat {

namespace {
thread_local uint32_t t_lastError = 0;

// The allocation hook counts per thread: no shared counter on the allocation path.
struct AllocationHook {
  long count = 0;   // Alloc calls of this thread
  long failAt = 0;  // the count whose Alloc fails; 0 = never
  long shortages = 0;  // failed Alloc calls and NoThrow catches of this thread
};
// Constant initialization lets Alloc reach the record without a first-use check on each access.
constinit thread_local AllocationHook t_allocation{};
std::atomic<int> g_debuggerOverride{-1};
std::atomic<void (*)()> g_breakHook{nullptr};
std::atomic<long long> g_counterOffset{0};

// Splits the count into its 32-bit halves: 0x100000002 gives high 1 and low 2.
FILETIME FileTimeFrom100ns(unsigned long long ticks) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<uint32_t>(ticks & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<uint32_t>(ticks >> 32);
  return ft;
}

unsigned long long TimevalTo100ns(const timeval& tv) {
  return static_cast<unsigned long long>(tv.tv_sec) * 10'000'000ull +
         static_cast<unsigned long long>(tv.tv_usec) * 10ull;
}

// Pseudo-handle value of GetCurrentThread, as on Windows.
HANDLE const kCurrentThreadPseudoHandle = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));
}  // namespace

uint32_t GetLastError() { return t_lastError; }
void SetLastError(uint32_t code) { t_lastError = code; }

// An errno without a row becomes ERROR_INVALID_FUNCTION, so a failure does not turn into
// ERROR_SUCCESS. On Linux EWOULDBLOCK equals EAGAIN and ENOTSUP equals EOPNOTSUPP; rows of their
// own would be duplicate case labels.
uint32_t Win32ErrorFromErrno(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EBUSY:
    case ETXTBSY: return ERROR_BUSY;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case ENOSPC: return ERROR_DISK_FULL;
    case EFBIG: return ERROR_FILE_TOO_LARGE;
    case ENOSYS: return ERROR_CALL_NOT_IMPLEMENTED;
    case ERANGE: return ERROR_INSUFFICIENT_BUFFER;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EISDIR: return ERROR_DIRECTORY;
    case EILSEQ: return ERROR_NO_UNICODE_TRANSLATION;
    case ETIMEDOUT: return ERROR_TIMEOUT;
    case EAGAIN: return ERROR_NO_DATA;
    case EFAULT: return ERROR_NOACCESS;
    case ECANCELED: return ERROR_OPERATION_ABORTED;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
    default: return ERROR_INVALID_FUNCTION;
  }
}

uint32_t SetLastErrorFromErrno(int err) {
  uint32_t code = Win32ErrorFromErrno(err);
  t_lastError = code;
  return code;
}

// The two numberings collide, so unlisted numbers pass through but these must not: Linux
// ENAMETOOLONG is 36, MSVC's EDEADLK, and comes out as 38, while Linux EDEADLK, 35, comes out as
// 36.
int MsvcErrnoFromErrno(int err) {
  // MSVC's errno.h numbers: the classic ones agree with Linux up to 34 except EAGAIN and
  // EDEADLK; the rest are its own.
  switch (err) {
    case EAGAIN: return 11;
    case EDEADLK: return 36;
    case ENAMETOOLONG: return 38;
    case ENOLCK: return 39;
    case ENOSYS: return 40;
    case ENOTEMPTY: return 41;
    case EILSEQ: return 42;
    case ETIMEDOUT: return 138;
    case EOVERFLOW: return 132;
    case ECANCELED: return 105;
    default: return err;
  }
}

bool EnvIsSet(const char* name) { return name && std::getenv(name) != nullptr; }

bool EnvGet(const char* name, std::string& value) noexcept {
  const char* v = name ? std::getenv(name) : nullptr;
  if (!v) {
    t_lastError = 203;  // ERROR_ENVVAR_NOT_FOUND
    return false;
  }
  // The copy may throw bad_alloc, and an exception leaving this noexcept function would end the
  // process.
  return NoThrow(false, [&] {
    value.assign(v);
    return true;
  });
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (!count) {
    t_lastError = ERROR_INVALID_PARAMETER;
    return FALSE;
  }
  timespec ts;
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  // One tick is 100 ns and the rest is dropped: 2 s and 345 ns read 20,000,003 before the test
  // offset.
  count->QuadPart = static_cast<long long>(ts.tv_sec) * kPerformanceFrequency + ts.tv_nsec / 100 +
                   g_counterOffset.load(std::memory_order_relaxed);
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (!frequency) {
    t_lastError = ERROR_INVALID_PARAMETER;
    return FALSE;
  }
  frequency->QuadPart = kPerformanceFrequency;
  return TRUE;
}

void GetSystemTimeAsFileTime(FILETIME* ft) {
  if (!ft) return;
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  // 11644473600 seconds from 1601-01-01 to 1970-01-01.
  unsigned long long ticks = (static_cast<unsigned long long>(ts.tv_sec) + 11644473600ull) * 10'000'000ull +
                             static_cast<unsigned long long>(ts.tv_nsec) / 100ull;
  *ft = FileTimeFrom100ns(ticks);
}

HANDLE GetCurrentThread() { return kCurrentThreadPseudoHandle; }

BOOL GetThreadTimes(HANDLE thread, FILETIME* creation, FILETIME* exit, FILETIME* kernel,
                    FILETIME* user) {
  if (thread != kCurrentThreadPseudoHandle || !kernel || !user) {
    t_lastError = ERROR_INVALID_HANDLE;
    return FALSE;
  }
  // The total is the thread's precise CPU clock; getrusage (tick-granular) only splits
  // it into kernel and user time, so kernel + user is exact.
  timespec ts;
  rusage ru;
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0 || getrusage(RUSAGE_THREAD, &ru) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  const long long total = static_cast<long long>(ts.tv_sec) * 10'000'000 + ts.tv_nsec / 100;
  // The coarse system time can exceed the precise total. The cap keeps the subtraction below from
  // going negative and wrapping in the unsigned FILETIME: total 30,000 and system 40,000 give
  // kernel 30,000 and user 0.
  const long long system = std::min(static_cast<long long>(TimevalTo100ns(ru.ru_stime)), total);
  if (creation) *creation = FileTimeFrom100ns(0);
  if (exit) *exit = FileTimeFrom100ns(0);
  *kernel = FileTimeFrom100ns(system);
  *user = FileTimeFrom100ns(total - system);
  return TRUE;
}

bool BreakDownTime(long long seconds, bool local, CalendarTime* out) {
  if (!out) return false;
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm;
  // Fails when the year does not fit tm's int. tm counts years from 1900 and months from 0, hence
  // the additions below.
  if (!(local ? localtime_r(&t, &tm) : gmtime_r(&t, &tm))) {
    t_lastError = ERROR_INVALID_PARAMETER;
    return false;
  }
  *out = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  return true;
}

uint32_t GetCurrentProcessId() { return static_cast<uint32_t>(getpid()); }

BOOL IsDebuggerPresent() {
  int forced = g_debuggerOverride.load(std::memory_order_relaxed);
  if (forced >= 0) return forced ? TRUE : FALSE;
  FILE* f = std::fopen("/proc/self/status", "re");
  if (!f) return FALSE;
  char line[256];
  BOOL present = FALSE;
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "TracerPid:", 10) == 0) {
      // The kernel writes 0 here when nothing traces the process; strtol skips the blank before
      // the number.
      present = std::strtol(line + 10, nullptr, 10) != 0 ? TRUE : FALSE;
      break;
    }
  }
  std::fclose(f);
  return present;
}

void DebugBreak() {
  // Acquire pairs with the release in SetDebugBreakHook, so what was written before the hook was
  // installed is visible to it. With a hook no signal is raised.
  if (auto hook = g_breakHook.load(std::memory_order_acquire)) {
    hook();
    return;
  }
  std::raise(SIGTRAP);
}

void* Alloc(size_t size) {
  AllocationHook& hook = t_allocation;
  // The count rises first, so it is at least 1 here and a failAt of 0 does not match. Once past
  // failAt, later calls succeed again.
  if (++hook.count == hook.failAt) {
    ++hook.shortages;
    t_lastError = ERROR_NOT_ENOUGH_MEMORY;
    return nullptr;
  }
  // malloc(0) may return null, which would read as a shortage.
  void* p = std::malloc(size ? size : 1);
  if (!p) {
    ++hook.shortages;
    t_lastError = ERROR_NOT_ENOUGH_MEMORY;
  }
  return p;
}

long ShortageCount() { return t_allocation.shortages; }

// NoThrow is a header template and cannot name the record in this file's unnamed namespace, so it
// counts through this call.
void NoteShortage() { ++t_allocation.shortages; }

void Free(void* p) { std::free(p); }

namespace test {
void FailNthAllocation(long n) {
  // Turns a relative position into an absolute count: after 7 calls, n = 2 stores 9 and the second
  // call from now fails.
  t_allocation.failAt = n > 0 ? t_allocation.count + n : 0;
}
long AllocationCount() { return t_allocation.count; }
void AdvancePerformanceCounter(long long ticks) { g_counterOffset.fetch_add(ticks); }
void SetDebuggerPresent(int present) { g_debuggerOverride.store(present); }
void SetDebugBreakHook(void (*hook)()) { g_breakHook.store(hook, std::memory_order_release); }
}  // namespace test

}  // namespace vekplat
