// Components created, queried and released on many threads at once, each thread with
// objects of its own: once the classes have resolved their factories (on one thread), the
// objects share nothing and must not race. Run under TSan and ASan as well.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "VEKBaseUnknown.h"
#include "VEKComponentCreation.h"
#include "VEKDictionary.h"
#include "VEKICreateInstance.h"
#include "VEKMetaClass.h"
#include "VEKTie.h"
#include "objectmodel/internal/VEKBaseUnknownAccess.h"
#include "objectmodel/internal/VEKObjectModelState.h"

namespace {

std::atomic<long> g_alive{0};  // objects of the classes below not yet deleted

struct Counted {
  Counted() { g_alive.fetch_add(1, std::memory_order_relaxed); }
  ~Counted() { g_alive.fetch_sub(1, std::memory_order_relaxed); }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
};

VEKMetaClass* CompMeta() {
  static VEKMetaClass* const meta = fct_RetrieveMetaObject(
      "OmConcComp", TypeOfClassImplementation, VEKBaseUnknown::MetaObject(), nullptr, "OmConc");
  return meta;
}
VEKMetaClass* FactoryMeta() {
  static VEKMetaClass* const meta =
      fct_RetrieveMetaObject("OmConcCompFactory", TypeOfClassCacheExtension,
                             VEKICreateInstance::MetaObject(), "OmConcComp", "OmConc", 16);
  return meta;
}

class IValue : public VEKBaseUnknown {
 public:
  static VEKMetaClass* MetaObject() {
    static VEKMetaClass* const meta = fct_RetrieveMetaObject(
        "OmConcIValue", TypeOfClassInterface, VEKBaseUnknown::MetaObject(), nullptr, "OmConc");
    return meta;
  }
  static const GUID& Iid() { return *MetaObject()->GetClassId(); }
  virtual int Value() = 0;
};

class IPing : public VEKBaseUnknown {
 public:
  static VEKMetaClass* MetaObject() {
    static VEKMetaClass* const meta = fct_RetrieveMetaObject(
        "OmConcIPing", TypeOfClassInterface, VEKBaseUnknown::MetaObject(), nullptr, "OmConc");
    return meta;
  }
  static const GUID& Iid() { return *MetaObject()->GetClassId(); }
  virtual int Ping() = 0;
};

VEKMetaClass* ValueMeta() {
  static VEKMetaClass* const meta = fct_RetrieveMetaObject(
      "OmConcValueExt", TypeOfClassDataExtension, IValue::MetaObject(), "OmConcComp", "OmConc", 16);
  return meta;
}
// A chained Tie over the implementation itself, released by its implementation's teardown.
VEKMetaClass* PingTieMeta() {
  static VEKMetaClass* const meta = [] {
    auto* m = new VEKMetaClass(nullptr, "OmConcPingTie", IPing::MetaObject(), CompMeta(),
                               TypeOfClassChainedTie);
    (void)AddDictionary("OmConcPingTie", "MetaObject", nullptr, m, nullptr, nullptr, nullptr, 1, 0,
                        2, nullptr, nullptr);
    return m;
  }();
  return meta;
}

class Comp : public VEKBaseUnknown, Counted {
 public:
  VEKMetaClass* GetMetaObject() const override { return CompMeta(); }
  int pings = 0;
};

class Factory : public VEKICreateInstance, Counted {
 public:
  VEKMetaClass* GetMetaObject() const override { return FactoryMeta(); }
  HRESULT CreateInstance(void** object) override {
    VEKBaseUnknown* made = new Comp;
    *object = static_cast<IUnknown*>(made);
    return made ? S_OK : E_OUTOFMEMORY;
  }
};

class ValueExt : public IValue, Counted {
 public:
  VEKMetaClass* GetMetaObject() const override { return ValueMeta(); }
  int Value() override { return 7; }
};

// The shape of a generated chained Tie.
class PingTie final : public IPing, Counted {
 public:
  static IUnknown* Create(const VEKBaseUnknown* impl, const VEKBaseUnknown* outer) {
    auto* tie = new PingTie(impl, outer);
    if (!tie) return nullptr;
    if (!tie->m_tied) {
      delete tie;
      return nullptr;
    }
    return static_cast<IPing*>(tie);
  }
  PingTie(const VEKBaseUnknown* impl, const VEKBaseUnknown* outer) {
    (void)Tie_Construct(this, PingTieMeta(), &m_tied, 0, impl, IPing::Iid(),
                        TypeOfClassImplementation, nullptr, nullptr, outer, &m_outer);
  }
  ~PingTie() override {
    Tie_Destruct(this, &m_tied, PingTieMeta()->GetTypeOfClass(), *Tie_CountWord(this));
  }
  using IPing::QueryInterface;
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    return Tie_Query(this, m_tied, m_outer, PingTieMeta(), 0, iid, ppv);
  }
  ULONG AddRef() override {
    return static_cast<ULONG>(Tie_AddRef(m_tied, PingTieMeta()->GetTypeOfClass(), Tie_CountWord(this)));
  }
  ULONG Release() override {
    int deleteMe = 0;
    const int32_t remaining = Tie_Release(&deleteMe, &m_tied, m_outer,
                                          PingTieMeta()->GetTypeOfClass(), Tie_CountWord(this));
    if (deleteMe) delete this;
    return static_cast<ULONG>(remaining);
  }
  VEKMetaClass* GetMetaObject() const override { return PingTieMeta(); }
  int Ping() override { return ++static_cast<Comp*>(m_tied)->pings; }

