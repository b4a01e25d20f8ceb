// One trace line through a size-rotated file stream (1 MiB files, 3 kept) against one through
// a plain append-mode file stream, with the same prefix (time stamp, name, thread).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "QALSysTrace.h"

namespace {

// The trace root of this run, removed at exit.
struct Root {
  Root() {
    char pattern[] = "/tmp/vekbench-rotate-XXXXXX";
    if (char* dir = mkdtemp(pattern)) path = dir;
    setenv("VEKTraceDir", path.c_str(), 1);
    QALSysTraceCreateManager("-fplain.log PLAIN", nullptr);
    QALSysTraceManagerAddStreamTrace("rotated.log", "ROTATED", 3, 1 << 20);
  }
  ~Root() {
    QALSysTraceDestroyManager();
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string path;
};

Root& TheRoot() {
  static Root root;
  return root;
}

void Lines(benchmark::State& state, const char* name) {
  TheRoot();
  QALSysTrace trace(name);
  if (!trace.IsConfigured()) state.SkipWithError("the stream is missing");
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(trace.Info("line %d of the benchmark, %s", ++i, "text"));
  state.SetItemsProcessed(state.iterations());
}

void BM_TraceLine_Plain(benchmark::State& state) { Lines(state, "PLAIN"); }
void BM_TraceLine_Rotated(benchmark::State& state) { Lines(state, "ROTATED"); }
BENCHMARK(BM_TraceLine_Plain);
BENCHMARK(BM_TraceLine_Rotated);

}  // namespace
