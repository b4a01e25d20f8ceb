// Event lines on the thread-debug channel (one process per case, see evt_lines.cmake).
#include <cstdint>
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <regex>
#include <string>

#include "VEKEvent.h"
#include "VEKMutex.h"
#include "VEKResourceLock.h"
#include "VEKThrDebug.h"
#include "VEKThreads.h"
#include "VEKWaitingPoint.h"
#include "support/TestSupport.h"
#include "threads/internal/VEKResourceLockTestHooks.h"

namespace {

// One channel line: "| tid=<id> | " and the event text with each %p replaced by the address.
std::string Line(const char* text, const void* a = nullptr, const void* b = nullptr) {
  std::string out = "| tid=" + std::to_string(VEKThreads::GetCurrentThreadId()) + " | ";
  const void* args[2] = {a, b};
  int next = 0;
  for (const char* p = text; *p; ++p) {
    if (p[0] == '%' && p[1] == 'p') {
      char buf[32];
      std::snprintf(buf, sizeof buf, "0x%" PRIxPTR, reinterpret_cast<uintptr_t>(args[next++]));
      out += buf;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

}  // namespace

TEST(EvtLines, WaitingPointAndEventLines) {
  vektest::CaptureStdout capture;
  auto* wp = new VEKWaitingPoint(1, -1);
  ASSERT_EQ(VEKThrDebugInit(), 1) << "set up by the first waiting point";
  wp->Broadcast();
  wp->Reset();
  EXPECT_EQ(wp->Wait(0), -1);  // no line
  // The lines name the address: their texts are made while the object lives.
  const std::string crewp = Line("evt=crewp| wp=%p | dat=", wp);
  const std::string rest = Line("evt=bcast | wp=%p \n", wp) + Line("evt=reset | wp=%p \n", wp) +
                           Line("evt=delwp | wp=%p | dat=", wp);
  delete wp;
  std::string out = capture.Finish();
  // The record's address is not public: take it from the first line.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m, std::regex("dat=(0x[0-9a-f]+) \\n"))) << out;
  const std::string dat = m[1];
  std::string expected = crewp + dat + " \n" + rest + dat + " \n";
  EXPECT_EQ(out, expected);

  vektest::CaptureStdout events;
  VEKEvent* e = CreateVEKEvent(0);
  auto* impl = static_cast<VEKEventImpl*>(e);
  impl->Set();
  impl->Reset();
  EXPECT_EQ(WaitForSingleEvent(e, 0), VEK_EVENT_WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleEvent(nullptr, 0), VEK_EVENT_WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleEvents(1, &e, 0, 0), VEK_EVENT_WAIT_TIMEOUT);
  EXPECT_EQ(WaitForMultipleEvents(65, &e, 0, 0), VEK_EVENT_WAIT_FAILED);
  delete e;
  expected = Line("evt=creevt| evt=%p \n", e) + Line("evt=setsig | wp=%p \n", e) +
             Line("evt=setunsig | wp=%p \n", e) + Line("evt=waitsing_s | wp=%p \n", e) +
             Line("evt=waitsing_e | wp=%p \n", e) + Line("evt=waitsing_s | wp=0x0 \n") +
             Line("evt=waitsing_e | wp=0x0 \n") + Line("evt=waitmult_s| wp_nb=1 \n") +
             Line("evt=waitmult_e| wp_nb=1 rc=1001\n") + Line("evt=waitmult_s| wp_nb=65 \n") +
             Line("evt=waitmult_e| wp_nb=65 rc=1000\n") + Line("evt=delevt | wp=%p \n", e);
  EXPECT_EQ(events.Finish(), expected);
}

TEST(EvtLines, ResourceLockLines) {
  VEKThrDebugInit();
  vektest::CaptureStdout capture;
  {
    VEKResourceLock l;
    l.ReadLock();
    l.ReadUnlock();
    l.WriteLock();
    l.WriteUnlock();
  }
  std::string out = capture.Finish();
  const std::string tid = "\\| tid=" + std::to_string(VEKThreads::GetCurrentThreadId()) + " \\| ";
  const std::string a = "0x[0-9a-f]+";
  // The inner waiting point's lines come between the lock's own lines.
  std::regex expected(
      tid + "evt=crewp\\| wp=(" + a + ") \\| dat=(" + a + ") \\n" +  //
      tid + "evt=readW \\| m=(" + a + ") \\n" +                       //
      tid + "evt=readS \\| m=\\3 \\n" +                               //
      tid + "evt=bcast \\| wp=\\1 \\n" +                              // last reader left
      tid + "evt=readU \\| m=\\3 \\n" +                               //
      tid + "evt=writW \\| m=\\3 \\n" +                               //
      tid + "evt=writS \\| m=\\3 \\n" +                               //
      tid + "evt=bcast \\| wp=\\1 \\n" +                              // WriteUnlock
      tid + "evt=bcast \\| wp=\\1 \\n" +                              // destruction
      tid + "evt=delwp \\| wp=\\1 \\| dat=\\2 \\n");
  EXPECT_TRUE(std::regex_match(out, expected)) << out;

  vektest::CaptureStdout slim;
  {
    VEKResourceLock l(0);
    ASSERT_EQ(vek::test::ResourceLockForm(l), 2);
    l.ReadLock();
    l.ReadUnlock();
    l.WriteLock();
    l.WriteUnlock();
    VEKMutex m;
    m.Lock();
    m.Unlock();
  }
  EXPECT_EQ(slim.Finish(), "") << "the slim form and VEKMutex write no line";
}

TEST(EvtLines, NoneWhileTheSwitchIsOff) {
  vektest::CaptureStdout capture;
  {
    VEKWaitingPoint wp;
    EXPECT_EQ(VEKThrDebugInit(), 0);
    wp.Broadcast();
    VEKEvent* e = CreateVEKEvent(1);
    EXPECT_EQ(WaitForSingleEvent(e, 0), 0);
    delete e;
    VEKResourceLock l;
    l.ReadLock();
    l.ReadUnlock();
  }
  EXPECT_EQ(capture.Finish(), "");
}
