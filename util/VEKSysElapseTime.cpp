/*
 * Measures the microseconds since construction or the last successful Reset with the performance
 * counter. The counter's frequency is read once, by the first constructor to run, and shared by
 * all instances. A frequency of 0 records that the counter is unavailable, and GetElapse then
 * returns -1.
 */
#include "VEKSysElapseTime.h"

#include "platform/base.h"

long long VEKSysElapseTime::S_Frequency = 0;
bool VEKSysElapseTime::S_Init = false;

namespace {
// The argument is written only on success, so a failed Reset keeps the earlier start.
bool ReadCounter(long long& now) {
  LARGE_INTEGER v;
  if (!vekplat::QueryPerformanceCounter(&v)) return false;
  now = v.QuadPart;
  return true;
}

// (ticks * 1e6) / frequency without the 64-bit overflow of the product, which would come
// after about 21 days at 10 MHz.
unsigned long long TicksToMicroseconds(unsigned long long ticks, unsigned long long frequency) {
  return static_cast<unsigned long long>(static_cast<unsigned __int128>(ticks) * 1'000'000u / frequency);
}
}  // namespace

VEKSysElapseTime::VEKSysElapseTime() {
  if (!S_Init) {
    LARGE_INTEGER f;
    S_Frequency = vekplat::QueryPerformanceFrequency(&f) ? f.QuadPart : 0;
    S_Init = true;
  }
  ReadCounter(m_start);
}

// On -1 the output is left untouched, so check the result before using it.
int VEKSysElapseTime::GetElapse(double& microseconds) const {
  long long now;
  if (S_Frequency == 0 || !ReadCounter(now)) return -1;
  microseconds = static_cast<double>(now - m_start) * 1e6 / static_cast<double>(S_Frequency);
  return 0;
}

int VEKSysElapseTime::GetElapse(unsigned long long& microseconds) const {
  long long now;
  if (S_Frequency == 0 || !ReadCounter(now)) return -1;
  // The integer form drops the fraction: 25 ticks at 10 MHz give 2, where the double overload
  // gives 2.5.
  microseconds = TicksToMicroseconds(static_cast<unsigned long long>(now - m_start),
                                     static_cast<unsigned long long>(S_Frequency));
  return 0;
}

int VEKSysElapseTime::GetElapseNano(double& microseconds) const { return GetElapse(microseconds); }

int VEKSysElapseTime::GetElapseNano(unsigned long long& microseconds) const {
  return GetElapse(microseconds);
}

int VEKSysElapseTime::Reset() { return ReadCounter(m_start) ? 0 : -1; }
