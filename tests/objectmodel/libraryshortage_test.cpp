// Loading libraries while memory runs short: a shortage fails the call that met it and
// nothing of it is remembered, so that the next call loads; a library whose load-time
// registrations ran short is unloaded again and registers in full at its next load. The
// caches of names that failed to load for good are bounded.
#include <gtest/gtest.h>

#include <string>

#include "VEKThrLibraryManager.h"
#include "platform/base.h"
#include "support/FailingNew.h"
#include "tests/objectmodel/QuerySupport.h"
#include "objectmodel/internal/VEKThrLibraryManagerTestHooks.h"

namespace {

using qtest::Declare;
using qtest::IsLoaded;
using vektest::FailingNew;

void DeclareComp() {
  Declare("TstQComp", "VEKICreateInstance", "TstQComp");
  Declare("TstQComp", tstq::kGreet, "TstQComp");
  Declare("TstQComp", tstq::kCache, "TstQComp");
  tstq::Interface(tstq::kGreet, tstq::kGreetIid);
  tstq::Interface(tstq::kCache, tstq::kCacheIid);
}

// The component made by name, asked for its greeting and its cache extensions: their
// values, or -1 for what is not answered.
std::pair<int, int> ComponentValues() {
  void* p = nullptr;
  if (VEKInstantiateComponent("TstQComp", tstq::kGreetIid, &p) != S_OK) return {-1, -1};
  const int greet = qtest::Value(p);
  int cache = -1;
  if (IUnknown* c = qtest::Ask(static_cast<IUnknown*>(p), tstq::kCacheIid)) {
    cache = qtest::Value(c);
    c->Release();
  }
  qtest::Release(p);
  return {greet, cache};
}

// ---- a shortage is not a load failure ---------------------------------------------------

TEST(LoadShortage, LibraryTableRecordsNothingAndLoadsNextTime) {
  {
    FailingNew failing;
    EXPECT_EQ(VEKInternLibraryLoad("TstCompA", 0), nullptr);
  }
  EXPECT_EQ(QueryLoadedLib("TstCompA"), nullptr) << "no record: a shortage is not remembered";
  HMODULE module = VEKInternLibraryLoad("TstCompA", 0);
  ASSERT_NE(module, nullptr) << "loaded without retry";
  EXPECT_EQ(qtest::UseCount("TstCompA"), 1);
  EXPECT_EQ(VEKCloseLibrary({nullptr, module}), 0);
}

TEST(LoadShortage, LibraryManagerCachesNothingAndLoadsNextTime) {
  const int before = vekom::test::LibraryManagerLibraryCount();
  {
    FailingNew failing;
    EXPECT_EQ(VEKThrLibraryManager::LoadLibraryW("TstCompA"), nullptr);
    EXPECT_EQ(VEKThrLibraryManager::GetFunctionAddress("libTstPre", "TstPreAnswer").address,
              nullptr);
  }
  EXPECT_EQ(vekom::test::LibraryManagerLibraryCount(), before);
  EXPECT_NE(VEKThrLibraryManager::LoadLibraryW("TstCompA"), nullptr);
  EXPECT_NE(VEKThrLibraryManager::GetFunctionAddress("libTstPre", "TstPreAnswer").address, nullptr);
}

TEST(LoadShortage, ComponentCreationMissIsNotCached) {
  DeclareComp();
  void* p = &p;
  {
    FailingNew failing;
    EXPECT_EQ(VEKInstantiateComponent("TstQComp", tstq::kGreetIid, &p), E_NOINTERFACE);
  }
  EXPECT_EQ(p, nullptr);
  EXPECT_FALSE(IsLoaded("TstQComp"));
  EXPECT_EQ(ComponentValues(), std::make_pair(11, 22));
}

// "TstQExt.dll" and "fctCreateTstQW" are built without allocating: the load runs short.
TEST(LoadShortage, ExternalObjectIsFoundNextTime) {
  int counter = 0;
  {
    FailingNew failing;
    EXPECT_EQ(VEKCreateExternalObject("TstQW", nullptr, "TstQExt", &counter), nullptr);
  }
  EXPECT_EQ(counter, 0);
  EXPECT_EQ(VEKCreateExternalObject("TstQW", nullptr, "TstQExt", &counter), &counter);
  EXPECT_EQ(counter, 1000);
}

// ---- registrations that run short ---------------------------------------------------------

// Every allocation of the load fails in turn. A load that ran short while the library
// registered fails and leaves the library unloaded; a load that succeeds leaves every
// registration of the library in place, pointing into the copy that was loaded.
TEST(LoadShortage, LibraryWhoseRegistrationRanShortIsUnloaded) {
  const char* const interfaces[] = {"VEKICreateInstance", tstq::kGreet, tstq::kCache,
                                    tstq::kCond,          tstq::kSym,   tstq::kForeign};
  int shortLoads = 0;
  for (long n = 1;; ++n) {
    ASSERT_LT(n, 5000);
    SCOPED_TRACE("failing allocation " + std::to_string(n));
    const long before = vekplat::test::AllocationCount();
    vekplat::test::FailNthAllocation(n);
    HMODULE module = VEKInternLibraryLoad("TstQComp", 0);
    vekplat::test::FailNthAllocation(0);
    const bool oneFailed = vekplat::test::AllocationCount() - before >= n;
    if (!module) {
      EXPECT_TRUE(oneFailed);
      EXPECT_FALSE(IsLoaded("TstQComp"));
      EXPECT_EQ(QueryLoadedLib("TstQComp"), nullptr) << "a shortage is not remembered";
      ++shortLoads;
      continue;
    }
    for (const char* itf : interfaces) {
      const info_dic* r = QueryDictionary("TstQComp", itf, 0);
      ASSERT_NE(r, nullptr) << itf;
      EXPECT_TRUE(vekplat::ModuleContainsAddress(module, r->create)) << itf;
    }
    auto loads = qtest::Function<int (*)()>("TstQComp", "TstQCompLoads");
    ASSERT_NE(loads, nullptr);
    EXPECT_EQ(loads(), 1);
    // Unloaded again for the next round (a table that could not grow did not record it).
    if (QueryLoadedLib("TstQComp"))
      ASSERT_EQ(VEKCloseLibrary({nullptr, module}), 0);
    else
      ASSERT_TRUE(vekplat::FreeLibrary(module));
    ASSERT_FALSE(IsLoaded("TstQComp"));
    if (!oneFailed) break;
  }
  EXPECT_GT(shortLoads, 0);
}

// ---- bounded caches of failed names -------------------------------------------------------

TEST(LoadFailureCache, LibraryTableKeepsAtMost1024FailedNames) {
  constexpr int kNames = 1100;
  for (int i = 0; i < kNames; ++i)
    EXPECT_EQ(VEKInternLibraryLoad(("TstNoSuchLib" + std::to_string(i)).c_str(), 0), nullptr);
  int recorded = 0;
  for (int i = 0; i < kNames; ++i) {
    const lib_chargee* r = QueryLoadedLib(("TstNoSuchLib" + std::to_string(i)).c_str());
    if (!r) continue;
    EXPECT_EQ(r->state, VEK_LIB_LOAD_FAILED);
    ++recorded;
  }
  EXPECT_EQ(recorded, 1024);
  // A library that loads is still recorded, and found among them.
  HMODULE module = VEKInternLibraryLoad("TstCompA", 0);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(qtest::UseCount("TstCompA"), 1);
  EXPECT_EQ(VEKCloseLibrary({nullptr, module}), 0);
}

TEST(LoadFailureCache, LibraryManagerKeepsAtMost1024FailedNames) {
  const int before = vekom::test::LibraryManagerLibraryCount();
  constexpr int kNames = 1100;
  // Names in an order that is not the sorted one.
  for (int i = 0; i < kNames; ++i) {
    const int k = (i * 7919) % kNames;
    EXPECT_EQ(VEKThrLibraryManager::LoadLibraryW(("TstNoSuchLib" + std::to_string(k)).c_str()),
              nullptr);
  }
  EXPECT_EQ(vekom::test::LibraryManagerLibraryCount() - before, 1024);
  ASSERT_NE(VEKThrLibraryManager::LoadLibraryW("TstCompA"), nullptr);
  EXPECT_EQ(vekom::test::LibraryManagerLibraryCount() - before, 1025) << "a loaded library";
  const FARPROC answer = VEKThrLibraryManager::GetFunctionAddress("TstCompA", "TstCompAAnswer").address;
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(reinterpret_cast<int (*)()>(answer)(), 42);
}

}  // namespace
