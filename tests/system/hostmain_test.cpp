// The host's initialise and finalise calls. This executable stands in for the watchdog of
// the sibling library (its two functions are found here before libVEKTarnel.so's
// dependency), so the tests see what the watchdog is given and what it can still read
// when it is stopped. It also counts the live blocks of new[], to see argument copies
// freed.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "QALStringPool.h"
#include "QALSysLifeCycle.h"
#include "QALSysMain.h"
#include "QALSysTSArg.h"
#include "VEKUnicodeString.h"
#include "platform/siblings/VEKSysTS.h"
#include "text/internal/QALStringPoolTestHooks.h"
#include "threads/internal/VEKResourceLockTestHooks.h"

namespace {

std::atomic<long> g_liveArrays{0};

struct WatchDog {
  std::mutex lock;
  int initializeCalls = 0;
  int finalizeCalls = 0;
  char** argv = nullptr;  // the vector of the last initialisation
  int argc = 0;
  void* reserved = reinterpret_cast<void*>(1);
  int flags = -1;
  std::vector<std::string> givenAtStart;  // its texts when it was given
  std::vector<std::string> readAtStop;    // its texts when the watchdog stopped
};
WatchDog& Dog() {
  static WatchDog* const dog = new WatchDog;
  return *dog;
}

std::vector<std::string> Texts(int argc, char** argv) {
  std::vector<std::string> texts;
  for (int i = 0; argv && i < argc; ++i) texts.emplace_back(argv[i]);
  return texts;
}

// The test's own arguments, as the kernel keeps them.
std::vector<std::string> ProcessArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  for (size_t begin = 0; begin < bytes.size();) {
    const size_t end = bytes.find('\0', begin);
    args.push_back(bytes.substr(begin, end - begin));
    begin = end + 1;
  }
  return args;
}

}  // namespace

