// The built-in interfaces and their extensions, registered at library load; weak references
// after their component is gone; the functions that answer a constant.
#include <gtest/gtest.h>

#include <string>

#include "FindNameOfCode.h"
#include "OmTestObjects.h"
#include "TieTestClasses.h"
#include "VEKBaseDispatch.h"
#include "VEKDictionary.h"
#include "VEKFillDictionary.h"
#include "VEKICreateInstance.h"
#include "VEKISearchObject.h"
#include "VEKIUnknown.h"
#include "VEKPointerForDebug.h"
#include "VEKSysWeakRef.h"
#include "VEKnull.h"
#include "support/ObjectCounts.h"

using omtest::TestObject;

namespace {

using vektest::CountOf;

VEKIUnknown* MakeIUnknownExt(VEKBaseUnknown* impl) {
  IUnknown* made = CreateBOAVEKIUnknownVEKIUnknownExt(impl, nullptr);
  if (made) impl->AddRef();  // what the query gives the implementation
  return static_cast<VEKIUnknown*>(made);
}

VEKISearchObject* MakeSearchExt(VEKBaseUnknown* impl) {
  IUnknown* made = CreateBOAVEKISearchObjectVEKISearchObjectExt(impl, nullptr);
  if (made) impl->AddRef();
  return static_cast<VEKISearchObject*>(made);
}

}  // namespace

TEST(VEKBuiltinInterfaces, MetaClassesAreMadeAtLoad) {
  struct Row {
    const char* name;
    const GUID* iid;
    VEKMetaClass* (*metaObject)();
    const char* (*className)();
    const GUID* (*classId)();
  };
  const Row rows[] = {
      {"VEKICreateInstance", &IID_VEKICreateInstance, &VEKICreateInstance::MetaObject,
       &VEKICreateInstance::ClassName, &VEKICreateInstance::ClassId},
      {"VEKISearchObject", &IID_VEKISearchObject, &VEKISearchObject::MetaObject,
       &VEKISearchObject::ClassName, &VEKISearchObject::ClassId},
      {"VEKIUnknown", &IID_VEKIUnknown, &VEKIUnknown::MetaObject, &VEKIUnknown::ClassName,
       &VEKIUnknown::ClassId},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Registered by the load-time set-up, before the test asks for it.
    VEKMetaClass* meta = QueryMetaObject(row.name);
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(QueryMetaObject(row.iid), meta);
    EXPECT_EQ(row.metaObject(), meta);
    EXPECT_STREQ(row.className(), row.name);
    EXPECT_TRUE(*row.classId() == *row.iid);
    EXPECT_EQ(meta->GetTypeOfClass(), TypeOfClassInterface);
    EXPECT_EQ(meta->GetMetaObjectOfBaseClass(), VEKBaseUnknown::MetaObject());
    EXPECT_STREQ(meta->GetFWname(), "System");
    const info_dic* record = QueryDictionaryByGuid(row.iid, &CLSID_VEKMetaClass, 0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->create, meta);
    EXPECT_EQ(record->priority, 1);
  }
}

TEST(VEKBuiltinInterfaces, ExtensionsAreRegisteredForEveryComponent) {
  struct Row {
    const char* interfaceName;
    const GUID* iid;
    const char* extensionName;
    ENUMTypeOfClass kind;
    VEKCreationFunction create;
  };
  const Row rows[] = {
      {"VEKISearchObject", &IID_VEKISearchObject, "VEKISearchObjectExt", TypeOfClassCacheExtension,
       &CreateBOAVEKISearchObjectVEKISearchObjectExt},
      {"VEKIUnknown", &IID_VEKIUnknown, "VEKIUnknownExt", TypeOfClassDataExtension,
       &CreateBOAVEKIUnknownVEKIUnknownExt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.interfaceName);
    const info_dic* record = QueryDictionary("VEKBaseUnknown", row.interfaceName, 0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->create, reinterpret_cast<void*>(row.create));
    EXPECT_EQ(record->condition, nullptr);
    EXPECT_EQ(record->library, nullptr);
    EXPECT_EQ(record->priority, 2);
    EXPECT_EQ(QueryDictionaryByGuid(&CLSID_VEKBaseUnknown, row.iid, 0), record);
    // The one pair: VEKBaseUnknown is where the chain of base interfaces stops.
    EXPECT_EQ(QueryDictionary("VEKBaseUnknown", "VEKBaseUnknown"), nullptr);
    VEKMetaClass* ext = QueryMetaObject(row.extensionName);
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(ext->GetTypeOfClass(), row.kind);
    EXPECT_EQ(ext->GetMetaObjectOfBaseClass(), QueryMetaObject(row.interfaceName));
    EXPECT_EQ(ext->IsExtensionOf(), VEKBaseUnknown::MetaObject());
    EXPECT_STREQ(ext->GetFWname(), "System");
    EXPECT_NE(ext->GetClassId(), nullptr);
  }
  EXPECT_EQ(QueryDictionary("VEKBaseUnknown", "VEKICreateInstance"), nullptr);
}

