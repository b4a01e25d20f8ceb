// With one slim entry point of "kernel32.dll" hidden (one process per case), the slim
// forms are not available and every lock takes its other form without a report.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "VEKMutex.h"
#include "VEKResourceLock.h"
#include "platform/modules.h"
#include "threads/internal/VEKMutexTestHooks.h"
#include "threads/internal/VEKResourceLockTestHooks.h"

namespace {

class SRWFallback : public ::testing::TestWithParam<const char*> {};

// The sentinel that a failed load must leave in the caller's table.
void Sentinel() {}

}  // namespace

TEST_P(SRWFallback, LocksTakeTheirOtherForm) {
  ASSERT_TRUE(vekplat::test::HidePseudoSymbol("kernel32.dll", GetParam(), true)) << GetParam();

  QALSysEntryPoint table[QALSysSRWLockEntryPointCount];
  for (auto& e : table) e = &Sentinel;
  EXPECT_EQ(QALSysSRWLockLoadEntryPoints(table), E_FAIL);
  for (int i = 0; i < QALSysSRWLockEntryPointCount; ++i) EXPECT_EQ(table[i], &Sentinel) << i;
  // Showing the symbol again changes nothing: the look-up is made once per process.
  ASSERT_TRUE(vekplat::test::HidePseudoSymbol("kernel32.dll", GetParam(), false));
  EXPECT_EQ(QALSysSRWLockLoadEntryPoints(table), E_FAIL);

  VEKMutex m(0, 0, 0);
  EXPECT_EQ(vek::test::MutexForm(m), 1) << "critical section instead of the slim form";
  m.Lock();
  EXPECT_EQ(m.TryLock(), 0) << "recursive now";
  m.Unlock();
  m.Unlock();
  VEKMutex lockedNow(1, 0, 0);
  int other = 0;
  std::thread([&] { other = lockedNow.TryLock(); }).join();
  EXPECT_EQ(other, 1) << "lockNow still honoured";
  lockedNow.Unlock();

  VEKResourceLock l(0);
  EXPECT_EQ(vek::test::ResourceLockForm(l), 1) << "waiting point instead of the slim form";
  l.WriteLock();
  l.ReadLock();  // the waiting-point form lets the writer read
  l.ReadUnlock();
  l.WriteUnlock();
}

INSTANTIATE_TEST_SUITE_P(Hidden, SRWFallback,
                         ::testing::Values("InitializeSRWLock", "AcquireSRWLockExclusive",
                                           "ReleaseSRWLockExclusive",
                                           "TryAcquireSRWLockExclusive", "AcquireSRWLockShared",
                                           "ReleaseSRWLockShared", "TryAcquireSRWLockShared",
                                           "SleepConditionVariableSRW"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

TEST(SRWFallback, HidingAnotherSymbolChangesNothing) {
  std::string hidden = ::getenv("VEK_TEST_HIDDEN_SYMBOL") ? ::getenv("VEK_TEST_HIDDEN_SYMBOL") : "";
  ASSERT_FALSE(hidden.empty());
  ASSERT_TRUE(vekplat::test::HidePseudoSymbol("kernel32.dll", hidden.c_str(), true));
  QALSysEntryPoint table[QALSysSRWLockEntryPointCount] = {};
  EXPECT_EQ(QALSysSRWLockLoadEntryPoints(table), S_OK);
  VEKMutex m(0, 0, 0);
  EXPECT_EQ(vek::test::MutexForm(m), 2);
  VEKResourceLock l(0);
  EXPECT_EQ(vek::test::ResourceLockForm(l), 2);
}
