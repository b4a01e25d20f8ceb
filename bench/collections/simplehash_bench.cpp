// The pointer hash set and the string map.
//
// VEKSysSimpleHashTable with its default functions (address identity) against
// std::unordered_set<void*> and absl::flat_hash_set<void*>: inserting N pointer keys into
// an empty set, finding each of them, and removing each of them, for N = 1,000 and
// 100,000. Times are per whole pass over the N keys. The keys are the addresses of N
// objects of 32 bytes in one array, visited in a shuffled order.
//
// QALSysHashMapString against absl::flat_hash_map<std::string, const char*> and
// std::unordered_map: looking up 37 setting names (all present) and one absent name.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "QALSysHashMapString.h"
#include "VEKSysSimpleHashTable.h"

#ifdef VEK_BENCH_HAVE_ABSL
#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "absl/strings/string_view.h"
#endif

namespace {

struct Object {
  char bytes[32];
};

// N pointer keys in a shuffled order.
std::vector<void*> Keys(size_t n) {
  static std::vector<Object> objects(100000);
  std::vector<void*> keys;
  for (size_t i = 0; i < n; ++i) keys.push_back(&objects[i]);
  std::shuffle(keys.begin(), keys.end(), std::mt19937(42));
  return keys;
}

// One shape for the three sets: Insert, Find and Erase of one key.
struct SimpleHash {
  VEKSysSimpleHashTable t;
  void Insert(void* k) { benchmark::DoNotOptimize(t.Insert(k)); }
  void Find(void* k) { benchmark::DoNotOptimize(t.Locate(k)); }
  void Erase(void* k) { benchmark::DoNotOptimize(t.Remove(k)); }
};

template <class Set>
struct Std {
  Set s;
  void Insert(void* k) { benchmark::DoNotOptimize(s.insert(k)); }
  void Find(void* k) { benchmark::DoNotOptimize(s.find(k)); }
  void Erase(void* k) { benchmark::DoNotOptimize(s.erase(k)); }
};
using UnorderedSet = Std<std::unordered_set<void*>>;
#ifdef VEK_BENCH_HAVE_ABSL
using AbslSet = Std<absl::flat_hash_set<void*>>;
#endif

template <class Set>
void BM_Insert(benchmark::State& state) {
  const std::vector<void*> keys = Keys(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    Set set;
    for (void* k : keys) set.Insert(k);
  }
}

template <class Set>
void BM_Find(benchmark::State& state) {
  const std::vector<void*> keys = Keys(static_cast<size_t>(state.range(0)));
  Set set;
  for (void* k : keys) set.Insert(k);
  std::vector<void*> probes = keys;
  std::shuffle(probes.begin(), probes.end(), std::mt19937(7));
  for (auto _ : state)
    for (void* k : probes) set.Find(k);
}

// A full set emptied; the refill is not timed.
template <class Set>
void BM_Remove(benchmark::State& state) {
  const std::vector<void*> keys = Keys(static_cast<size_t>(state.range(0)));
  std::vector<void*> probes = keys;
  std::shuffle(probes.begin(), probes.end(), std::mt19937(7));
  for (auto _ : state) {
    state.PauseTiming();
    auto* set = new Set;
    for (void* k : keys) set->Insert(k);
    state.ResumeTiming();
    for (void* k : probes) set->Erase(k);
    state.PauseTiming();
    delete set;
    state.ResumeTiming();
  }
}

BENCHMARK_TEMPLATE(BM_Insert, SimpleHash)->Arg(1000)->Arg(100000);
BENCHMARK_TEMPLATE(BM_Insert, UnorderedSet)->Arg(1000)->Arg(100000);
BENCHMARK_TEMPLATE(BM_Find, SimpleHash)->Arg(1000)->Arg(100000);
BENCHMARK_TEMPLATE(BM_Find, UnorderedSet)->Arg(1000)->Arg(100000);
BENCHMARK_TEMPLATE(BM_Remove, SimpleHash)->Arg(1000)->Arg(100000);
BENCHMARK_TEMPLATE(BM_Remove, UnorderedSet)->Arg(1000)->Arg(100000);
#ifdef VEK_BENCH_HAVE_ABSL
BENCHMARK_TEMPLATE(BM_Insert, AbslSet)->Arg(1000)->Arg(100000);
BENCHMARK_TEMPLATE(BM_Find, AbslSet)->Arg(1000)->Arg(100000);
BENCHMARK_TEMPLATE(BM_Remove, AbslSet)->Arg(1000)->Arg(100000);
#endif

// ---- string map look-ups -----------------------------------------------------------------

std::vector<std::string> SettingNames() {
  std::vector<std::string> names;
  for (int i = 0; i < 37; ++i) names.push_back("sys.settings.group" + std::to_string(i) + ".value");
  return names;
}

void BM_HashMapStringGet(benchmark::State& state) {
  const std::vector<std::string> names = SettingNames();
  QALSysHashMapString map;
  for (const std::string& n : names) map.Put(n.c_str(), n.c_str());
  const std::string absent = "sys.settings.absent.value";
  for (auto _ : state) {
    for (const std::string& n : names) benchmark::DoNotOptimize(map.Get(n.c_str()));
    benchmark::DoNotOptimize(map.Get(absent.c_str()));
  }
}
BENCHMARK(BM_HashMapStringGet);

void BM_UnorderedMapStringGet(benchmark::State& state) {
  const std::vector<std::string> names = SettingNames();
  std::unordered_map<std::string, const char*> map;
  for (const std::string& n : names) map[n] = n.c_str();
  const std::string absent = "sys.settings.absent.value";
  for (auto _ : state) {
    for (const std::string& n : names) benchmark::DoNotOptimize(map.find(n));
    benchmark::DoNotOptimize(map.find(absent));
  }
}
BENCHMARK(BM_UnorderedMapStringGet);

#ifdef VEK_BENCH_HAVE_ABSL
void BM_AbslMapStringGet(benchmark::State& state) {
  const std::vector<std::string> names = SettingNames();
  absl::flat_hash_map<std::string, const char*> map;
  for (const std::string& n : names) map[n] = n.c_str();
  const std::string absent = "sys.settings.absent.value";
  // Heterogeneous look-up by absl::string_view of the char pointer: no key is built.
  for (auto _ : state) {
    for (const std::string& n : names) benchmark::DoNotOptimize(map.find(absl::string_view(n.c_str())));
    benchmark::DoNotOptimize(map.find(absl::string_view(absent.c_str())));
  }
}
BENCHMARK(BM_AbslMapStringGet);
#endif

}  // namespace
