// Meta-classes: creation on first use, kind changes, process-local identifiers, setters
// that keep their first value, the factory cache, listings and Destruct.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "VEKBaseUnknown.h"
#include "VEKDictionary.h"
#include "VEKInternedNames.h"
#include "VEKMetaClass.h"
#include "objectmodel/internal/VEKObjectModelState.h"
#include "platform/base.h"

namespace {

IUnknown* MakeA(const VEKBaseUnknown*, const VEKBaseUnknown*) { return nullptr; }
IUnknown* MakeB(const VEKBaseUnknown*, const VEKBaseUnknown*) { return nullptr; }
int Allow(const VEKBaseUnknown*, const GUID*) { return 1; }

GUID Itf(uint32_t data1, uint16_t data2, uint16_t data3, uint8_t last = 0) {
  return GUID{data1, data2, data3, {0, 0, 0, 0, 0, 0, 0, last}};
}

bool IsLocalId(const GUID* id, uint32_t counter) {
  return id && id->Data1 == counter && id->Data2 == 0 && id->Data3 == 0 &&
         std::all_of(id->Data4, id->Data4 + 8, [](uint8_t b) { return b == 0; });
}

}  // namespace

TEST(fct_FindMetaObject, RefusedNamesRegisterNothing) {
  EXPECT_EQ(fct_FindMetaObject("VEKNull"), nullptr);
  EXPECT_EQ(QueryMetaObject("VEKNull"), nullptr);
  EXPECT_EQ(QueryDictionary("VEKNull", "MetaObject"), nullptr);
  EXPECT_EQ(fct_FindMetaObject(nullptr), nullptr);
  EXPECT_EQ(fct_RetrieveMetaObject("VEKNull", TypeOfClassImplementation, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(QueryMetaObject(static_cast<const char*>(nullptr)), nullptr);
}

TEST(fct_FindMetaObject, CreatesAPlainMetaClassOnce) {
  const info_dic* entry = nullptr;
  int created = -1;
  VEKMetaClass* meta = fct_FindMetaObject("MetaFindMe", &entry, &created);
  ASSERT_NE(meta, nullptr);
  EXPECT_EQ(created, 1);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->create, meta);
  EXPECT_EQ(entry->priority, 1);
  EXPECT_EQ(meta->GetTypeOfClass(), TypeOfClassPlain);
  EXPECT_EQ(meta->GetClassId(), nullptr);
  EXPECT_STREQ(meta->GetClassName(), "MetaFindMe");
  EXPECT_EQ(meta->GetClassName(), AddStringInDico("MetaFindMe", 1));
  EXPECT_EQ(VEKMetaClass::First(), meta);

  EXPECT_EQ(fct_FindMetaObject("MetaFindMe", &entry, &created), meta);
  EXPECT_EQ(created, 0);
  EXPECT_EQ(QueryMetaObject("MetaFindMe"), meta);
  const info_dic* queried = nullptr;
  EXPECT_EQ(QueryMetaObject("MetaFindMe", &queried), meta);
  EXPECT_EQ(queried, entry);
}

TEST(fct_RetrieveMetaObject, KindChanges) {
  VEKMetaClass* base = VEKBaseUnknown::MetaObject();
  struct Row {
    const char* what;
    bool findFirst;  // the metaclass exists as a plain class before the first retrieval
    ENUMTypeOfClass first;
    ENUMTypeOfClass second;
    bool baseOnSecond;
    ENUMTypeOfClass expected;
  };
  const Row rows[] = {
      {"implementation then interface, no base: stays implementation", false,
       TypeOfClassImplementation, TypeOfClassInterface, false, TypeOfClassImplementation},
      {"interface then implementation, no base: stays interface", false, TypeOfClassInterface,
       TypeOfClassImplementation, false, TypeOfClassInterface},
      {"plain then implementation, no base: becomes implementation", true, TypeOfClassPlain,
       TypeOfClassImplementation, false, TypeOfClassImplementation},
      {"plain then interface, no base: stays plain", true, TypeOfClassPlain, TypeOfClassInterface,
       false, TypeOfClassPlain},
      {"implementation then data extension with base: changes", false, TypeOfClassImplementation,
       TypeOfClassDataExtension, true, TypeOfClassDataExtension},
      {"new metaclass takes the kind asked", false, TypeOfClassCacheExtension,
       TypeOfClassCacheExtension, false, TypeOfClassCacheExtension},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string name = "MetaKind" + std::to_string(n++);
    if (row.findFirst) { ASSERT_NE(fct_FindMetaObject(name.c_str()), nullptr); }
    VEKMetaClass* m = fct_RetrieveMetaObject(name.c_str(), row.first, nullptr, nullptr, nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(fct_RetrieveMetaObject(name.c_str(), row.second, row.baseOnSecond ? base : nullptr,
                                     nullptr, nullptr),
              m);
    EXPECT_EQ(m->GetTypeOfClass(), row.expected);
    EXPECT_EQ(m->GetMetaObjectOfBaseClass(), row.baseOnSecond ? base : nullptr);
  }
}

TEST(fct_RetrieveMetaObject, BaseUnknownIsNeverMadeAnImplementation) {
  VEKMetaClass* meta = VEKBaseUnknown::MetaObject();
  ASSERT_NE(meta, nullptr);
  EXPECT_EQ(fct_RetrieveMetaObject("VEKBaseUnknown", TypeOfClassImplementation, nullptr, nullptr,
                                   nullptr),
            meta);
  EXPECT_EQ(meta->GetTypeOfClass(), TypeOfClassPlain);
  EXPECT_TRUE(*meta->GetClassId() == CLSID_VEKBaseUnknown);
}

TEST(fct_RetrieveMetaObject, LocalIdentifiersInOrderOfFirstRetrieval) {
  VEKMetaClass* first = fct_RetrieveMetaObject("MetaLocalIdOne", TypeOfClassImplementation, nullptr,
                                               nullptr, nullptr);
  VEKMetaClass* second = fct_RetrieveMetaObject("MetaLocalIdTwo", TypeOfClassImplementation,
                                                nullptr, nullptr, nullptr);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  const uint32_t n = first->GetClassId()->Data1;
  EXPECT_GE(n, 1u);
  EXPECT_TRUE(IsLocalId(first->GetClassId(), n));
  EXPECT_TRUE(IsLocalId(second->GetClassId(), n + 1));
  // Retrieving again keeps the identifier.
  fct_RetrieveMetaObject("MetaLocalIdOne", TypeOfClassImplementation, nullptr, nullptr, nullptr);
  EXPECT_TRUE(IsLocalId(first->GetClassId(), n));
  // The identifier leads back to the metaclass, through the record of the name entry.
  EXPECT_EQ(QueryMetaObject(second->GetClassId()), second);
  EXPECT_EQ(QueryDictionaryByGuid(second->GetClassId(), &CLSID_VEKMetaClass, 0),
            QueryDictionary("MetaLocalIdTwo", "MetaObject", 0));
  const GUID next = fct_CreateCLSID();
  EXPECT_TRUE(IsLocalId(&next, n + 2));
}

TEST(fct_RetrieveMetaObject, CompletesFrameworkBaseAndExtendedClass) {
  VEKMetaClass* base = VEKBaseUnknown::MetaObject();
  VEKMetaClass* ext = fct_RetrieveMetaObject("MetaExt", TypeOfClassDataExtension, base,
                                             "MetaExtTarget", "FrameOne", 16);
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(ext->GetMetaObjectOfBaseClass(), base);
  EXPECT_STREQ(ext->GetFWname(), "FrameOne");
  ASSERT_NE(ext->IsExtensionOf(), nullptr);
  EXPECT_EQ(ext->IsExtensionOf(), QueryMetaObject("MetaExtTarget"));
  // Second retrieval: the first framework wins, the base stays, a second extended class
  // is appended once.
  VEKMetaClass* otherBase = fct_FindMetaObject("MetaOtherBase");
  fct_RetrieveMetaObject("MetaExt", TypeOfClassDataExtension, otherBase, "MetaExtTarget2",
                         "FrameTwo", 16);
  fct_RetrieveMetaObject("MetaExt", TypeOfClassDataExtension, otherBase, "MetaExtTarget2",
                         "FrameTwo", 16);
  EXPECT_EQ(ext->GetMetaObjectOfBaseClass(), base);
  EXPECT_STREQ(ext->GetFWname(), "FrameOne");
  VEKMetaClass** list = ext->GetListOfSupportedImplementation();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list[0], QueryMetaObject("MetaExtTarget"));
  EXPECT_EQ(list[1], QueryMetaObject("MetaExtTarget2"));
  EXPECT_EQ(list[2], nullptr);
  // Implementations and interfaces extend nothing.
  VEKMetaClass* impl = fct_RetrieveMetaObject("MetaImplNoExt", TypeOfClassImplementation, base,
                                              "MetaExtTarget", nullptr);
  EXPECT_EQ(impl->GetListOfSupportedImplementation(), nullptr);
}

TEST(VEKMetaClass, ConstructorRules) {
  VEKMetaClass* target = fct_FindMetaObject("MetaCtorTarget");
  const GUID id = Itf(0xC7000001, 1, 2);
  auto* ext = new VEKMetaClass(&id, "MetaCtorExt", nullptr, target, TypeOfClassCacheExtension);
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(VEKMetaClass::First(), ext);
  EXPECT_EQ(ext->GetClassId(), InternGUID(&id));
  EXPECT_EQ(ext->IsExtensionOf(), target);
  auto* itf = new VEKMetaClass(nullptr, "MetaCtorItf", nullptr, target, TypeOfClassInterface);
  EXPECT_EQ(itf->GetListOfSupportedImplementation(), nullptr);
  EXPECT_EQ(itf->Next(), ext);
  // Outside an extension creation a chained Tie keeps its kind.
  auto* tie = new VEKMetaClass(nullptr, "MetaCtorTie", nullptr, nullptr, TypeOfClassChainedTie);
  EXPECT_EQ(tie->GetTypeOfClass(), TypeOfClassChainedTie);
  {
    vekom::internal::CreationScope scope(nullptr, &id);
    auto* tie2 = new VEKMetaClass(nullptr, "MetaCtorTie2", nullptr, nullptr, TypeOfClassChainedTie);
    EXPECT_EQ(tie2->GetTypeOfClass(), TypeOfClassChainedTie);  // "Disable_Tiechain" unset
  }
  vekplat::test::FailNthAllocation(1);
  EXPECT_EQ(new VEKMetaClass(nullptr, "MetaCtorNoMemory", nullptr, nullptr, TypeOfClassPlain),
            nullptr);
  vekplat::test::FailNthAllocation(0);
  EXPECT_EQ(VEKMetaClass::First()->GetClassName(), AddStringInDico("MetaCtorTie2", 1));
}

TEST(VEKMetaClass, SettersKeepTheFirstValue) {
  VEKMetaClass* m = fct_FindMetaObject("MetaSetters");
  ASSERT_NE(m, nullptr);
  m->SetFWname("First");
  m->SetFWname("Second");
  EXPECT_STREQ(m->GetFWname(), "First");
  m->SetDefault(1);
  m->SetDefault(0);
  EXPECT_EQ(m->GetDefault(), 1);
  m->SetIntroLibrary("LibIntro");
  m->SetIntroLibrary("LibOther");
  EXPECT_STREQ(m->GetIntroLibrary(), "LibIntro");
  m->SetMandatoryAdapter("Adapter");  // refused: the metaclass has a framework name
  EXPECT_EQ(m->GetMandatoryAdapter(), nullptr);
  VEKMetaClass* m2 = fct_FindMetaObject("MetaSetters2");
  m2->SetMandatoryAdapter("Adapter");
  m2->SetMandatoryAdapter("Other");
  EXPECT_STREQ(m2->GetMandatoryAdapter(), "Adapter");
  m2->SetClassName(nullptr);
  EXPECT_STREQ(m2->GetClassName(), "MetaSetters2");
  const GUID id = Itf(0xC7000002, 0, 0);
  m2->SetClassId(&id);
  EXPECT_EQ(m2->GetClassId(), InternGUID(&id));
}

TEST(VEKMetaClass, AliasesAreFoundByText) {
  // More than one growth step of the alias table, entered out of order.
  std::vector<std::pair<std::string, VEKMetaClass*>> aliases;
  std::mt19937 rng(7);
  std::vector<int> order(230);
  for (int i = 0; i < 230; ++i) order[static_cast<size_t>(i)] = i;
  std::shuffle(order.begin(), order.end(), rng);
  for (int i : order) {
    VEKMetaClass* m = fct_FindMetaObject(("MetaAliased" + std::to_string(i)).c_str());
    ASSERT_NE(m, nullptr);
    const std::string alias = "alias" + std::to_string(i);
    m->SetAlias(alias.c_str());
    m->SetAlias("ignored");
    aliases.emplace_back(alias, m);
  }
  for (const auto& [alias, meta] : aliases) {
    SCOPED_TRACE(alias);
    EXPECT_EQ(VEKMetaClass::QueryByAlias(alias.c_str()), meta);
    EXPECT_STREQ(meta->GetAlias(), alias.c_str());
  }
  EXPECT_EQ(VEKMetaClass::QueryByAlias("ignored"), nullptr);
  EXPECT_EQ(VEKMetaClass::QueryByAlias("aliasNone"), nullptr);
  EXPECT_EQ(VEKMetaClass::QueryByAlias(nullptr), nullptr);
}

TEST(VEKMetaClass, SetExtensionOfRules) {
  VEKMetaClass* ext =
      fct_RetrieveMetaObject("MetaSetExt", TypeOfClassListedExtension, nullptr, nullptr, nullptr);
  VEKMetaClass* a = fct_FindMetaObject("MetaSetExtA");
  VEKMetaClass* b = fct_FindMetaObject("MetaSetExtB");
  ext->SetExtensionOf(a);
  ext->SetExtensionOf(b);
  ext->SetExtensionOf(a);
  ext->SetExtensionOf(nullptr);
  VEKMetaClass** list = ext->GetListOfSupportedImplementation();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list[0], a);
  EXPECT_EQ(list[1], b);
  EXPECT_EQ(list[2], nullptr);
  VEKMetaClass* impl = fct_RetrieveMetaObject("MetaSetExtImpl", TypeOfClassImplementation, nullptr,
                                              nullptr, nullptr);
  impl->SetExtensionOf(a);
  EXPECT_EQ(impl->GetListOfSupportedImplementation(), nullptr);
  // Allocation failure keeps the old list.
  VEKMetaClass* c = fct_FindMetaObject("MetaSetExtC");
  vekplat::test::FailNthAllocation(1);
  ext->SetExtensionOf(c);
  vekplat::test::FailNthAllocation(0);
  EXPECT_EQ(ext->GetListOfSupportedImplementation()[2], nullptr);
}

