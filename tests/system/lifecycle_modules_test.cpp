// The life cycle with the test component libraries TstLifeA and TstLifeB (next to the
// test executable), loaded and unloaded by name: module groups, their place in the
// finalisation, a module unloaded before finalisation, loading again, modules loaded by
// other means, and memory shortage. Each test runs in its own process.
#include <gtest/gtest.h>

#include <string>

#include "LifeCycleSupport.h"
#include "QALSysLifeCycle.h"
#include "platform/base.h"
#include "platform/modules.h"

using lifetest::Register;
using lifetest::TakeLog;

namespace {

bool Loaded(const char* name) { return vekplat::GetModuleHandleA(name) != nullptr; }

void StartDispatch() {
  ASSERT_EQ(QALSysLifeCycleDispatchInitializationEx(&lifetest::g_context), 0);
  TakeLog();
}

}  // namespace

TEST(QALSysLifeCycleModules, OrderWithTwoModulesOneUnloadedBeforeTheEnd) {
  Register(0, "T", 0);
  StartDispatch();
  void* a = nullptr;
  void* b = nullptr;
  ASSERT_EQ(QALSysLifeCycleDynamicLoad("TstLifeA", &a), 0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(TakeLog(), "A1.init A2.init AP.init") << "initialised while loading";
  ASSERT_EQ(QALSysLifeCycleDynamicLoad("TstLifeB", &b), 0);
  EXPECT_EQ(TakeLog(), "B1.init B2.init BP.init");
  // Group B stays current: a later ordinary registration of this executable joins it.
  Register(1, "T2", 0);
  EXPECT_EQ(TakeLog(), "T2.init");

  EXPECT_EQ(QALSysLifeCycleDynamicUnload(&b), 0);
  EXPECT_EQ(b, nullptr);
  EXPECT_FALSE(Loaded("TstLifeB")) << "unmapped";
  EXPECT_EQ(TakeLog(), "");

  QALSysLifeCycleDispatchFinalization();
  // Group A last to first, group B without its unloaded callbacks, the ordinary
  // registrations, then the priority ones (B's gone too).
  EXPECT_EQ(TakeLog(), "A2.state0 A1.state0 T2.state0 T.state0 AP.state0");
  EXPECT_TRUE(Loaded("TstLifeA"));
}

TEST(QALSysLifeCycleModules, LoadingAgainDropsTheOldRegistrations) {
  StartDispatch();
  void* b = nullptr;
  ASSERT_EQ(QALSysLifeCycleDynamicLoad("TstLifeB", &b), 0);
  ASSERT_EQ(QALSysLifeCycleDynamicUnload(&b), 0);
  TakeLog();
  ASSERT_EQ(QALSysLifeCycleDynamicLoad("TstLifeB", &b), 0);
  EXPECT_EQ(TakeLog(), "B1.init B2.init BP.init") << "a fresh copy registers again";
  void* again = nullptr;
  EXPECT_EQ(QALSysLifeCycleDynamicLoad("TstLifeB", &again), 0);
  EXPECT_EQ(again, b) << "already loaded: its handle";
  EXPECT_EQ(TakeLog(), "");
  QALSysLifeCycleDispatchFinalization();
  EXPECT_EQ(TakeLog(), "B2.state0 B1.state0 BP.state0");
}

TEST(QALSysLifeCycleModules, LoadWorksOnlyBetweenTheDispatches) {
  void* a = nullptr;
  EXPECT_EQ(QALSysLifeCycleDynamicLoad("TstLifeA", &a), -1) << "before the initialise dispatch";
  EXPECT_FALSE(Loaded("TstLifeA"));
  StartDispatch();
  QALSysLifeCycleDispatchFinalization();
  EXPECT_EQ(QALSysLifeCycleDynamicLoad("TstLifeA", &a), -1) << "after finalisation";
  EXPECT_FALSE(Loaded("TstLifeA"));
  EXPECT_EQ(a, nullptr);
}

TEST(QALSysLifeCycleModules, ModuleLoadedElsewhereIsAnsweredAndLeftLoaded) {
  HMODULE own = vekplat::LoadLibraryA("TstLifeA");
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(TakeLog(), "") << "before the dispatch its registrations are ordinary ones";
  void* a = nullptr;
  EXPECT_EQ(QALSysLifeCycleDynamicLoad("TstLifeA", &a), 0) << "even before the dispatch";
  EXPECT_EQ(a, own);
  EXPECT_EQ(QALSysLifeCycleDynamicUnload(&a), 0);
  EXPECT_EQ(a, own) << "not its loader: nothing done";
  EXPECT_TRUE(Loaded("TstLifeA"));
  StartDispatch();
  EXPECT_EQ(QALSysLifeCycleDynamicLoad("TstLifeA", &a), 0);
  EXPECT_EQ(a, own);
  QALSysLifeCycleDispatchFinalization();
  EXPECT_EQ(TakeLog(), "A2.state0 A1.state0 AP.state0");
}

TEST(QALSysLifeCycleModules, ModuleKeptByAnotherReferenceKeepsItsCallbacks) {
  StartDispatch();
  void* a = nullptr;
  ASSERT_EQ(QALSysLifeCycleDynamicLoad("TstLifeA", &a), 0);
  TakeLog();
  HMODULE extra = vekplat::LoadLibraryA("TstLifeA");
  ASSERT_EQ(extra, a);
  EXPECT_EQ(QALSysLifeCycleDynamicUnload(&a), 0);
  EXPECT_EQ(a, nullptr);
  EXPECT_TRUE(Loaded("TstLifeA"));
  QALSysLifeCycleDispatchFinalization();
  EXPECT_EQ(TakeLog(), "A2.state0 A1.state0 AP.state0") << "still mapped: still called";
  EXPECT_TRUE(vekplat::FreeLibrary(extra));
}

TEST(QALSysLifeCycleModules, FunctionsAreLookedUpInTheModule) {
  StartDispatch();
  void* a = nullptr;
  ASSERT_EQ(QALSysLifeCycleDynamicLoad("TstLifeA", &a), 0);
  void* f = QALSysLifeCycleDynamicGetFunction(a, "TstLifeLetter");
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char* (*)()>(f)(), "A");
  EXPECT_EQ(QALSysLifeCycleDynamicGetFunction(a, "TstNoSuchFunction"), nullptr);
  EXPECT_EQ(QALSysLifeCycleDynamicGetFunction(a, "QALSysLifeCycleGlobalFactory"), nullptr)
      << "a function of a dependency is not the module's";
  EXPECT_EQ(QALSysLifeCycleDynamicGetFunction(nullptr, "TstLifeLetter"), nullptr);
  EXPECT_EQ(QALSysLifeCycleDynamicGetFunction(a, nullptr), nullptr);
}

