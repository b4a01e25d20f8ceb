// VEKBaseDispatch and its IDispatch adapter.
#include <gtest/gtest.h>

#include "VEKBaseDispatch.h"
#include "VEKDictionary.h"
#include "objectmodel/internal/VEKBaseUnknownAccess.h"
#include "platform/base.h"
#include "support/ObjectCounts.h"

namespace {

int g_deleted = 0;

class Dispatcher : public VEKBaseDispatch {
 public:
  Dispatcher() = default;
  Dispatcher(const Dispatcher& other) : VEKBaseDispatch(other) {}
  ~Dispatcher() override { ++g_deleted; }
};

// A VEKBaseDispatch without metaclass.
class Nameless : public VEKBaseDispatch {
 public:
  VEKMetaClass* GetMetaObject() const override { return nullptr; }
};

using vektest::CountOf;

IDispatch* AdapterOf(VEKBaseDispatch* o) {
  void* p = nullptr;
  EXPECT_EQ(o->QueryInterface(IID_IDispatch, &p), S_OK);
  return static_cast<IDispatch*>(p);
}

}  // namespace

TEST(VEKBaseDispatch, OwnMetaClass) {
  VEKMetaClass* meta = VEKBaseDispatch::MetaObject();
  ASSERT_NE(meta, nullptr);
  EXPECT_EQ(VEKBaseDispatch::MetaObject(), meta);
  EXPECT_STREQ(VEKBaseDispatch::ClassName(), "VEKBaseDispatch");
  EXPECT_TRUE(*VEKBaseDispatch::ClassId() == CLSID_VEKBaseDispatch);
  EXPECT_EQ(meta->GetTypeOfClass(), TypeOfClassImplementation);
  EXPECT_EQ(meta->GetMetaObjectOfBaseClass(), VEKBaseUnknown::MetaObject());
  EXPECT_EQ(QueryMetaObject("VEKBaseDispatch"), meta);
  EXPECT_EQ(QueryMetaObject(&CLSID_VEKBaseDispatch), meta);
  EXPECT_EQ(VEKBaseDispatch::CreateItself(), nullptr);
  Dispatcher d;
  EXPECT_EQ(d.GetMetaObject(), meta);
  EXPECT_STREQ(d.IsA(), "VEKBaseDispatch");
  EXPECT_EQ(d.IsAKindOf("VEKBaseUnknown"), 1);
}

