// The C runtime locale and the language queries, beside what a user would otherwise write:
//  - switching the calling thread's LC_NUMERIC to German and back with a ThreadLC scope
//    (the thread already in per-thread mode, as threads of the library run, and from the
//    process mode) against bare uselocale() with a locale object made beforehand;
//  - the ANSI code page of a language name from the fixed table, the code page of a
//    language of the supported-languages file, and the state's maximum character size,
//    against a std::unordered_map look-up.
#include <benchmark/benchmark.h>
#include <locale.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include "QALSysCLocale.h"
#include "QALSysNLS.h"
#include "QALSysNLSCore.h"

namespace {

void BM_ThreadLCSwitchPerThread(benchmark::State& state) {
  QALSysCLocaleSetPerThread(true);
  for (auto _ : state) {
    HRESULT hr = E_FAIL;
    QALSysCLocale::ThreadLC scope(LC_NUMERIC, "German_Germany.utf8", &hr);
    benchmark::DoNotOptimize(hr);
  }
  QALSysCLocaleSetPerThread(false);
}
BENCHMARK(BM_ThreadLCSwitchPerThread);

void BM_ThreadLCSwitchFromProcessMode(benchmark::State& state) {
  for (auto _ : state) {
    HRESULT hr = E_FAIL;
    QALSysCLocale::ThreadLC scope(LC_NUMERIC, "German_Germany.utf8", &hr);
    benchmark::DoNotOptimize(hr);
  }
}
BENCHMARK(BM_ThreadLCSwitchFromProcessMode);

void BM_BareUselocale(benchmark::State& state) {
  locale_t german = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", duplocale(LC_GLOBAL_LOCALE));
  if (!german) {
    state.SkipWithError("de_DE.UTF-8 is not installed (./build.sh generates it)");
    return;
  }
  for (auto _ : state) {
    locale_t old = uselocale(german);
    benchmark::DoNotOptimize(old);
    uselocale(old);
  }
  freelocale(german);
}
BENCHMARK(BM_BareUselocale);

const char* const kNames[] = {"English", "Japanese", "Russian", "Traditional_Chinese", "Polish"};

void BM_ANSICodePageByLanguage(benchmark::State& state) {
  size_t i = 0;
  char page[QALSysNLSCodePageTextSize];
  for (auto _ : state) {
    benchmark::DoNotOptimize(QALGetANSICodePageByLanguage(kNames[i++ % 5], page));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ANSICodePageByLanguage);

void BM_UnorderedMapLookup(benchmark::State& state) {
  const std::unordered_map<std::string, std::string> table = {
      {"English", "1252"}, {"French", "1252"}, {"German", "1252"}, {"Japanese", "932"},
      {"Simplified_Chinese", "936"}, {"Korean", "949"}, {"Czech", "1250"}, {"Polish", "1250"},
      {"Russian", "1251"}, {"Traditional_Chinese", "950"}};
  size_t i = 0;
  for (auto _ : state) {
    auto it = table.find(kNames[i++ % 5]);
    benchmark::DoNotOptimize(it);
  }
}
BENCHMARK(BM_UnorderedMapLookup);

// A supported-languages file for the list query.
struct LanguageFile {
  std::string path = "/tmp/vek-nls-bench-" + std::to_string(::getpid()) + ".txt";
  LanguageFile() {
    std::FILE* f = std::fopen(path.c_str(), "w");
    std::fputs("*NT*\n", f);
    for (const char* n : kNames) std::fprintf(f, "%s X xx_XX.1252 1252\n", n);
    std::fputs("*END*\n", f);
    std::fclose(f);
    setenv("QALSysNLSInstallPath", path.c_str(), 1);
  }
  ~LanguageFile() { std::remove(path.c_str()); }
};

void BM_CodePageByLanguageFromTheFile(benchmark::State& state) {
  LanguageFile file;
  size_t i = 0;
  for (auto _ : state) {
    HRESULT hr = E_FAIL;
    benchmark::DoNotOptimize(GetCodePageByLanguage(kNames[i++ % 5], &hr));
  }
}
BENCHMARK(BM_CodePageByLanguageFromTheFile);

void BM_MultiByteCharMaxSize(benchmark::State& state) {
  LanguageFile file;
  InitNLSCore(nullptr, true);
  for (auto _ : state) benchmark::DoNotOptimize(QALGetMultiByteCharMaxSize());
}
BENCHMARK(BM_MultiByteCharMaxSize);

}  // namespace