TEST(VEKIUnknownExt, DescribesItsImplementation) {
  auto* impl = new TestObject(omtest::DerivedImpl());
  VEKIUnknown* ext = MakeIUnknownExt(impl);
  ASSERT_NE(ext, nullptr);
  EXPECT_STREQ(ext->IsA(), "VEKIUnknownExt");
  EXPECT_EQ(ext->IsAKindOf("VEKIUnknown"), 1);
  EXPECT_EQ(ext->GetMetaObject()->GetTypeOfClass(), TypeOfClassDataExtension);
  EXPECT_EQ(ext->GetImpl(0), impl);
  EXPECT_STREQ(ext->GetImplClassName(), "OmTestDerivedImpl");
  EXPECT_STREQ(ext->GetImplBaseClassName(), "OmTestBaseImpl");
  EXPECT_EQ(ext->GetImplTypeOfClass(), TypeOfClassImplementation);
  struct Row {
    const char* name;
    int expected;
  };
  const Row rows[] = {{"OmTestDerivedImpl", 1},
                      {"OmTestBaseImpl", 1},
                      {"VEKBaseUnknown", 1},
                      {"OmTestImpl", 0},
                      {nullptr, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name ? row.name : "null");
    EXPECT_EQ(ext->ImplIsAKindOf(row.name), row.expected);
  }
  // One data extension per implementation.
  EXPECT_EQ(MakeIUnknownExt(impl), ext);
  EXPECT_EQ(CountOf(ext), 2);
  EXPECT_EQ(CreateBOAVEKIUnknownVEKIUnknownExt(nullptr, nullptr), nullptr);
  ext->Release();
  ext->Release();
  EXPECT_EQ(CountOf(impl), 1);
  impl->Release();

  // An implementation class without base.
  auto* rootMeta =
      new VEKMetaClass(nullptr, "BuiltinTstRoot", nullptr, nullptr, TypeOfClassImplementation);
  auto* root = new TestObject(rootMeta);
  VEKIUnknown* rootExt = MakeIUnknownExt(root);
  ASSERT_NE(rootExt, nullptr);
  EXPECT_STREQ(rootExt->GetImplClassName(), "BuiltinTstRoot");
  EXPECT_EQ(rootExt->GetImplBaseClassName(), nullptr);
  rootExt->Release();
  root->Release();
}

TEST(VEKISearchObjectExt, ForwardsToItsImplementation) {
  auto* impl = new TestObject(omtest::Impl());
  VEKISearchObject* a = MakeSearchExt(impl);
  VEKISearchObject* b = MakeSearchExt(impl);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);  // a new cache extension for every request
  EXPECT_STREQ(a->IsA(), "VEKISearchObjectExt");
  EXPECT_EQ(a->GetMetaObject()->GetTypeOfClass(), TypeOfClassCacheExtension);
  EXPECT_TRUE(omtest::Nodes(impl).empty());
  void* p = nullptr;
  EXPECT_EQ(a->QueryImplementation(IID_IUnknown, nullptr), E_POINTER);
  ASSERT_EQ(a->QueryImplementation(IID_IUnknown, &p), S_OK);
  EXPECT_EQ(p, static_cast<void*>(impl));
  static_cast<IUnknown*>(p)->Release();
  ASSERT_EQ(a->QueryImplementation(CLSID_VEKMetaClass, &p), S_OK);
  EXPECT_EQ(p, omtest::Impl());
  EXPECT_EQ(CountOf(impl), 3);
  a->Release();
  b->Release();
  EXPECT_EQ(impl->Release(), 0u);
}

