// The `_var` smart pointers: references held, casts, operator! and comparisons.
#include <gtest/gtest.h>

#include <string>

#include "OmTestObjects.h"
#include "VEKBaseDispatch.h"
#include "VEKISearchObject.h"
#include "VEKIUnknown.h"
#include "VEKVar.h"
#include "support/ObjectCounts.h"

using omtest::Extension;
using omtest::TestObject;

namespace {

using vektest::CountOf;

VEKMetaClass* VarImplMeta() {
  VEKMetaClass* meta = fct_RetrieveMetaObject("VarTstImpl", TypeOfClassImplementation,
                                              VEKBaseUnknown::MetaObject(), nullptr, nullptr);
  // The built-in extensions, cached for this class so that the query finds them at once.
  static const bool cached =
      meta->AddInterfaceFactory(IID_VEKIUnknown, &CreateBOAVEKIUnknownVEKIUnknownExt, nullptr,
                                nullptr, 0) == 0 &&
      meta->AddInterfaceFactory(IID_VEKISearchObject, &CreateBOAVEKISearchObjectVEKISearchObjectExt,
                                nullptr, nullptr, 0) == 0;
  EXPECT_TRUE(cached);
  return meta;
}

// A COM object that is not part of the object model: it has no identity.
class Foreign final : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    *ppv = nullptr;
    if (iid != IID_IUnknown) return E_NOINTERFACE;
    AddRef();
    *ppv = this;
    return S_OK;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++count); }
  ULONG Release() override { return static_cast<ULONG>(--count); }
  int count = 1;
};

class NullObject : public TestObject {
 public:
  using TestObject::TestObject;
  int IsNull() const override { return 1; }
};

class Dispatcher : public VEKBaseDispatch {};

}  // namespace

TEST(VEKBaseUnknown_var, HoldsOneReference) {
  auto* a = new TestObject(omtest::Impl());
  auto* b = new TestObject(omtest::Impl());
  {
    VEKBaseUnknown_var empty;
    EXPECT_EQ(static_cast<VEKBaseUnknown*>(empty), nullptr);
    EXPECT_EQ(empty.operator->(), nullptr);
    VEKBaseUnknown_var va(a);
    EXPECT_EQ(CountOf(a), 2);
    EXPECT_EQ(!va, 0);  // a live component
    EXPECT_EQ(!empty, 1);
    EXPECT_EQ(va.operator->(), a);
    VEKBaseUnknown_var copy(va);
    EXPECT_EQ(CountOf(a), 3);
    copy = va;  // the same pointer: nothing
    EXPECT_EQ(CountOf(a), 3);
    VEKBaseUnknown_var vb(b);
    copy = vb;
    EXPECT_EQ(CountOf(a), 2);
    EXPECT_EQ(CountOf(b), 3);
    copy = empty;
    EXPECT_EQ(CountOf(b), 2);
    IUnknown* asUnknown = va;
    EXPECT_EQ(asUnknown, static_cast<IUnknown*>(a));
  }
  EXPECT_EQ(CountOf(a), 1);
  EXPECT_EQ(CountOf(b), 1);
  a->Release();
  b->Release();
}

