// The process-local class-object table behind CoCreateInstance.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/com.h"

namespace {

// The two class identifiers differ only in the last digit of the first field, so a lookup that
// ignored part of it would mix them up.
const CLSID kClass = {0xC1A55000, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
const CLSID kOtherClass = {0xC1A55001, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
const IID kThingIid = {0x7414E000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};

// A COM object counting its references; the objects it makes answer kThingIid.
class Thing final : public IUnknown {
 public:
  // The counter belongs to the test and must outlive the object, because Release writes to it.
  explicit Thing(int* alive) : m_alive(alive) { ++*m_alive; }
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid != IID_IUnknown && iid != kThingIid) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    // The reference is for the caller, who has to release the pointer it gets.
    AddRef();
    *ppv = this;
    return S_OK;
  }
  ULONG AddRef() override { return ++m_count; }
  ULONG Release() override {
    // The result is kept in a local because m_count no longer exists after the delete, and because
    // another thread may change it before a second read.
    const ULONG left = --m_count;
    if (left == 0) {
      --*m_alive;
      delete this;
    }
    return left;
  }

 private:
  // Private, so that Release is the only way to destroy an object.
  ~Thing() = default;
  // The creator holds the first reference.
  std::atomic<ULONG> m_count{1};
  int* m_alive;
};

// A class object that lives on the test's stack. Its count starts at 1 for the test itself, so
// anything above that is a reference held by the class table or by a caller.
class ThingFactory : public IClassFactory {
 public:
  explicit ThingFactory(int* alive) : m_alive(alive) {}
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid != IID_IUnknown && iid != IID_IClassFactory) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    *ppv = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return ++m_count; }
  ULONG Release() override { return --m_count; }  // owned by the test
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** ppv) override {
    *ppv = nullptr;
    // The factory can't build an object into an outer one, so the request is refused before
    // anything is made.
    if (outer) return vekplat::CLASS_E_NOAGGREGATION;
    Thing* t = new Thing(m_alive);
    const HRESULT hr = t->QueryInterface(iid, ppv);
    // Gives up the creator's reference. After a successful query the count goes from 2 to 1, the
    // caller's; after a failed one it goes from 1 to 0 and the object is destroyed, so an
    // unsupported interface leaks nothing.
    t->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
  ULONG Count() const { return m_count; }

 private:
  std::atomic<ULONG> m_count{1};
  int* m_alive;
};

TEST(ComClassObjects, RegisterCreateRevoke) {
  int alive = 0;
  ThingFactory factory(&alive);
  uint32_t cookie = 0;
  // A non-null start value, so that the null check below proves the call cleared the pointer.
  void* p = &p;
  EXPECT_EQ(vekplat::CoCreateInstance(kClass, nullptr, vekplat::CLSCTX_ALL, kThingIid, &p),
            vekplat::REGDB_E_CLASSNOTREG);
  EXPECT_EQ(p, nullptr);
  ASSERT_EQ(vekplat::CoRegisterClassObject(kClass, &factory, vekplat::CLSCTX_INPROC_SERVER,
                                           vekplat::REGCLS_MULTIPLEUSE, &cookie),
            S_OK);
  EXPECT_NE(cookie, 0u);
  // One reference for the test and one for the table.
  EXPECT_EQ(factory.Count(), 2u);
  struct Row {
    const char* what;
    CLSID clsid;
    uint32_t context;
    IUnknown* outer;
    IID iid;
    HRESULT expected;
  } rows[] = {
      {"made", kClass, vekplat::CLSCTX_INPROC_SERVER, nullptr, kThingIid, S_OK},
      {"any context that includes the registered one", kClass, vekplat::CLSCTX_ALL, nullptr,
       IID_IUnknown, S_OK},
      {"another context", kClass, vekplat::CLSCTX_LOCAL_SERVER, nullptr, kThingIid,
       vekplat::REGDB_E_CLASSNOTREG},
      {"no context", kClass, 0, nullptr, kThingIid, E_INVALIDARG},
      {"another class", kOtherClass, vekplat::CLSCTX_ALL, nullptr, kThingIid,
       vekplat::REGDB_E_CLASSNOTREG},
      {"the object lacks the interface", kClass, vekplat::CLSCTX_ALL, nullptr, IID_IDispatch,
       E_NOINTERFACE},
      {"aggregation", kClass, vekplat::CLSCTX_ALL, &factory, kThingIid,
       vekplat::CLASS_E_NOAGGREGATION},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Set to non-null again for each row, or a failure that left p alone would look like one that
    // cleared it.
    p = &p;
    EXPECT_EQ(vekplat::CoCreateInstance(row.clsid, row.outer, row.context, row.iid, &p),
              row.expected);
    EXPECT_EQ(p != nullptr, row.expected == S_OK);
    if (p) static_cast<IUnknown*>(p)->Release();
    // Holds for failed rows too: in the row with the missing interface a Thing is made and must be
    // gone again.
    EXPECT_EQ(alive, 0);
  }
  // The class object itself.
  ASSERT_EQ(vekplat::CoGetClassObject(kClass, vekplat::CLSCTX_ALL, nullptr, IID_IClassFactory, &p),
            S_OK);
  EXPECT_EQ(p, static_cast<IClassFactory*>(&factory));
  static_cast<IClassFactory*>(p)->Release();
  // Only a non-null pointer is needed here: a request that names a server is refused.
  auto* server = reinterpret_cast<COSERVERINFO*>(&factory);
  EXPECT_EQ(vekplat::CoGetClassObject(kClass, vekplat::CLSCTX_ALL, server, IID_IUnknown, &p),
            E_INVALIDARG);
  EXPECT_EQ(vekplat::CoGetClassObject(kClass, vekplat::CLSCTX_ALL, nullptr, IID_IUnknown, nullptr),
            E_INVALIDARG);
  // No request above has kept a reference to the factory.
  EXPECT_EQ(factory.Count(), 2u);
  EXPECT_EQ(vekplat::CoRevokeClassObject(cookie), S_OK);
  EXPECT_EQ(factory.Count(), 1u);
  // A cookie is valid for one revocation.
  EXPECT_EQ(vekplat::CoRevokeClassObject(cookie), E_INVALIDARG);
  EXPECT_EQ(vekplat::CoCreateInstance(kClass, nullptr, vekplat::CLSCTX_ALL, kThingIid, &p),
            vekplat::REGDB_E_CLASSNOTREG);
}

