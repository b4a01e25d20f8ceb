/*
 * Measures laps of elapsed time and of thread CPU time in microseconds; two free functions split a
 * duration into units and read the time of day. The constructor picks the clock and its factor and
 * takes the first readings. Each GetTime call then reports the time since the previous call, or
 * since construction, and starts the next lap.
 */
#include "QALSysTimer.h"

#include <ctime>

#include "platform/base.h"

namespace {
long long FileTimeTo100ns(const FILETIME& ft) {
  return static_cast<long long>((static_cast<unsigned long long>(ft.dwHighDateTime) << 32) |
                                ft.dwLowDateTime);
}
}  // namespace

QALSysTimer::QALSysTimer() {
  InitalizeElpTimes();
  InitalizeCpuTimes();
}

QALSysTimer::~QALSysTimer() = default;

void QALSysTimer::InitalizeElpTimes() {
  LARGE_INTEGER f;
  if (vekplat::QueryPerformanceFrequency(&f) && f.QuadPart != 0) {
    // Microseconds per tick: a 10 MHz counter gives 0.1.
    m_elpFactor = 1e6 / static_cast<double>(f.QuadPart);
    m_hasPerformanceCounter = true;
  } else {
    m_elpFactor = 1000.0;  // clock() in milliseconds
    m_hasPerformanceCounter = false;
  }
  // This reading must follow the flag set above, which decides which clock is read.
  m_elpStart = GetElpTimeInternal();
  m_elpLapOrigin = m_elpStart;
}

void QALSysTimer::InitalizeCpuTimes() {
  m_thread = vekplat::GetCurrentThread();
  if (m_thread) {
    // Thread times count 100 ns units, so ten of them make a microsecond.
    m_cpuFactor = 0.1;
    GetCpuTimeInternal();
  }
  m_cpuStart = m_cpuCurrent;
  m_cpuLapOrigin = m_cpuCurrent;
}

long long QALSysTimer::GetElpTimeInternal() {
  if (m_hasPerformanceCounter) {
    LARGE_INTEGER v;
    if (vekplat::QueryPerformanceCounter(&v)) m_elpCurrent = v.QuadPart;
  } else {
    m_elpCurrent = static_cast<long long>(std::clock()) * 1000 / CLOCKS_PER_SEC;
  }
  return m_elpCurrent;
}

long long QALSysTimer::GetCpuTimeInternal() {
  FILETIME creation, exit, kernel, user;
  if (m_thread && vekplat::GetThreadTimes(m_thread, &creation, &exit, &kernel, &user))
    m_cpuCurrent = FileTimeTo100ns(kernel) + FileTimeTo100ns(user);
  return m_cpuCurrent;
}

void QALSysTimer::GetTime(long long* elapsedMicroseconds, long long* cpuMicroseconds) {
  GetElpTimeInternal();
  GetCpuTimeInternal();
  if (elapsedMicroseconds) {
    m_lastElpLap = static_cast<double>(m_elpCurrent - m_elpLapOrigin) * m_elpFactor;
    *elapsedMicroseconds = static_cast<long long>(m_lastElpLap);
  }
  if (cpuMicroseconds) {
    m_lastCpuLap = static_cast<double>(m_cpuCurrent - m_cpuLapOrigin) * m_cpuFactor;
    *cpuMicroseconds = static_cast<long long>(m_lastCpuLap);
  }
  // Both origins move even when a pointer was null, so a lap not asked for is dropped, not added
  // to the next.
  m_elpLapOrigin = m_elpCurrent;
  m_cpuLapOrigin = m_cpuCurrent;
}

void QALSysTimerConvert(long long microseconds, int out[7]) {
  if (!out) return;
  static constexpr long long kUnits[6] = {604'800'000'000LL, 86'400'000'000LL, 3'600'000'000LL,
                                          60'000'000LL,      1'000'000LL,      1'000LL};
  long long rest = microseconds;
  for (int i = 0; i < 6; ++i) {
    // Larger units take their whole multiples first: 90,061,001,002 becomes 0 weeks, 1 day, 1
    // hour, 1 minute, 1 second, 1 millisecond and 2 microseconds.
    out[i] = static_cast<int>(rest / kUnits[i]);
    rest -= static_cast<long long>(out[i]) * kUnits[i];
  }
  out[6] = static_cast<int>(rest);
}

int QALSysTimerGetTimeOfDay(QALSysTimeVal* out) {
  if (!out) return -1;
  FILETIME ft;
  vekplat::GetSystemTimeAsFileTime(&ft);
  // FILETIME counts 100 ns units from 1601; the subtraction moves the origin to 1970.
  long long us = FileTimeTo100ns(ft) / 10 - 11'644'473'600'000'000LL;
  long long seconds = us / 1'000'000;
  out->tv_sec = static_cast<int32_t>(seconds);
  out->tv_usec = static_cast<int32_t>(us - seconds * 1'000'000);
  return 0;
}
