// Interned names and GUIDs.
//
// Tables that keep interned values compare them by pointer, which is one compare whatever
// the text ("PointerCompare"), against strcmp of two equal texts in different buffers
// and the GUID's value comparison. Interning a text or GUID already stored (a lookup
// that finds it) is measured beside std::unordered_set's find on the same values; it is
// paid once per registration, not per comparison.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "VEKInternedNames.h"

namespace {

// Names of about `length` bytes, all different in their last characters.
std::vector<std::string> Names(int count, int length) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    // For length 16 the 13-character stem is cut to "BenchInter" and "100000" is added; for 64,
    // five "Component" pieces give exactly 58 characters before the number. The length must be at
    // least 6, the room kept for the digits.
    std::string s = "BenchInterned";
    while (static_cast<int>(s.size()) < length - 6) s += "Component";
    s.resize(static_cast<size_t>(length - 6));
    // Starting at 100000 keeps the number at six digits, so the names of one call have equal
    // length and a long common prefix.
    s += std::to_string(100000 + i);
    names.push_back(s);
  }
  return names;
}

constexpr int kNames = 1024;

void BM_PointerCompare(benchmark::State& state) {
  const std::vector<std::string> names = Names(2, static_cast<int>(state.range(0)));
  const char* a = AddStringInDico(names[0].c_str(), 1);
  // The temporary string puts the same text in another buffer, which is gone after this statement.
  // The compare is therefore meaningful only if both calls return the one stored text; the counter
  // "same" reports this as 1.
  const char* b = AddStringInDico(std::string(names[0]).c_str(), 1);
  benchmark::DoNotOptimize(a);
  benchmark::DoNotOptimize(b);
  for (auto _ : state) benchmark::DoNotOptimize(a == b);
  state.counters["same"] = a == b ? 1 : 0;
}
BENCHMARK(BM_PointerCompare)->Arg(16)->Arg(64)->Arg(256);

void BM_Strcmp(benchmark::State& state) {
  const std::vector<std::string> names = Names(1, static_cast<int>(state.range(0)));
  const std::string a = names[0], b = names[0];
  const char* pa = a.c_str();
  const char* pb = b.c_str();
  // Equal texts make strcmp read to the terminator, its longest case. Passing the pointers through
  // DoNotOptimize in each pass keeps the compiler from computing the result once and reusing it.
  for (auto _ : state) {
    benchmark::DoNotOptimize(pa);
    benchmark::DoNotOptimize(pb);
    benchmark::DoNotOptimize(std::strcmp(pa, pb) == 0);
  }
}
BENCHMARK(BM_Strcmp)->Arg(16)->Arg(64)->Arg(256);

void BM_InternTextHit(benchmark::State& state) {
  const std::vector<std::string> names = Names(kNames, static_cast<int>(state.range(0)));
  // Storing the names beforehand makes the timed calls pure hits; otherwise the first pass would
  // also time insertion.
  for (const std::string& n : names) (void)AddStringInDico(n.c_str(), 1);
  size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(AddStringInDico(names[next].c_str(), 1));
    // Wrapping by a compare avoids a division inside the timed loop.
    if (++next == names.size()) next = 0;
  }
}
BENCHMARK(BM_InternTextHit)->Arg(16)->Arg(64)->Arg(256);

void BM_UnorderedSetTextFind(benchmark::State& state) {
  const std::vector<std::string> names = Names(kNames, static_cast<int>(state.range(0)));
  // The set holds views into the strings of names, so that vector must outlive it and stay
  // unchanged.
  const std::unordered_set<std::string_view> set(names.begin(), names.end());
  const std::vector<std::string> probes = names;  // other buffers, same texts
  size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(set.find(std::string_view(probes[next])));
    if (++next == probes.size()) next = 0;
  }
}
BENCHMARK(BM_UnorderedSetTextFind)->Arg(16)->Arg(64)->Arg(256);

// ---- GUIDs ---------------------------------------------------------------------------------

GUID BenchGuid(uint32_t n) { return GUID{0x1A7E0000u + n, 0x1234, 0x4000, {0x80, 1, 2, 3, 4, 5, 6, 7}}; }

// Hashes the 16 bytes as two 64-bit words, copied with memcpy because a GUID need not be aligned
// for them. The product is formed before the XOR; it spreads the first word, where the GUIDs made
// by BenchGuid differ, and its unsigned overflow simply wraps.
struct GuidHash {
  size_t operator()(const GUID& g) const {
    uint64_t lo = 0, hi = 0;
    std::memcpy(&lo, &g, 8);
    std::memcpy(&hi, reinterpret_cast<const char*>(&g) + 8, 8);
    return std::hash<uint64_t>()(lo * 0x9E3779B97F4A7C15ull ^ hi);
  }
};

void BM_GuidValueCompare(benchmark::State& state) {
  GUID a = BenchGuid(7), b = BenchGuid(7);
  // Both values are made opaque in each pass, so the comparison is done again and not folded to a
  // constant.
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    benchmark::DoNotOptimize(a == b);
  }
}
BENCHMARK(BM_GuidValueCompare);

void BM_GuidPointerCompare(benchmark::State& state) {
  const GUID a = BenchGuid(7), b = BenchGuid(7);
  // Two separate objects with equal values are interned; "same" is 1 when they yield one pointer,
  // which is what lets a pointer compare replace the value compare.
  const GUID* pa = InternGUID(&a);
  const GUID* pb = InternGUID(&b);
  benchmark::DoNotOptimize(pa);
  benchmark::DoNotOptimize(pb);
  for (auto _ : state) benchmark::DoNotOptimize(pa == pb);
  state.counters["same"] = pa == pb ? 1 : 0;
}
BENCHMARK(BM_GuidPointerCompare);

void BM_InternGuidHit(benchmark::State& state) {
  std::vector<GUID> guids;
  for (int i = 0; i < kNames; ++i) guids.push_back(BenchGuid(static_cast<uint32_t>(i)));
  // Interned once before timing, so the loop measures finding a stored GUID.
  for (const GUID& g : guids) (void)InternGUID(&g);
  size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(InternGUID(&guids[next]));
    if (++next == guids.size()) next = 0;
  }
}
BENCHMARK(BM_InternGuidHit);

void BM_UnorderedSetGuidFind(benchmark::State& state) {
  std::unordered_set<GUID, GuidHash> set;
  std::vector<GUID> guids;
  for (int i = 0; i < kNames; ++i) guids.push_back(BenchGuid(static_cast<uint32_t>(i)));
  // The probes are the inserted GUIDs themselves, so each find is a hit, matching the interning
  // run above.
  set.insert(guids.begin(), guids.end());
  size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(set.find(guids[next]));
    if (++next == guids.size()) next = 0;
  }
}
BENCHMARK(BM_UnorderedSetGuidFind);

}  // namespace
