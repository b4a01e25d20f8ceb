// The interface query against dynamic_cast, and component creation against a
// std::function factory registry.
//
// QueryInterface hits: an implementation whose component list holds N nodes, each the
// implementation itself answering one interface. "MostRecent" asks the same interface
// every time (the hit is moved to the head of the list); "RoundRobin" asks the N
// interfaces in turn, so every hit is at the far end. Each query is paired with the
// Release that gives its reference back. dynamic_cast crosses from a root to the last of
// N interface bases of one object.
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "VEKBaseUnknown.h"
#include "VEKComponentCreation.h"
#include "VEKDictionary.h"
#include "VEKICreateInstance.h"
#include "VEKMetaClass.h"
#include "VEKTie.h"

namespace {

constexpr GUID BenchIid(uint32_t n) {
  return GUID{0xBE4C0000u + n, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0}};
}

VEKMetaClass* ImplMeta() {
  static VEKMetaClass* const meta = fct_RetrieveMetaObject(
      "BenchImpl", TypeOfClassImplementation, VEKBaseUnknown::MetaObject(), nullptr, "Bench");
  return meta;
}

class BenchImpl : public VEKBaseUnknown {
 public:
  VEKMetaClass* GetMetaObject() const override { return ImplMeta(); }
};

// An implementation answering n interfaces from n list nodes, each asked once.
BenchImpl* ImplWithNodes(int n, std::vector<GUID>& iids) {
  auto* impl = new BenchImpl;
  iids.clear();
  for (int i = 0; i < n; ++i) {
    iids.push_back(BenchIid(static_cast<uint32_t>(i)));
    (void)VEKBaseUnknown::AddComponentNode(impl, impl, &iids.back(), 0, 0, 1, 0);
  }
  for (const GUID& iid : iids) {
    void* p = nullptr;
    if (impl->QueryInterface(iid, &p) == S_OK) static_cast<IUnknown*>(p)->Release();
  }
  return impl;
}

void BM_QueryInterfaceHitMostRecent(benchmark::State& state) {
  std::vector<GUID> iids;
  BenchImpl* impl = ImplWithNodes(static_cast<int>(state.range(0)), iids);
  const GUID wanted = iids.front();
  for (auto _ : state) {
    void* p = nullptr;
    impl->QueryInterface(wanted, &p);
    benchmark::DoNotOptimize(p);
    static_cast<IUnknown*>(p)->Release();
  }
  impl->Release();
}
BENCHMARK(BM_QueryInterfaceHitMostRecent)->Arg(1)->Arg(4)->Arg(16)->Arg(64);

void BM_QueryInterfaceHitRoundRobin(benchmark::State& state) {
  std::vector<GUID> iids;
  BenchImpl* impl = ImplWithNodes(static_cast<int>(state.range(0)), iids);
  size_t next = 0;
  for (auto _ : state) {
    void* p = nullptr;
    impl->QueryInterface(iids[next], &p);
    benchmark::DoNotOptimize(p);
    static_cast<IUnknown*>(p)->Release();
    if (++next == iids.size()) next = 0;
  }
  impl->Release();
}
BENCHMARK(BM_QueryInterfaceHitRoundRobin)->Arg(1)->Arg(4)->Arg(16)->Arg(64);

// dynamic_cast: one object with a root and N interface bases.
struct Root {
  virtual ~Root() = default;
};
template <int K>
struct Face {
  virtual ~Face() = default;
  virtual int Value() { return K; }
};
template <class Seq>
struct Multi;
template <int... K>
struct Multi<std::integer_sequence<int, K...>> : Root, Face<K>... {};

template <int N>
void BM_DynamicCast(benchmark::State& state) {
  using Object = Multi<std::make_integer_sequence<int, N>>;
  std::unique_ptr<Root> object = std::make_unique<Object>();
  Root* root = object.get();
  benchmark::DoNotOptimize(root);
  for (auto _ : state) {
    auto* face = dynamic_cast<Face<N - 1>*>(root);
    benchmark::DoNotOptimize(face);
  }
}
BENCHMARK_TEMPLATE(BM_DynamicCast, 1);
BENCHMARK_TEMPLATE(BM_DynamicCast, 4);
BENCHMARK_TEMPLATE(BM_DynamicCast, 16);
BENCHMARK_TEMPLATE(BM_DynamicCast, 64);

// ---- creation ----------------------------------------------------------------------------

VEKMetaClass* CompMeta() {
  static VEKMetaClass* const meta = fct_RetrieveMetaObject(
      "BenchComp", TypeOfClassImplementation, VEKBaseUnknown::MetaObject(), nullptr, "Bench");
  return meta;
}
VEKMetaClass* FactoryMeta() {
  static VEKMetaClass* const meta =
      fct_RetrieveMetaObject("BenchCompFactory", TypeOfClassCacheExtension,
                             VEKICreateInstance::MetaObject(), "BenchComp", "Bench", 16);
  return meta;
}
class BenchComp : public VEKBaseUnknown {
 public:
  VEKMetaClass* GetMetaObject() const override { return CompMeta(); }
};
class BenchFactory : public VEKICreateInstance {
 public:
  VEKMetaClass* GetMetaObject() const override { return FactoryMeta(); }
  HRESULT CreateInstance(void** object) override {
    VEKBaseUnknown* made = new BenchComp;
    *object = static_cast<IUnknown*>(made);
    return made ? S_OK : E_OUTOFMEMORY;
  }
};
VEKBaseUnknown* NewFactory() { return new BenchFactory; }
IUnknown* CreateFactory(const VEKBaseUnknown* impl, const VEKBaseUnknown* outer) {
  return ToCreateBOA(impl, outer, FactoryMeta(), IID_VEKICreateInstance, &NewFactory);
}

void BM_VEKInstantiateComponent(benchmark::State& state) {
  (void)CompMeta();
  (void)AddDictionary("BenchComp", "VEKICreateInstance", nullptr,
                      reinterpret_cast<void*>(&CreateFactory), nullptr, nullptr, nullptr, 2, 0, 2,
                      nullptr, nullptr);
  void* p = nullptr;
  if (VEKInstantiateComponent("BenchComp", IID_IUnknown, &p) != S_OK) {
    state.SkipWithError("the component is not created");
    return;
  }
  static_cast<IUnknown*>(p)->Release();
  for (auto _ : state) {
    VEKInstantiateComponent("BenchComp", IID_IUnknown, &p);
    benchmark::DoNotOptimize(p);
    static_cast<IUnknown*>(p)->Release();
  }
}
BENCHMARK(BM_VEKInstantiateComponent);

// The usual C++ alternative: a registry of factory functions by name.
struct Component {
  virtual ~Component() = default;
};
struct PlainComp : Component {};
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

void BM_StdFunctionRegistry(benchmark::State& state) {
  std::unordered_map<std::string, std::function<std::unique_ptr<Component>()>, NameHash,
                     std::equal_to<>>
      registry;
  registry.emplace("BenchComp", [] { return std::make_unique<PlainComp>(); });
  const char* name = "BenchComp";
  benchmark::DoNotOptimize(name);
  for (auto _ : state) {
    auto it = registry.find(std::string_view(name));
    std::unique_ptr<Component> made = it->second();
    benchmark::DoNotOptimize(made.get());
  }
}
BENCHMARK(BM_StdFunctionRegistry);

}  // namespace
