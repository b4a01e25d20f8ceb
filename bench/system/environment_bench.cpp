// Environment look-ups and expansion.
//
// One look-up of a present and of an absent name: getenv, VEKGetEnv (the same, through
// the library), VEKGetEnvValue (with the copy it hands out, freed), QALGetEnvInt (UTF-16
// name and value, then the sibling library) and the environment manager's GetEnv
// answered by its name table.
//
// Expansion of a 1 KiB entry holding 20 references to 20 names of the name table:
// BuildEnvironString (which records the tags) and ExpandAllEnvironStrings, against the
// same expansion written with std::string and std::unordered_map. The manager is made
// again outside the timing for each round.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "QALSysEnvironment.h"
#include "QALSysEnvironmentManager.h"
#include "VEKUnicodeString.h"
#include "platform/base.h"

namespace {

const char* const kPresent = "VEKBenchPresent";
const char* const kAbsent = "VEKBenchAbsentName";

struct SetUp {
  SetUp() { setenv(kPresent, "/opt/suite/engineering/bin", 1); }
} g_setUp;

void BM_Getenv(benchmark::State& state) {
  const char* name = state.range(0) ? kPresent : kAbsent;
  for (auto _ : state) benchmark::DoNotOptimize(std::getenv(name));
}
BENCHMARK(BM_Getenv)->Arg(1)->Arg(0);

void BM_VEKGetEnv(benchmark::State& state) {
  const char* name = state.range(0) ? kPresent : kAbsent;
  for (auto _ : state) benchmark::DoNotOptimize(VEKGetEnv(name));
}
BENCHMARK(BM_VEKGetEnv)->Arg(1)->Arg(0);

void BM_VEKGetEnvValue(benchmark::State& state) {
  const char* name = state.range(0) ? kPresent : kAbsent;
  for (auto _ : state) {
    char* v = nullptr;
    benchmark::DoNotOptimize(VEKGetEnvValue(name, &v));
    vekplat::Free(v);
  }
}
BENCHMARK(BM_VEKGetEnvValue)->Arg(1)->Arg(0);

void BM_QALGetEnvInt(benchmark::State& state) {
  const char* name = state.range(0) ? kPresent : kAbsent;
  VEKUnicodeString v;
  for (auto _ : state) benchmark::DoNotOptimize(QALGetEnvInt(name, &v));
}
BENCHMARK(BM_QALGetEnvInt)->Arg(1)->Arg(0);

void BM_ManagerGetEnv(benchmark::State& state) {
  QALSysEnvironmentManager m;
  for (int i = 0; i < 40; ++i) m.PutEnvInTable(("NAME" + std::to_string(i)).c_str(), "value");
  m.PutEnvInTable(kPresent, "/opt/suite/engineering/bin");
  const char* name = state.range(0) ? kPresent : kAbsent;
  for (auto _ : state) benchmark::DoNotOptimize(m.GetEnv(name));
}
BENCHMARK(BM_ManagerGetEnv)->Arg(1)->Arg(0);

// ---- expansion ---------------------------------------------------------------------------

constexpr int kReferences = 20;

std::string Name(int i) { return "REF" + std::to_string(i); }
std::string Value(int i) { return "/value/" + std::to_string(i); }

// About 1 KiB: the name, then 20 references with text between them.
std::string Entry() {
  std::string e = "LONG=";
  for (int i = 0; i < kReferences; ++i) {
    e += "${" + Name(i) + "}";
    e += std::string(44, static_cast<char>('a' + i % 26));
  }
  return e;
}

void BM_ManagerExpand(benchmark::State& state) {
  const std::string entry = Entry();
  for (auto _ : state) {
    state.PauseTiming();
    auto* m = new QALSysEnvironmentManager;
    for (int i = 0; i < kReferences; ++i) m->PutEnvInTable(Name(i).c_str(), Value(i).c_str());
    m->BuildDynamicEnviron(1);
    state.ResumeTiming();
    m->BuildEnvironString(&m->DynamicEnviron[0], entry.c_str());
    benchmark::DoNotOptimize(m->ExpandAllEnvironStrings());
    state.PauseTiming();
    delete m;
    state.ResumeTiming();
  }
  state.counters["bytes"] = static_cast<double>(entry.size());
}
BENCHMARK(BM_ManagerExpand);

void BM_StdStringExpand(benchmark::State& state) {
  const std::string entry = Entry();
  for (auto _ : state) {
    state.PauseTiming();
    auto* table = new std::unordered_map<std::string, std::string>;
    for (int i = 0; i < kReferences; ++i) (*table)[Name(i)] = Value(i);
    state.ResumeTiming();
    std::string text = entry;
    // Each tag found, looked up and replaced everywhere, left to right.
    std::vector<std::string> tags;
    for (size_t open = text.find("${"); open != std::string::npos; open = text.find("${", open + 2)) {
      const size_t close = text.find('}', open);
      if (close == std::string::npos) break;
      tags.push_back(text.substr(open, close - open + 1));
    }
    for (const std::string& tag : tags) {
      auto it = table->find(tag.substr(2, tag.size() - 3));
      if (it == table->end()) continue;
      for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + it->second.size()))
        text.replace(at, tag.size(), it->second);
    }
    benchmark::DoNotOptimize(text);
    state.PauseTiming();
    delete table;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StdStringExpand);

}  // namespace