TEST(VEKMetaClass, IsAKindOfWalksTheBases) {
  VEKMetaClass* root = fct_FindMetaObject("MetaRoot");
  const GUID rootId = Itf(0xC7000003, 0, 0);
  root->SetClassId(&rootId);
  auto* unnamed = new VEKMetaClass(nullptr, nullptr, root, nullptr, TypeOfClassPlain);
  VEKMetaClass* leaf =
      fct_RetrieveMetaObject("MetaLeaf", TypeOfClassImplementation, unnamed, nullptr, nullptr);
  VEKMetaClass* other = fct_FindMetaObject("MetaOther");
  EXPECT_EQ(leaf->IsAKindOf("MetaLeaf"), 1);
  EXPECT_EQ(leaf->IsAKindOf("MetaRoot"), 1);
  EXPECT_EQ(leaf->IsAKindOf("MetaOther"), 0);
  EXPECT_EQ(leaf->IsAKindOf(static_cast<const char*>(nullptr)), 0);
  EXPECT_EQ(leaf->IsAKindOf(rootId), 1);
  GUID copy = rootId;
  EXPECT_EQ(leaf->IsAKindOf(copy), 1);
  EXPECT_EQ(leaf->IsAKindOf(CLSID_VEKBaseUnknown), 0);
  EXPECT_EQ(leaf->IsAKindOf(unnamed), 1);
  EXPECT_EQ(leaf->IsAKindOf(root), 1);
  EXPECT_EQ(leaf->IsAKindOf(other), 0);
  EXPECT_EQ(root->IsAKindOf(leaf), 0);
  EXPECT_EQ(leaf->IsAKindOf(static_cast<const VEKMetaClass*>(nullptr)), 0);
}

