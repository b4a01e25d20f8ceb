// VEKString and VEKSysTSUnicodeString across threads: each thread has objects of its own
// that share one representation (copies never share an object), and the first use of the
// warning switch may come from several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "VEKString.h"
#include "VEKSysTSUnicodeString.h"
#include "support/TestSupport.h"
#include "text/vekstring_support.h"

using namespace vstest;

namespace {
constexpr int kThreads = 8;
constexpr int kRounds = 200;

template <class F>
void RunThreads(F body) {
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      body(t);
    });
  go.store(true);
  for (std::thread& th : threads) th.join();
}
}  // namespace

// Copies of one UTF-16 representation narrowed, made writable and appended to in every
// thread at once: each thread ends with its own text, the shared one is untouched.
TEST(VEKStringThreads, CopiesOfOneRepresentationNarrowAndWriteApart) {
  const VEKString shared = WithUTF16(u"shared representation");
  std::atomic<int> wrong{0};
  RunThreads([&](int t) {
    for (int i = 0; i < kRounds; ++i) {
      VEKString mine(shared);
      if (mine.Length() != 21) ++wrong;  // narrows this copy
      char* p = mine.CastToCharPtr();
      p[0] = static_cast<char>('A' + t);
      mine += i;
      const std::string want = std::string(1, static_cast<char>('A' + t)) + "hared representation" + std::to_string(i);
      if (Bytes(mine) != want) ++wrong;
    }
  });
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_TRUE(IsUCS(shared));  // never normalised: no member of this object ran
}

// Hash keys, second views and comparisons of one shared representation, built by readers
// in every thread.
TEST(VEKStringThreads, ReadersOfOneTSRepresentation) {
  const VEKSysTSUnicodeString shared("readers share this");
  const unsigned key = VEKSysTSUnicodeString(u"readers share this").HashFunc();
  std::atomic<int> wrong{0};
  RunThreads([&](int) {
    for (int i = 0; i < kRounds; ++i) {
      VEKSysTSUnicodeString mine(shared);
      if (mine.HashFunc() != key) ++wrong;
      if (mine.GetLengthInChar() != 18 || mine.SearchSubString(VEKSysTSUnicodeString(u"this"), 0) != 14) ++wrong;
      unsigned size = 0;
      if (!mine.GetBinDump(size) || size != 36) ++wrong;
      (void)mine.Append(VEKSysTSUnicodeString("!"), VEKSysTSUnicodeString(u"?"));
      if (Text(mine) != "readers share this!?") ++wrong;
    }
  });
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(Text(shared), "readers share this");
}

// The warning switch is read once, whichever thread needs it first; the check answers the
// same everywhere.
TEST(VEKStringThreads, FirstChecksFromManyThreads) {
  ScopedDevStage stage(1);
  std::atomic<int> wrong{0};
  vektest::CaptureStdout quiet;
  RunThreads([&](int t) {
    for (int i = 0; i < 20; ++i) {
      if (!VEKString::CheckPrintableASCII("\x01", 1)) ++wrong;
      VEKString s(t % 2 ? "plain" : "bad\x02");
      if (Bytes(s) != (t % 2 ? "plain" : "")) ++wrong;
    }
  });
  quiet.Finish();
  EXPECT_EQ(wrong.load(), 0);
}
