/*
 * Checks a lap timer, a stopwatch, the split into calendar units and the time of day against the
 * platform's own clocks. Long spans come from moving the performance counter forward, so elapsed
 * time has a firm lower bound while CPU time is unaffected. A clock has to be started before the
 * counter moves for the jump to show in it. Reading the lap timer restarts its lap, whereas the
 * stopwatch keeps its start until it is reset. One test alters the shared frequency and must put
 * it back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "QALSysTimer.h"
#include "VEKSysElapseTime.h"
#include "platform/base.h"

namespace {

// The tests move the performance counter forward instead of waiting: an hour that passes
// in no time, so that no bound depends on how fast the machine runs the test.
constexpr long long kHourUs = 3'600'000'000LL;

// Counter ticks in `us` microseconds.
long long TicksIn(long long us) {
  LARGE_INTEGER f;
  if (!vekplat::QueryPerformanceFrequency(&f)) return 0;
  // Dividing first keeps the product small but drops fractions of a second, so callers pass whole
  // seconds. An hour gives 3600 times the frequency.
  return us / 1'000'000 * f.QuadPart;
}

}  // namespace

TEST(QALSysTimerConvert, SplitsIntoCalendarUnits) {
  // The fields run from weeks down to microseconds. The first row is 604800 + 86400 + 3600 + 60 +
  // 1 = 694861 seconds, plus one millisecond and one microsecond. Signs carry into every non-zero
  // field: -1500 gives -1 millisecond and -500 microseconds.
  struct Row {
    long long us;
    int expect[7];
    const char* what;
  } rows[] = {
      {694'861'001'001LL, {1, 1, 1, 1, 1, 1, 1}, "one of each unit"},
      {0, {0, 0, 0, 0, 0, 0, 0}, "zero"},
      {999, {0, 0, 0, 0, 0, 0, 999}, "below a millisecond"},
      {604'800'000'000LL * 3 + 59'000'000, {3, 0, 0, 0, 59, 0, 0}, "weeks and seconds"},
      {-694'861'001'001LL, {-1, -1, -1, -1, -1, -1, -1}, "negative: truncation towards zero"},
      {-1'500, {0, 0, 0, 0, 0, -1, -500}, "negative below a second"},
  };
  for (const Row& r : rows) {
    // No row expects a 9, so a field left unwritten is noticed.
    int out[7] = {9, 9, 9, 9, 9, 9, 9};
    QALSysTimerConvert(r.us, out);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(out[i], r.expect[i]) << r.what << ", field " << i;
  }
  QALSysTimerConvert(1, nullptr);  // a null output is ignored
}

TEST(QALSysTimerGetTimeOfDay, ReportsTimeSince1970) {
  EXPECT_EQ(QALSysTimerGetTimeOfDay(nullptr), -1);
  QALSysTimeVal tv{-1, -1};
  ASSERT_EQ(QALSysTimerGetTimeOfDay(&tv), 0);
  EXPECT_GE(tv.tv_usec, 0);
  EXPECT_LE(tv.tv_usec, 999'999);
  long long now = std::chrono::duration_cast<std::chrono::seconds>(
                      std::chrono::system_clock::now().time_since_epoch()).count();
  // The two clocks are read one after the other and may fall in different seconds, hence the
  // margin.
  EXPECT_LE(std::llabs(now - tv.tv_sec), 2);
}

TEST(QALSysTimer, LapsNeverNegativeAndRestartWithoutOutputs) {
  QALSysTimer t;
  long long e1 = -1, c1 = -1;
  t.GetTime(&e1, &c1);
  EXPECT_GE(e1, 0);
  EXPECT_GE(c1, 0);
  vekplat::test::AdvancePerformanceCounter(TicksIn(kHourUs));
  long long e2 = -1;
  t.GetTime(&e2, nullptr);
  EXPECT_GE(e2, kHourUs) << "the lap holds the hour";
  vekplat::test::AdvancePerformanceCounter(TicksIn(kHourUs));
  // Without outputs the call still ends the lap. The hour just added belongs to that lap, and the
  // next reading must come out below an hour.
  t.GetTime(nullptr, nullptr);  // restarts the lap
  long long e3 = -1;
  t.GetTime(&e3, nullptr);
  EXPECT_GE(e3, 0);
  EXPECT_LT(e3, kHourUs) << "the lap restarted after the second hour, not before it";
}

TEST(QALSysTimer, MeasuresElapsedAndThreadCpuTime) {
  QALSysTimer t;
  vekplat::test::AdvancePerformanceCounter(TicksIn(kHourUs));
  long long elapsed = 0, cpu = 0;
  t.GetTime(&elapsed, &cpu);
  EXPECT_GE(elapsed, kHourUs);
  EXPECT_LT(cpu, elapsed) << "an hour on the counter is no hour of CPU time";
  // Spin until the thread has used some CPU time.
  volatile unsigned long long x = 0;
  long long spent = 0;
  // Thread times may advance in coarse steps, so one round can read 0. The rounds go on until some
  // time shows, up to 200.
  for (int round = 0; round < 200 && spent == 0; ++round) {
    for (int i = 0; i < 2'000'000; ++i) x = x + i;
    long long e = 0, c = 0;
    t.GetTime(&e, &c);
    spent += c;
  }
  EXPECT_GT(spent, 0);
}

TEST(VEKSysElapseTime, ReportsMicrosecondsInBothForms) {
  VEKSysElapseTime sw;
  vekplat::test::AdvancePerformanceCounter(TicksIn(kHourUs));
  double d = 0;
  unsigned long long u = 0, un = 0;
  double dn = 0;
  // None of these reads restarts the stopwatch, so all four include the hour and a later one is
  // never smaller.
  ASSERT_EQ(sw.GetElapse(d), 0);
  ASSERT_EQ(sw.GetElapse(u), 0);
  ASSERT_EQ(sw.GetElapseNano(un), 0);
  ASSERT_EQ(sw.GetElapseNano(dn), 0);
  const unsigned long long hour = kHourUs;
  EXPECT_GE(d, static_cast<double>(hour));
  EXPECT_GE(u, hour);
  // The hour is 3.6e9 microseconds; in nanoseconds it would be 3.6e12, far above this limit of
  // 7.2e9.
  EXPECT_LT(u, 2 * hour) << "microseconds, not nanoseconds";
  EXPECT_GE(un, u) << "same unit, read later";
  EXPECT_LT(un, 2 * hour) << "microseconds too";
  EXPECT_GE(dn, d);
  EXPECT_LT(dn, 2.0 * static_cast<double>(hour));
  EXPECT_EQ(VEKSysElapseTime::S_Frequency, TicksIn(1'000'000));
  EXPECT_TRUE(VEKSysElapseTime::S_Init);
}

TEST(VEKSysElapseTime, ResetAndCopy) {
  VEKSysElapseTime sw;
  vekplat::test::AdvancePerformanceCounter(TicksIn(kHourUs));
  // Taken after the jump and before the reset, so the hour must remain in the copy and disappear
  // from the original.
  VEKSysElapseTime copy(sw);
  ASSERT_EQ(sw.Reset(), 0);
  unsigned long long fresh = 0, copied = 0;
  ASSERT_EQ(sw.GetElapse(fresh), 0);
  ASSERT_EQ(copy.GetElapse(copied), 0);
  EXPECT_LT(fresh, static_cast<unsigned long long>(kHourUs)) << "the reset drops the hour";
  EXPECT_GE(copied, static_cast<unsigned long long>(kHourUs)) << "the copy keeps the original start";
}

TEST(VEKSysElapseTime, DoesNotWrapAfterDays) {
  VEKSysElapseTime sw;
  QALSysTimer lap;
  // 40 days: ticks * 10^6 no longer fits in 64 bits at 10 MHz.
  const long long days40 = 40LL * 86'400 * 10'000'000;
  vekplat::test::AdvancePerformanceCounter(days40);
  unsigned long long us = 0;
  double d = 0;
  ASSERT_EQ(sw.GetElapse(us), 0);
  ASSERT_EQ(sw.GetElapse(d), 0);
  const unsigned long long expected = 40ULL * 86'400 * 1'000'000;
  EXPECT_GE(us, expected);
  // Allows a minute of real running time. The subtraction is unsigned, so a reading that is too
  // small wraps to a huge number and fails here too.
  EXPECT_LT(us - expected, 60'000'000u);
  EXPECT_GE(d, static_cast<double>(expected));
  long long elapsed = 0;
  lap.GetTime(&elapsed, nullptr);
  EXPECT_GE(elapsed, static_cast<long long>(expected));
}

TEST(VEKSysElapseTime, ZeroFrequencyFailsAndLeavesTheArgument) {
  VEKSysElapseTime sw;
  const long long frequency = VEKSysElapseTime::S_Frequency;
  // Checked before the shared value is changed, because a failed ASSERT leaves the test at once
  // and would skip the restoring line.
  ASSERT_GT(frequency, 0);
  VEKSysElapseTime::S_Frequency = 0;
  double d = -5.0, dn = -6.0;
  unsigned long long u = 5, un = 6;
  // Elements in braces are evaluated from left to right, so each comparison sees its variable
  // after the call beside it.
  struct Row {
    int rc;
    bool untouched;
    const char* what;
  } rows[] = {
      {sw.GetElapse(d), d == -5.0, "GetElapse (double)"},
      {sw.GetElapse(u), u == 5, "GetElapse (integer)"},
      {sw.GetElapseNano(dn), dn == -6.0, "GetElapseNano (double)"},
      {sw.GetElapseNano(un), un == 6, "GetElapseNano (integer)"},
  };
  const int reset = sw.Reset();
  // Restored before the checks, since all stopwatches in the process use this value.
  VEKSysElapseTime::S_Frequency = frequency;
  for (const Row& r : rows) {
    EXPECT_EQ(r.rc, -1) << r.what;
    EXPECT_TRUE(r.untouched) << r.what;
  }
  EXPECT_EQ(reset, 0) << "Reset reads only the counter";
  EXPECT_EQ(sw.GetElapse(u), 0);
}

namespace {
// The calling thread's CPU time in 100-ns units.
long long ThreadCpu100ns() {
  FILETIME c, e, k, u;
  if (!vekplat::GetThreadTimes(vekplat::GetCurrentThread(), &c, &e, &k, &u)) return -1;
  auto ticks = [](const FILETIME& f) {
    return static_cast<long long>((static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime);
  };
  return ticks(k) + ticks(u);
}
}  // namespace

TEST(QALSysTimer, CpuLapIsThatOfTheCallingThread) {
  // This thread uses some CPU time; a timer made on a fresh thread and read here measures
  // this thread's time from the fresh thread's reading at construction.
  volatile unsigned long long x = 0;
  while (ThreadCpu100ns() < 200'000) {  // 20 ms
    for (int i = 0; i < 100'000; ++i) x = x + i;
  }
  QALSysTimer* made = nullptr;
  long long madeBefore = 0, madeAfter = 0;
  std::thread([&] {
    // The readings on both sides bracket the moment when the constructor takes its own.
    madeBefore = ThreadCpu100ns();
    made = new QALSysTimer;
    madeAfter = ThreadCpu100ns();
  }).join();
  ASSERT_NE(made, nullptr);
  const long long before = ThreadCpu100ns();
  long long cpu = -1;
  made->GetTime(nullptr, &cpu);
  const long long after = ThreadCpu100ns();
  delete made;
  // The lap starts between madeBefore and madeAfter and ends between before and after, which gives
  // its least and greatest length. Division by 10 turns 100-ns units into microseconds, and the 1
  // absorbs rounding.
  EXPECT_GE(cpu, (before - madeAfter) / 10 - 1);
  EXPECT_LE(cpu, (after - madeBefore) / 10 + 1);
  EXPECT_GE(cpu, 10'000) << "this thread's 20 ms, not the fresh thread's time";
}

TEST(QALSysTimer, CopyContinuesTheLap) {
  QALSysTimer t;
  vekplat::test::AdvancePerformanceCounter(TicksIn(kHourUs));
  QALSysTimer copy(t);
  // Created after the jump, so its own lap holds no hour; only the assignment can bring in the
  // earlier origin.
  QALSysTimer assigned;
  assigned = t;
  long long fromCopy = -1, fromAssigned = -1, fromOriginal = -1;
  copy.GetTime(&fromCopy, nullptr);
  assigned.GetTime(&fromAssigned, nullptr);
  t.GetTime(&fromOriginal, nullptr);
  EXPECT_GE(fromCopy, kHourUs) << "the copy measures from the original's lap origin";
  EXPECT_GE(fromAssigned, kHourUs) << "so does an assigned timer";
  EXPECT_GE(fromOriginal, kHourUs) << "the copies' laps leave the original's alone";
  EXPECT_LT(fromCopy, 2 * kHourUs);
}

TEST(QALSysTimerGetTimeOfDay, SplitsTheSystemTime) {
  // The system time before and after, as microseconds since 1970: 11,644,473,600 s lie
  // between 1601-01-01 and 1970-01-01 (Python: datetime(1970, 1, 1) - datetime(1601, 1, 1)).
  auto nowUs = [] {
    FILETIME ft;
    vekplat::GetSystemTimeAsFileTime(&ft);
    const unsigned long long ticks = (static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    // Ten 100-ns ticks make a microsecond. The time of day is cut to whole microseconds as well,
    // so it must lie between the two readings, ends included.
    return static_cast<long long>(ticks / 10) - 11'644'473'600LL * 1'000'000;
  };
  for (int i = 0; i < 100; ++i) {
    const long long before = nowUs();
    QALSysTimeVal tv{-1, -1};
    ASSERT_EQ(QALSysTimerGetTimeOfDay(&tv), 0);
    const long long after = nowUs();
    const long long got = static_cast<long long>(tv.tv_sec) * 1'000'000 + tv.tv_usec;
    EXPECT_GE(got, before) << i;
    EXPECT_LE(got, after) << i;
    EXPECT_GE(tv.tv_usec, 0) << i;
    EXPECT_LE(tv.tv_usec, 999'999) << i;
  }
}