TEST(VEKMetaClass, FactoryCacheIsSortedByWordsAndLevel) {
  VEKMetaClass* m =
      fct_RetrieveMetaObject("MetaFactories", TypeOfClassImplementation, nullptr, nullptr, nullptr);
  ASSERT_NE(m, nullptr);
  // Interfaces whose byte order and word order differ: Data2|Data3<<16 is one word, so
  // Data3 outweighs Data2.
  std::vector<GUID> iids;
  for (uint32_t i = 0; i < 6; ++i)
    for (uint16_t j = 0; j < 2; ++j)
      iids.push_back(Itf(0x42, static_cast<uint16_t>(0xFF00 >> (8 * j)), static_cast<uint16_t>(i),
                         static_cast<uint8_t>(j)));
  std::vector<size_t> order(iids.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(3));
  for (size_t i : order) {
    ASSERT_EQ(m->AddInterfaceFactory(iids[i], (i % 2) ? MakeA : MakeB, nullptr, "t", 0), 0);
    ASSERT_EQ(m->AddInterfaceFactory(iids[i], MakeA, Allow, "level one", 1), 0);
  }
  for (size_t i = 0; i < iids.size(); ++i) {
    SCOPED_TRACE(i);
    const RetFct l0 = m->GetInterfaceFactory(iids[i], 0);
    EXPECT_EQ(l0.create, (i % 2) ? MakeA : MakeB);
    EXPECT_EQ(l0.condition, nullptr);
    EXPECT_STREQ(l0.annotation, "t");
    const RetFct l1 = m->GetInterfaceFactory(iids[i], 1);
    EXPECT_EQ(l1.create, MakeA);
    EXPECT_EQ(l1.condition, Allow);
    EXPECT_EQ(m->GetInterfaceFactory(iids[i], 2).create, nullptr);
    // Each factory is also in the identifier dictionary with priority 1.
    const info_dic* r = QueryDictionaryByGuid(m->GetClassId(), &iids[i], 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->create, reinterpret_cast<void*>(MakeA));
    EXPECT_EQ(r->priority, 1);
  }
  EXPECT_EQ(m->GetInterfaceFactory(Itf(0x43, 0, 0), 0).create, nullptr);
}