// Through the interface query: every component answers both interfaces from the pairs
// registered for VEKBaseUnknown at load.
TEST(VEKBuiltinInterfaces, EveryComponentAnswersThem) {
  auto* impl = new TestObject(omtest::DerivedImpl());
  void* first = nullptr;
  void* second = nullptr;
  ASSERT_EQ(impl->QueryInterface(IID_VEKIUnknown, &first), S_OK);
  ASSERT_EQ(impl->QueryInterface(IID_VEKIUnknown, &second), S_OK);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_STREQ(static_cast<VEKIUnknown*>(first)->GetImplClassName(), "OmTestDerivedImpl");
  EXPECT_EQ(CountOf(static_cast<VEKIUnknown*>(first)), 2);
  EXPECT_EQ(CountOf(impl), 3);
  VEKBaseUnknown* byName = impl->QueryInterface("VEKIUnknown");
  EXPECT_EQ(byName, first);
  void* s1 = nullptr;
  void* s2 = nullptr;
  ASSERT_EQ(impl->QueryInterface(IID_VEKISearchObject, &s1), S_OK);
  ASSERT_EQ(impl->QueryInterface(IID_VEKISearchObject, &s2), S_OK);
  ASSERT_TRUE(s1 && s2);
  EXPECT_NE(s1, s2);
  void* back = nullptr;
  ASSERT_EQ(static_cast<VEKISearchObject*>(s1)->QueryImplementation(IID_VEKIUnknown, &back), S_OK);
  EXPECT_EQ(back, first);
  for (void* p : {first, second, s1, s2, back})
    if (p) static_cast<VEKBaseUnknown*>(p)->Release();
  if (byName) byName->Release();
  EXPECT_EQ(CountOf(impl), 1);
  EXPECT_EQ(impl->Release(), 0u);
}

// ---- weak references --------------------------------------------------------------------

namespace {
struct WeakTie : tietest::TieTraits {
  static constexpr const char* kName = "BuiltinTstWeakTie";
  static constexpr ENUMTypeOfClass kTieKind = TypeOfClassChainedTie;
  static constexpr const char* kImplName = "BuiltinTstWeakImpl";
  static constexpr const char* kTiedName = kImplName;
  static constexpr ENUMTypeOfClass kTiedKind = TypeOfClassImplementation;
};
}  // namespace

