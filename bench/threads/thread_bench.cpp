// Starting a thread and joining it: VEKThreads against std::thread.
#include <benchmark/benchmark.h>

#include <thread>

#include "VEKThreads.h"

namespace {

int32_t Nothing(void*) { return 0; }

// One object run again and again.
void BM_VEKThreadsRunJoin(benchmark::State& state) {
  VEKThreads t;
  t.SetFunction(&Nothing);
  for (auto _ : state) {
    t.Run();
    t.Join();
  }
}
BENCHMARK(BM_VEKThreadsRunJoin)->UseRealTime();

// A new object for each thread, as std::thread makes one.
void BM_VEKThreadsBuildRunJoin(benchmark::State& state) {
  for (auto _ : state) {
    VEKThreads t;
    t.SetFunction(&Nothing);
    t.Run();
    t.Join();
  }
}
BENCHMARK(BM_VEKThreadsBuildRunJoin)->UseRealTime();

void BM_StdThreadSpawnJoin(benchmark::State& state) {
  for (auto _ : state) {
    std::thread t([] { benchmark::DoNotOptimize(Nothing(nullptr)); });
    t.join();
  }
}
BENCHMARK(BM_StdThreadSpawnJoin)->UseRealTime();

}  // namespace
