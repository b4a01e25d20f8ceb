// The interface query: decision order, factory resolution and caching, conditions,
// delegation, class-level queries, SupportInterface and COM's identity rules. Component
// libraries libTstQ*.so are loaded on demand through the dictionary; pairs of classes local
// to this test register creation functions of this executable.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "VEKFillDictionary.h"
#include "VEKICreateInstance.h"
#include "VEKTie.h"
#include "objectmodel/internal/VEKDictionaryTables.h"
#include "objectmodel/internal/VEKFactoryResolution.h"
#include "objectmodel/internal/VEKObjectModelState.h"
#include "tests/objectmodel/QuerySupport.h"
#include "tests/objectmodel/TieTestClasses.h"

namespace {

using omtest::TestObject;
using qtest::Count;
using qtest::Declare;
using qtest::IsLoaded;

// ---- classes of this executable -----------------------------------------------------------

constexpr GUID kLocalDataIid = tstq::Iid(20);
// Numbers 1 to 8 belong to the component libraries in TstQShared.h. A new pair needs a number that
// is still free, here and in the tests that call Iid directly, because tstq::Interface looks an
// identifier up first and returns the metaclass already known for it, whatever name it is given.
constexpr GUID kLocalCacheIid = tstq::Iid(21);
constexpr GUID kNestOuterIid = tstq::Iid(30);
constexpr GUID kNestInnerIid = tstq::Iid(31);
constexpr GUID kDelegIid = tstq::Iid(40);
constexpr GUID kOwnIid = tstq::Iid(41);
// Must stay unregistered: the tests use it as the interface that nothing provides.
constexpr GUID kUnknownIid = tstq::Iid(99);

// Fetched by name on each call instead of being kept. The tests rely on getting the same metaclass
// every time, because they read its factory cache through a new call after a query has filled it.
VEKMetaClass* LocalMeta() { return tstq::Implementation("TstQLocal"); }
// The inner call makes and registers the interface metaclass before the extension class is based
// on it, so asking for this class is enough to make its interface known.
VEKMetaClass* LocalDataMeta() {
  return tstq::ExtensionOf("TstQLocalDataExt", TypeOfClassDataExtension,
                           tstq::Interface("TstQILocalData", kLocalDataIid), "TstQLocal");
}
VEKMetaClass* LocalCacheMeta() {
  return tstq::ExtensionOf("TstQLocalCacheExt", TypeOfClassCacheExtension,
                           tstq::Interface("TstQILocalCache", kLocalCacheIid), "TstQLocal");
}
// A maker takes no arguments, so the value is fixed here. 5 for the data extension and 6 for the
// cache extension tell a test which of the two answered.
VEKBaseUnknown* NewLocalData() { return new tstq::Extension(LocalDataMeta(), 5); }
VEKBaseUnknown* NewLocalCache() { return new tstq::Extension(LocalCacheMeta(), 6); }
// This is the function a dictionary record holds. The query hands it the implementation and the
// outer object, and ToCreateBOA works from the metaclass: with a data extension the tests get one
// shared object, with a cache extension a new one per query.
IUnknown* CreateLocalData(const VEKBaseUnknown* impl, const VEKBaseUnknown* outer) {
  return ToCreateBOA(impl, outer, LocalDataMeta(), kLocalDataIid, &NewLocalData);
}
// Several tests register this function for other classes and interfaces as well. The Value 6 then
// proves that the query reached the registered function, whichever pair led to it.
IUnknown* CreateLocalCache(const VEKBaseUnknown* impl, const VEKBaseUnknown* outer) {
  return ToCreateBOA(impl, outer, LocalCacheMeta(), kLocalCacheIid, &NewLocalCache);
}
// Serves two ends: a creation that fails, and a function whose use would show at once, because the
// query would end in E_NOINTERFACE.
IUnknown* CreateNothing(const VEKBaseUnknown*, const VEKBaseUnknown*) { return nullptr; }

// Provide names no library, so queries on these pairs are answered by functions of this executable
// and load nothing.
void RegisterLocal() {
  tstq::Provide("TstQLocal", "TstQILocalData", kLocalDataIid, &CreateLocalData);
  tstq::Provide("TstQLocal", "TstQILocalCache", kLocalCacheIid, &CreateLocalCache);
}

// A TstQComp object made here (the class is the library's; the object need not be).
TestObject* NewCompObject(int* deleted = nullptr) {
  // The query works from the metaclass and not from the C++ type, so this object leads to the
  // pairs and the library of TstQComp. That lets a test hold an object of the class before the
  // library is loaded.
  return new TestObject(tstq::Implementation("TstQComp"), deleted);
}

// The component made by its library's class factory.
VEKBaseUnknown* InstantiateComp() {
  // The factory pair has to be declared first, since it tells the dictionary which library makes
  // the class.
  Declare("TstQComp", "VEKICreateInstance", "TstQComp");
  void* p = nullptr;
  EXPECT_EQ(VEKInstantiateComponent("TstQComp", IID_IUnknown, &p), S_OK);
  // The out parameter carries an IUnknown pointer, so the void pointer must go back to that type
  // before the downcast. If the creation failed, p is still null and the casts keep it null, which
  // the callers check. The caller owns the one reference.
  return static_cast<VEKBaseUnknown*>(static_cast<IUnknown*>(p));
}

// ---- decision order and the component list --------------------------------------------------

TEST(VEKBaseUnknownQuery, NewEntryComesFromTheDictionaryAndIsCached) {
  RegisterLocal();
  int deleted = 0;
  auto* impl = new TestObject(LocalMeta(), &deleted);
  // A null creation function in the cache means that the pair has not been resolved yet. A
  // resolved miss looks different: it holds FactoryMissSentinel.
  EXPECT_EQ(LocalMeta()->GetInterfaceFactory(kLocalDataIid, 0).create, nullptr);
  void* p = nullptr;
  ASSERT_EQ(impl->QueryInterface(kLocalDataIid, &p), S_OK);
  EXPECT_EQ(qtest::Value(p), 5);
  EXPECT_EQ(GetResultFromLastQueryInterface(), S_OK);
  // The factory now sits in the metaclass's cache and in the identifier table.
  EXPECT_EQ(LocalMeta()->GetInterfaceFactory(kLocalDataIid, 0).create, &CreateLocalData);
  // RegisterLocal registered the pair by names, so this record under the two identifiers was added
  // by the query.
  const info_dic* byIds = QueryDictionaryByGuid(LocalMeta()->GetClassId(), &kLocalDataIid, 0);
  ASSERT_NE(byIds, nullptr);
  EXPECT_EQ(byIds->create, reinterpret_cast<void*>(&CreateLocalData));
  qtest::Release(p);
  EXPECT_EQ(impl->Release(), 0u);
  EXPECT_EQ(deleted, 1);
}

TEST(VEKBaseUnknownQuery, DataExtensionIsTheSameObjectWithItsCountRaised) {
  RegisterLocal();
  auto* impl = new TestObject(LocalMeta());
  void* first = nullptr;
  void* second = nullptr;
  ASSERT_EQ(impl->QueryInterface(kLocalDataIid, &first), S_OK);
  EXPECT_EQ(Count(first), 1);
  // The implementation has its own reference plus one for each reference on the extension: 2 now,
  // 3 after the second query, and 1 again when both answers are released.
  EXPECT_EQ(impl->Count(), 2);
  ASSERT_EQ(impl->QueryInterface(kLocalDataIid, &second), S_OK);
  EXPECT_EQ(second, first);
  EXPECT_EQ(Count(first), 2);
  EXPECT_EQ(impl->Count(), 3);
  // Released to 0 it stays in the list and comes back from the next query.
  qtest::Release(first);
  qtest::Release(second);
  EXPECT_EQ(impl->Count(), 1);
  ASSERT_EQ(impl->QueryInterface(kLocalDataIid, &second), S_OK);
  EXPECT_EQ(second, first);
  qtest::Release(second);
  EXPECT_EQ(impl->Release(), 0u);
}

TEST(VEKBaseUnknownQuery, CacheExtensionIsNewForEveryQuery) {
  RegisterLocal();
  auto* impl = new TestObject(LocalMeta());
  void* first = nullptr;
  void* second = nullptr;
  ASSERT_EQ(impl->QueryInterface(kLocalCacheIid, &first), S_OK);
  ASSERT_EQ(impl->QueryInterface(kLocalCacheIid, &second), S_OK);
  // Two answers are two objects with a count each, and each holds the implementation: 1 + 2 = 3
  // below.
  EXPECT_NE(first, second);
  EXPECT_EQ(qtest::Value(second), 6);
  EXPECT_EQ(impl->Count(), 3);
  qtest::Release(first);
  qtest::Release(second);
  EXPECT_EQ(impl->Count(), 1);
  EXPECT_EQ(impl->Release(), 0u);
}

TEST(VEKBaseUnknownQuery, ExtensionAnswersItsOwnMetaClassWithoutReference) {
  RegisterLocal();
  auto* impl = new TestObject(LocalMeta());
  void* ext = nullptr;
  ASSERT_EQ(impl->QueryInterface(kLocalDataIid, &ext), S_OK);
  void* meta = nullptr;
  // The answer is a metaclass handed out without a reference, so it must not be released. The two
  // counts below, still 1 and 2, confirm that nothing was added.
  EXPECT_EQ(static_cast<IUnknown*>(ext)->QueryInterface(CLSID_VEKMetaClass, &meta), S_OK);
  EXPECT_EQ(meta, LocalDataMeta());
  EXPECT_NE(meta, LocalMeta());
  EXPECT_EQ(Count(ext), 1);
  EXPECT_EQ(impl->Count(), 2);
  qtest::Release(ext);
  impl->Release();
}

TEST(VEKBaseUnknownQuery, BaseClassProvidesTheFactory) {
  RegisterLocal();
  // The third argument makes TstQLocal the base. Nothing is registered for the derived class
  // itself, so the query has to go on to the base to find the creation function.
  VEKMetaClass* derived = fct_RetrieveMetaObject("TstQLocalDerived", TypeOfClassImplementation,
                                                 LocalMeta(), nullptr, "TstQ");
  auto* impl = new TestObject(derived);
  void* p = nullptr;
  ASSERT_EQ(impl->QueryInterface(kLocalCacheIid, &p), S_OK);
  EXPECT_EQ(qtest::Value(p), 6);
  // Cached in the metaclass that was asked, not in the base's.
  EXPECT_EQ(derived->GetInterfaceFactory(kLocalCacheIid, 0).create, &CreateLocalCache);
  EXPECT_EQ(LocalMeta()->GetInterfaceFactory(kLocalCacheIid, 0).create, nullptr);
  qtest::Release(p);
  impl->Release();
}

TEST(VEKBaseUnknownQuery, MissIsCachedAndNeverRetried) {
  auto* impl = new TestObject(tstq::Implementation("TstQLate"));
  // Starting from a non-null value, here the variable's own address, makes the later check for
  // null meaningful: the failed query must have cleared the pointer. Other tests in this file use
  // the same start.
  void* p = &p;
  EXPECT_EQ(impl->QueryInterface(kLocalDataIid, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(impl->GetMetaObject()->GetInterfaceFactory(kLocalDataIid, 0).create,
            &VEKMetaClass::FactoryMissSentinel);
  // A registration that comes later does not undo the cached miss.
  tstq::Provide("TstQLate", "TstQILocalData", kLocalDataIid, &CreateLocalData);
  EXPECT_EQ(impl->QueryInterface(kLocalDataIid, &p), E_NOINTERFACE);
  EXPECT_EQ(GetResultFromLastQueryInterface(), E_NOINTERFACE);
  impl->Release();
}

// A pair registered by identifiers only: the interface has no name the dictionary knows
// (no metaclass, nothing in the registry), or a name without a record of its own; the
// identifier record answers.
TEST(VEKBaseUnknownQuery, PairRegisteredByIdentifiersOnly) {
  struct Row {
    const char* what;
    GUID iid;
    const char* interfaceName;  // a metaclass of that name, or none
  } rows[] = {
      {"interface without metaclass", tstq::Iid(24), nullptr},
      {"interface whose name has no record", tstq::Iid(25), "TstQIByIdsOnly"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.interfaceName) tstq::Interface(row.interfaceName, row.iid);
    auto* impl = new TestObject(LocalMeta());
    // This form takes two identifiers and no names, so it leaves no record that a lookup by names
    // could find. The object lives to the end of the iteration, and the query runs while it
    // exists.
    const VEKFillDictionary registration(*LocalMeta()->GetClassId(), row.iid,
                                         reinterpret_cast<void*>(&CreateLocalCache), nullptr);
    void* p = nullptr;
    ASSERT_EQ(impl->QueryInterface(row.iid, &p), S_OK);
    EXPECT_EQ(qtest::Value(p), 6);
    qtest::Release(p);
    impl->Release();
  }
}

TEST(VEKBaseUnknownQuery, CreationFunctionThatMakesNothing) {
  tstq::Interface("TstQINothing", tstq::Iid(22));
  tstq::Provide("TstQEmptyHanded", "TstQINothing", tstq::Iid(22), &CreateNothing);
  auto* impl = new TestObject(tstq::Implementation("TstQEmptyHanded"));
  void* p = nullptr;
  EXPECT_EQ(impl->QueryInterface(tstq::Iid(22), &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  // A creation that yields nothing must leave the count as it was; an extra reference would keep
  // the object alive past the release below.
  EXPECT_EQ(impl->Count(), 1);
  impl->Release();
}

// The steps of the instance query before the implementation answers: the metaclass, the
// outer object named by the delegation word, an object without implementation, and an
// implementation whose count is 0. Every row's result is also the thread's last result.
TEST(VEKBaseUnknownQuery, InstanceQueryDecisionOrder) {
  using vekom::internal::BaseUnknownAccess;
  // Writes the raw link word and takes no reference on the target. The test clears both links at
  // the end, because no count stands behind them.
  auto link = [](VEKBaseUnknown* o, VEKBaseUnknown* to) {
    BaseUnknownAccess::Link(o) = reinterpret_cast<uintptr_t>(to);
  };
  // Returns the word by reference, so that the same helper sets it before a query and reads it
  // afterwards.
  auto delegation = [](VEKBaseUnknown* o) -> uintptr_t& { return BaseUnknownAccess::Delegation(o); };
  // These objects live on the stack, so no release may bring them to 0. Each answer is released
  // once, which returns its object to the count of 1 it started with.
  TestObject impl(LocalMeta());
  TestObject delegator(tstq::Implementation("TstQDecisionDelegator"));
  ASSERT_EQ(delegator.AddDelegatedInterface(&impl), 0);  // impl records it as kind 6
  // Has the same class as impl but is not recorded with it as a delegator. Used as an outer object
  // it must be rejected, while delegator, added just above, is accepted.
  TestObject stranger(LocalMeta());
  TestObject ext(omtest::Extension(TypeOfClassCacheExtension));
  TestObject tie(omtest::Extension(TypeOfClassChainedTie));
  TestObject unlinked(omtest::Extension(TypeOfClassCacheExtension));
  TestObject noMeta(nullptr);
  const auto self = [](const VEKBaseUnknown& o) { return reinterpret_cast<uintptr_t>(&o); };
  struct Row {
    const char* what;
    VEKBaseUnknown* object;
    GUID iid;
    uintptr_t delegationBefore;  // 0: left as it is
    int32_t count;               // of impl during the query (1: as it is)
    bool inCreation;             // impl is the thread's current implementation
    HRESULT expected;
    const void* answer;
    uintptr_t delegationAfter;
  } rows[] = {
      {"metaclass without metaclass", &noMeta, CLSID_VEKMetaClass, 0, 1, false, E_UNEXPECTED,
       nullptr, 0},
      {"metaclass of an extension", &ext, CLSID_VEKMetaClass, 0, 1, false, S_OK,
       ext.GetMetaObject(), 0},
      {"outer recorded as delegator answers", &ext, IID_IUnknown, self(delegator), 1, false, S_OK,
       &delegator, self(delegator)},
      {"outer not recorded: the word is reset", &ext, IID_IUnknown, self(stranger), 1, false, S_OK,
       &impl, 0},
      {"outer not recorded: a chained Tie keeps the word", &tie, IID_IUnknown, self(stranger), 1,
       false, S_OK, &impl, self(stranger)},
      {"without link: the current implementation answers", &unlinked, IID_IUnknown, 0, 1, true,
       S_OK, &impl, 0},
      {"without link nor current implementation", &unlinked, IID_IUnknown, 0, 1, false,
       E_UNEXPECTED, nullptr, 0},
      {"implementation at count 0", &impl, IID_IUnknown, 0, 0, false, E_UNEXPECTED, nullptr, 0},
      {"forwarded to an implementation at count 0", &ext, IID_IUnknown, 0, 0, false, E_UNEXPECTED,
       nullptr, 0},
  };
  link(&ext, &impl);
  link(&tie, &impl);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // For example, ext is linked to impl and its word is set to stranger. As impl does not know
    // stranger, the word goes back to 0 and impl answers. The chained Tie gets the same answer
    // from impl but keeps the address of stranger. With delegator in the word, delegator itself
    // answers and the word stays.
    if (row.delegationBefore) delegation(row.object) = row.delegationBefore;
    if (row.count != 1) impl.SetCount(row.count);
    // No row expects E_FAIL, so the comparison of the last result further down can succeed only if
    // this query has written it.
    vekom::internal::SetLastQueryResult(E_FAIL);
    void* p = &p;
    HRESULT hr;
    if (row.inCreation) {
      // The inner braces end the scope right after the query, so that the next row again runs
      // without a current implementation.
      vekom::internal::CreationScope scope(&impl, &kUnknownIid);
      hr = row.object->QueryInterface(row.iid, &p);
    } else {
      hr = row.object->QueryInterface(row.iid, &p);
    }
    // The count is restored before the checks and before a possible release, so that impl is back
    // at 1 for the following rows.
    if (row.count != 1) impl.SetCount(1);
    EXPECT_EQ(hr, row.expected);
    EXPECT_EQ(p, row.answer);
    EXPECT_EQ(GetResultFromLastQueryInterface(), row.expected);
    if (row.delegationBefore) { EXPECT_EQ(delegation(row.object), row.delegationAfter); }
    // A metaclass comes without a reference, so that answer is left out of the release.
    if (p && row.iid != CLSID_VEKMetaClass) static_cast<IUnknown*>(p)->Release();
    // Cleared by hand because two rows end with an address still in the word, which would
    // otherwise reach the next row using the same object.
    if (row.delegationBefore) delegation(row.object) = 0;
  }
  link(&ext, nullptr);
  link(&tie, nullptr);
  // Undoes the delegation while both stack objects still exist.
  EXPECT_EQ(delegator.RemoveDelegatedInterface(&impl, 0), 0);
}

// An implementation whose delegation word says it delegates, with no delegated
// implementation left in its list, says so no more after a query the dictionary delegates.
TEST(VEKBaseUnknownQuery, DelegationWordWithoutDelegatedImplementationIsReset) {
  ASSERT_EQ(AddDictionaryForDelegation("TstQDelegatorEmpty", "AllInterfaces"), 0);
  TestObject impl(tstq::Implementation("TstQDelegatorEmpty"));
  uintptr_t& delegation = vekom::internal::BaseUnknownAccess::Delegation(&impl);
  // Any address says here that the object delegates, although no delegated implementation was ever
  // added to its list. The object's own address will do.
  delegation = reinterpret_cast<uintptr_t>(&impl);
  void* p = &p;
  EXPECT_EQ(impl.QueryInterface(kUnknownIid, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  // The word of an implementation is reset to 2, not to 0 as for the extension in the test above.
  EXPECT_EQ(delegation, 2u);
  // Not delegated by the dictionary: the word is left alone.
  TestObject other(LocalMeta());
  uintptr_t& otherDelegation = vekom::internal::BaseUnknownAccess::Delegation(&other);
  otherDelegation = reinterpret_cast<uintptr_t>(&other);
  EXPECT_EQ(other.QueryInterface(kUnknownIid, &p), E_NOINTERFACE);
  EXPECT_EQ(otherDelegation, reinterpret_cast<uintptr_t>(&other));
  // The query left the address in place, so the test removes it before the object goes out of
  // scope.
  otherDelegation = 0;
}

// ---- the per-thread values -------------------------------------------------------------------

struct NestRecord {
  // A snapshot of the three values that the object model keeps per thread while it creates an
  // extension.
  VEKBaseUnknown* impl;
  const GUID* iid;
  bool creating;
};
// The creation functions have a fixed signature with no room for test data, so the snapshots
// travel through globals. The test must set g_innerObject before its query, because CreateOuter
// uses it unchecked.
NestRecord g_outerBefore, g_inner, g_outerAfter;
TestObject* g_innerObject = nullptr;

NestRecord Now() {
  return {vekom::internal::CurrentImplementation(), vekom::internal::CurrentInterface(),
          vekom::internal::IsCreatingExtension()};
}
IUnknown* CreateInner(const VEKBaseUnknown* impl, const VEKBaseUnknown* outer) {
  g_inner = Now();
  return CreateLocalCache(impl, outer);
}
// Takes a snapshot, runs a complete query on the other object, and takes a second one before
// making its own extension. The second must equal the first, which shows that a nested creation
// restores the outer values instead of clearing them.
IUnknown* CreateOuter(const VEKBaseUnknown* impl, const VEKBaseUnknown* outer) {
  g_outerBefore = Now();
  void* inner = nullptr;
  EXPECT_EQ(g_innerObject->QueryInterface(kNestInnerIid, &inner), S_OK);
  if (inner) qtest::Release(inner);
  g_outerAfter = Now();
  return CreateLocalCache(impl, outer);
}

TEST(VEKBaseUnknownQuery, NestedCreationsSeeTheirOwnImplementationAndInterface) {
  tstq::Interface("TstQINestOuter", kNestOuterIid);
  tstq::Interface("TstQINestInner", kNestInnerIid);
  tstq::Provide("TstQLocal", "TstQINestOuter", kNestOuterIid, &CreateOuter);
  tstq::Provide("TstQLocal", "TstQINestInner", kNestInnerIid, &CreateInner);
  // Both objects have the same class, so the implementation pointers in the snapshots tell apart
  // the objects, not just their classes.
  auto* outer = new TestObject(LocalMeta());
  g_innerObject = new TestObject(LocalMeta());
  void* p = nullptr;
  ASSERT_EQ(outer->QueryInterface(kNestOuterIid, &p), S_OK);
  qtest::Release(p);
  EXPECT_EQ(g_outerBefore.impl, outer);
  EXPECT_EQ(*g_outerBefore.iid, kNestOuterIid);
  EXPECT_TRUE(g_outerBefore.creating);
  EXPECT_EQ(g_inner.impl, g_innerObject);
  EXPECT_EQ(*g_inner.iid, kNestInnerIid);
  EXPECT_EQ(g_outerAfter.impl, outer);
  EXPECT_EQ(*g_outerAfter.iid, kNestOuterIid);
  EXPECT_TRUE(g_outerAfter.creating);
  // With both creations finished, the thread has no current implementation or interface any more.
  const NestRecord after = Now();
  EXPECT_EQ(after.impl, nullptr);
  EXPECT_EQ(after.iid, nullptr);
  EXPECT_FALSE(after.creating);
  g_innerObject->Release();
  outer->Release();
}

TEST(VEKBaseUnknownQuery, LastResultOfAFreshThreadIsZero) {
  auto* impl = new TestObject(LocalMeta());
  void* p = nullptr;
  EXPECT_EQ(impl->QueryInterface(kUnknownIid, &p), E_NOINTERFACE);
  // Neither variable starts at an expected value, so the 0 below must have been read from the new
  // thread.
  HRESULT fresh = -1;
  HRESULT afterQuery = -1;
  // The lambda reads the last result before its thread has made any query, then makes a successful
  // one. Joining at once means that the checks below run after both writes.
  std::thread([&] {
    fresh = GetResultFromLastQueryInterface();
    void* q = nullptr;
    ASSERT_EQ(impl->QueryInterface(IID_IUnknown, &q), S_OK);
    qtest::Release(q);
    afterQuery = GetResultFromLastQueryInterface();
  }).join();
  EXPECT_EQ(fresh, 0);
  EXPECT_EQ(afterQuery, S_OK);
  // This thread's own failed query is still its last result; the success on the other thread has
  // not touched it.
  EXPECT_EQ(GetResultFromLastQueryInterface(), E_NOINTERFACE);
  impl->Release();
}

// ---- conditions --------------------------------------------------------------------------------

TEST(VEKBaseUnknownQuery, ConditionRefusesEveryTimeAndIsAskedAgainOnAnExistingEntry) {
  VEKBaseUnknown* comp = InstantiateComp();
  ASSERT_NE(comp, nullptr);
  // The functions that steer the condition are exported by the library, so they can be fetched
  // once InstantiateComp has loaded it.
  auto setAllow = qtest::Function<void (*)(int)>("TstQComp", "TstQCompSetAllow");
  auto calls = qtest::Function<int (*)()>("TstQComp", "TstQCompConditionCalls");
  ASSERT_TRUE(setAllow && calls);
  struct Row {
    const char* what;
    int allow;
    HRESULT expected;
  } rows[] = {
      {"refused", 0, E_NOINTERFACE},
      {"refused again: the refusal is not cached", 0, E_NOINTERFACE},
      {"allowed: the component answers itself", 1, S_OK},
      {"existing entry: the condition is asked again", 1, S_OK},
      {"existing entry refused", 0, E_NOINTERFACE},
  };
  // Counts from the present value, so earlier calls do not matter. Each row adds exactly one,
  // whether the query makes the entry, finds it, or is refused.
  int expectedCalls = calls();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    setAllow(row.allow);
    void* p = &p;
    EXPECT_EQ(comp->QueryInterface(tstq::kCondIid, &p), row.expected);
    EXPECT_EQ(calls(), ++expectedCalls);
    if (row.expected == S_OK) {
      EXPECT_EQ(p, comp);
      qtest::Release(p);
    } else {
      EXPECT_EQ(p, nullptr);
    }
  }
  // The entry is the implementation itself, recorded under the interface.
  int kind = -1;
  EXPECT_NE(VEKBaseUnknown::FindComponentNodeByIID(comp, &tstq::kCondIid, 4, 0, &kind), nullptr);
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(comp->Release(), 0u);
}

TEST(VEKBaseUnknownQuery, ConditionSymbolIsFoundInTheLoadedComponentLibrary) {
  // A condition symbol without a condition library: the symbol is looked for in the component's
  // own library, which has to be loaded before the condition can be asked.
  Declare("TstQComp", tstq::kSym, "TstQComp", "TstQCompSymCondition");
  tstq::Interface(tstq::kSym, tstq::kSymIid);
  int deleted = 0;
  TestObject* comp = NewCompObject(&deleted);
  // Having the metaclass and an object of the class loads nothing. This holds in a process where
  // no earlier test has loaded TstQComp.
  EXPECT_FALSE(IsLoaded("TstQComp"));
  void* p = nullptr;
  ASSERT_EQ(comp->QueryInterface(tstq::kSymIid, &p), S_OK);
  EXPECT_TRUE(IsLoaded("TstQComp"));
  EXPECT_EQ(qtest::Value(p), 44);
  auto calls = qtest::Function<int (*)()>("TstQComp", "TstQCompSymCalls");
  auto setAllow = qtest::Function<void (*)(int)>("TstQComp", "TstQCompSetSymAllow");
  ASSERT_TRUE(calls && setAllow);
  // The query that loaded the library asked the condition once. The refused query below adds the
  // second call, so an entry made earlier does not spare the question.
  EXPECT_EQ(calls(), 1);
  qtest::Release(p);
  setAllow(0);
  EXPECT_EQ(comp->QueryInterface(tstq::kSymIid, &p), E_NOINTERFACE);
  EXPECT_EQ(calls(), 2);
  comp->Release();
  EXPECT_EQ(deleted, 1);
}

TEST(VEKBaseUnknownQuery, ConditionOfAnotherLibraryIsAskedBeforeTheComponentLoads) {
  // The last argument names the library that holds the condition, which makes it possible to ask
  // the condition without loading the component library.
  Declare("TstQComp", tstq::kForeign, "TstQComp", "TstQCondAllow", "TstQCond");
  tstq::Interface(tstq::kForeign, tstq::kForeignIid);
  TestObject* comp = NewCompObject();
  // TstQCond answers 1 until told otherwise; load it first to steer it.
  ASSERT_NE(VEKGetEntryPoint("TstQCond", nullptr, nullptr, 0, 0, 0).module, nullptr);
  auto setAnswer = qtest::Function<void (*)(int)>("TstQCond", "TstQCondSetAnswer");
  auto calls = qtest::Function<int (*)()>("TstQCond", "TstQCondCalls");
  auto lastImpl = qtest::Function<const VEKBaseUnknown* (*)()>("TstQCond", "TstQCondLastImpl");
  ASSERT_TRUE(setAnswer && calls && lastImpl);
  setAnswer(0);
  void* p = nullptr;
  EXPECT_EQ(comp->QueryInterface(tstq::kForeignIid, &p), E_NOINTERFACE);
  EXPECT_EQ(calls(), 1);
  EXPECT_EQ(lastImpl(), comp);
  // A refusal ends the query before the component library is needed. Nothing is cached either: the
  // creation function below is null and not the miss sentinel, so the next query starts afresh and
  // can succeed.
  EXPECT_FALSE(IsLoaded("TstQComp"));
  EXPECT_EQ(comp->GetMetaObject()->GetInterfaceFactory(tstq::kForeignIid, 0).create, nullptr);
  setAnswer(1);
  ASSERT_EQ(comp->QueryInterface(tstq::kForeignIid, &p), S_OK);
  EXPECT_EQ(calls(), 2);
  EXPECT_TRUE(IsLoaded("TstQComp"));
  EXPECT_EQ(qtest::Value(p), 55);
  qtest::Release(p);
  // The cached factory keeps the condition: asked on every later query.
  setAnswer(0);
  EXPECT_EQ(comp->QueryInterface(tstq::kForeignIid, &p), E_NOINTERFACE);
  EXPECT_EQ(calls(), 3);
  comp->Release();
}

// ---- libraries loaded on demand -----------------------------------------------------------------

TEST(VEKBaseUnknownQuery, LibraryThatRegistersNothingGivesACachedMiss) {
  // The dictionary names a library for the pair, but loading it adds no creation function. The
  // query therefore loads it once and then records the miss.
  Declare("TstQHollow", tstq::kHollow, "TstQEmpty");
  tstq::Interface(tstq::kHollow, tstq::kHollowIid);
  auto* impl = new TestObject(tstq::Implementation("TstQHollow"));
  void* p = &p;
  EXPECT_EQ(impl->QueryInterface(tstq::kHollowIid, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_TRUE(IsLoaded("TstQEmpty"));
  EXPECT_EQ(qtest::UseCount("TstQEmpty"), 1);
  EXPECT_EQ(impl->GetMetaObject()->GetInterfaceFactory(tstq::kHollowIid, 0).create,
            &VEKMetaClass::FactoryMissSentinel);
  EXPECT_EQ(impl->QueryInterface(tstq::kHollowIid, &p), E_NOINTERFACE);
  // The second query is answered from the cached miss and does not turn to the library again, so
  // its use count stays at 1.
  EXPECT_EQ(qtest::UseCount("TstQEmpty"), 1);
  auto loads = qtest::Function<int (*)()>("TstQEmpty", "TstQEmptyLoads");
  ASSERT_NE(loads, nullptr);
  // Counts how often the library's static initialisation ran, as a check independent of the use
  // count.
  EXPECT_EQ(loads(), 1);
  impl->Release();
}

// A record that has a creation function and names a library counts one more use of that
// library each time a class resolves the pair anew (a class, then a class deriving from
// it): an identifier record at any priority but 1, a record by names only at priority 3.
// The latter is then entered in the identifier table at priority 1, which loads nothing.
TEST(VEKBaseUnknownQuery, RecordWithCreationAndLibraryCountsAUsePerResolution) {
  struct Row {
    const char* what;
    const char* className;
    const char* interfaceName;
    GUID iid;
    bool byIdentifiers;
    int priority;
    int uses[2];  // by the resolution of the class, then of the derived class
  } rows[] = {
      {"by identifiers, priority 2", "TstQPrioIds2", "TstQIPrioIds2", tstq::Iid(50), true, 2,
       {1, 1}},
      {"by identifiers, priority 3", "TstQPrioIds3", "TstQIPrioIds3", tstq::Iid(51), true, 3,
       {1, 1}},
      {"by identifiers, priority 1", "TstQPrioIds1", "TstQIPrioIds1", tstq::Iid(52), true, 1,
       {0, 0}},
      {"by names, priority 3", "TstQPrioNames3", "TstQIPrioNames3", tstq::Iid(53), false, 3,
       {1, 0}},
      {"by names, priority 2", "TstQPrioNames2", "TstQIPrioNames2", tstq::Iid(54), false, 2,
       {0, 0}},
  };
  // The library is loaded before the first row, so that the changes measured below come from
  // resolutions and not from the first load.
  ASSERT_NE(VEKGetEntryPoint("TstQEmpty", nullptr, nullptr, 0, 0, 0).module, nullptr);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    tstq::Interface(row.interfaceName, row.iid);
    VEKMetaClass* base = tstq::Implementation(row.className);
    const std::string derivedName = std::string(row.className) + "Derived";
    VEKMetaClass* derived = fct_RetrieveMetaObject(derivedName.c_str(), TypeOfClassImplementation,
                                                   base, nullptr, "TstQ");
    void* create = reinterpret_cast<void*>(&CreateLocalCache);
    const info_dic* record =
        row.byIdentifiers
            ? AddDictionary(base->GetClassId(), &row.iid, row.className, row.interfaceName,
                            "TstQEmpty", create, nullptr, nullptr, row.priority, 0, 2, nullptr)
            : AddDictionary(row.className, row.interfaceName, "TstQEmpty", create, nullptr,
                            nullptr, nullptr, row.priority, 0, 2, nullptr, nullptr);
    ASSERT_NE(record, nullptr);
    const int before = qtest::UseCount("TstQEmpty");
    int expected = before;
    // Each class is asked twice: the first query resolves the pair, the second is served by the
    // class's cache and adds no use. For names at priority 3 the base adds 1; the derived class
    // then meets the identifier record of priority 1 and adds 0, so the four queries raise the
    // count by 1 in all.
    for (VEKMetaClass* meta : {base, base, derived, derived}) {
      // Has to be read before the query, which fills the cache and would make the answer false.
      const bool resolves = meta->GetInterfaceFactory(row.iid, 0).create == nullptr;
      auto* impl = new TestObject(meta);
      void* p = nullptr;
      ASSERT_EQ(impl->QueryInterface(row.iid, &p), S_OK) << meta->GetClassName();
      EXPECT_EQ(qtest::Value(p), 6);
      if (resolves) expected += row.uses[meta == derived ? 1 : 0];
      EXPECT_EQ(qtest::UseCount("TstQEmpty"), expected) << meta->GetClassName();
      qtest::Release(p);
      impl->Release();
    }
  }
}

TEST(VEKBaseUnknownQuery, LibraryThatDoesNotLoadGivesNothing) {
  Declare("TstQAbsent", "TstQIAbsent", "TstQNoSuchLibrary");
  tstq::Interface("TstQIAbsent", tstq::Iid(23));
  auto* impl = new TestObject(tstq::Implementation("TstQAbsent"));
  void* p = nullptr;
  EXPECT_EQ(impl->QueryInterface(tstq::Iid(23), &p), E_NOINTERFACE);
  // A failed load leaves a record with its own state, so the attempt can be told from a library
  // that was never asked for.
  const lib_chargee* record = QueryLoadedLib("TstQNoSuchLibrary");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->state, VEK_LIB_LOAD_FAILED);
  impl->Release();
}

// The same pair registered at priority 2 by two libraries: the one loaded last wins, and
// TstQTwinA's second registration wins over its first.
void ExpectTwinValue(const char* first, const char* second, int expected) {
  // Loading runs the registrations, so the order of the two calls decides which record stands. A
  // alone registers Value 0 and then 1, B registers 2. A then B gives 2, and B then A gives 1; a 0
  // would mean that A's first registration had survived.
  tstq::Interface(tstq::kTwin, tstq::kTwinIid);
  ASSERT_NE(VEKGetEntryPoint(first, nullptr, nullptr, 0, 0, 0).module, nullptr);
  ASSERT_NE(VEKGetEntryPoint(second, nullptr, nullptr, 0, 0, 0).module, nullptr);
  const info_dic* record = QueryDictionary("TstQTwin", tstq::kTwin, 0);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->priority, 2);
  auto* impl = new TestObject(tstq::Implementation("TstQTwin"));
  void* p = nullptr;
  ASSERT_EQ(impl->QueryInterface(tstq::kTwinIid, &p), S_OK);
  EXPECT_EQ(qtest::Value(p), expected);
  qtest::Release(p);
  impl->Release();
}

TEST(VEKBaseUnknownQuery, SamePairAtPriorityTwoLastLoadedWinsAThenB) {
  ExpectTwinValue("TstQTwinA", "TstQTwinB", 2);
}

// Needs a process in which neither library is loaded yet. Loading a library that is already there
// does not run its registrations again, so the order tested here would have no effect.
TEST(VEKBaseUnknownQuery, SamePairAtPriorityTwoLastLoadedWinsBThenA) {
  ExpectTwinValue("TstQTwinB", "TstQTwinA", 1);
}

// ---- delegation ------------------------------------------------------------------------------

VEKMetaClass* DelegData() {
  // The extension belongs to the class of the inner object. The delegating classes have no such
  // pair, so they can answer for this interface only through delegation.
  return tstq::ExtensionOf("TstQDelegDataExt", TypeOfClassDataExtension,
                           tstq::Interface("TstQIDeleg", kDelegIid), "TstQDelegate");
}
// 40 marks the delegated extension and 41, further down, the delegator's own one.
VEKBaseUnknown* NewDelegData() { return new tstq::Extension(DelegData(), 40); }
IUnknown* CreateDelegData(const VEKBaseUnknown* impl, const VEKBaseUnknown* outer) {
  return ToCreateBOA(impl, outer, DelegData(), kDelegIid, &NewDelegData);
}
VEKMetaClass* OwnCache() {
  return tstq::ExtensionOf("TstQOwnCacheExt", TypeOfClassCacheExtension,
                           tstq::Interface("TstQIOwn", kOwnIid), "TstQDelegator");
}
VEKBaseUnknown* NewOwnCache() { return new tstq::Extension(OwnCache(), 41); }
IUnknown* CreateOwnCache(const VEKBaseUnknown* impl, const VEKBaseUnknown* outer) {
  return ToCreateBOA(impl, outer, OwnCache(), kOwnIid, &NewOwnCache);
}

// Each case names a delegating class of its own, because both the delegation entry and a cached
// miss stay with the class and would carry over to a later case.
struct DelegationCase {
  const char* what;
  const char* delegator;
  const char* registeredFor;  // what AddDictionaryForDelegation names, or null
  bool delegates;
};

TEST(VEKBaseUnknownQuery, DelegationAsTheDictionarySays) {
  tstq::Provide("TstQDelegate", "TstQIDeleg", kDelegIid, &CreateDelegData);
  const DelegationCase cases[] = {
      {"all interfaces", "TstQDelegatorAll", "AllInterfaces", true},
      {"that interface", "TstQDelegatorOne", "TstQIDeleg", true},
      {"another interface", "TstQDelegatorOther", "TstQIOwn", false},
      {"not registered", "TstQDelegatorNone", nullptr, false},
  };
  for (const DelegationCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.registeredFor) { ASSERT_EQ(AddDictionaryForDelegation(c.delegator, c.registeredFor), 0); }
    int deleted = 0;
    auto* outer = new TestObject(tstq::Implementation(c.delegator), &deleted);
    auto* inner = new TestObject(tstq::Implementation("TstQDelegate"), &deleted);
    // Every case adds the inner object, including those that must fail. What differs between them
    // is the dictionary entry alone.
    ASSERT_EQ(outer->AddDelegatedInterface(inner), 0);
    void* p = nullptr;
    EXPECT_EQ(outer->QueryInterface(kDelegIid, &p), c.delegates ? S_OK : E_NOINTERFACE);
    if (p) {
      EXPECT_EQ(qtest::Value(p), 40);
      // The extension belongs to the delegated implementation and answers for the outer one.
      EXPECT_EQ(VEKBaseUnknown::GetData(static_cast<VEKBaseUnknown*>(static_cast<IUnknown*>(p))),
                inner);
      // The identity asked through the extension is the outer object, although GetData just gave
      // the inner one. This answer carries a reference on the outer object, so it is released
      // before the counts are checked.
      IUnknown* identity = qtest::Ask(static_cast<IUnknown*>(p), IID_IUnknown);
      EXPECT_EQ(identity, outer);
      if (identity) identity->Release();
      // The extension holds the inner object, 1 + 1 = 2, and takes nothing from the outer one,
      // which stays at 1.
      EXPECT_EQ(inner->Count(), 2);
      EXPECT_EQ(outer->Count(), 1);
      qtest::Release(p);
    }
    outer->Release();
    inner->Release();
    // Both objects share one counter. The outer one goes first while the inner one still has its
    // own reference, so 2 shows that each was deleted by its own release.
    EXPECT_EQ(deleted, 2);
  }
}

TEST(VEKBaseUnknownQuery, DelegatedEntryObtainedThroughAnotherOuterIsRefused) {
  tstq::Provide("TstQDelegate", "TstQIDeleg", kDelegIid, &CreateDelegData);
  ASSERT_EQ(AddDictionaryForDelegation("TstQDelegatorX", "AllInterfaces"), 0);
  ASSERT_EQ(AddDictionaryForDelegation("TstQDelegatorY", "AllInterfaces"), 0);
  auto* first = new TestObject(tstq::Implementation("TstQDelegatorX"));
  auto* second = new TestObject(tstq::Implementation("TstQDelegatorY"));
  auto* inner = new TestObject(tstq::Implementation("TstQDelegate"));
  ASSERT_EQ(first->AddDelegatedInterface(inner), 0);
  ASSERT_EQ(second->AddDelegatedInterface(inner), 0);
  IUnknown* ext = qtest::Ask(first, kDelegIid);
  ASSERT_NE(ext, nullptr);
  // The list entry of the extension (under its class identifier) answers the outer object
  // it was obtained through, and refuses the other.
  const GUID extId = *DelegData()->GetClassId();
  IUnknown* again = qtest::Ask(first, extId);
  EXPECT_EQ(again, ext);
  if (again) again->Release();
  void* p = &p;
  // The second outer object delegates all interfaces to the same inner object, so the refusal is
  // not due to a missing registration. It comes from the entry, which belongs to the first outer
  // object.
  EXPECT_EQ(second->QueryInterface(extId, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  ext->Release();
  first->Release();
  second->Release();
  inner->Release();
}

// ---- class-level queries ------------------------------------------------------------------------

TEST(VEKBaseUnknownQuery, ClassLevelQueries) {
  Declare("TstQComp", "VEKICreateInstance", "TstQComp");
  Declare("TstQComp", tstq::kCache, "TstQComp");
  Declare("TstQComp", tstq::kGreet, "TstQComp");
  tstq::Interface(tstq::kCache, tstq::kCacheIid);
  tstq::Interface(tstq::kGreet, tstq::kGreetIid);
  // The thread's last result is not the static query's.
  auto* other = new TestObject(LocalMeta());
  void* none = nullptr;
  // Puts a known failure into the thread's last result. Every row checks it again, including those
  // that succeed, so a class-level query that wrote S_OK there would be noticed.
  EXPECT_EQ(other->QueryInterface(kUnknownIid, &none), E_NOINTERFACE);
  const GUID unknownClass = {0x5A17FFFF, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
  struct Row {
    const char* what;
    const char* className;  // null: by identifier
    const GUID* classId;
    GUID iid;
    HRESULT expected;
  } rows[] = {
      {"IUnknown has no class answer", "TstQComp", nullptr, IID_IUnknown, E_FAIL},
      {"IDispatch has no class answer", "TstQComp", nullptr, IID_IDispatch, E_FAIL},
      {"identity has no class answer", "TstQComp", nullptr, CLSID_VEKBaseUnknown, E_FAIL},
      {"null name", nullptr, nullptr, IID_VEKICreateInstance, E_UNEXPECTED},
      {"identifier without metaclass", nullptr, &unknownClass, IID_VEKICreateInstance,
       E_NOINTERFACE},
      {"class factory", "TstQComp", nullptr, IID_VEKICreateInstance, S_OK},
      {"cache extension without implementation", "TstQComp", nullptr, tstq::kCacheIid, S_OK},
      {"data extension needs an implementation", "TstQComp", nullptr, tstq::kGreetIid,
       E_NOINTERFACE},
      {"nothing registered", "TstQComp", nullptr, kUnknownIid, E_NOINTERFACE},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    void* p = &p;
    // A row with an identifier uses the identifier form and any other row the name form. The null
    // name has no identifier either, so it reaches the name form as a null pointer.
    const HRESULT hr = row.classId ? VEKBaseUnknown::QueryInterface(*row.classId, row.iid, &p)
                                   : VEKBaseUnknown::QueryInterface(row.className, row.iid, &p);
    EXPECT_EQ(hr, row.expected);
    EXPECT_EQ(p != nullptr, row.expected == S_OK);
    if (p) {
      // An extension made by a class-level query has no implementation behind it. This is why the
      // data extension row expects E_NOINTERFACE while the cache extension and the class factory
      // succeed.
      EXPECT_EQ(VEKBaseUnknown::GetData(static_cast<VEKBaseUnknown*>(static_cast<IUnknown*>(p))),
                nullptr);
      qtest::Release(p);
    }
    EXPECT_EQ(GetResultFromLastQueryInterface(), E_NOINTERFACE);
  }
  // By identifier, as the name form found it.
  void* p = nullptr;
  const GUID* compId = tstq::Implementation("TstQComp")->GetClassId();
  ASSERT_EQ(VEKBaseUnknown::QueryInterface(*compId, IID_VEKICreateInstance, &p), S_OK);
  qtest::Release(p);
  EXPECT_EQ(VEKBaseUnknown::QueryInterface(*compId, IID_VEKICreateInstance, nullptr), E_POINTER);
  // By both names.
  VEKBaseUnknown* factory = VEKBaseUnknown::QueryInterface("TstQComp", "VEKICreateInstance");
  ASSERT_NE(factory, nullptr);
  EXPECT_TRUE(factory->GetMetaObject()->IsAKindOf(IID_VEKICreateInstance));
  factory->Release();
  EXPECT_EQ(VEKBaseUnknown::QueryInterface("TstQComp", "TstQINothingAtAll"), nullptr);
  EXPECT_EQ(VEKBaseUnknown::QueryInterface(nullptr, "VEKICreateInstance"), nullptr);
  // The cast gives the null argument the type of a name, which selects the form that takes two
  // names.
  EXPECT_EQ(VEKBaseUnknown::QueryInterface("TstQComp", static_cast<const char*>(nullptr)),
            nullptr);
  other->Release();
}

TEST(VEKBaseUnknownQuery, ClassLevelQueryAsksConditionsWithoutImplementation) {
  Declare("TstQComp", tstq::kForeign, "TstQComp", "TstQCondAllow", "TstQCond");
  tstq::Interface(tstq::kForeign, tstq::kForeignIid);
  ASSERT_NE(VEKGetEntryPoint("TstQCond", nullptr, nullptr, 0, 0, 0).module, nullptr);
  auto setAnswer = qtest::Function<void (*)(int)>("TstQCond", "TstQCondSetAnswer");
  auto lastImpl = qtest::Function<const VEKBaseUnknown* (*)()>("TstQCond", "TstQCondLastImpl");
  auto calls = qtest::Function<int (*)()>("TstQCond", "TstQCondCalls");
  ASSERT_TRUE(setAnswer && lastImpl && calls);
  // Later counts are relative to this value: the refusal adds 1, the success makes it 2, and the
  // refusal from the cache makes it 3.
  const int before = calls();
  void* p = nullptr;
  setAnswer(0);
  EXPECT_EQ(VEKBaseUnknown::QueryInterface("TstQComp", tstq::kForeignIid, &p), E_NOINTERFACE);
  EXPECT_EQ(calls(), before + 1);
  EXPECT_EQ(lastImpl(), nullptr);
  setAnswer(1);
  // This success also shows that the refusal just before was not cached as a miss.
  ASSERT_EQ(VEKBaseUnknown::QueryInterface("TstQComp", tstq::kForeignIid, &p), S_OK);
  EXPECT_EQ(qtest::Value(p), 55);
  qtest::Release(p);
  // From the cache: the condition kept with the factory is asked with a null implementation.
  setAnswer(0);
  EXPECT_EQ(VEKBaseUnknown::QueryInterface("TstQComp", tstq::kForeignIid, &p), E_NOINTERFACE);
  EXPECT_EQ(calls(), before + 3);
}

// ---- SupportInterface ------------------------------------------------------------------------------

TEST(VEKMetaClass, SupportInterfaceQuickAndResolved) {
  Declare("TstQComp", tstq::kGreet, "TstQComp");
  Declare("TstQComp", tstq::kForeign, "TstQComp", "TstQCondAllow", "TstQCond");
  Declare("TstQComp", tstq::kCond, "TstQComp");
  for (auto [name, iid] : {std::pair{tstq::kGreet, tstq::kGreetIid},
                           std::pair{tstq::kForeign, tstq::kForeignIid},
                           std::pair{tstq::kCond, tstq::kCondIid}})
    tstq::Interface(name, iid);
  // No object of the class is made in this test; support is asked of the metaclass alone.
  VEKMetaClass* comp = tstq::Implementation("TstQComp");
  struct Row {
    const char* what;
    const GUID* iid;
    int quick;
    VEKSysInterfaceSupportType expected;
    bool loadedAfter;
  } rows[] = {
      {"null identifier", nullptr, 1, VEKSysInterfaceNotSupported, false},
      {"declared with a library", &tstq::kGreetIid, 1, VEKSysInterfaceSupported, false},
      {"declared with a condition symbol", &tstq::kForeignIid, 1,
       VEKSysInterfaceSupportedUnderCondition, false},
      {"not declared", &kUnknownIid, 1, VEKSysInterfaceNotSupported, false},
      {"resolved: the library loads", &tstq::kGreetIid, 0, VEKSysInterfaceSupported, true},
      {"resolved with the record's condition function", &tstq::kCondIid, 0,
       VEKSysInterfaceSupportedUnderCondition, true},
      {"quick from the cache", &tstq::kCondIid, 1, VEKSysInterfaceSupportedUnderCondition, true},
      {"resolved miss", &kUnknownIid, 0, VEKSysInterfaceNotSupported, true},
  };
  // The rows build on each other and must keep their order. The first four are quick and must
  // leave the library unloaded; the fifth loads it. The quick row for TstQICond can report a
  // condition because the resolved row before it put the factory into the cache, whereas the
  // declaration names no condition symbol.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(comp->SupportInterface(row.iid, row.quick), row.expected);
    EXPECT_EQ(IsLoaded("TstQComp"), row.loadedAfter);
  }
  // Left behind by the resolved query of the last row: unlike a refusal by a condition, a resolved
  // miss is remembered.
  EXPECT_EQ(comp->GetInterfaceFactory(kUnknownIid, 0).create, &VEKMetaClass::FactoryMissSentinel);
  EXPECT_FALSE(IsLoaded("TstQCond"));  // conditions are not asked
}

// Resolved before any query met it, a pair whose condition lives in another library than
// the component's keeps that condition: the instance queries that follow ask it.
TEST(VEKMetaClass, SupportInterfaceResolvedKeepsTheConditionOfAnotherLibrary) {
  Declare("TstQComp", tstq::kForeign, "TstQComp", "TstQCondAllow", "TstQCond");
  tstq::Interface(tstq::kForeign, tstq::kForeignIid);
  VEKMetaClass* meta = tstq::Implementation("TstQComp");
  // The 0 asks for a full resolution, which has to find both the creation function and the
  // condition symbol, and so loads both libraries.
  EXPECT_EQ(meta->SupportInterface(&tstq::kForeignIid, 0), VEKSysInterfaceSupportedUnderCondition);
  EXPECT_TRUE(IsLoaded("TstQComp"));
  EXPECT_TRUE(IsLoaded("TstQCond"));  // resolving the symbol loads its library; nothing asked
  ASSERT_NE(VEKGetEntryPoint("TstQCond", nullptr, nullptr, 0, 0, 0).module, nullptr);
  auto setAnswer = qtest::Function<void (*)(int)>("TstQCond", "TstQCondSetAnswer");
  auto calls = qtest::Function<int (*)()>("TstQCond", "TstQCondCalls");
  ASSERT_TRUE(setAnswer && calls);
  // Resolving looked the condition up without calling it. The absolute counts in the rows below
  // rely on starting from this 0.
  EXPECT_EQ(calls(), 0);
  // The condition must be stored next to the creation function. Without it, the instance queries
  // below would be served from the cache and succeed even when the condition refuses.
  EXPECT_NE(meta->GetInterfaceFactory(tstq::kForeignIid, 0).condition, nullptr);
  EXPECT_EQ(meta->SupportInterface(&tstq::kForeignIid, 1), VEKSysInterfaceSupportedUnderCondition);
  TestObject* comp = NewCompObject();
  struct Row {
    const char* what;
    int answer;
    HRESULT expected;
    int callsAfter;
  } rows[] = {
      {"the condition refuses", 0, E_NOINTERFACE, 1},
      {"the condition allows", 1, S_OK, 2},
      {"refused again: asked on every query", 0, E_NOINTERFACE, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    setAnswer(row.answer);
    void* p = nullptr;
    EXPECT_EQ(comp->QueryInterface(tstq::kForeignIid, &p), row.expected);
    EXPECT_EQ(calls(), row.callsAfter);
    if (p) {
      EXPECT_EQ(qtest::Value(p), 55);
      qtest::Release(p);
    }
  }
  comp->Release();
}

// The same with the component library loaded first: its record has the creation function
// and still needs the condition of the other library.
TEST(VEKMetaClass, SupportInterfaceResolvedAfterTheComponentLoadedKeepsTheCondition) {
  Declare("TstQComp", tstq::kForeign, "TstQComp", "TstQCondAllow", "TstQCond");
  tstq::Interface(tstq::kForeign, tstq::kForeignIid);
  // Loading comes before the first resolution, so the library has already completed the declared
  // record with its creation function, as the next check confirms. The resolution could then stop
  // at that function and miss the condition declared with it.
  ASSERT_NE(VEKGetEntryPoint("TstQComp", nullptr, nullptr, 0, 0, 0).module, nullptr);
  ASSERT_NE(QueryDictionary("TstQComp", tstq::kForeign, 0)->create, nullptr);
  VEKMetaClass* meta = tstq::Implementation("TstQComp");
  EXPECT_EQ(meta->SupportInterface(&tstq::kForeignIid, 0), VEKSysInterfaceSupportedUnderCondition);
  ASSERT_NE(VEKGetEntryPoint("TstQCond", nullptr, nullptr, 0, 0, 0).module, nullptr);
  auto setAnswer = qtest::Function<void (*)(int)>("TstQCond", "TstQCondSetAnswer");
  auto calls = qtest::Function<int (*)()>("TstQCond", "TstQCondCalls");
  ASSERT_TRUE(setAnswer && calls);
  EXPECT_EQ(calls(), 0);
  setAnswer(0);
  TestObject* comp = NewCompObject();
  void* p = nullptr;
  EXPECT_EQ(comp->QueryInterface(tstq::kForeignIid, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  // One call and a refusal show that the cached factory carries the condition, although its
  // creation function was there from the start.
  EXPECT_EQ(calls(), 1);
  comp->Release();
}

// ---- COM identity ------------------------------------------------------------------------------------

TEST(VEKBaseUnknownQuery, ComIdentityOverImplementationAndExtensions) {
  VEKBaseUnknown* comp = InstantiateComp();
  ASSERT_NE(comp, nullptr);
  tstq::Interface(tstq::kGreet, tstq::kGreetIid);
  tstq::Interface(tstq::kCache, tstq::kCacheIid);
  tstq::Interface(tstq::kCond, tstq::kCondIid);
  // The component itself comes first in the list, which matters for the releases below.
  std::vector<qtest::Obtained> objects = {{comp, IID_IUnknown, "implementation"}};
  for (auto [iid, label] : {std::pair{tstq::kGreetIid, "data extension"},
                            std::pair{tstq::kCacheIid, "cache extension"},
                            std::pair{tstq::kCondIid, "the implementation as BOA"}}) {
    IUnknown* p = qtest::Ask(comp, iid);
    ASSERT_NE(p, nullptr) << label;
    objects.push_back({p, iid, label});
  }
  const std::vector<GUID> iids = {IID_IUnknown,    CLSID_VEKBaseUnknown, IID_IDispatch,
                                  tstq::kGreetIid, tstq::kCacheIid,      tstq::kCondIid,
                                  kUnknownIid,     IID_VEKISearchObject, IID_VEKIUnknown};
  qtest::ExpectComIdentity(objects, iids, comp);
  // Each object obtained from the component must compare equal to it, that is, lead to the same
  // identity.
  for (const qtest::Obtained& o : objects) EXPECT_EQ(VEKComCmp(o.object, comp), 1) << o.label;
  // Starts at 1 because entry 0 is the component, whose own reference is kept to the end and given
  // back separately.
  for (size_t i = 1; i < objects.size(); ++i) objects[i].object->Release();
  auto live = qtest::Function<int (*)()>("TstQComp", "TstQCompLive");
  ASSERT_NE(live, nullptr);
  // The library counts its living components. Once the answers are released, just the one object
  // is left, so the queries have made no second component.
  EXPECT_EQ(live(), 1);
  EXPECT_EQ(comp->Release(), 0u);
  EXPECT_EQ(live(), 0);
}

TEST(VEKBaseUnknownQuery, ComIdentityOverDelegatedObjects) {
  tstq::Provide("TstQDelegate", "TstQIDeleg", kDelegIid, &CreateDelegData);
  // The outer class gets an extension of its own next to the delegated one, so the test can
  // compare answers that belong to two different implementations.
  tstq::Provide("TstQDelegatorAll", "TstQIOwn", kOwnIid, &CreateOwnCache);
  ASSERT_EQ(AddDictionaryForDelegation("TstQDelegatorAll", "AllInterfaces"), 0);
  int deleted = 0;
  auto* outer = new TestObject(tstq::Implementation("TstQDelegatorAll"), &deleted);
  auto* inner = new TestObject(tstq::Implementation("TstQDelegate"), &deleted);
  ASSERT_EQ(outer->AddDelegatedInterface(inner), 0);
  std::vector<qtest::Obtained> objects = {{outer, IID_IUnknown, "outer implementation"}};
  IUnknown* delegated = qtest::Ask(outer, kDelegIid);
  IUnknown* own = qtest::Ask(outer, kOwnIid);
  ASSERT_TRUE(delegated && own);
  objects.push_back({delegated, kDelegIid, "delegated extension"});
  objects.push_back({own, kOwnIid, "own extension"});
  qtest::ExpectComIdentity(objects, {IID_IUnknown, kDelegIid, kOwnIid, kUnknownIid}, outer);
  // The two extensions belong to different implementations but share the outer object's identity.
  // The delegated one therefore does not compare equal to the inner object it belongs to.
  EXPECT_EQ(VEKComCmp(delegated, own), 1);
  EXPECT_EQ(VEKComCmp(delegated, inner), 0);
  delegated->Release();
  own->Release();
  outer->Release();
  inner->Release();
  EXPECT_EQ(deleted, 2);
}

// A chained Tie over a data extension of TstQLocal, made by the creation function that the
// dictionary holds for (TstQLocal, TstIPing).
struct ChainedOverLocalData : tietest::TieTraits {
  // These constants make the template build a chained Tie whose tied object is a data extension of
  // TstQLocal.
  static constexpr const char* kName = "TstQTieOverData";
  static constexpr ENUMTypeOfClass kTieKind = TypeOfClassChainedTie;
  static constexpr const char* kImplName = "TstQLocal";
  static constexpr const char* kTiedName = "TstQTiedData";
  static constexpr ENUMTypeOfClass kTiedKind = TypeOfClassDataExtension;
};
using LocalTie = tietest::TiePing<ChainedOverLocalData>;

TEST(VEKBaseUnknownQuery, ComIdentityOverTiesFromTheDictionary) {
  RegisterLocal();
  const GUID ping = tietest::TstIPing::Iid();
  tstq::Provide("TstQLocal", "TstIPing", ping, &LocalTie::Create);
  int deleted = 0;
  auto* impl = new TestObject(LocalMeta(), &deleted);
  IUnknown* tie = qtest::Ask(impl, ping);
  ASSERT_NE(tie, nullptr);
  // A chained Tie is recorded in the list and answers the next query.
  IUnknown* again = qtest::Ask(impl, ping);
  EXPECT_EQ(again, tie);
  if (again) again->Release();
  // Two queries made one Tie: the second was answered by the list entry.
  EXPECT_EQ(LocalTie::counters.created, 1);
  // The expected number contains the kind of the tied object, so it also confirms that the Tie
  // forwards to a data extension.
  EXPECT_EQ(static_cast<tietest::TstIPing*>(tie)->Ping(), 100 + TypeOfClassDataExtension);
  IUnknown* data = qtest::Ask(impl, kLocalDataIid);
  IUnknown* cache = qtest::Ask(impl, kLocalCacheIid);
  ASSERT_TRUE(data && cache);
  const std::vector<qtest::Obtained> objects = {{impl, IID_IUnknown, "implementation"},
                                                {tie, ping, "chained Tie"},
                                                {data, kLocalDataIid, "data extension"},
                                                {cache, kLocalCacheIid, "cache extension"}};
  qtest::ExpectComIdentity(objects,
                           {IID_IUnknown, CLSID_VEKBaseUnknown, ping, kLocalDataIid,
                            kLocalCacheIid, kUnknownIid},
                           impl);
  EXPECT_EQ(VEKComCmp(tie, data), 1);
  tie->Release();
  data->Release();
  cache->Release();
  EXPECT_EQ(impl->Release(), 0u);
  EXPECT_EQ(deleted, 1);
  // Releasing the Tie alone may leave it in the list at count 0. After the implementation has gone
  // with its list, neither the Tie nor its tied object may remain.
  EXPECT_EQ(LocalTie::counters.Alive(), 0);
  EXPECT_EQ(LocalTie::tiedCounters.Alive(), 0);
}

// ---- the library is loaded at the first query that needs it --------------------------------------

// The markers bracket the first query for the LD_DEBUG=files check (check_lazy_load.sh).
void Mark(const char* text) {
  // The flush writes the marker out before the next statement runs, so its place among the
  // loader's messages on the same stream is right.
  std::fprintf(stderr, "@@ %s\n", text);
  std::fflush(stderr);
}

TEST(QueryLoadOnDemand, LibraryLoadsAtTheFirstQueryThatNeedsIt) {
  // Two declarations are needed: one leads to the class factory that makes the component, the
  // other to the data extension that is then asked of it. Both name the same library.
  Declare("TstQLazy", "VEKICreateInstance", "TstQLazy");
  Declare("TstQLazy", tstq::kLazy, "TstQLazy");
  tstq::Interface(tstq::kLazy, tstq::kLazyIid);
  EXPECT_FALSE(IsLoaded("TstQLazy"));
  Mark("before the first query");
  void* p = nullptr;
  ASSERT_EQ(VEKInstantiateComponent("TstQLazy", tstq::kLazyIid, &p), S_OK);
  Mark("after the first query");
  EXPECT_TRUE(IsLoaded("TstQLazy"));
  EXPECT_EQ(qtest::Value(p), 88);
  // The one reference returned is on the extension, and the test keeps nothing else of the
  // component.
  qtest::Release(p);
  // Each round makes a new component, but the registrations of the library must not run again; the
  // count of 1 at the end covers all four instantiations.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(VEKInstantiateComponent("TstQLazy", tstq::kLazyIid, &p), S_OK);
    qtest::Release(p);
  }
  Mark("end");
  auto loads = qtest::Function<int (*)()>("TstQLazy", "TstQLazyLoads");
  ASSERT_NE(loads, nullptr);
  EXPECT_EQ(loads(), 1);
}

// ---- reference counts --------------------------------------------------------------------------

IUnknown* CreateSelf(const VEKBaseUnknown* impl, const VEKBaseUnknown* outer) {
  // Passes the implementation's own metaclass and no maker, so there is nothing to create: the
  // answer is the implementation itself, recorded under this interface.
  return ToCreateBOA(impl, outer, LocalMeta(), tstq::Iid(60), nullptr);
}

// The counts after every road of the implementation query, one query after another on one
// implementation: each answer carries one reference and gives the implementation one (the
// metaclass none); a list entry is the same object with one more. Releasing the answers
// gives every reference back, and the last release of the implementation deletes it with
// its list.
TEST(VEKBaseUnknownQuery, ReferenceCountsAfterEveryRoad) {
  RegisterLocal();
  const GUID ping = tietest::TstIPing::Iid();
  tstq::Provide("TstQLocal", "TstIPing", ping, &LocalTie::Create);
  tstq::Provide("TstQLocal", "TstQISelf", tstq::Iid(60), &CreateSelf);
  tstq::Provide("TstQLocal", "TstQILocalNothing", tstq::Iid(61), &CreateNothing);
  const GUID dataClass = *LocalDataMeta()->GetClassId();
  // The counters are static and shared with other tests of the process, so the later checks
  // compare with this value instead of 0.
  const int tiesBefore = LocalTie::counters.Alive();
  int deleted = 0;
  auto* impl = new TestObject(LocalMeta(), &deleted);
  // The markers are negative so that they cannot be taken for a row index, which starts at 0.
  constexpr int kNew = -1;   // a new object
  constexpr int kImpl = -2;  // the implementation itself
  constexpr int kMeta = -3;  // its metaclass
  constexpr int kNone = -4;  // no answer
  // Rows run on one implementation and their counts add up: it starts at 1, and each answer except
  // the metaclass and the two failures adds 1, giving 1 + 12 = 13 after the last row. The answers
  // 4 and 11 are row indexes, so inserting a row before them means changing them, the counts, and
  // the index 11 used after the loop.
  struct Row {
    const char* what;
    GUID iid;
    HRESULT expected;
    int answer;       // kNew, kImpl, kMeta, kNone or the row whose answer comes back
    int answerCount;  // count of the answer (for the implementation: its count)
    int implCount;
  } rows[] = {
      {"IUnknown", IID_IUnknown, S_OK, kImpl, 2, 2},
      {"identity", CLSID_VEKBaseUnknown, S_OK, kImpl, 3, 3},
      {"IDispatch", IID_IDispatch, S_OK, kImpl, 4, 4},
      {"metaclass, without reference", CLSID_VEKMetaClass, S_OK, kMeta, 0, 4},
      {"data extension made", kLocalDataIid, S_OK, kNew, 1, 5},
      {"data extension again", kLocalDataIid, S_OK, 4, 2, 6},
      {"data extension as the list entry of its class", dataClass, S_OK, 4, 3, 7},
      {"cache extension made", kLocalCacheIid, S_OK, kNew, 1, 8},
      {"another cache extension", kLocalCacheIid, S_OK, kNew, 1, 9},
      {"the implementation as its own interface", tstq::Iid(60), S_OK, kImpl, 10, 10},
      {"the implementation as its own list entry", tstq::Iid(60), S_OK, kImpl, 11, 11},
      {"chained Tie made", ping, S_OK, kNew, 1, 12},
      {"chained Tie as the list entry", ping, S_OK, 11, 2, 13},
      {"creation function that makes nothing", tstq::Iid(61), E_NOINTERFACE, kNone, 0, 13},
      {"nothing registered", kUnknownIid, E_NOINTERFACE, kNone, 0, 13},
  };
  std::vector<void*> answers;
  std::vector<void*> held;  // every answer that carries a reference, in order
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    void* p = &p;
    EXPECT_EQ(impl->QueryInterface(row.iid, &p), row.expected);
    // Each result is stored, null and metaclass included, so that positions in this vector match
    // the row indexes.
    answers.push_back(p);
    switch (row.answer) {
      case kNone:
        EXPECT_EQ(p, nullptr);
        break;
      case kMeta:
        EXPECT_EQ(p, LocalMeta());
        break;
      case kImpl:
        EXPECT_EQ(p, impl);
        break;
      case kNew:
        EXPECT_NE(p, nullptr);
        // A new object must differ from all earlier answers. They are still held at this point, so
        // no address can have been reused.
        for (size_t i = 0; i + 1 < answers.size(); ++i) EXPECT_NE(answers[i], p) << "row " << i;
        break;
      default:
        EXPECT_EQ(p, answers[static_cast<size_t>(row.answer)]);
    }
    if (row.answer != kNone && row.answer != kMeta) {
      held.push_back(p);
      EXPECT_EQ(Count(p), row.answerCount);
    }
    EXPECT_EQ(impl->Count(), row.implCount);
  }
  // The chained Tie's tied data extension counts one reference per Tie reference.
  auto* tie = static_cast<LocalTie*>(static_cast<tietest::TstIPing*>(
      static_cast<IUnknown*>(answers[11])));
  EXPECT_EQ(Count(tie->Tied()), 2);
  // Every release gives back one reference of the implementation.
  while (!held.empty()) {
    static_cast<IUnknown*>(held.back())->Release();
    held.pop_back();
    // The release just made is already taken off the list. After the first of twelve, 11 are left
    // and the implementation must be at 12.
    EXPECT_EQ(impl->Count(), 1 + static_cast<int32_t>(held.size())) << "after " << held.size();
  }
  EXPECT_EQ(deleted, 0);
  EXPECT_EQ(LocalTie::counters.Alive(), tiesBefore + 1);  // kept in the list at count 0
  EXPECT_EQ(impl->Release(), 0u);
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(LocalTie::counters.Alive(), tiesBefore);
}

// ---- the condition-checked mark of a list entry -------------------------------------------------

int g_checkAnswer = 1;
int g_checkCalls = 0;
// Counts each call and returns what the test has set, so that a row can tell a condition that was
// not asked from one that allowed the query.
int CheckCondition(const VEKBaseUnknown*, const GUID*) {
  ++g_checkCalls;
  return g_checkAnswer;
}

// An existing entry whose mark is clear asks the metaclass's cached factory: a condition
// function is asked and the mark stays clear; without one the mark is set, with an outer
// object (a query delegated to the implementation) only when a creation function is cached.
// With an outer object the entry's delegation word becomes the outer object.
TEST(VEKBaseUnknownQuery, ConditionCheckedMarkOfAnExistingEntry) {
  ASSERT_EQ(AddDictionaryForDelegation("TstQCheckOuter", "AllInterfaces"), 0);
  VEKMetaClass* innerMeta = tstq::Implementation("TstQCheckInner");
  auto* outer = new TestObject(tstq::Implementation("TstQCheckOuter"));
  auto* inner = new TestObject(innerMeta);
  ASSERT_EQ(outer->AddDelegatedInterface(inner), 0);
  // States of the metaclass's cache for the row's interface: not resolved, a creation function,
  // one with a condition, or a recorded miss.
  enum Cache { kNothing, kCreation, kConditional, kMiss };
  struct Row {
    const char* what;
    // Each row has its own interface number, because the factory put into the cache of innerMeta
    // stays there and would otherwise decide later rows.
    uint32_t iid;
    Cache cache;
    bool throughOuter;
    int answer;  // of the condition
    HRESULT expected;
    bool marked;
    int conditionCalls;
  } rows[] = {
      {"nothing cached", 70, kNothing, false, 1, S_OK, true, 0},
      {"nothing cached, through the outer object", 71, kNothing, true, 1, S_OK, false, 0},
      {"creation cached, through the outer object", 72, kCreation, true, 1, S_OK, true, 0},
      {"miss cached, through the outer object", 73, kMiss, true, 1, S_OK, false, 0},
      {"miss cached", 74, kMiss, false, 1, S_OK, true, 0},
      {"condition that allows", 75, kConditional, false, 1, S_OK, false, 1},
      {"condition that refuses", 76, kConditional, false, 0, E_NOINTERFACE, false, 1},
      {"condition through the outer object", 77, kConditional, true, 1, S_OK, false, 1},
  };
  VEKMetaClass* extMeta = omtest::Extension(TypeOfClassCacheExtension, "TstQCheckInner");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const GUID iid = tstq::Iid(row.iid);
    auto* entry = new TestObject(extMeta);
    // The entry is put in place by hand: linked to the inner object without a reference, then
    // added to its list with the mark clear. This way a query meets an existing entry whatever the
    // cache holds.
    vekom::internal::BaseUnknownAccess::Link(entry) = reinterpret_cast<uintptr_t>(inner);
    ASSERT_EQ(VEKBaseUnknown::AddComponentNode(inner, entry, &iid, 1, 0, 0, 1), S_OK);
    if (row.cache == kCreation) {
      // CreateNothing makes no object, so a successful query also proves that the list entry
      // answered and the creation function was not used.
      ASSERT_EQ(innerMeta->AddInterfaceFactory(iid, &CreateNothing, nullptr, nullptr, 0), 0); }
    if (row.cache == kConditional) {
      ASSERT_EQ(innerMeta->AddInterfaceFactory(iid, &CreateNothing, &CheckCondition, nullptr, 0),
                0); }
    if (row.cache == kMiss) {
      ASSERT_EQ(innerMeta->AddInterfaceFactory(iid, &VEKMetaClass::FactoryMissSentinel, nullptr,
                                               nullptr, 0),
                0); }
    g_checkAnswer = row.answer;
    // The second query shows whether the first left the mark. In the conditional rows the
    // condition is asked both times; in the marked rows there is nothing to ask.
    for (int query = 0; query < 2; ++query) {
      SCOPED_TRACE(query);
      g_checkCalls = 0;
      void* p = &p;
      VEKBaseUnknown* asked = row.throughOuter ? outer : inner;
      EXPECT_EQ(asked->QueryInterface(iid, &p), row.expected);
      EXPECT_EQ(p, row.expected == S_OK ? entry : nullptr);
      // A marked entry asks nothing the second time.
      EXPECT_EQ(g_checkCalls, query == 1 && row.marked ? 0 : row.conditionCalls);
      VEKComponentNode* node = VEKBaseUnknown::FindComponentNodeByIID(inner, &iid, 4, 0, nullptr);
      ASSERT_NE(node, nullptr);
      // Read after the query on the inner object's list, where the entry lives even when the outer
      // object was asked. Row 71 shows the difference: the same empty cache as row 70, but the
      // mark stays clear because the query came through the outer object.
      EXPECT_EQ((node->flags & VEKComponentNode::kConditionChecked) != 0, row.marked);
      if (row.expected == S_OK) {
        EXPECT_EQ(Count(entry), 2);
        EXPECT_EQ(inner->Count(), 2);  // the delegation links count no reference
        EXPECT_EQ(outer->Count(), 1);
        EXPECT_EQ(vekom::internal::BaseUnknownAccess::Delegation(entry),
                  row.throughOuter ? reinterpret_cast<uintptr_t>(outer) : 0u);
        qtest::Release(p);
      }
      EXPECT_EQ(Count(entry), 1);
    }
    // Clears the address of the outer object, which is released before the inner one deletes its
    // entries.
    vekom::internal::BaseUnknownAccess::Delegation(entry) = 0;
  }
  EXPECT_EQ(outer->RemoveDelegatedInterface(inner, 0), 0);
  outer->Release();
  inner->Release();  // deletes the entries with the list
}

// ---- levels, identifier records and base classes -----------------------------------------------

// A record with a creation function and a condition symbol but no library: at level 0 the
// symbol needs the library (none: nothing, and the miss is cached); at level 1 the symbol is
// not considered and the record answers. A miss at level 1 is not cached.
TEST(VEKBaseUnknownQuery, ConditionSymbolCountsAtLevelZeroOnly) {
  const GUID iid = tstq::Iid(62);
  tstq::Interface("TstQILevel", iid);
  VEKMetaClass* meta = tstq::Implementation("TstQLevel");
  void* create = reinterpret_cast<void*>(&CreateLocalCache);
  // The same record is entered at levels 0 and 1, so that the level alone explains the different
  // results.
  for (int level : {0, 1})
    ASSERT_NE(AddDictionary(meta->GetClassId(), &iid, "TstQLevel", "TstQILevel", nullptr, create,
                            "TstQNoSuchSymbol", nullptr, 2, level, 2, nullptr),
              nullptr);
  struct Row {
    const char* what;
    GUID iid;
    int level;
    bool found;
    VEKCreationFunction cached;
  } rows[] = {
      {"level 0: the symbol needs a library", iid, 0, false, &VEKMetaClass::FactoryMissSentinel},
      {"level 1: the symbol is not considered", iid, 1, true, &CreateLocalCache},
      {"level 1: a miss is not cached", kUnknownIid, 1, false, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Resolves directly, without an object, because the instance query below cannot choose a
    // level.
    const vekom::internal::FactoryResolution r =
        vekom::internal::ResolveFactory(meta, nullptr, row.iid, row.level, true);
    // A failed resolution returns a null creation function to its caller, while the cache may hold
    // the sentinel for the same pair. The first row shows both at once.
    EXPECT_EQ(r.factory.create, row.found ? &CreateLocalCache : nullptr);
    EXPECT_EQ(r.factory.condition, nullptr);
    EXPECT_FALSE(r.conditionAsked);
    // The cache is kept by level: the miss recorded at level 0 by the first row does not stop the
    // second row from finding and caching the function at level 1.
    EXPECT_EQ(meta->GetInterfaceFactory(row.iid, row.level).create, row.cached);
  }
  // The instance query runs at level 0.
  auto* impl = new TestObject(meta);
  void* p = &p;
  EXPECT_EQ(impl->QueryInterface(iid, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  impl->Release();
}

// An identifier record that names no library gives way to the record of the pair's names
// (the interface named by its metaclass), which answers with its own creation function.
TEST(VEKBaseUnknownQuery, IdentifierRecordWithoutLibraryGivesWayToTheNameRecord) {
  const GUID iid = tstq::Iid(63);
  tstq::Interface("TstQIByIdAndName", iid);
  VEKMetaClass* meta = tstq::Implementation("TstQByIdAndName");
  // This record would make the query fail if it were used, because its function returns null. The
  // Value 6 below can come only from the record by names.
  const info_dic* byIds = vekom::internal::AddDictionaryByGuid(
      meta->GetClassId(), &iid, reinterpret_cast<void*>(&CreateNothing), nullptr, nullptr, 2, 0,
      nullptr);
  ASSERT_NE(byIds, nullptr);
  const info_dic* byNames =
      AddDictionary("TstQByIdAndName", "TstQIByIdAndName", nullptr,
                    reinterpret_cast<void*>(&CreateLocalCache), nullptr, nullptr, nullptr, 2, 0, 2,
                    nullptr, nullptr);
  ASSERT_NE(byNames, nullptr);
  // Guards the setup: with one shared record the test could not show which of the two was chosen.
  ASSERT_NE(byNames, byIds);
  auto* impl = new TestObject(meta);
  void* p = nullptr;
  ASSERT_EQ(impl->QueryInterface(iid, &p), S_OK);
  EXPECT_EQ(qtest::Value(p), 6);
  EXPECT_EQ(meta->GetInterfaceFactory(iid, 0).create, &CreateLocalCache);
  qtest::Release(p);
  EXPECT_EQ(impl->Count(), 1);
  impl->Release();
}

// A condition that another library provides for a base class's pair is asked, with the
// implementation being queried, while the base class is tried; a refusal caches nothing, an
// answer is asked once per resolution and then kept with the factory cached in the class
// that was asked.
TEST(VEKBaseUnknownQuery, ConditionOfABaseClassIsAskedWithTheImplementation) {
  const GUID iid = tstq::Iid(64);
  // With no library given, this declaration contributes just the condition symbol and its library.
  // The registration that follows adds the creation function to the same pair.
  Declare("TstQCondBase", "TstQIBaseCond", nullptr, "TstQCondAllow", "TstQCond");
  tstq::Provide("TstQCondBase", "TstQIBaseCond", iid, &CreateLocalCache);
  VEKMetaClass* base = tstq::Implementation("TstQCondBase");
  // The pair belongs to the base class alone, so a query on the derived object has to try the base
  // before it meets the condition.
  VEKMetaClass* derived = fct_RetrieveMetaObject("TstQCondDerived", TypeOfClassImplementation,
                                                 base, nullptr, "TstQ");
  ASSERT_NE(VEKGetEntryPoint("TstQCond", nullptr, nullptr, 0, 0, 0).module, nullptr);
  auto setAnswer = qtest::Function<void (*)(int)>("TstQCond", "TstQCondSetAnswer");
  auto calls = qtest::Function<int (*)()>("TstQCond", "TstQCondCalls");
  auto lastImpl = qtest::Function<const VEKBaseUnknown* (*)()>("TstQCond", "TstQCondLastImpl");
  ASSERT_TRUE(setAnswer && calls && lastImpl);
  auto* impl = new TestObject(derived);
  struct Row {
    const char* what;
    int answer;
    HRESULT expected;
    bool cached;  // in the derived class afterwards
  } rows[] = {
      {"refused while the base is tried", 0, E_NOINTERFACE, false},
      {"allowed: asked once and cached", 1, S_OK, true},
      {"from the cache: asked again", 0, E_NOINTERFACE, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    setAnswer(row.answer);
    // Taken anew for each row, since every query must ask exactly once. In the second row the
    // answer obtained during the resolution has to serve the whole query; a second question on the
    // way out would make the difference 2.
    const int before = calls();
    void* p = &p;
    EXPECT_EQ(impl->QueryInterface(iid, &p), row.expected);
    EXPECT_EQ(calls(), before + 1);
    EXPECT_EQ(lastImpl(), impl);
    // The third row expects true although its query is refused: the factory cached by the second
    // row stays, and the condition stored with it does the refusing.
    EXPECT_EQ(derived->GetInterfaceFactory(iid, 0).create != nullptr, row.cached);
    if (row.expected == S_OK) {
      EXPECT_EQ(qtest::Value(p), 6);
      EXPECT_EQ(derived->GetInterfaceFactory(iid, 0).condition != nullptr, true);
      qtest::Release(p);
    } else {
      EXPECT_EQ(p, nullptr);
    }
  }
  // The base class was merely tried on behalf of the derived one, so its own cache must stay
  // empty.
  EXPECT_EQ(base->GetInterfaceFactory(iid, 0).create, nullptr);
  EXPECT_EQ(impl->Count(), 1);
  impl->Release();
}

}  // namespace
