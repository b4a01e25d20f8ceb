// Stopwatch over the performance counter, reporting microseconds since its start (or its
// last Reset). A copy starts at the same moment as the original. One object is used by
// one thread at a time.
#pragma once

#include "VEKTypes.h"

class VEK_EXPORT VEKSysElapseTime {
 public:
  VEKSysElapseTime();
  VEKSysElapseTime(const VEKSysElapseTime&) = default;
  VEKSysElapseTime& operator=(const VEKSysElapseTime&) = default;
  ~VEKSysElapseTime() = default;

  // Microseconds since the start. 0, or -1 when the counter cannot be read or its
  // frequency is 0 (the argument is then left alone).
  int GetElapse(double& microseconds) const;
  int GetElapse(unsigned long long& microseconds) const;
  // The same values as GetElapse: the unit is the microsecond, not the nanosecond.
  int GetElapseNano(double& microseconds) const;
  int GetElapseNano(unsigned long long& microseconds) const;
  // Restarts the stopwatch; 0, or -1 when the counter cannot be read.
  int Reset();

  static long long S_Frequency;
  static bool S_Init;

 private:
  long long m_start = 0;
};