TEST(VEKMetaClass, FactoryCacheRefusals) {
  VEKMetaClass* noId = fct_FindMetaObject("MetaNoIdFactories");
  EXPECT_EQ(noId->AddInterfaceFactory(IID_VEKIUnknown, MakeA, nullptr, nullptr, 0), 1);
  VEKMetaClass* m = fct_RetrieveMetaObject("MetaFactoryRefusals", TypeOfClassImplementation,
                                           nullptr, nullptr, nullptr);
  EXPECT_EQ(m->AddInterfaceFactory(IID_VEKIUnknown, nullptr, nullptr, nullptr, 0), 1);
  // Growing by 8: the ninth entry needs a new array; its failure leaves the cache as it was.
  std::vector<GUID> iids;
  for (uint32_t i = 0; i < 9; ++i) {
    iids.push_back(Itf(0x500 + i, 0, 0));
    ASSERT_NE(InternGUID(&iids.back()), nullptr);
  }
  for (uint32_t i = 0; i < 8; ++i)
    ASSERT_EQ(m->AddInterfaceFactory(iids[i], MakeA, nullptr, nullptr, 0), 0);
  vekplat::test::FailNthAllocation(1);
  EXPECT_EQ(m->AddInterfaceFactory(iids[8], MakeB, nullptr, nullptr, 0), 1);
  vekplat::test::FailNthAllocation(0);
  EXPECT_EQ(m->GetInterfaceFactory(iids[8], 0).create, nullptr);
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(m->GetInterfaceFactory(iids[i], 0).create, MakeA);
  EXPECT_EQ(m->AddInterfaceFactory(iids[8], MakeB, nullptr, nullptr, 0), 0);
  EXPECT_EQ(m->GetInterfaceFactory(iids[8], 0).create, MakeB);
}