// Both factories are registered for the same class. The newer one answers first, and because it is
// single-use, the next request falls back to the older one.
TEST(ComClassObjects, SingleUseAndNewestFirst) {
  int alive = 0;
  ThingFactory older(&alive), newer(&alive);
  uint32_t a = 0, b = 0;
  ASSERT_EQ(vekplat::CoRegisterClassObject(kClass, &older, vekplat::CLSCTX_ALL,
                                           vekplat::REGCLS_MULTIPLEUSE, &a),
            S_OK);
  ASSERT_EQ(vekplat::CoRegisterClassObject(kClass, &newer, vekplat::CLSCTX_ALL,
                                           vekplat::REGCLS_SINGLEUSE, &b),
            S_OK);
  EXPECT_NE(a, b);
  void* p = nullptr;
  ASSERT_EQ(vekplat::CoGetClassObject(kClass, vekplat::CLSCTX_ALL, nullptr, IID_IUnknown, &p), S_OK);
  EXPECT_EQ(p, static_cast<IClassFactory*>(&newer));
  static_cast<IUnknown*>(p)->Release();
  // The table gave up its reference when it handed the object out, and the caller's was released
  // just above.
  EXPECT_EQ(newer.Count(), 1u);  // the single-use registration is gone
  // Handing out the single-use object ended its registration, so its cookie is already dead.
  EXPECT_EQ(vekplat::CoRevokeClassObject(b), E_INVALIDARG);
  ASSERT_EQ(vekplat::CoGetClassObject(kClass, vekplat::CLSCTX_ALL, nullptr, IID_IUnknown, &p), S_OK);
  EXPECT_EQ(p, static_cast<IClassFactory*>(&older));
  static_cast<IUnknown*>(p)->Release();
  EXPECT_EQ(vekplat::CoRevokeClassObject(a), S_OK);
  EXPECT_EQ(older.Count(), 1u);
  // The three refusals are a null object, an empty context and no place for the cookie.
  EXPECT_EQ(vekplat::CoRegisterClassObject(kClass, nullptr, vekplat::CLSCTX_ALL, 0, &a),
            E_INVALIDARG);
  EXPECT_EQ(vekplat::CoRegisterClassObject(kClass, &older, 0, 0, &a), E_INVALIDARG);
  EXPECT_EQ(vekplat::CoRegisterClassObject(kClass, &older, vekplat::CLSCTX_ALL, 0, nullptr),
            E_INVALIDARG);
}

// Four threads look up kClass while they add and remove entries for kOtherClass, so the table
// changes during the lookups. kClass stays registered throughout, so each lookup must succeed.
TEST(ComClassObjects, ConcurrentRequestsAndRegistrations) {
  int alive = 0;
  ThingFactory factory(&alive);
  uint32_t cookie = 0;
  ASSERT_EQ(vekplat::CoRegisterClassObject(kClass, &factory, vekplat::CLSCTX_ALL,
                                           vekplat::REGCLS_MULTIPLEUSE, &cookie),
            S_OK);
  // The threads only count failures; the check follows once they have been joined.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        void* p = nullptr;
        if (vekplat::CoGetClassObject(kClass, vekplat::CLSCTX_ALL, nullptr, IID_IUnknown, &p) !=
            S_OK)
          ++failures;
        else
          static_cast<IUnknown*>(p)->Release();
        uint32_t c = 0;
        // The revocation runs only if the registration succeeded, so c is then a real cookie.
        if (vekplat::CoRegisterClassObject(kOtherClass, &factory, vekplat::CLSCTX_ALL,
                                           vekplat::REGCLS_MULTIPLEUSE, &c) != S_OK ||
            vekplat::CoRevokeClassObject(c) != S_OK)
          ++failures;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(vekplat::CoRevokeClassObject(cookie), S_OK);
  // 2000 lookups and 2000 register and revoke pairs must leave no reference behind.
  EXPECT_EQ(factory.Count(), 1u);
}

}  // namespace