TEST(VEKBaseDispatch, QueryAnswers) {
  auto* d = new Dispatcher;
  void* p = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(d->QueryInterface(IID_IDispatch, nullptr), E_FAIL);
  struct Row {
    const char* name;
    const GUID* iid;
    bool itself;
  };
  const GUID unknownIid = {0x0E570099u, 0, 0, {0}};
  const Row rows[] = {
      {"the class's own identifier", &CLSID_VEKBaseDispatch, true},
      {"IUnknown through the VEKBaseUnknown query", &IID_IUnknown, true},
      {"identity through the VEKBaseUnknown query", &CLSID_VEKBaseUnknown, true},
      {"unknown interface", &unknownIid, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    p = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(d->QueryInterface(*row.iid, &p), row.itself ? S_OK : E_NOINTERFACE);
    EXPECT_EQ(p, row.itself ? static_cast<void*>(d) : nullptr);
    EXPECT_EQ(CountOf(d), row.itself ? 2 : 1);
    if (row.itself) d->Release();
  }
  // The metaclass, without reference.
  EXPECT_EQ(d->QueryInterface(CLSID_VEKMetaClass, &p), S_OK);
  EXPECT_EQ(p, VEKBaseDispatch::MetaObject());
  EXPECT_EQ(CountOf(d), 1);
  g_deleted = 0;
  EXPECT_EQ(d->Release(), 0u);
  EXPECT_EQ(g_deleted, 1);
}

// A class derived from VEKBaseDispatch with a metaclass of its own answers its own class
// identifier itself, and still CLSID_VEKBaseDispatch; its adapter keeps counting on it.
namespace {
class OwnDispatcher : public VEKBaseDispatch {
 public:
  static VEKMetaClass* Meta() {
    static VEKMetaClass* const meta =
        fct_RetrieveMetaObject("DispatchTstOwn", TypeOfClassImplementation,
                               VEKBaseDispatch::MetaObject(), nullptr, nullptr);
    return meta;
  }
  VEKMetaClass* GetMetaObject() const override { return Meta(); }
};
}  // namespace

TEST(VEKBaseDispatch, OwnClassIdentifierAnsweredByTheObject) {
  auto* d = new OwnDispatcher;
  ASSERT_NE(OwnDispatcher::Meta()->GetClassId(), nullptr);
  struct Row {
    const char* name;
    const GUID* iid;
    HRESULT result;
    bool itself;
  } rows[] = {
      {"own class identifier", OwnDispatcher::Meta()->GetClassId(), S_OK, true},
      {"CLSID_VEKBaseDispatch", &CLSID_VEKBaseDispatch, S_OK, true},
      {"IDispatch: the adapter", &IID_IDispatch, S_OK, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    void* p = nullptr;
    EXPECT_EQ(d->QueryInterface(*row.iid, &p), row.result);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p == static_cast<void*>(d), row.itself);
    EXPECT_EQ(CountOf(d), 2);
    EXPECT_EQ(static_cast<IUnknown*>(p)->Release(), 1u);
  }
  EXPECT_EQ(d->Release(), 0u);
}

TEST(VEKBaseDispatch, AdapterAnswersIDispatchAndCountsOnTheOwner) {
  auto* d = new Dispatcher;
  IDispatch* adapter = AdapterOf(d);
  ASSERT_NE(adapter, nullptr);
  EXPECT_NE(static_cast<void*>(adapter), static_cast<void*>(d));
  EXPECT_EQ(AdapterOf(d), adapter);  // one adapter per object
  EXPECT_EQ(CountOf(d), 3);
  UINT count = 7;
  EXPECT_EQ(adapter->GetTypeInfoCount(&count), E_FAIL);
  EXPECT_EQ(adapter->GetTypeInfo(0, 0, nullptr), E_FAIL);
  EXPECT_EQ(adapter->GetIDsOfNames(IID_IUnknown, nullptr, 0, 0, nullptr), E_FAIL);
  EXPECT_EQ(adapter->Invoke(0, IID_IUnknown, 0, 0, nullptr, nullptr, nullptr, nullptr), E_FAIL);
  void* p = nullptr;
  EXPECT_EQ(adapter->QueryInterface(IID_IUnknown, nullptr), E_FAIL);
  EXPECT_EQ(adapter->QueryInterface(IID_IUnknown, &p), S_OK);
  EXPECT_EQ(p, static_cast<void*>(adapter));
  EXPECT_EQ(adapter->QueryInterface(IID_IDispatch, &p), S_OK);
  EXPECT_EQ(p, static_cast<void*>(adapter));
  EXPECT_EQ(CountOf(d), 5);
  EXPECT_EQ(adapter->QueryInterface(CLSID_VEKBaseUnknown, &p), S_OK);  // the owner's answer
  EXPECT_EQ(p, static_cast<void*>(d));
  EXPECT_EQ(adapter->AddRef(), 7u);
  EXPECT_EQ(CountOf(d), 7);
  g_deleted = 0;
  for (ULONG expected = 6; expected > 0; --expected) EXPECT_EQ(adapter->Release(), expected);
  EXPECT_EQ(g_deleted, 0);
  EXPECT_EQ(adapter->Release(), 0u);  // the last reference: the owner and its adapter go
  EXPECT_EQ(g_deleted, 1);
}

// The adapter hands on the owner's result and keeps its owner: every reference taken through
// it is given back, and the release that ends the owner (which deletes the adapter) leaves
// the adapter untouched.
TEST(VEKInternalDispatch, ReleaseHandsOnTheOwnersResultAndKeepsTheLink) {
  struct Row {
    const char* name;
    int adapterReferences;
    bool ownerReleasedFirst;
  };
  const Row rows[] = {
      {"one reference, owner released first", 1, true},
      {"three references, owner released first", 3, true},
      {"three references, owner released last", 3, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto* d = new Dispatcher;
    IDispatch* adapter = nullptr;
    for (int i = 0; i < row.adapterReferences; ++i) adapter = AdapterOf(d);
    g_deleted = 0;
    if (row.ownerReleasedFirst) { EXPECT_EQ(d->Release(), static_cast<ULONG>(row.adapterReferences)); }
    int left = row.adapterReferences + (row.ownerReleasedFirst ? 0 : 1);
    for (int i = 0; i < row.adapterReferences; ++i)
      EXPECT_EQ(adapter->Release(), static_cast<ULONG>(--left));
    if (!row.ownerReleasedFirst) {
      EXPECT_EQ(g_deleted, 0);
      EXPECT_EQ(d->Release(), 0u);
    }
    EXPECT_EQ(g_deleted, 1);
  }
}

TEST(VEKBaseDispatch, CopyHasNoAdapterAndEachDeletesItsOwn) {
  auto* original = new Dispatcher;
  IDispatch* first = AdapterOf(original);
  auto* copy = new Dispatcher(*original);
  EXPECT_EQ(CountOf(copy), 1);
  IDispatch* second = AdapterOf(copy);
  EXPECT_NE(first, second);
  g_deleted = 0;
  first->Release();
  original->Release();
  EXPECT_EQ(g_deleted, 1);
  EXPECT_EQ(second->Invoke(0, IID_IUnknown, 0, 0, nullptr, nullptr, nullptr, nullptr), E_FAIL);
  void* p = nullptr;
  EXPECT_EQ(second->QueryInterface(CLSID_VEKBaseUnknown, &p), S_OK);
  EXPECT_EQ(p, static_cast<void*>(copy));
  static_cast<IUnknown*>(p)->Release();
  second->Release();
  copy->Release();
  EXPECT_EQ(g_deleted, 2);
}

TEST(VEKBaseDispatch, WithoutAdapterEveryQueryFails) {
  Nameless nameless;
  void* p = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(nameless.QueryInterface(IID_IUnknown, &p), E_FAIL);
  EXPECT_EQ(p, nullptr);
  auto* d = new Dispatcher;
  vekplat::test::FailNthAllocation(1);
  p = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(d->QueryInterface(IID_IDispatch, &p), E_FAIL);
  vekplat::test::FailNthAllocation(0);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(CountOf(d), 1);
  // The adapter is made on a later query.
  IDispatch* adapter = AdapterOf(d);
  ASSERT_NE(adapter, nullptr);
  adapter->Release();
  d->Release();
}