TEST(VEKMetaClass, CachedMissIsNotEnteredInTheDictionary) {
  VEKMetaClass* m =
      fct_RetrieveMetaObject("MetaMiss", TypeOfClassImplementation, nullptr, nullptr, nullptr);
  const GUID iid = Itf(0x600, 0, 0);
  ASSERT_EQ(m->AddInterfaceFactory(iid, &VEKMetaClass::FactoryMissSentinel, nullptr, nullptr, 0),
            0);
  const RetFct f = m->GetInterfaceFactory(iid, 0);
  EXPECT_EQ(f.create, &VEKMetaClass::FactoryMissSentinel);
  EXPECT_EQ(f.create(nullptr, nullptr), nullptr);
  EXPECT_EQ(QueryDictionaryByGuid(m->GetClassId(), &iid, 0), nullptr);
}

TEST(VEKMetaClass, FactoryAnnotationIsTheFrameworkName) {
  VEKMetaClass* m = fct_RetrieveMetaObject("MetaFwFactory", TypeOfClassImplementation,
                                           VEKBaseUnknown::MetaObject(), nullptr, "Fw");
  const GUID iid = Itf(0x601, 0, 0);
  ASSERT_EQ(m->AddInterfaceFactory(iid, MakeA, nullptr, "own text", 0), 0);
  const info_dic* r = QueryDictionaryByGuid(m->GetClassId(), &iid, 0);
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r->annotation, "Fw");
  EXPECT_STREQ(m->GetInterfaceFactory(iid, 0).annotation, "own text");
}

