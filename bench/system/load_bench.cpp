// The library's load time in a fresh process, from dlopen to the return of its first
// call, against the same for a trivial library (one function, no dependencies): each
// iteration starts load_child, which is not linked to either library, and takes the time
// it measured.
//
// - "Trivial": dlopen of the trivial library and a call of its function.
// - "VEKTarnel": dlopen of libVEKTarnel.so (with its dependencies: the sibling library,
//   ICU, libcrypto, liblz4, the C++ runtime; its load-time set-up runs) and a first call
//   that only reads a value (QALSysContextGetRootContext).
// - "VEKTarnelSession": the same with VEKSysNewSessionTS as the first call, which runs the
//   life-cycle initialisation.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

// The nanoseconds the child measured, or -1.
long long LoadOnce(const char* library, const char* symbol, bool session) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  std::vector<std::string> args = {VEK_BENCH_LOAD_CHILD, library, symbol};
  if (session) args.emplace_back("session");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, VEK_BENCH_LOAD_CHILD, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string out;
  char buffer[64];
  for (ssize_t n; spawned == 0 && (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return std::atoll(out.c_str());
}

void Load(benchmark::State& state, const char* library, const char* symbol, bool session) {
  for (auto _ : state) {
    const long long ns = LoadOnce(library, symbol, session);
    if (ns < 0) {
      state.SkipWithError("the child could not load the library");
      return;
    }
    state.SetIterationTime(static_cast<double>(ns) * 1e-9);
  }
}

void Trivial(benchmark::State& state) { Load(state, VEK_BENCH_TRIVIAL_LIBRARY, "VEKBenchTrivialFirstCall", false); }
void VEKTarnel(benchmark::State& state) {
  Load(state, VEK_BENCH_VEKTARNEL_LIBRARY, "_Z27QALSysContextGetRootContextv", false);
}
void VEKTarnelSession(benchmark::State& state) {
  Load(state, VEK_BENCH_VEKTARNEL_LIBRARY, "_Z18VEKSysNewSessionTSiiPPKc", true);
}

BENCHMARK(Trivial)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(300);
BENCHMARK(VEKTarnel)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(300);
BENCHMARK(VEKTarnelSession)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(300);

}  // namespace