TEST(VEKVar, CastByTarget) {
  auto* impl = new TestObject(VarImplMeta());
  auto* data = new TestObject(Extension(TypeOfClassDataExtension, "VarTstImpl"));
  ASSERT_EQ(impl->AddExtension(data, 0), 0);
  auto* dispatcher = new Dispatcher;
  const int implCount = CountOf(impl);

  {
    SCOPED_TRACE("IUnknown_var from an extension holds the implementation");
    IUnknown_var u;
    u = data;
    EXPECT_EQ(static_cast<IUnknown*>(u), static_cast<IUnknown*>(impl));
  }
  {
    SCOPED_TRACE("VEKBaseUnknown_var from an extension holds the extension");
    VEKBaseUnknown_var v;
    v = data;
    EXPECT_EQ(static_cast<VEKBaseUnknown*>(v), data);
    IUnknown_var u(v);
    EXPECT_EQ(static_cast<IUnknown*>(u), static_cast<IUnknown*>(impl));
  }
  {
    SCOPED_TRACE("IDispatch_var from a VEKBaseDispatch holds its adapter");
    IDispatch_var d;
    d = dispatcher;
    ASSERT_NE(static_cast<IDispatch*>(d), nullptr);
    EXPECT_NE(static_cast<void*>(static_cast<IDispatch*>(d)), static_cast<void*>(dispatcher));
    EXPECT_EQ(d->Invoke(0, IID_IUnknown, 0, 0, nullptr, nullptr, nullptr, nullptr), E_FAIL);
    EXPECT_EQ(CountOf(dispatcher), 2);
  }
  EXPECT_EQ(CountOf(dispatcher), 1);
  {
    SCOPED_TRACE("IDispatch_var from a plain implementation holds the implementation");
    IDispatch_var d;
    d = impl;
    EXPECT_EQ(static_cast<IDispatch*>(d), static_cast<IDispatch*>(impl));
  }
  {
    SCOPED_TRACE("VEKBaseDispatch_var holds a VEKBaseDispatch itself, nothing for others");
    VEKBaseDispatch_var d;
    d = dispatcher;
    EXPECT_EQ(static_cast<VEKBaseDispatch*>(d), dispatcher);
    d = impl;
    EXPECT_EQ(static_cast<VEKBaseDispatch*>(d), nullptr);
    EXPECT_EQ(CountOf(dispatcher), 1);
  }
  {
    SCOPED_TRACE("VEKIUnknown_var holds the component's data extension");
    VEKBaseUnknown_var component(impl);
    VEKIUnknown_var vi(component);
    ASSERT_NE(static_cast<VEKIUnknown*>(vi), nullptr);
    EXPECT_STREQ(vi->GetImplClassName(), "VarTstImpl");
    VEKIUnknown_var again;
    again = component;
    EXPECT_EQ(static_cast<VEKIUnknown*>(again), static_cast<VEKIUnknown*>(vi));
  }
  {
    SCOPED_TRACE("VEKISearchObject_var holds a new cache extension");
    VEKISearchObject_var s1;
    VEKISearchObject_var s2;
    s1 = impl;
    s2 = impl;
    ASSERT_TRUE(static_cast<VEKISearchObject*>(s1) && static_cast<VEKISearchObject*>(s2));
    EXPECT_NE(static_cast<VEKISearchObject*>(s1), static_cast<VEKISearchObject*>(s2));
    s2 = s1;
    EXPECT_EQ(static_cast<VEKISearchObject*>(s1), static_cast<VEKISearchObject*>(s2));
  }
  {
    SCOPED_TRACE("null releases, the held pointer changes nothing");
    IUnknown_var u;
    u = impl;
    EXPECT_EQ(CountOf(impl), implCount + 1);
    u.CastTo(impl, IID_IUnknown);
    EXPECT_EQ(CountOf(impl), implCount + 1);
    u = static_cast<VEKBaseUnknown*>(nullptr);
    EXPECT_EQ(static_cast<IUnknown*>(u), nullptr);
    EXPECT_EQ(CountOf(impl), implCount);
  }
  EXPECT_EQ(CountOf(impl), implCount);
  dispatcher->Release();
  data->Release();
  impl->Release();
}

