// One 80-byte line to a file, flushed: a trace against fprintf + fflush (of the bare
// message, and of the same line with a prefix made by hand) and spdlog's basic file sink;
// a trace that no stream lists against a disabled spdlog logger.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "QALSysTrace.h"

#ifdef VEK_BENCH_HAVE_SPDLOG
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#endif

namespace {

const std::string kText(80, 'x');

// A directory of this run; the trace root and the peers' files.
const std::string& Directory() {
  static const std::string dir = [] {
    char name[] = "/tmp/vektracebenchXXXXXX";
    std::string d = mkdtemp(name);
    setenv("VEKTraceDir", d.c_str(), 1);
    std::atexit([] { std::filesystem::remove_all(Directory()); });
    return d;
  }();
  return dir;
}

QALSysTrace& FileTrace() {
  static QALSysTrace* t = [] {
    Directory();
    QALSysTraceCreateManager("-fbench BENCH", nullptr);
    return new QALSysTrace("BENCH");
  }();
  return *t;
}

void BM_TraceLineToFile(benchmark::State& state) {
  QALSysTrace& t = FileTrace();
  for (auto _ : state) benchmark::DoNotOptimize(t.Info("%s", kText.c_str()));
}
BENCHMARK(BM_TraceLineToFile);

void BM_FprintfFflush(benchmark::State& state) {
  FILE* f = std::fopen((Directory() + "/plain").c_str(), "a");
  for (auto _ : state) {
    std::fprintf(f, "%s\n", kText.c_str());
    std::fflush(f);
  }
  std::fclose(f);
}
BENCHMARK(BM_FprintfFflush);

// The same line as the trace writes, prefix made by hand: kind, UTC time with
// milliseconds, name and thread id.
void BM_FprintfFflushSameLine(benchmark::State& state) {
  FILE* f = std::fopen((Directory() + "/prefixed").c_str(), "a");
  const unsigned tid = static_cast<unsigned>(gettid());
  for (auto _ : state) {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    tm t;
    gmtime_r(&ts.tv_sec, &t);
    std::fprintf(f, "[I][%d-%02d-%02dT%02d:%02d:%02d.%03dZ][BENCH][%08x] %s\n", t.tm_year + 1900,
                 t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                 static_cast<int>(ts.tv_nsec / 1000000), tid, kText.c_str());
    std::fflush(f);
  }
  std::fclose(f);
}
BENCHMARK(BM_FprintfFflushSameLine);

void BM_TraceDisabled(benchmark::State& state) {
  FileTrace();
  QALSysTrace off("NOTLISTED");
  for (auto _ : state) benchmark::DoNotOptimize(off.Info("%s %d", kText.c_str(), 1));
}
BENCHMARK(BM_TraceDisabled);

#ifdef VEK_BENCH_HAVE_SPDLOG
void BM_SpdlogBasicFileSink(benchmark::State& state) {
  auto logger = spdlog::basic_logger_mt("file", Directory() + "/spdlog");
  logger->flush_on(spdlog::level::info);
  for (auto _ : state) logger->info("{}", kText);
  spdlog::drop("file");
}
BENCHMARK(BM_SpdlogBasicFileSink);

void BM_SpdlogDisabled(benchmark::State& state) {
  auto logger = spdlog::basic_logger_mt("off", Directory() + "/spdlog-off");
  logger->set_level(spdlog::level::off);
  for (auto _ : state) logger->info("{} {}", kText, 1);
  spdlog::drop("off");
}
BENCHMARK(BM_SpdlogDisabled);
#endif

}  // namespace
