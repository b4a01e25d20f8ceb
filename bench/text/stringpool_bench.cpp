// The string block pool against the heap (glibc malloc/free).
//
// With pooling on, a block of up to 96 bytes is one list pop to take and one list push to
// give back: "Pooled" should be a few nanoseconds at every size from 8 to 96 bytes and
// below malloc/free; 97 bytes is past the last class and pays the heap's price. "Off" is
// the same call with pooling off (the heap behind the pool's interface). "Burst" takes 64
// blocks before giving them back, so the list really grows and shrinks. The threaded runs
// give every thread its own cache: the time per pair should stay flat as threads are
// added; "Off" with threads shows what the heap path behind the pool adds under sharing.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "QALStringPool.h"

namespace {

void Sizes(benchmark::internal::Benchmark* b) {
  for (int n : {8, 24, 64, 96, 97}) b->Arg(n);
}

// Pooling on for the calling benchmark thread while it lives.
struct Pooling {
  explicit Pooling(bool on) { QALStringPoolSetForCurrentThrd(on); }
  ~Pooling() { QALStringPoolSetForCurrentThrd(false); }
};

void PoolPairs(benchmark::State& state, bool on) {
  const size_t size = static_cast<size_t>(state.range(0));
  Pooling pooling(on);
  StringPoolFree(StringPoolAlloc(size, nullptr), size);  // prime the class
  for (auto _ : state) {
    void* block = StringPoolAlloc(size, nullptr);
    benchmark::DoNotOptimize(block);
    StringPoolFree(block, size);
  }
}

void BM_StringPoolPooled(benchmark::State& state) { PoolPairs(state, true); }
BENCHMARK(BM_StringPoolPooled)->Apply(Sizes);

void BM_StringPoolOff(benchmark::State& state) { PoolPairs(state, false); }
BENCHMARK(BM_StringPoolOff)->Apply(Sizes);

void BM_MallocFree(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    void* block = std::malloc(size);
    benchmark::DoNotOptimize(block);
    std::free(block);
  }
}
BENCHMARK(BM_MallocFree)->Apply(Sizes);

// ---- 64 blocks taken, then given back ------------------------------------------------------

constexpr int kBurst = 64;

void BM_StringPoolPooledBurst(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  Pooling pooling(true);
  void* blocks[kBurst];
  for (auto _ : state) {
    for (void*& b : blocks) b = StringPoolAlloc(size, nullptr);
    benchmark::DoNotOptimize(blocks);
    for (void* b : blocks) StringPoolFree(b, size);
  }
  state.SetItemsProcessed(state.iterations() * kBurst);
}
BENCHMARK(BM_StringPoolPooledBurst)->Arg(24)->Arg(96);

void BM_MallocFreeBurst(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  void* blocks[kBurst];
  for (auto _ : state) {
    for (void*& b : blocks) b = std::malloc(size);
    benchmark::DoNotOptimize(blocks);
    for (void* b : blocks) std::free(b);
  }
  state.SetItemsProcessed(state.iterations() * kBurst);
}
BENCHMARK(BM_MallocFreeBurst)->Arg(24)->Arg(96);

// ---- several pooling threads ---------------------------------------------------------------

BENCHMARK(BM_StringPoolPooled)->Arg(32)->Threads(2)->Threads(4)->Threads(8);
BENCHMARK(BM_MallocFree)->Arg(32)->Threads(2)->Threads(4)->Threads(8);
BENCHMARK(BM_StringPoolOff)->Arg(32)->Threads(2)->Threads(4)->Threads(8);

}  // namespace