TEST(VEKMetaClass, ListOfSupportedInterfaceRootFirstEachOnce) {
  VEKMetaClass* root =
      fct_RetrieveMetaObject("MetaListRoot", TypeOfClassImplementation, nullptr, nullptr, nullptr);
  VEKMetaClass* mid =
      fct_RetrieveMetaObject("MetaListMid", TypeOfClassImplementation, root, nullptr, nullptr);
  VEKMetaClass* leaf =
      fct_RetrieveMetaObject("MetaListLeaf", TypeOfClassImplementation, mid, nullptr, nullptr);
  void* f = reinterpret_cast<void*>(&MakeA);
  AddDictionary("MetaListLeaf", "ILeaf", nullptr, f, nullptr, nullptr, nullptr, 1, 0, 2, nullptr,
                nullptr);
  AddDictionary("MetaListLeaf", "IShared", nullptr, f, nullptr, nullptr, nullptr, 1, 0, 2, nullptr,
                nullptr);
  AddDictionary("MetaListMid", "IMid", nullptr, f, nullptr, reinterpret_cast<void*>(&Allow),
                nullptr, 1, 0, 2, nullptr, nullptr);
  AddDictionary("MetaListRoot", "IRoot", nullptr, f, nullptr, nullptr, nullptr, 1, 0, 2, nullptr,
                nullptr);
  AddDictionary("MetaListRoot", "IShared", nullptr, f, nullptr, nullptr, nullptr, 1, 0, 2, nullptr,
                nullptr);
  SupportedInterface* list = leaf->ListOfSupportedInterface();
  std::vector<std::string> names;
  std::vector<int> conditional;
  int metaObjects = 0;
  for (SupportedInterface* e = list; e; e = e->next) {
    // Each class's own metaclass record is one of its registrations too.
    if (std::string(e->interfaceName) == "MetaObject") {
      ++metaObjects;
      continue;
    }
    names.emplace_back(e->interfaceName);
    conditional.push_back(e->conditional);
  }
  EXPECT_EQ(metaObjects, 1);
  // Each class's own interfaces come in table order; the root's come first, then the
  // middle's, then the leaf's, and a repeated name keeps its first place.
  ASSERT_EQ(names.size(), 4u);
  std::vector<std::string> rootPart(names.begin(), names.begin() + 2);
  std::sort(rootPart.begin(), rootPart.end());
  EXPECT_EQ(rootPart, (std::vector<std::string>{"IRoot", "IShared"}));
  EXPECT_EQ(names[2], "IMid");
  EXPECT_EQ(conditional[2], 1);
  EXPECT_EQ(names[3], "ILeaf");
  EXPECT_EQ(leaf->ListOfSupportedInterface(), list);  // kept by the metaclass
}

