// Lap timer: each GetTime reports the elapsed (wall-clock) time and the CPU time of the
// calling thread since the previous call, in microseconds, and starts a new lap. One
// object is used by one thread at a time; the CPU time is that of the thread calling.
// Also the plain functions that split a microsecond count and read the time of day.
#pragma once

#include "VEKTypes.h"

class VEK_EXPORT QALSysTimer {
 public:
  QALSysTimer();
  QALSysTimer(const QALSysTimer&) = default;
  QALSysTimer& operator=(const QALSysTimer&) = default;
  virtual ~QALSysTimer();

  // Either pointer may be null; both laps restart whatever was asked.
  void GetTime(long long* elapsedMicroseconds, long long* cpuMicroseconds);

 protected:
  void InitalizeElpTimes();
  void InitalizeCpuTimes();
  long long GetElpTimeInternal();
  long long GetCpuTimeInternal();

 private:
  double m_elpFactor = 0;
  double m_cpuFactor = 0;
  double m_lastElpLap = 0;
  double m_lastCpuLap = 0;
  long long m_elpStart = 0;
  long long m_cpuStart = 0;
  long long m_elpCurrent = 0;
  long long m_cpuCurrent = 0;
  long long m_elpLapOrigin = 0;
  long long m_cpuLapOrigin = 0;
  bool m_hasPerformanceCounter = false;
  HANDLE m_thread = nullptr;
};

// Seconds and microseconds since 1970-01-01 UTC.
struct QALSysTimeVal {
  int32_t tv_sec;
  int32_t tv_usec;
};

// out[0..6]: weeks, days, hours, minutes, seconds, milliseconds, microseconds, each by
// truncating division of what the larger units left. Nothing for a null out.
VEK_EXPORT void QALSysTimerConvert(long long microseconds, int out[7]);
// -1 for a null out; else the current UTC time and 0.
VEK_EXPORT int QALSysTimerGetTimeOfDay(QALSysTimeVal* out);
