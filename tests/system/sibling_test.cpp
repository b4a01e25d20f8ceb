// The sibling library VEKSysTS: its watchdog records its calls, its application-level
// environment can be steered, and the per-thread locale switch.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <locale.h>
#include <string>
#include <thread>

#include "platform/siblings/VEKSysTS.h"

TEST(VEKSysTS, WatchDogRecordsItsCalls) {
  VEKSysTSWatchDogRecord r{};
  VEKSysTSGetWatchDogRecord(&r);
  EXPECT_EQ(r.initializeCalls, 0);
  char arg0[] = "host";
  char* argv[] = {arg0, nullptr};
  EXPECT_EQ(QALSysWatchDogInitialize(1, argv, nullptr, 0), 0);
  EXPECT_EQ(QALSysWatchDogInitialize(1, argv, nullptr, 0), 0);
  EXPECT_EQ(QALSysWatchDogFinalize(), 0);
  VEKSysTSGetWatchDogRecord(&r);
  EXPECT_EQ(r.initializeCalls, 2);
  EXPECT_EQ(r.finalizeCalls, 1);
  EXPECT_EQ(r.argc, 1);
  EXPECT_EQ(r.argv, argv);
  EXPECT_EQ(r.reserved, nullptr);
  EXPECT_EQ(r.flags, 0);
  VEKSysTSGetWatchDogRecord(nullptr);
}

TEST(VEKSysTS, ApplicationValuesAreSteeredAndStayValid) {
  EXPECT_EQ(QALSysNeutralCoreApplicationGetEnvironmentVariableA("VEKTstApp"), nullptr);
  EXPECT_EQ(QALSysNeutralCoreApplicationGetEnvironmentVariableA(nullptr), nullptr);
  ASSERT_EQ(VEKSysTSSetApplicationEnvironmentVariable("VEKTstApp", "one"), 0);
  const char* first = QALSysNeutralCoreApplicationGetEnvironmentVariableA("VEKTstApp");
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first, "one");
  ASSERT_EQ(VEKSysTSSetApplicationEnvironmentVariable("VEKTstApp", "two"), 0);
  EXPECT_STREQ(QALSysNeutralCoreApplicationGetEnvironmentVariableA("VEKTstApp"), "two");
  EXPECT_STREQ(first, "one") << "a value handed out stays valid";
  ASSERT_EQ(VEKSysTSSetApplicationEnvironmentVariable("VEKTstApp", ""), 0);
  EXPECT_STREQ(QALSysNeutralCoreApplicationGetEnvironmentVariableA("VEKTstApp"), "");
  ASSERT_EQ(VEKSysTSSetApplicationEnvironmentVariable("VEKTstApp", nullptr), 0);
  EXPECT_EQ(QALSysNeutralCoreApplicationGetEnvironmentVariableA("VEKTstApp"), nullptr);
  EXPECT_EQ(VEKSysTSSetApplicationEnvironmentVariable(nullptr, "x"), -1);
  EXPECT_EQ(VEKSysTSSetApplicationEnvironmentVariable("", "x"), -1);
  EXPECT_EQ(QALSysNeutralCoreApplicationGetEnvironmentVariableA(""), nullptr);
}

TEST(VEKSysTS, LocaleSwitchGivesTheThreadItsOwnCopy) {
  std::thread t([] {
    EXPECT_EQ(VEKSysTSCLocaleIsPerThread(), 0);
    EXPECT_EQ(uselocale(nullptr), LC_GLOBAL_LOCALE);
    EXPECT_EQ(QALSysCLocaleSetPerThread(1), 0);
    EXPECT_EQ(VEKSysTSCLocaleIsPerThread(), 1);
    locale_t own = uselocale(nullptr);
    EXPECT_NE(own, LC_GLOBAL_LOCALE);
    EXPECT_EQ(QALSysCLocaleSetPerThread(1), 0) << "switching on twice keeps the copy";
    EXPECT_EQ(uselocale(nullptr), own);
    EXPECT_EQ(QALSysCLocaleSetPerThread(0), 0);
    EXPECT_EQ(uselocale(nullptr), LC_GLOBAL_LOCALE);
    EXPECT_EQ(VEKSysTSCLocaleIsPerThread(), 0);
    EXPECT_EQ(QALSysCLocaleSetPerThread(0), 0) << "off twice does nothing";
  });
  t.join();
  EXPECT_EQ(VEKSysTSCLocaleIsPerThread(), 0) << "the switch is per thread";
}