TEST(VEKSysWeakRef, AfterTheComponentIsGone) {
  using TieT = tietest::TiePing<WeakTie>;
  struct Row {
    const char* name;
    bool withTieAndExtension;
    bool releaseWeakFirst;
  };
  const Row rows[] = {
      {"component alone", false, false},
      {"component with a chained Tie and a data extension, asked through the Tie", true, false},
      {"weak reference released while the component lives", true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    tietest::PingObject* impl = TieT::NewImpl();
    VEKBaseUnknown* askedThrough = impl;
    tietest::TstIPing* tie = nullptr;
    VEKIUnknown* ext = nullptr;
    if (row.withTieAndExtension) {
      void* p = nullptr;
      ASSERT_EQ(impl->QueryInterface(tietest::TstIPing::Iid(), &p), S_OK);
      tie = static_cast<tietest::TstIPing*>(p);
      ext = MakeIUnknownExt(impl);
      ASSERT_NE(ext, nullptr);
      askedThrough = tie;
    }
    VEKSysWeakRef* weak = askedThrough->GetComponentWeakRef();
    ASSERT_NE(weak, nullptr);
    if (ext) { EXPECT_EQ(ext->GetComponentWeakRef(), weak); }  // one per component
    VEKBaseUnknown* component = weak->GetComponent();
    EXPECT_EQ(component, impl);
    component->Release();
    if (row.releaseWeakFirst) {
      if (ext) { EXPECT_EQ(weak->Release(), 1u); }
      EXPECT_EQ(weak->Release(), 0u);
      EXPECT_EQ(VEKBaseUnknown::FindComponentNodeByKind(impl, 7), nullptr);
    }
    if (ext) ext->Release();
    if (tie) tie->Release();
    EXPECT_EQ(impl->Release(), 0u);
    EXPECT_EQ(TieT::implCounters.Alive(), 0);
    EXPECT_EQ(TieT::counters.Alive(), 0);
    if (!row.releaseWeakFirst) {
      EXPECT_EQ(weak->GetComponent(), nullptr);
      if (ext) { EXPECT_EQ(weak->Release(), 1u); }
      EXPECT_EQ(weak->Release(), 0u);
    }
  }
}

// The weak reference's own count and the component's count on each step: a weak reference
// never holds the component; GetComponent hands out one reference per call.
TEST(VEKSysWeakRef, CountsEveryStep) {
  auto* impl = new TestObject(omtest::Impl());
  VEKSysWeakRef* weak = impl->GetComponentWeakRef();
  ASSERT_NE(weak, nullptr);
  EXPECT_EQ(CountOf(impl), 1);
  ASSERT_NE(VEKBaseUnknown::FindComponentNodeByKind(impl, 7), nullptr);
  struct Row {
    const char* name;
    int step;  // 0 AddRef, 1 GetComponentWeakRef again, 2 GetComponent, 3 Release
    unsigned answer;  // AddRef's or Release's result
    int implCount;
    bool recorded;
  } rows[] = {
      {"AddRef", 0, 2, 1, true},
      {"the same weak reference again", 1, 0, 1, true},
      {"GetComponent", 2, 0, 2, true},
      {"GetComponent again", 2, 0, 3, true},
      {"Release", 3, 2, 3, true},
      {"Release", 3, 1, 3, true},
      {"the last Release leaves the list", 3, 0, 3, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    switch (row.step) {
      case 0: EXPECT_EQ(weak->AddRef(), row.answer); break;
      case 1: EXPECT_EQ(impl->GetComponentWeakRef(), weak); break;
      case 2: EXPECT_EQ(weak->GetComponent(), impl); break;
      case 3: EXPECT_EQ(weak->Release(), row.answer); break;
    }
    EXPECT_EQ(CountOf(impl), row.implCount);
    EXPECT_EQ(VEKBaseUnknown::FindComponentNodeByKind(impl, 7) != nullptr, row.recorded);
  }
  impl->Release();
  impl->Release();
  EXPECT_EQ(impl->Release(), 0u);
}

// ---- constant answers ---------------------------------------------------------------------

TEST(VEKObjectModelConstants, AnswerTheirConstant) {
  TestObject impl(omtest::Impl());
  EXPECT_EQ(AddPointerForDebug(&impl, 1, 2), 1);
  EXPECT_EQ(AddPointerForDebug(nullptr, 0, 0), 1);
  EXPECT_EQ(RemovePointerForDebug(&impl), 1);
  EXPECT_EQ(RemovePointerForDebug(nullptr), 1);
  EXPECT_EQ(VEKnull::MetaObject(), nullptr);
  EXPECT_EQ(VEKBaseDispatch::CreateItself(), nullptr);
  EXPECT_EQ(impl.IsNull(), 0);
  EXPECT_EQ(VEKFillDictionary::RegisterFunction("BuiltinTstFunction", &impl, "BuiltinTstLib"), 1);
  EXPECT_EQ(VEKFillDictionary::RegisterFunctionCreation("BuiltinTstFunction",
                                                        &CreateBOAVEKIUnknownVEKIUnknownExt),
            1);
  EXPECT_EQ(QueryDictionary("BuiltinTstFunction", "CreateInterface"), nullptr);
  EXPECT_EQ(GetSupportedInterfaces("BuiltinTstFunction"), nullptr);
}

TEST(FindNameOfCode, Table) {
  const VEKCodeName table[] = {{0, "zero"},       {5, "five"},  {-2, "minus two"},
                               {5, "five again"}, {9, nullptr}, {10, "after the end"}};
  struct Row {
    const char* name;
    int32_t code;
    int found;
    const char* text;
  };
  const Row rows[] = {
      {"first entry", 0, 1, "zero"},
      {"first of two equal codes", 5, 1, "five"},
      {"negative code", -2, 1, "minus two"},
      {"the end marker's code", 9, 0, "Unkown"},
      {"after the end marker", 10, 0, "Unkown"},
      {"missing code", 7, 0, "Unkown"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const char* text = nullptr;
    EXPECT_EQ(FindNameOfCode(&text, row.code, table), row.found);
    EXPECT_STREQ(text, row.text);
    EXPECT_EQ(FindNameOfCode(nullptr, row.code, table), row.found);
  }
  const char* text = nullptr;
  EXPECT_EQ(FindNameOfCode(&text, 0, nullptr), 0);
  EXPECT_STREQ(text, "Unkown");
}