TEST(QALSysLifeCycleModules, BadArgumentsAndMissingModules) {
  StartDispatch();
  void* m = nullptr;
  EXPECT_EQ(QALSysLifeCycleDynamicLoad(nullptr, &m), -1);
  EXPECT_EQ(QALSysLifeCycleDynamicLoad("TstLifeA", nullptr), -1);
  EXPECT_EQ(QALSysLifeCycleDynamicLoad("TstLifeMissing", &m), -1);
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(QALSysLifeCycleDynamicUnload(nullptr), -1);
  void* group = nullptr;  // the missing module's group records no handle
  EXPECT_EQ(QALSysLifeCycleDynamicUnload(&group), -1);
  void* stranger = vekplat::GetModuleHandleA(nullptr);
  EXPECT_EQ(QALSysLifeCycleDynamicUnload(&stranger), 0) << "not loaded by the registry";
  EXPECT_NE(stranger, nullptr);
}

// The n-th allocation of a load fails, for n = 1, 2, ... until a load succeeds: a failed
// load leaves nothing loaded and runs nothing; once loaded, whatever registered is
// finalised exactly as it was initialised (a registration of the module itself may be the
// one that found no memory).
TEST(QALSysLifeCycleModules, MemoryShortageAtEachAllocationOfALoad) {
  StartDispatch();
  void* a = nullptr;
  int result = -1;
  for (long n = 1; n < 50 && result != 0; ++n) {
    vekplat::test::FailNthAllocation(n);
    result = QALSysLifeCycleDynamicLoad("TstLifeA", &a);
    vekplat::test::FailNthAllocation(0);
    if (result != 0) {
      EXPECT_EQ(TakeLog(), "") << "allocation " << n;
      EXPECT_FALSE(Loaded("TstLifeA")) << "allocation " << n;
    }
  }
  ASSERT_EQ(result, 0);
  ASSERT_TRUE(Loaded("TstLifeA"));
  std::string initialised = TakeLog();
  EXPECT_NE(initialised, "");
  // Unloading that cannot allocate its bookkeeping fails and changes nothing.
  vekplat::test::FailNthAllocation(1);
  EXPECT_EQ(QALSysLifeCycleDynamicUnload(&a), -1);
  vekplat::test::FailNthAllocation(0);
  EXPECT_NE(a, nullptr);
  EXPECT_TRUE(Loaded("TstLifeA"));
  QALSysLifeCycleDispatchFinalization();
  std::string finalised = TakeLog();
  // The same names, ".init" for ".state0", in reverse order within the group.
  std::string expected;
  for (const char* name : {"A2", "A1"}) {
    if (initialised.find(std::string(name) + ".init") != std::string::npos)
      expected += (expected.empty() ? "" : " ") + std::string(name) + ".state0";
  }
  if (initialised.find("AP.init") != std::string::npos)
    expected += (expected.empty() ? "" : " ") + std::string("AP.state0");
  EXPECT_EQ(finalised, expected) << "initialised: " << initialised;
}