void* operator new[](std::size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  g_liveArrays.fetch_add(1);
  return p;
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  void* p = std::malloc(size ? size : 1);
  if (p) g_liveArrays.fetch_add(1);
  return p;
}
void operator delete[](void* p) noexcept {
  if (p) g_liveArrays.fetch_sub(1);
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept { operator delete[](p); }

extern "C" int QALSysWatchDogInitialize(int argc, char** argv, void* reserved, int flags) {
  WatchDog& d = Dog();
  std::lock_guard<std::mutex> hold(d.lock);
  ++d.initializeCalls;
  d.argc = argc;
  d.argv = argv;
  d.reserved = reserved;
  d.flags = flags;
  d.givenAtStart = Texts(argc, argv);
  return 0;
}

extern "C" int QALSysWatchDogFinalize() {
  WatchDog& d = Dog();
  std::lock_guard<std::mutex> hold(d.lock);
  ++d.finalizeCalls;
  d.readAtStop = Texts(d.argc, d.argv);  // a watchdog may use its arguments to the end
  return 0;
}

TEST(QALSysMainInitialize, ArgumentLessFormParsesTheCommandLineWithBothFlags) {
  const std::vector<std::string> args = ProcessArguments();
  for (int unused : {0, 5}) {
    QALSysMainInitialize(unused);
    {
      WatchDog& d = Dog();
      std::lock_guard<std::mutex> hold(d.lock);
      EXPECT_EQ(d.givenAtStart, args) << unused;
      EXPECT_EQ(d.reserved, nullptr);
      EXPECT_EQ(d.flags, 0);
      ASSERT_NE(d.argv, nullptr);
      EXPECT_EQ(d.argv[d.argc], nullptr) << "null-terminated";
    }
    // Flag 1: the table was filled from the same copy.
    int hasValue = -1;
    VEKUnicodeString value;
    EXPECT_NE(QALSysTSGetArg("gtest_filter", hasValue, value), E_FAIL) << unused;
    QALSysMainFinalize();
  }
  EXPECT_EQ(Dog().initializeCalls, 2);
  EXPECT_EQ(Dog().finalizeCalls, 2);
}

TEST(QALSysMainInitialize, FlagsZeroStoreTheFlagsOnly) {
  char p[] = "p", a[] = "-a";
  char* argv[] = {p, a, nullptr};
  QALSysMainInitialize(2, argv, 0);
  int hasValue = 0;
  VEKUnicodeString value;
  EXPECT_EQ(QALSysTSGetArg("a", hasValue, value), E_FAIL) << "the table was not made";
  QALSysMainFinalize();
  EXPECT_EQ(Dog().initializeCalls, 0);
  EXPECT_EQ(Dog().finalizeCalls, 0) << "flags without 2 do not stop the watchdog";
}

TEST(QALSysMainInitialize, FlagsChooseTableAndWatchDog) {
  char p[] = "p", a[] = "-a=1";
  char* argv[] = {p, a, nullptr};
  QALSysMainInitialize(2, argv, QALSysMainFillCommandLineTable);
  int hasValue = 0;
  VEKUnicodeString value;
  ASSERT_EQ(QALSysTSGetArg("a", hasValue, value), S_OK);
  EXPECT_STREQ(value.ConvertToChar(), "1");
  EXPECT_EQ(Dog().initializeCalls, 0);
  QALSysMainInitialize(2, argv, QALSysMainStartWatchDog);
  EXPECT_EQ(Dog().initializeCalls, 1);
  EXPECT_EQ(Dog().argv, argv) << "the host's own vector";
  EXPECT_EQ(Dog().argc, 2);
  QALSysMainFinalize();
  EXPECT_EQ(Dog().finalizeCalls, 1);
}

TEST(QALSysMainFinalize, WithoutInitialiseOrTwiceDoesNothing) {
  QALSysMainFinalize();
  EXPECT_EQ(Dog().finalizeCalls, 0);
  QALSysMainInitialize(0);
  QALSysMainFinalize();
  QALSysMainFinalize();
  EXPECT_EQ(Dog().initializeCalls, 1);
  EXPECT_EQ(Dog().finalizeCalls, 1);
}

// The watchdog is stopped before the argument copy it was given is freed.
TEST(QALSysMainFinalize, WatchDogCanReadItsArgumentsWhileItStops) {
  QALSysMainInitialize(0);
  QALSysMainFinalize();
  WatchDog& d = Dog();
  ASSERT_EQ(d.finalizeCalls, 1);
  EXPECT_EQ(d.readAtStop, d.givenAtStart);
  EXPECT_EQ(d.readAtStop, ProcessArguments());
}

// Each argument-less initialisation replaces the process argument copy and frees the
// one before; the watchdog always holds the current copy.
TEST(QALSysMainInitialize, RepeatedCallsReplaceTheArgumentCopy) {
  QALSysMainInitialize(0);
  const long live = g_liveArrays.load();
  for (int i = 0; i < 50; ++i) QALSysMainInitialize(0);
  EXPECT_EQ(g_liveArrays.load(), live) << "old copies are freed";
  EXPECT_EQ(Dog().initializeCalls, 51);
  EXPECT_EQ(Texts(Dog().argc, Dog().argv), ProcessArguments()) << "the watchdog's copy is alive";
  QALSysMainFinalize();
  EXPECT_LT(g_liveArrays.load(), live) << "the last copy is freed";
  EXPECT_EQ(Dog().finalizeCalls, 1);
}

TEST(QALSysMainInitialize, NestedAndRepeatedPairs) {
  QALSysMainInitialize(0);
  QALSysMainInitialize(0);  // nested: one state
  QALSysMainFinalize();
  QALSysMainFinalize();
  EXPECT_EQ(Dog().initializeCalls, 2);
  EXPECT_EQ(Dog().finalizeCalls, 1);
  // After the end, a new pair starts over.
  char p[] = "p";
  char* argv[] = {p, nullptr};
  QALSysMainInitialize(1, argv, QALSysMainStartWatchDog);
  QALSysMainFinalize();
  EXPECT_EQ(Dog().initializeCalls, 3);
  EXPECT_EQ(Dog().finalizeCalls, 2);
}

// Pairs on two threads at once: every stop follows a start, nothing is freed twice or
// read after it was freed (the sanitizer builds watch that).
TEST(QALSysMainInitialize, PairsOnTwoThreadsAtOnce) {
  const long live = g_liveArrays.load();
  auto pairs = [](bool argumentLess) {
    char p[] = "p", a[] = "-a=1";
    char* argv[] = {p, a, nullptr};
    for (int i = 0; i < 200; ++i) {
      if (argumentLess)
        QALSysMainInitialize(0);
      else
        QALSysMainInitialize(2, argv, QALSysMainFillCommandLineTable | QALSysMainStartWatchDog);
      int hasValue = 0;
      VEKUnicodeString value;
      (void)QALSysTSGetArg("a", hasValue, value);
      QALSysMainFinalize();
    }
  };
  std::thread one(pairs, true);
  std::thread two(pairs, false);
  one.join();
  two.join();
  EXPECT_EQ(Dog().initializeCalls, 400);
  EXPECT_GE(Dog().finalizeCalls, 1);
  EXPECT_LE(Dog().finalizeCalls, 400);
  EXPECT_EQ(Dog().readAtStop.size(), static_cast<size_t>(Dog().argc));
  EXPECT_LE(g_liveArrays.load(), live) << "no copy outlives the last finalise";
}

TEST(VEKSysSession, NewAndEndSession) {
  static std::string log;
  ASSERT_EQ(QALSysLifeCycleGlobalFactory([](void*) { log += "init "; }, [](int v) { log += "end" + std::to_string(v) + " "; },
                                         nullptr),
            0);
  VEKSysNewSessionTS(0, 0, nullptr);
  VEKSysNewSessionTS(1, 2, nullptr);  // once per process
  EXPECT_EQ(log, "init ");
  EXPECT_EQ(vek::stringpool::test::Limit(0), 256);
  EXPECT_EQ(VEKSysEndSessionTS(7), 0);
  EXPECT_EQ(log, "init end0 ");
  EXPECT_EQ(vek::stringpool::test::Limit(0), 0) << "the string pool was released";
  EXPECT_EQ(QALSysLifeCycleDispatchInitialization(), -1) << "no second initialisation";
}
