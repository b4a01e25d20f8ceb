// Building and canonicalising 10,000 mixed paths (drive, UNC, extended-length and relative
// paths with mixed separators, "." and ".." components and runs of separators):
// QALSysPath built from UTF-16 text, in a new object per path and in one reused object,
// against std::filesystem::path made from the same text in its host form ("/" for "\")
// and lexically_normal.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "QALSysPath.h"

namespace {

constexpr size_t kPaths = 10000;

struct Texts {
  std::vector<std::u16string> windows;
  std::vector<std::string> host;
};

const Texts& Paths() {
  static const Texts texts = [] {
    Texts t;
    const char* roots[] = {"C:\\", "d:/", "\\\\server\\share\\", "//srv/data/", "\\\\?\\C:\\",
                           "", "work\\"};
    const char* names[] = {"Program Files", "src", "..", ".", "include", "VEKTarnel", "a",
                           "build.ninja", "x64", "Release"};
    uint32_t x = 2024;
    while (t.windows.size() < kPaths) {
      x = x * 1103515245 + 12345;
      std::string text = roots[(x >> 16) % 7];
      const int depth = 2 + static_cast<int>((x >> 8) % 7);
      for (int i = 0; i < depth; ++i) {
        x = x * 1103515245 + 12345;
        text += names[(x >> 16) % 10];
        text += (x >> 12) % 5 == 0 ? "/" : ((x >> 13) % 7 == 0 ? "\\\\" : "\\");
      }
      text += "file" + std::to_string(t.windows.size()) + ".txt";
      t.windows.emplace_back(text.begin(), text.end());
      for (char& c : text)
        if (c == '\\') c = '/';
      t.host.push_back(text);
    }
    return t;
  }();
  return texts;
}

void Finish(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPaths));
}

void BM_QALSysPath_NewObject(benchmark::State& state) {
  const Texts& t = Paths();
  for (auto _ : state) {
    for (const std::u16string& text : t.windows) {
      QALSysPath path;
      benchmark::DoNotOptimize(path.Set(text.c_str()));
    }
  }
  Finish(state);
}
BENCHMARK(BM_QALSysPath_NewObject);

void BM_QALSysPath_ReusedObject(benchmark::State& state) {
  const Texts& t = Paths();
  QALSysPath path;
  for (auto _ : state) {
    for (const std::u16string& text : t.windows) benchmark::DoNotOptimize(path.Set(text.c_str()));
  }
  Finish(state);
}
BENCHMARK(BM_QALSysPath_ReusedObject);

void BM_StdFilesystem_LexicallyNormal(benchmark::State& state) {
  const Texts& t = Paths();
  for (auto _ : state) {
    for (const std::string& text : t.host) {
      std::filesystem::path normal = std::filesystem::path(text).lexically_normal();
      benchmark::DoNotOptimize(normal);
    }
  }
  Finish(state);
}
BENCHMARK(BM_StdFilesystem_LexicallyNormal);

}  // namespace
