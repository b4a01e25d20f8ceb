// Registration objects and RegisterInterfaceImplementation: what each form enters into the
// interface dictionary, the chain of base interfaces and its priorities, mandatory adapters,
// extensions, and static registration objects running while a library loads.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TieTestClasses.h"
#include "VEKDictionary.h"
#include "VEKFillDictionary.h"
#include "VEKLibraryTable.h"
#include "VEKMetaClass.h"
#include "support/TestSupport.h"

namespace {

IUnknown* CreateA(const VEKBaseUnknown*, const VEKBaseUnknown*) { return nullptr; }
IUnknown* CreateB(const VEKBaseUnknown*, const VEKBaseUnknown*) { return nullptr; }
int Condition(const VEKBaseUnknown*, const GUID*) { return 1; }

void* A() { return reinterpret_cast<void*>(&CreateA); }
void* B() { return reinterpret_cast<void*>(&CreateB); }
void* C() { return reinterpret_cast<void*>(&Condition); }

VEKMetaClass* Class(const char* name, ENUMTypeOfClass kind, VEKMetaClass* base = nullptr,
                    const char* extends = nullptr) {
  return fct_RetrieveMetaObject(name, kind, base ? base : VEKBaseUnknown::MetaObject(), extends,
                                nullptr);
}

// The interfaces registered for a class besides its metaclass, sorted (the dictionary lists
// them in bucket order).
std::vector<std::string> InterfacesOf(const char* className) {
  std::vector<std::string> names;
  SupportedInterface* list = GetSupportedInterfaces(className);
  while (list) {
    if (std::string(list->interfaceName) != "MetaObject") names.emplace_back(list->interfaceName);
    SupportedInterface* next = list->next;
    delete list;
    list = next;
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(VEKFillDictionary, EachFormRegistersItsPair) {
  const GUID cls = {0x7E572000, 1, 2, {3}};
  const GUID itf = {0x7E572001, 1, 2, {3}};
  {
    SCOPED_TRACE("identifiers");
    VEKFillDictionary entry(cls, itf, A(), C());
    const info_dic* r = QueryDictionaryByGuid(&cls, &itf, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->create, A());
    EXPECT_EQ(r->condition, C());
    EXPECT_EQ(r->priority, 1);
    EXPECT_EQ(r->className, nullptr);
  }
  {
    SCOPED_TRACE("library of a pair");
    VEKFillDictionary entry("RegTstComp", "RegTstItfLib", "RegTstLib");
    const info_dic* r = QueryDictionary("RegTstComp", "RegTstItfLib", 0);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->library, "RegTstLib");
    EXPECT_EQ(r->create, nullptr);
    EXPECT_EQ(r->priority, 1);
  }
  {
    SCOPED_TRACE("names with creation and condition functions");
    VEKFillDictionary entry("RegTstComp", "RegTstItf", A(), C());
    const info_dic* r = QueryDictionary("RegTstComp", "RegTstItf", 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->create, A());
    EXPECT_EQ(r->condition, C());
    EXPECT_EQ(r->library, nullptr);
    EXPECT_EQ(r->priority, 1);
    // A plain declaration never replaces.
    VEKFillDictionary again("RegTstComp", "RegTstItf", B(), nullptr);
    EXPECT_EQ(r->create, A());
  }
  {
    SCOPED_TRACE("external object");
    VEKFillDictionary entry("RegTstExternal", A());
    const info_dic* r = QueryDictionary("RegTstExternal", "CreateInterface", 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->create, A());
    VEKFillDictionary noCreate("RegTstExternalNone", static_cast<void*>(nullptr));
    EXPECT_EQ(QueryDictionary("RegTstExternalNone", "CreateInterface"), nullptr);
    VEKFillDictionary noName(static_cast<const char*>(nullptr), A());
  }
  {
    SCOPED_TRACE("extension of a named implementation");
    VEKMetaClass* impl = Class("RegTstExtImpl", TypeOfClassImplementation);
    VEKMetaClass* ext = Class("RegTstExtData", TypeOfClassDataExtension);
    VEKMetaClass* itfMeta = Class("RegTstExtItf", TypeOfClassInterface);
    VEKFillDictionary entry(ext, itfMeta, "RegTstExtImpl", A());
    EXPECT_EQ(ext->IsExtensionOf(), impl);
    const info_dic* r = QueryDictionary("RegTstExtImpl", "RegTstExtItf", 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->create, A());
    EXPECT_EQ(r->priority, 1);
    EXPECT_EQ(QueryDictionaryByGuid(impl->GetClassId(), itfMeta->GetClassId(), 0), r);
    VEKFillDictionary noExtension(nullptr, itfMeta, "RegTstExtImplOther", A());
    VEKFillDictionary noName(ext, itfMeta, nullptr, A());
    EXPECT_EQ(QueryDictionary("RegTstExtImplOther", "RegTstExtItf"), nullptr);
    VEKMetaClass** extended = ext->GetListOfSupportedImplementation();
    EXPECT_EQ(extended[1], nullptr);
  }
}

TEST(RegisterInterfaceImplementation, ChainOfBaseInterfaces) {
  VEKMetaClass* i1 = Class("RegTstI1", TypeOfClassInterface);
  VEKMetaClass* i2 = Class("RegTstI2", TypeOfClassInterface, i1);
  VEKMetaClass* i3 = Class("RegTstI3", TypeOfClassInterface, i2);
  struct Row {
    const char* name;
    const char* impl;
    VEKMetaClass* itf;
    int chain;
    std::vector<std::pair<std::string, int>> pairs;  // interface and priority
  };
  const Row rows[] = {
      {"interface right above VEKBaseUnknown", "RegTstChainImpl1", i1, 1, {{"RegTstI1", 2}}},
      {"two levels of bases",
       "RegTstChainImpl3",
       i3,
       1,
       {{"RegTstI3", 2}, {"RegTstI2", 3}, {"RegTstI1", 3}}},
      {"without chain", "RegTstChainImpl3NoChain", i3, 0, {{"RegTstI3", 2}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    VEKMetaClass* impl = Class(row.impl, TypeOfClassImplementation);
    VEKFillDictionary entry(impl, row.itf, A(), C(), row.chain);
    std::vector<std::string> expected;
    for (const auto& [itf, priority] : row.pairs) {
      SCOPED_TRACE(itf);
      expected.push_back(itf);
      const info_dic* r = QueryDictionary(row.impl, itf.c_str(), 0);
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->priority, priority);
      EXPECT_EQ(r->create, A());
      EXPECT_EQ(r->condition, C());
      EXPECT_EQ(r->library, nullptr);
      EXPECT_EQ(
          QueryDictionaryByGuid(impl->GetClassId(), QueryMetaObject(itf.c_str())->GetClassId(), 0),
          r);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(InterfacesOf(row.impl), expected);
  }
}

TEST(RegisterInterfaceImplementation, LaterRegistrationAtPriorityTwoWins) {
  VEKMetaClass* impl = Class("RegTstTwiceImpl", TypeOfClassImplementation);
  VEKMetaClass* itf = Class("RegTstTwiceItf", TypeOfClassInterface);
  RegisterInterfaceImplementation(impl, itf, A(), nullptr, 1);
  RegisterInterfaceImplementation(impl, itf, B(), nullptr, 1);
  const info_dic* r = QueryDictionary("RegTstTwiceImpl", "RegTstTwiceItf", 0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->create, B());
  EXPECT_EQ(InterfacesOf("RegTstTwiceImpl").size(), 1u);
}

TEST(RegisterInterfaceImplementation, MandatoryAdapterRefusesOtherImplementations) {
  VEKMetaClass* adapter = Class("RegTstAdapter", TypeOfClassImplementation);
  VEKMetaClass* base = Class("RegTstAdaptedBase", TypeOfClassInterface);
  base->SetMandatoryAdapter("RegTstAdapter");
  VEKMetaClass* itf = Class("RegTstAdaptedItf", TypeOfClassInterface, base);
  VEKMetaClass* own = Class("RegTstAdaptedOwn", TypeOfClassInterface);
  own->SetMandatoryAdapter("RegTstAdapter");
  VEKMetaClass* stranger = Class("RegTstStranger", TypeOfClassImplementation);
  VEKMetaClass* derived = Class("RegTstAdapterChild", TypeOfClassImplementation, adapter);
  struct Row {
    const char* name;
    VEKMetaClass* impl;
    VEKMetaClass* itf;
    const char* message;
  };
  const Row rows[] = {
      {"adapter of the interface itself", stranger, own,
       "\n RegTstStranger doesn't derivate from RegTstAdapter which is the mandatory adapter of "
       "RegTstAdaptedOwn !!! \n This interface implementation is refused !!! \n\n "},
      // The message names the interface being registered, not the base carrying the adapter.
      {"adapter of a base interface", stranger, itf,
       "\n RegTstStranger doesn't derivate from RegTstAdapter which is the mandatory adapter of "
       "RegTstAdaptedItf !!! \n This interface implementation is refused !!! \n\n "},
      {"a class deriving from the adapter", derived, itf, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    vektest::CaptureStderr err;
    RegisterInterfaceImplementation(row.impl, row.itf, A(), nullptr, 1);
    EXPECT_EQ(err.Finish(), row.message);
  }
  EXPECT_TRUE(InterfacesOf("RegTstStranger").empty());
  EXPECT_EQ(InterfacesOf("RegTstAdapterChild"),
            (std::vector<std::string>{"RegTstAdaptedBase", "RegTstAdaptedItf"}));
}

TEST(RegisterInterfaceImplementation, ExtensionRegistersForEveryExtendedClass) {
  VEKMetaClass* itf = Class("RegTstExtendedItf", TypeOfClassInterface);
  Class("RegTstExtendedA", TypeOfClassImplementation);
  Class("RegTstDefaultImpl", TypeOfClassImplementation);
  VEKMetaClass* ext =
      Class("RegTstTwoImplsExt", TypeOfClassDataExtension, nullptr, "RegTstExtendedA");
  ext->SetExtensionOf(Class("RegTstExtendedB", TypeOfClassImplementation));
  RegisterInterfaceImplementation(ext, itf, A(), C(), 1);
  for (const char* impl : {"RegTstExtendedA", "RegTstExtendedB"}) {
    SCOPED_TRACE(impl);
    const info_dic* r = QueryDictionary(impl, "RegTstExtendedItf", 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->create, A());
    EXPECT_EQ(r->priority, 2);
  }
  EXPECT_TRUE(InterfacesOf("RegTstTwoImplsExt").empty());
  // A default extension registers at level 1.
  VEKMetaClass* defaultExt =
      Class("RegTstDefaultExt", TypeOfClassCacheExtension, nullptr, "RegTstDefaultImpl");
  defaultExt->SetDefault(1);
  RegisterInterfaceImplementation(defaultExt, itf, B(), nullptr, 1);
  EXPECT_EQ(QueryDictionary("RegTstDefaultImpl", "RegTstExtendedItf", 0), nullptr);
  const info_dic* r = QueryDictionary("RegTstDefaultImpl", "RegTstExtendedItf", 1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->create, B());
  EXPECT_EQ(r->level, 1);
  // An extension that extends nothing registers nothing.
  auto* lonely =
      new VEKMetaClass(nullptr, "RegTstLonelyExt", nullptr, nullptr, TypeOfClassDataExtension);
  RegisterInterfaceImplementation(lonely, itf, A(), nullptr, 1);
  EXPECT_TRUE(InterfacesOf("RegTstLonelyExt").empty());
}

// Every kind of extension registers the interface chain for its extended classes: by
// identifiers and names when the extended class has an identifier, else by names after the
// message; the default byte selects level 1.
TEST(RegisterInterfaceImplementation, EveryExtensionKindRegistersTheChain) {
  VEKMetaClass* i1 = Class("RegTstKindI1", TypeOfClassInterface);
  VEKMetaClass* i2 = Class("RegTstKindI2", TypeOfClassInterface, i1);
  const std::string warning = "MethodShouldNotBeCalled should not be called\n";
  struct Row {
    const char* ext;
    ENUMTypeOfClass kind;
    const char* extended;
    bool extendedHasId;
    int defaultByte;
    int level;
  } rows[] = {
      {"RegTstKindData", TypeOfClassDataExtension, "RegTstKindImpl2", true, 0, 0},
      {"RegTstKindCode", TypeOfClassCodeExtension, "RegTstKindImpl3", true, 0, 0},
      {"RegTstKindCache", TypeOfClassCacheExtension, "RegTstKindImpl4", true, 0, 0},
      {"RegTstKindListed", TypeOfClassListedExtension, "RegTstKindImpl5", true, 0, 0},
      {"RegTstKindListedDefault", TypeOfClassListedExtension, "RegTstKindImpl5d", true, 1, 1},
      {"RegTstKindCodeNoId", TypeOfClassCodeExtension, "RegTstKindNoIdImpl", false, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ext);
    VEKMetaClass* extended =
        row.extendedHasId
            ? Class(row.extended, TypeOfClassImplementation)
            : new VEKMetaClass(nullptr, row.extended, nullptr, nullptr, TypeOfClassImplementation);
    auto* ext = new VEKMetaClass(nullptr, row.ext, nullptr, nullptr, row.kind);
    ext->SetExtensionOf(extended);
    ext->SetDefault(row.defaultByte);
    vektest::CaptureStdout out;
    RegisterInterfaceImplementation(ext, i2, A(), C(), 1);
    EXPECT_EQ(out.Finish(), row.extendedHasId ? std::string() : warning + warning);
    EXPECT_EQ(InterfacesOf(row.extended),
              (std::vector<std::string>{"RegTstKindI1", "RegTstKindI2"}));
    for (auto [itf, priority] : {std::pair{i2, 2}, std::pair{i1, 3}}) {
      SCOPED_TRACE(itf->GetClassName());
      const info_dic* r = QueryDictionary(row.extended, itf->GetClassName(), row.level);
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->priority, priority);
      EXPECT_EQ(r->level, row.level);
      EXPECT_EQ(r->create, A());
      EXPECT_EQ(r->condition, C());
      EXPECT_EQ(QueryDictionary(row.extended, itf->GetClassName(), 1 - row.level), nullptr);
      EXPECT_EQ(QueryDictionaryByGuid(extended->GetClassId(), itf->GetClassId(), row.level),
                row.extendedHasId ? r : nullptr);
    }
    EXPECT_TRUE(InterfacesOf(row.ext).empty());
  }
}

TEST(RegisterInterfaceImplementation, ClassWithoutIdentifierRegistersByNames) {
  auto* impl = new VEKMetaClass(nullptr, "RegTstNoId", nullptr, nullptr, TypeOfClassImplementation);
  VEKMetaClass* i1 = Class("RegTstNoIdI1", TypeOfClassInterface);
  VEKMetaClass* i2 = Class("RegTstNoIdI2", TypeOfClassInterface, i1);
  vektest::CaptureStdout out;
  RegisterInterfaceImplementation(impl, i2, A(), nullptr, 1);
  EXPECT_EQ(out.Finish(), std::string("MethodShouldNotBeCalled should not be called\n") +
                              "MethodShouldNotBeCalled should not be called\n");
  EXPECT_EQ(InterfacesOf("RegTstNoId"), (std::vector<std::string>{"RegTstNoIdI1", "RegTstNoIdI2"}));
  const info_dic* r = QueryDictionary("RegTstNoId", "RegTstNoIdI2", 0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->classId, nullptr);
  EXPECT_EQ(r->priority, 2);
}

TEST(RegisterInterfaceImplementation, NothingForNullOrOtherKinds) {
  VEKMetaClass* itf = Class("RegTstNothingItf", TypeOfClassInterface);
  RegisterInterfaceImplementation(nullptr, itf, A(), nullptr, 1);
  RegisterInterfaceImplementation(Class("RegTstNothingImpl", TypeOfClassImplementation), nullptr,
                                  A(), nullptr, 1);
  EXPECT_TRUE(InterfacesOf("RegTstNothingImpl").empty());
  struct Row {
    const char* name;
    ENUMTypeOfClass kind;
  };
  const Row rows[] = {{"RegTstNothingPlain", TypeOfClassPlain},
                      {"RegTstNothingTie", TypeOfClassTie},
                      {"RegTstNothingChained", TypeOfClassChainedTie},
                      {"RegTstNothingInterface", TypeOfClassInterface}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RegisterInterfaceImplementation(Class(row.name, row.kind, nullptr, "RegTstNothingImpl"), itf,
                                    A(), nullptr, 1);
    EXPECT_TRUE(InterfacesOf(row.name).empty());
  }
  EXPECT_TRUE(InterfacesOf("RegTstNothingImpl").empty());
}

TEST(VEKFillDictionary, StaticObjectsRegisterWhileTheLibraryLoads) {
  const GUID cls = {0x7E571000, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};
  const GUID itf = {0x7E571000, 0x0003, 0x0004, {8, 7, 6, 5, 4, 3, 2, 1}};
  EXPECT_EQ(QueryDictionary("TstFillComp", "TstFillItf"), nullptr);
  EXPECT_EQ(QueryDictionaryByGuid(&cls, &itf, 0), nullptr);
  const LibraryHandler loads = VEKGetEntryPoint("TstFillDico", "TstFillLoads", nullptr, 0, 0, 0);
  ASSERT_NE(loads.address, nullptr);
  EXPECT_EQ(reinterpret_cast<int (*)()>(loads.address)(), 1);
  void* create = reinterpret_cast<void*>(
      VEKGetEntryPoint("TstFillDico", "TstFillCreate", nullptr, 0, 0, 0).address);
  void* condition = reinterpret_cast<void*>(
      VEKGetEntryPoint("TstFillDico", "TstFillCondition", nullptr, 0, 0, 0).address);
  ASSERT_TRUE(create && condition);

  const info_dic* byIds = QueryDictionaryByGuid(&cls, &itf, 0);
  ASSERT_NE(byIds, nullptr);
  EXPECT_EQ(byIds->create, create);
  EXPECT_EQ(byIds->condition, condition);
  const info_dic* library = QueryDictionary("TstFillComp", "TstFillItfElsewhere", 0);
  ASSERT_NE(library, nullptr);
  EXPECT_STREQ(library->library, "TstFillOther");
  const info_dic* byNames = QueryDictionary("TstFillComp", "TstFillItf", 0);
  ASSERT_NE(byNames, nullptr);
  EXPECT_EQ(byNames->create, create);
  const info_dic* external = QueryDictionary("TstFillExternal", "CreateInterface", 0);
  ASSERT_NE(external, nullptr);
  EXPECT_EQ(external->create, create);
  const info_dic* impl = QueryDictionary("TstFillImpl", "TstFillImplItf", 0);
  ASSERT_NE(impl, nullptr);
  EXPECT_EQ(impl->priority, 2);
  EXPECT_EQ(impl->create, create);

  // Asked again, the library is not loaded again: the registrations ran once.
  const LibraryHandler again = VEKGetEntryPoint("TstFillDico", "TstFillLoads", nullptr, 0, 0, 0);
  EXPECT_EQ(reinterpret_cast<int (*)()>(again.address)(), 1);
}

// What a registration gives the interface query: the registered creation function answers
// for the implementation (resolved through the dictionary by the query).
namespace {
struct RegisteredTie : tietest::TieTraits {
  static constexpr const char* kName = "RegTstQueryTie";
  static constexpr ENUMTypeOfClass kTieKind = TypeOfClassChainedTie;
  static constexpr const char* kImplName = "RegTstQueryImpl";
  static constexpr const char* kTiedName = kImplName;
  static constexpr ENUMTypeOfClass kTiedKind = TypeOfClassImplementation;
};
struct RegisteredBoa : tietest::BoaTraits {
  static constexpr const char* kName = "RegTstQueryBoa";
  static constexpr ENUMTypeOfClass kKind = TypeOfClassDataExtension;
  static constexpr const char* kImplName = "RegTstQueryImpl";
};
}  // namespace

TEST(RegisterInterfaceImplementation, RegisteredPairsAnswerTheQuery) {
  using TieT = tietest::TiePing<RegisteredTie>;
  using BoaT = tietest::BoaPing<RegisteredBoa>;
  VEKMetaClass* implMeta = TieT::ImplMeta();
  VEKMetaClass* dataItf = Class("RegTstQueryDataItf", TypeOfClassInterface);
  RegisterInterfaceImplementation(implMeta, tietest::TstIPing::MetaObject(),
                                  reinterpret_cast<void*>(&TieT::Create), nullptr, 1);
  RegisterInterfaceImplementation(BoaT::Meta(), dataItf, reinterpret_cast<void*>(&BoaT::Create),
                                  nullptr, 1);
  auto* impl = new tietest::PingObject(implMeta, nullptr, 1);
  void* tie = nullptr;
  ASSERT_EQ(impl->QueryInterface(tietest::TstIPing::Iid(), &tie), S_OK);
  ASSERT_NE(tie, nullptr);
  EXPECT_EQ(static_cast<tietest::TstIPing*>(tie)->GetMetaObject(), TieT::Meta());
  void* data = nullptr;
  ASSERT_EQ(impl->QueryInterface(*dataItf->GetClassId(), &data), S_OK);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(static_cast<tietest::TstIPing*>(data)->GetMetaObject(), BoaT::Meta());
  static_cast<IUnknown*>(tie)->Release();
  static_cast<IUnknown*>(data)->Release();
  EXPECT_EQ(impl->Release(), 0u);
  EXPECT_EQ(TieT::counters.Alive(), 0);
  EXPECT_EQ(BoaT::counters.Alive(), 0);
}