// CastTo's reference counts on every path: the previously held object loses its reference
// whatever is held next; the object itself, or its answer to the target, is held with one
// reference (an extension's reference also counts on its implementation).
TEST(VEKVar, CastToCountsEveryPath) {
  auto* impl = new TestObject(VarImplMeta());
  auto* data = new TestObject(Extension(TypeOfClassDataExtension, "VarTstImpl"));
  ASSERT_EQ(impl->AddExtension(data, 0), 0);
  auto* dispatcher = new Dispatcher;
  auto* previous = new TestObject(omtest::Impl());
  Foreign foreign;
  const GUID unknownIid = {0x7A570001u, 0, 0, {0}};
  enum Held { kNothing, kItself, kImpl, kAdapter, kPrevious };
  struct Row {
    const char* name;
    bool holdsPrevious;
    IUnknown* p;
    const GUID* target;
    Held held;
    int implDelta, dataDelta, dispatcherDelta, foreignDelta;
  } rows[] = {
      {"extension that is a kind of the target: held itself", true, data, &CLSID_VEKBaseUnknown,
       kItself, 1, 1, 0, 0},
      {"extension asked for IUnknown: its implementation", true, data, &IID_IUnknown, kImpl, 1, 0,
       0, 0},
      {"implementation without the interface: null", true, impl, &unknownIid, kNothing, 0, 0, 0, 0},
      {"VEKBaseDispatch asked for IDispatch: its adapter", true, dispatcher, &IID_IDispatch,
       kAdapter, 0, 0, 1, 0},
      {"VEKBaseDispatch, a kind of CLSID_VEKBaseDispatch", true, dispatcher, &CLSID_VEKBaseDispatch,
       kItself, 0, 0, 1, 0},
      {"object without metaclass asked for IUnknown", true, &foreign, &IID_IUnknown, kItself, 0, 0,
       0, 1},
      {"into an empty pointer", false, impl, &IID_IUnknown, kItself, 1, 0, 0, 0},
      {"null: releases", true, nullptr, &IID_IUnknown, kNothing, 0, 0, 0, 0},
      {"the held pointer: nothing changes", true, previous, &unknownIid, kPrevious, 0, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const int implCount = CountOf(impl);
    const int dataCount = CountOf(data);
    const int dispatcherCount = CountOf(dispatcher);
    const int foreignCount = foreign.count;
    {
      IUnknown_var v;
      if (row.holdsPrevious) v = previous;
      ASSERT_EQ(CountOf(previous), row.holdsPrevious ? 2 : 1);
      v.CastTo(row.p, *row.target);
      const IUnknown* held = v;
      switch (row.held) {
        case kNothing: EXPECT_EQ(held, nullptr); break;
        case kItself: EXPECT_EQ(held, row.p); break;
        case kImpl: EXPECT_EQ(held, static_cast<IUnknown*>(impl)); break;
        case kAdapter:
          ASSERT_NE(held, nullptr);
          EXPECT_NE(static_cast<const void*>(held), static_cast<void*>(dispatcher));
          break;
        case kPrevious: EXPECT_EQ(held, static_cast<IUnknown*>(previous)); break;
      }
      EXPECT_EQ(CountOf(previous), row.held == kPrevious ? 2 : 1);
      EXPECT_EQ(CountOf(impl), implCount + row.implDelta);
      EXPECT_EQ(CountOf(data), dataCount + row.dataDelta);
      EXPECT_EQ(CountOf(dispatcher), dispatcherCount + row.dispatcherDelta);
      EXPECT_EQ(foreign.count, foreignCount + row.foreignDelta);
    }
    // The destructor gives back what was held.
    EXPECT_EQ(CountOf(previous), 1);
    EXPECT_EQ(CountOf(impl), implCount);
    EXPECT_EQ(CountOf(data), dataCount);
    EXPECT_EQ(CountOf(dispatcher), dispatcherCount);
    EXPECT_EQ(foreign.count, foreignCount);
  }
  previous->Release();
  dispatcher->Release();
  data->Release();
  EXPECT_EQ(impl->Release(), 0u);
}

TEST(VEKVar, NotOperator) {
  auto* live = new TestObject(omtest::Impl());
  auto* nullObject = new NullObject(omtest::Impl());
  Foreign foreign;
  struct Row {
    const char* name;
    IUnknown* object;
    int expected;
  };
  const Row rows[] = {
      {"null pointer", nullptr, 1},
      {"live component", live, 0},
      {"component whose identity is null", nullObject, 1},
      {"object without identity", &foreign, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    IUnknown_var v(row.object);
    EXPECT_EQ(!v, row.expected);
  }
  EXPECT_EQ(CountOf(live), 1);
  EXPECT_EQ(foreign.count, 1);
  live->Release();
  nullObject->Release();
}

TEST(VEKVar, ComparisonByIdentity) {
  auto* impl = new TestObject(omtest::Impl());
  auto* data = new TestObject(Extension(TypeOfClassDataExtension));
  ASSERT_EQ(impl->AddExtension(data, 0), 0);
  auto* other = new TestObject(omtest::Impl());
  Foreign foreign;
  struct Row {
    const char* name;
    IUnknown* held;
    VEKBaseUnknown* other;
    bool equal;
  };
  const Row rows[] = {
      {"both null", nullptr, nullptr, true},
      {"null and an object", nullptr, impl, false},
      {"an object and null", impl, nullptr, false},
      {"extension and its implementation", data, impl, true},
      {"implementation and its extension", impl, data, true},
      {"two components", impl, other, false},
      {"object without identity: pointers", &foreign, impl, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    IUnknown_var v(row.held);
    EXPECT_EQ(v == row.other, row.equal);
    EXPECT_EQ(v != row.other, !row.equal);
  }
  EXPECT_EQ(CountOf(other), 1);
  other->Release();
  data->Release();
  impl->Release();
}