TEST(VEKMetaClass, SupportingClassesListAndSlot) {
  void* f = reinterpret_cast<void*>(&MakeA);
  AddDictionary("MetaSupOne", "IMetaSup", nullptr, f, nullptr, nullptr, nullptr, 1, 0, 2, nullptr,
                nullptr);
  AddDictionary("MetaSupTwo", "IMetaSup", nullptr, f, nullptr, nullptr, nullptr, 1, 0, 2, nullptr,
                nullptr);
  SupportedClass* own = VEKMetaClass::ListOfSupportingClasses("IMetaSup");
  int count = 0;
  for (SupportedClass* c = own; c; c = c->next) ++count;
  EXPECT_EQ(count, 2);
  VEKMetaClass::ListOfSupportingClassesCleaner(own);
  EXPECT_EQ(own, nullptr);
  SupportedClass* slot1 = VEKMetaClass::ListOfSupportedClass("IMetaSup");
  ASSERT_NE(slot1, nullptr);
  EXPECT_EQ(VEKMetaClass::ListOfSupportedClass(nullptr), nullptr);
  // slot1 is still valid: the null call freed nothing.
  EXPECT_TRUE(std::string(slot1->className).rfind("MetaSup", 0) == 0);
  SupportedClass* slot2 = VEKMetaClass::ListOfSupportedClass("IMetaSup");
  ASSERT_NE(slot2, nullptr);
  EXPECT_EQ(VEKMetaClass::ListOfSupportedClass("IMetaSupNobody"), nullptr);
}

TEST(VEKMetaClass, DestructDeletesEveryMetaClassAndTheRecordsForgetThem) {
  VEKMetaClass* m = fct_RetrieveMetaObject("MetaDestructed", TypeOfClassImplementation, nullptr,
                                           nullptr, nullptr);
  m->SetAlias("destructedAlias");
  m->AddInterfaceFactory(IID_VEKIUnknown, MakeA, nullptr, nullptr, 0);
  const GUID id = *m->GetClassId();
  VEKMetaClass* copy = fct_FindMetaObject("MetaCopyTarget");
  *copy = *m;  // owned arrays are copied: both can be deleted
  EXPECT_EQ(copy->GetInterfaceFactory(IID_VEKIUnknown, 0).create, MakeA);
  EXPECT_EQ(copy->GetClassId(), m->GetClassId());
  VEKMetaClass* base = VEKBaseUnknown::MetaObject();
  ASSERT_NE(base, nullptr);

  VEKMetaClass::Destruct();
  EXPECT_EQ(VEKMetaClass::First(), nullptr);
  EXPECT_EQ(QueryMetaObject("MetaDestructed"), nullptr);
  EXPECT_EQ(QueryMetaObject(&id), nullptr);
  EXPECT_EQ(VEKMetaClass::QueryByAlias("destructedAlias"), nullptr);
  // The class made again on next use.
  VEKMetaClass* again = VEKBaseUnknown::MetaObject();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(VEKMetaClass::First(), again);
  EXPECT_TRUE(*again->GetClassId() == CLSID_VEKBaseUnknown);
  EXPECT_EQ(QueryMetaObject("VEKBaseUnknown"), again);
  EXPECT_EQ(QueryMetaObject(&CLSID_VEKBaseUnknown), again);
  VEKMetaClass* found = fct_FindMetaObject("MetaDestructed");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->GetClassId(), nullptr);
}
