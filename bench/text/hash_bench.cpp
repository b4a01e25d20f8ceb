// String hashes.
//
// - Version 2 samples about 64 elements of a text of 400 or more: its time should stop
//   growing at 400 and stay flat up to 1 Mi elements, while the full version-3 hash and
//   std::hash over a std::u16string_view / std::string_view grow with the length.
// - Version 3 over multibyte text converts through a small buffer on the stack, and the
//   optimistic form converts nothing while the text is ASCII: on ASCII text
//   HashV3FromMBCSOptimistic should be well below HashV3FromMBCS (code page 1252); on
//   text that leaves ASCII at once the two should be alike. Bytes per second should not
//   fall as the text grows (no allocation sized by the text).
//
// - The computed (not cached) hash key of a string, 64 units and 1 KiB, beside absl::Hash
//   over the same text as a std::u16string_view (when Abseil is present) and std::hash.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#ifdef VEK_BENCH_HAVE_ABSL
#include <absl/hash/hash.h>
#endif

#include "QALSysCodePage.h"
#include "QALSysUCAlgorithm.h"
#include "VEKInterUnicodeString.h"
#include "VEKUnicodeString.h"

namespace UC = QALSysUCAlgorithm;

namespace {

std::u16string Units(size_t n) {
  std::u16string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char16_t>(u'a' + i % 26));
  return s;
}

std::string Bytes(size_t n, bool ascii) {
  // Code page 1252 text with umlauts and sharp s; the ASCII sample has the same length.
  const char* sample = ascii ? "Koln, Gruss aus Koln. " : "K\xF6ln, Gr\xFC\xDF aus K\xF6ln. ";
  std::string s;
  while (s.size() < n) s += sample;
  s.resize(n);
  return s;
}

void Lengths(benchmark::internal::Benchmark* b) {
  for (int n : {64, 399, 400, 4096, 65536, 1 << 20}) b->Arg(n);
}

// ---- version 2 against full hashes -----------------------------------------------------------

void BM_HashV2UCS2(benchmark::State& state) {
  const std::u16string s = Units(static_cast<size_t>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(UC::HashV2UCS2(s.data(), static_cast<unsigned int>(s.size())));
}
BENCHMARK(BM_HashV2UCS2)->Apply(Lengths);

void BM_HashV2MBCS(benchmark::State& state) {
  const std::string s = Bytes(static_cast<size_t>(state.range(0)), true);
  for (auto _ : state)
    benchmark::DoNotOptimize(UC::HashV2MBCS(s.data(), static_cast<unsigned int>(s.size())));
}
BENCHMARK(BM_HashV2MBCS)->Apply(Lengths);

void BM_HashV3FromUCS2(benchmark::State& state) {
  const std::u16string s = Units(static_cast<size_t>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(UC::HashV3FromUCS2(s.data(), static_cast<unsigned int>(s.size()), 0));
}
BENCHMARK(BM_HashV3FromUCS2)->Apply(Lengths);

void BM_StdHashU16(benchmark::State& state) {
  const std::u16string s = Units(static_cast<size_t>(state.range(0)));
  const std::hash<std::u16string_view> hash;
  for (auto _ : state) benchmark::DoNotOptimize(hash(std::u16string_view(s)));
}
BENCHMARK(BM_StdHashU16)->Apply(Lengths);

void BM_StdHashBytes(benchmark::State& state) {
  const std::string s = Bytes(static_cast<size_t>(state.range(0)), true);
  const std::hash<std::string_view> hash;
  for (auto _ : state) benchmark::DoNotOptimize(hash(std::string_view(s)));
}
BENCHMARK(BM_StdHashBytes)->Apply(Lengths);

// ---- computed hash keys against the peers ---------------------------------------------------

void KeyLengths(benchmark::internal::Benchmark* b) { b->Arg(64)->Arg(512); }  // 128 B, 1 KiB

void BM_KeyComputedUCS(benchmark::State& state) {
  const std::u16string s = Units(static_cast<size_t>(state.range(0)));
  VEKUnicodeString v;
  v.BuildFromUCChar(s.data(), static_cast<int>(s.size()));
  const VEKInterUnicodeString* rep =
      VEKInterUnicodeString::_FromBuffer(static_cast<const void*>(v.ConvertToUCChar()));
  for (auto _ : state) benchmark::DoNotOptimize(rep->_ComputeHashKeyValue());
  state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_KeyComputedUCS)->Apply(KeyLengths);

void BM_KeyComputedMBCS(benchmark::State& state) {
  const std::string s = Bytes(static_cast<size_t>(state.range(0)) * 2, true);
  const VEKUnicodeString v(s.c_str());
  const VEKInterUnicodeString* rep =
      VEKInterUnicodeString::_FromBuffer(static_cast<const void*>(v.ConvertToChar()));
  for (auto _ : state) benchmark::DoNotOptimize(rep->_ComputeHashKeyValue());
  state.SetLabel("ascii, bytes of the same size");
  state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_KeyComputedMBCS)->Apply(KeyLengths);

#ifdef VEK_BENCH_HAVE_ABSL
void BM_KeyAbslHash(benchmark::State& state) {
  const std::u16string s = Units(static_cast<size_t>(state.range(0)));
  const absl::Hash<std::u16string_view> hash;
  for (auto _ : state) benchmark::DoNotOptimize(hash(std::u16string_view(s)));
  state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_KeyAbslHash)->Apply(KeyLengths);
#endif

void BM_KeyStdHash(benchmark::State& state) {
  const std::u16string s = Units(static_cast<size_t>(state.range(0)));
  const std::hash<std::u16string_view> hash;
  for (auto _ : state) benchmark::DoNotOptimize(hash(std::u16string_view(s)));
  state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_KeyStdHash)->Apply(KeyLengths);

// ---- version 3 over multibyte text -----------------------------------------------------------

void MbcsArgs(benchmark::internal::Benchmark* b) {
  for (int ascii : {1, 0})
    for (int n : {256, 4096, 1 << 20}) b->Args({ascii, n});
}

template <unsigned int (*Hash)(const char*, unsigned int, unsigned int, const QALSysCodePage*)>
void HashMbcs(benchmark::State& state) {
  const QALSysCodePage cp("1252");
  const std::string s = Bytes(static_cast<size_t>(state.range(1)), state.range(0) != 0);
  for (auto _ : state)
    benchmark::DoNotOptimize(Hash(s.data(), static_cast<unsigned int>(s.size()), 0, &cp));
  state.SetLabel(state.range(0) ? "ascii" : "latin1");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}

void BM_HashV3FromMBCS(benchmark::State& state) { HashMbcs<&UC::HashV3FromMBCS>(state); }
BENCHMARK(BM_HashV3FromMBCS)->Apply(MbcsArgs);

void BM_HashV3FromMBCSOptimistic(benchmark::State& state) {
  HashMbcs<&UC::HashV3FromMBCSOptimistic>(state);
}
BENCHMARK(BM_HashV3FromMBCSOptimistic)->Apply(MbcsArgs);

}  // namespace
