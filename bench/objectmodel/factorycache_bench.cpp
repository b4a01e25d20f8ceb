// The metaclass factory cache and the queries it answers.
//
// - "FactoryCacheLookup": a metaclass holding N cached (interface, level) pairs answers a
//   resolved pair by binary search; the time should grow with log N only, beside
//   std::map::find over the same keys.
// - "QueryInterfaceCachedMiss": asking an implementation for an interface its class does
//   not provide resolves the pair once, caches the miss, and afterwards answers
//   E_NOINTERFACE from the cache with N entries, without the dictionary.
// - The "AfterDictionaryFill" runs repeat a query for an interface already held (answered
//   from the component list) and the cached miss after 20000 unrelated records were
//   entered in the dictionary: neither time should change.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "VEKBaseUnknown.h"
#include "VEKDictionary.h"
#include "VEKMetaClass.h"

namespace {

GUID CacheIid(uint32_t n) { return GUID{0xCAC40000u + n, 0x5A5A, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 1}}; }
const GUID kNotProvided{0xDEAD0001u, 0x5A5A, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 2}};
const GUID kHeld{0xBEEF0001u, 0x5A5A, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 3}};

IUnknown* NoObject(const VEKBaseUnknown*, const VEKBaseUnknown*) { return nullptr; }

// A metaclass per cache size, its cache holding n pairs.
VEKMetaClass* MetaWithCache(int n) {
  static std::map<int, VEKMetaClass*> made;
  auto it = made.find(n);
  if (it != made.end()) return it->second;
  const std::string name = "BenchFactoryCache" + std::to_string(n);
  VEKMetaClass* meta = fct_RetrieveMetaObject(name.c_str(), TypeOfClassImplementation,
                                              VEKBaseUnknown::MetaObject(), nullptr, "Bench");
  for (int i = 0; i < n; ++i)
    (void)meta->AddInterfaceFactory(CacheIid(static_cast<uint32_t>(i)), &NoObject, nullptr,
                                    nullptr, 0);
  made.emplace(n, meta);
  return meta;
}

class CacheImpl : public VEKBaseUnknown {
 public:
  explicit CacheImpl(VEKMetaClass* meta) : m_meta(meta) {}
  VEKMetaClass* GetMetaObject() const override { return m_meta; }

 private:
  VEKMetaClass* m_meta;
};

void CacheSizes(benchmark::internal::Benchmark* b) {
  for (int n : {1, 16, 256, 4096}) b->Arg(n);
}

// ---- the cache itself ----------------------------------------------------------------------

void BM_FactoryCacheLookup(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const VEKMetaClass* meta = MetaWithCache(n);
  std::vector<GUID> keys;
  for (int i = 0; i < n; ++i) keys.push_back(CacheIid(static_cast<uint32_t>((i * 7919) % n)));
  size_t next = 0;
  bool found = true;
  for (auto _ : state) {
    RetFct f = meta->GetInterfaceFactory(keys[next], 0);
    benchmark::DoNotOptimize(f);
    found = found && f.create != nullptr;
    if (++next == keys.size()) next = 0;
  }
  if (!found) state.SkipWithError("a cached pair was not found");
}
BENCHMARK(BM_FactoryCacheLookup)->Apply(CacheSizes);

struct GuidLess {
  bool operator()(const std::pair<GUID, int>& a, const std::pair<GUID, int>& b) const {
    const int c = std::memcmp(&a.first, &b.first, sizeof(GUID));
    return c != 0 ? c < 0 : a.second < b.second;
  }
};

void BM_StdMapLookup(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::map<std::pair<GUID, int>, VEKCreationFunction, GuidLess> map;
  for (int i = 0; i < n; ++i) map.emplace(std::make_pair(CacheIid(static_cast<uint32_t>(i)), 0), &NoObject);
  std::vector<std::pair<GUID, int>> keys;
  for (int i = 0; i < n; ++i) keys.emplace_back(CacheIid(static_cast<uint32_t>((i * 7919) % n)), 0);
  size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.find(keys[next]));
    if (++next == keys.size()) next = 0;
  }
}
BENCHMARK(BM_StdMapLookup)->Apply(CacheSizes);

// ---- queries ---------------------------------------------------------------------------------

void CachedMiss(benchmark::State& state) {
  CacheImpl* impl = new CacheImpl(MetaWithCache(static_cast<int>(state.range(0))));
  void* p = nullptr;
  if (impl->QueryInterface(kNotProvided, &p) != E_NOINTERFACE) {  // resolves, caches the miss
    state.SkipWithError("the interface was provided");
    impl->Release();
    return;
  }
  for (auto _ : state) {
    HRESULT hr = impl->QueryInterface(kNotProvided, &p);
    benchmark::DoNotOptimize(hr);
  }
  impl->Release();
}

void HeldQuery(benchmark::State& state) {
  CacheImpl* impl = new CacheImpl(MetaWithCache(1));
  (void)VEKBaseUnknown::AddComponentNode(impl, impl, &kHeld, 0, 0, 1, 0);
  void* p = nullptr;
  if (impl->QueryInterface(kHeld, &p) != S_OK) {
    state.SkipWithError("the held interface was not answered");
    impl->Release();
    return;
  }
  static_cast<IUnknown*>(p)->Release();
  for (auto _ : state) {
    impl->QueryInterface(kHeld, &p);
    benchmark::DoNotOptimize(p);
    static_cast<IUnknown*>(p)->Release();
  }
  impl->Release();
}

void BM_QueryInterfaceCachedMiss(benchmark::State& state) { CachedMiss(state); }
BENCHMARK(BM_QueryInterfaceCachedMiss)->Apply(CacheSizes);

void BM_QueryInterfaceHeld(benchmark::State& state) { HeldQuery(state); }
BENCHMARK(BM_QueryInterfaceHeld);

// 20000 name records of other classes, entered once.
void FillDictionary() {
  static bool filled = false;
  if (filled) return;
  filled = true;
  for (int i = 0; i < 20000; ++i) {
    const std::string cls = "BenchFillerClass" + std::to_string(i);
    const std::string itf = "BenchFillerInterface" + std::to_string(i % 97);
    (void)AddDictionary(cls.c_str(), itf.c_str(), "libBenchFiller.so",
                        reinterpret_cast<void*>(&NoObject), nullptr, nullptr, nullptr, 2, 0, 0,
                        nullptr, nullptr);
  }
}

void BM_QueryInterfaceCachedMissAfterDictionaryFill(benchmark::State& state) {
  FillDictionary();
  CachedMiss(state);
}
BENCHMARK(BM_QueryInterfaceCachedMissAfterDictionaryFill)->Arg(16);

void BM_QueryInterfaceHeldAfterDictionaryFill(benchmark::State& state) {
  FillDictionary();
  HeldQuery(state);
}
BENCHMARK(BM_QueryInterfaceHeldAfterDictionaryFill);

}  // namespace
