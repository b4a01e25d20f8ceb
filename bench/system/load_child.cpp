// Started by the load benchmark in a fresh process: loads the library given as the first
// argument, calls the function named by the second (taking nothing, returning a pointer)
// and prints the nanoseconds from the start of the load to the return of the call; with
// a third argument the call is VEKSysNewSessionTS (int, int, const char**).
#include <dlfcn.h>
#include <time.h>

#include <cstdio>

namespace {

long long Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const long long start = Now();
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) return 3;
  void* symbol = dlsym(library, argv[2]);
  if (!symbol) return 4;
  if (argc > 3)
    reinterpret_cast<void (*)(int, int, const char**)>(symbol)(0, 0, nullptr);
  else
    reinterpret_cast<void* (*)()>(symbol)();
  const long long end = Now();
  std::printf("%lld\n", end - start);
  return 0;
}
