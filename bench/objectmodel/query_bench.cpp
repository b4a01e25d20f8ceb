// The interface query against dynamic_cast (component creation: creation_bench.cpp).
//
// QueryInterface hits: an implementation whose component list holds N nodes, each the
// implementation itself answering one interface. "MostRecent" asks the same interface
// every time (the hit is moved to the head of the list); "RoundRobin" asks the N
// interfaces in turn, so every hit is at the far end. Each query is paired with the
// Release that gives its reference back. dynamic_cast crosses from a root to the last of
// N interface bases of one object.
#include <benchmark/benchmark.h>

#include <memory>
#include <utility>
#include <vector>

#include "VEKBaseUnknown.h"
#include "VEKMetaClass.h"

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

}  // namespace
