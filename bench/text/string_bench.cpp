// Copying and hashing a shared string representation against std::u16string.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "QALStringPool.h"
#include "VEKInterUnicodeString.h"

namespace {

using Rep = VEKInterUnicodeString;

std::u16string Text(size_t n) {
  std::u16string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char16_t>(u'a' + i % 26));
  return s;
}

Rep* MakeUCS(const std::u16string& text) {
  Rep* rep = Rep::NewUCSRep(static_cast<int>(text.size()));
  std::memcpy(rep->_GetUCSMain(), text.data(), text.size() * sizeof(char16_t));
  return rep;
}

// A copy of a string value: one count up, one count down.
void BM_RepCopy(benchmark::State& state) {
  Rep* rep = MakeUCS(Text(static_cast<size_t>(state.range(0))));
  for (auto _ : state) {
    Rep* copy = rep;
    copy->AddRef();
    benchmark::DoNotOptimize(copy);
    copy->Release();
  }
  rep->Release();
}
BENCHMARK(BM_RepCopy)->Arg(8)->Arg(64)->Arg(1024);

void BM_U16StringCopy(benchmark::State& state) {
  const std::u16string text = Text(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    std::u16string copy = text;
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_U16StringCopy)->Arg(8)->Arg(64)->Arg(1024);

// Building and dropping a short string with and without the pool. The header and the text
// are one block: with the 30-byte header, 65 bytes of text and the NUL make a 96-byte block
// (the last pooled class), 66 bytes a 97-byte one that always comes from the heap.
void BM_RepNewRelease(benchmark::State& state) {
  QALStringPoolSetForCurrentThrd(state.range(1) != 0);
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Rep* rep = Rep::NewMBCSRep(n);
    benchmark::DoNotOptimize(rep);
    rep->Release();
  }
  QALStringPoolSetForCurrentThrd(false);
  QALStringPoolFlush();
}
BENCHMARK(BM_RepNewRelease)
    ->Args({16, 0})
    ->Args({16, 1})
    ->Args({60, 0})
    ->Args({60, 1})
    ->Args({65, 1})
    ->Args({66, 1});

// The hash key computed afresh (the cached key costs one load).
void BM_RepHashKey(benchmark::State& state) {
  Rep* rep = MakeUCS(Text(static_cast<size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(rep->_ComputeHashKeyValue());
  rep->Release();
}
BENCHMARK(BM_RepHashKey)->Arg(8)->Arg(64)->Arg(1024);

void BM_RepHashKeyCached(benchmark::State& state) {
  Rep* rep = MakeUCS(Text(static_cast<size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(rep->ComputeHashKey());
  rep->Release();
}
BENCHMARK(BM_RepHashKeyCached)->Arg(8)->Arg(1024);

void BM_U16StringHashLoop(benchmark::State& state) {
  const std::u16string text = Text(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    uint32_t h = 0;
    for (char16_t c : text) h = h * 37 + c;
    benchmark::DoNotOptimize(h & 0x7FFFFFFFu);
  }
}
BENCHMARK(BM_U16StringHashLoop)->Arg(8)->Arg(64)->Arg(1024);

}  // namespace
