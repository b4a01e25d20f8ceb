// VEKThreads cases that depend on variables read once per process (threads_env.cmake):
// the "evt=" lines on the thread-debug channel and "VEKSysMultiThreading".
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "VEKThrDebug.h"
#include "VEKThreads.h"
#include "support/TestSupport.h"

namespace {

int32_t Returns42(void*) { return 42; }

// Writes 0x and unpadded hexadecimal digits. The expected lines are compared as whole strings, so
// this has to match the channel's own way of printing a pointer.
std::string Addr(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%" PRIxPTR, reinterpret_cast<uintptr_t>(p));
  return buf;
}

// The channel's lines ("| tid=<id> | <text>") by thread, in the order each thread wrote them.
std::map<uint32_t, std::vector<std::string>> LinesByThread(const std::string& out) {
  std::map<uint32_t, std::vector<std::string>> lines;
  // Group 1 is the thread id and group 2 the text with its newline, so a line cut off before its
  // newline is not collected. The expected strings end in a newline for the same reason.
  static const std::regex line(R"(\| tid=(\d+) \| ([^\n]*\n))");
  for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it)
    lines[static_cast<uint32_t>(std::stoul((*it)[1]))].push_back((*it)[2]);
  return lines;
}

}  // namespace

TEST(VEKThreadsLines, LinesOfAThreadsLife) {
  ASSERT_NE(VEKThrDebugInit(), 0);
  // Capturing starts before the main-thread object is asked for, because the line for its creation
  // is the first one expected.
  vektest::CaptureStdout capture;
  VEKThreads* main = VEKThreads::GetMainThread();
  auto* t = new VEKThreads("T1", nullptr, 0, 0, 0);
  t->SetFunction(&Returns42);
  ASSERT_EQ(t->Run(), 0);
  const uint32_t tid = t->GetThreadId();
  t->Join();
  // The address and the id are saved as values while the object exists; the expected lines are put
  // together after it has been deleted.
  const std::string a = Addr(t);
  delete t;
  // Still alive when the capture is finished, so it adds a creation line but no deletion line.
  VEKThreads anonymous;
  const std::string out = capture.Finish();
  auto lines = LinesByThread(out);
  const std::vector<std::string> mine = {
      "evt=tcreat | thr=" + Addr(main) + " | nam=MainThread\n",
      "evt=tcreat | thr=" + a + " | nam=T1\n",
      "evt=tjoin | thr=" + a + "\n",
      "evt=ejoin | thr=" + a + "\n",
      "evt=tdel | thr=" + a + "\n",
      "evt=tcreat | thr=" + Addr(&anonymous) + " | nam='anonymous'\n",
  };
  // Compared thread by thread, since the order between the two threads' lines is not fixed, only
  // the order within each.
  EXPECT_EQ(lines[VEKThreads::GetCurrentThreadId()], mine) << out;
  const std::vector<std::string> its = {
      "evt=trun \n",
      "evt=tend | thr=" + a + " | tid=" + std::to_string(tid) + " \n",
      "evt=tend_no_bcasr | thr=" + a + " \n",
  };
  EXPECT_EQ(lines[tid], its) << out;
  // No third thread may have written to the channel.
  EXPECT_EQ(lines.size(), 2u) << out;
}

TEST(VEKThreadsLines, JoinWithoutHandleSaysSoOnce) {
  ASSERT_NE(VEKThrDebugInit(), 0);
  // Built before the capture starts, which keeps its creation line out of the expected text.
  VEKThreads t;
  vektest::CaptureStdout capture;
  t.Join();
  t.Join();  // returns at once
  const std::string prefix = "| tid=" + std::to_string(VEKThreads::GetCurrentThreadId()) + " | ";
  EXPECT_EQ(capture.Finish(), prefix + "evt=tjoin | thr=" + Addr(&t) + "\n" + prefix +
                                  "null thread handle in Join \n" + prefix +
                                  "evt=ejoin | thr=" + Addr(&t) + "\n");
}

// With the switch off the join and end-of-join lines disappear, but the message about the null
// handle is still written.
TEST(VEKThreadsLines, JoinWithoutHandleSaysSoWithTheSwitchOff) {
  ASSERT_EQ(VEKThrDebugInit(), 0) << "VEKSocketDebug alone leaves the event lines off";
  VEKThreads t;
  vektest::CaptureStdout capture;
  t.Join();
  EXPECT_EQ(capture.Finish(), "| tid=" + std::to_string(VEKThreads::GetCurrentThreadId()) +
                                  " | null thread handle in Join \n");
}

TEST(VEKThreadsLines, EmitTraceMessageIsNeverAFormat) {
  ASSERT_NE(VEKThrDebugInit(), 0);
  VEKThreads t;
  // Handed to a formatting function as its format, this would read arguments that were not passed.
  // It must come out character for character.
  char message[] = "%s%n%x";
  vektest::CaptureStdout capture;
  t.EmitTrace(message);
  EXPECT_EQ(capture.Finish(), "| tid=" + std::to_string(VEKThreads::GetCurrentThreadId()) +
                                  " | evt=msg | thr=" + Addr(&t) + " | msg=%s%n%x\n");
}

// The answer 0 limits the reported number of processors to one, but does not stop Run from
// starting a thread.
TEST(VEKThreadsMultiThreading, FalseMeansOneProcessor) {
  EXPECT_EQ(VEKThreads::IsMultiThreadingAllowed(), 0);
  EXPECT_EQ(VEKThreads::IsMultiThreadingAllowed(), 0) << "the first answer stays";
  EXPECT_EQ(VEKThreads::GetProcessorsNumber(), 1);
  VEKThreads t;  // threads are still created
  t.SetFunction(&Returns42);
  ASSERT_EQ(t.Run(), 0);
  t.Join();
  EXPECT_EQ(t.GetThreadReturnCode(), 42);
}

// Allowed is answered with -1 and not with 1, so compare the result with 0. The processor count is
// then the real one.
TEST(VEKThreadsMultiThreading, OnlyTheExactWordSwitchesOff) {
  EXPECT_EQ(VEKThreads::IsMultiThreadingAllowed(), -1);
  EXPECT_EQ(VEKThreads::GetProcessorsNumber(),
            static_cast<int>(std::thread::hardware_concurrency()));
}