 private:
  VEKBaseUnknown* m_tied = nullptr;
  VEKBaseUnknown* m_outer = nullptr;
};

VEKBaseUnknown* NewFactory() { return new Factory; }
VEKBaseUnknown* NewValue() { return new ValueExt; }
IUnknown* CreateFactory(const VEKBaseUnknown* impl, const VEKBaseUnknown* outer) {
  return ToCreateBOA(impl, outer, FactoryMeta(), IID_VEKICreateInstance, &NewFactory);
}
IUnknown* CreateValue(const VEKBaseUnknown* impl, const VEKBaseUnknown* outer) {
  return ToCreateBOA(impl, outer, ValueMeta(), IValue::Iid(), &NewValue);
}

void Register() {
  (void)PingTieMeta();
  ASSERT_NE(AddDictionary("OmConcComp", "VEKICreateInstance", nullptr,
                          reinterpret_cast<void*>(&CreateFactory), nullptr, nullptr, nullptr, 2, 0,
                          2, nullptr, nullptr),
            nullptr);
  ASSERT_NE(AddDictionary("OmConcComp", "OmConcIValue", nullptr,
                          reinterpret_cast<void*>(&CreateValue), nullptr, nullptr, nullptr, 2, 0, 2,
                          nullptr, nullptr),
            nullptr);
  ASSERT_NE(AddDictionary("OmConcComp", "OmConcIPing", nullptr,
                          reinterpret_cast<void*>(&PingTie::Create), nullptr, nullptr, nullptr, 2, 0,
                          2, nullptr, nullptr),
            nullptr);
}

// One component's life: created through its factory with its data extension, asked for
// the chained Tie (twice: the second answer comes from the component list) and for the
// extension again, then released. False on the first answer that is not the expected one.
bool OneComponent() {
  void* p = nullptr;
  if (VEKInstantiateComponent("OmConcComp", IValue::Iid(), &p) != S_OK || !p) return false;
  auto* value = static_cast<IValue*>(static_cast<IUnknown*>(p));
  bool ok = value->Value() == 7;
  void* q = nullptr;
  ok = value->QueryInterface(IPing::Iid(), &q) == S_OK && q && ok;
  if (q) {
    auto* ping = static_cast<IPing*>(static_cast<IUnknown*>(q));
    ok = ping->Ping() == 1 && ok;
    void* again = nullptr;
    ok = value->QueryInterface(IPing::Iid(), &again) == S_OK && again == q && ok;
    if (again) static_cast<IUnknown*>(again)->Release();
    void* v2 = nullptr;
    ok = ping->QueryInterface(IValue::Iid(), &v2) == S_OK && v2 == p && ok;
    if (v2) static_cast<IUnknown*>(v2)->Release();
    ping->Release();
  }
  value->Release();
  return ok;
}

TEST(ObjectModelThreads, ComponentsOfEachThreadShareNothing) {
  Register();
  // The first creation resolves every factory, on this thread only.
  ASSERT_TRUE(OneComponent());
  ASSERT_EQ(g_alive.load(), 0);

  constexpr int kThreads = 16;
  constexpr int kRounds = 100000;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i)
        if (!OneComponent()) failures.fetch_add(1, std::memory_order_relaxed);
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(g_alive.load(), 0) << "every component, extension, factory and Tie was deleted";
}

// The per-thread values of a creation: another thread's creation function running at the
// same time is not seen.
TEST(ObjectModelThreads, CreationFlagsArePerThread) {
  std::atomic<int> phase{0};
  bool otherSawCreating = true;
  const void* otherSawTie = reinterpret_cast<const void*>(1);
  std::thread other([&] {
    while (phase.load() != 1) std::this_thread::yield();
    otherSawCreating = vekom::internal::IsCreatingExtension();
    otherSawTie = TIEPointer;
    phase.store(2);
  });
  {
    vekom::internal::CreationScope scope(nullptr, &IID_IUnknown);
    static const int fakeTie = 0;
    TIEPointer = reinterpret_cast<const VEKBaseUnknown*>(&fakeTie);
    EXPECT_TRUE(vekom::internal::IsCreatingExtension());
    phase.store(1);
    while (phase.load() != 2) std::this_thread::yield();
    TIEPointer = nullptr;
  }
  other.join();
  EXPECT_FALSE(otherSawCreating);
  EXPECT_EQ(otherSawTie, nullptr);
  EXPECT_FALSE(vekom::internal::IsCreatingExtension());
}

TEST(ObjectModelThreads, TieTeardownFlagIsPerThread) {
  std::atomic<int> phase{0};
  bool otherSaw = true;
  std::thread other([&] {
    while (phase.load() != 1) std::this_thread::yield();
    otherSaw = vekom::internal::ConsumeTieTeardown();
    phase.store(2);
  });
  vekom::internal::SetTieTeardown();
  phase.store(1);
  while (phase.load() != 2) std::this_thread::yield();
  other.join();
  EXPECT_FALSE(otherSaw) << "another thread's teardown flag";
  EXPECT_TRUE(vekom::internal::ConsumeTieTeardown()) << "this thread's flag is still set";
}

}  // namespace
