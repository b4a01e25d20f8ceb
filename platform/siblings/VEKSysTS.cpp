#include "platform/siblings/VEKSysTS.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace {

// ---- Watchdog ---------------------------------------------------------------------------

std::mutex& WatchDogLock() {
  static std::mutex* const lock = new std::mutex;
  return *lock;
}
VEKSysTSWatchDogRecord g_watchDog{};

// ---- Application-level environment ------------------------------------------------------

constexpr size_t kMaxFileBytes = 1 << 20;

struct AppValue {
  const char* name;
  const char* value;  // null: forgotten
};

// Process-wide, never destroyed; names and values are never freed, so that a value handed
// out stays valid.
struct AppEnvironment {
  std::mutex lock;
  std::vector<AppValue> values;
  std::vector<const char*> replaced;  // kept, since callers may still hold them
  bool fileRead = false;
};

AppEnvironment& Environment() {
  static AppEnvironment* const env = new AppEnvironment;
  return *env;
}

const char* KeepText(std::string_view text) {
  auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

// Caller holds the lock. false when memory is exhausted (nothing changes).
bool Store(AppEnvironment& env, std::string_view name, const char* value, size_t valueLength) {
  const char* kept = nullptr;
  if (value) {
    kept = KeepText(std::string_view(value, valueLength));
    if (!kept) return false;
  }
  try {
    for (AppValue& v : env.values) {
      if (name == v.name) {
        if (v.value) env.replaced.push_back(v.value);
        v.value = kept;
        return true;
      }
    }
    const char* keptName = KeepText(name);
    if (!keptName) {
      std::free(const_cast<char*>(kept));
      return false;
    }
    try {
      env.values.push_back(AppValue{keptName, kept});
    } catch (const std::bad_alloc&) {
      std::free(const_cast<char*>(keptName));
      throw;
    }
  } catch (const std::bad_alloc&) {
    std::free(const_cast<char*>(kept));
    return false;
  }
  return true;
}

// Caller holds the lock.
void ReadFileOnce(AppEnvironment& env) {
  if (env.fileRead) return;
  env.fileRead = true;
  const char* path = std::getenv("VEKTARNEL_APPENV");
  if (!path || !*path) return;
  FILE* f = std::fopen(path, "rb");
  if (!f) return;
  std::string text;
  try {
    char buf[4096];
    size_t n;
    while (text.size() < kMaxFileBytes && (n = std::fread(buf, 1, sizeof buf, f)) > 0)
      text.append(buf, n < kMaxFileBytes - text.size() ? n : kMaxFileBytes - text.size());
  } catch (const std::bad_alloc&) {
    text.clear();
  }
  std::fclose(f);
  std::string_view rest(text);
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    std::string_view value = line.substr(eq + 1);
    Store(env, line.substr(0, eq), value.data(), value.size());
  }
}

// ---- Per-thread locale ------------------------------------------------------------------
// The thread's own locale object is the one uselocale() reports, whoever made it: the
// library's C runtime layer may replace it (glibc's newlocale), so the switch frees the
// object in use, never one it remembers.

}  // namespace

extern "C" {

int QALSysWatchDogInitialize(int argc, char** argv, void* reserved, int flags) {
  std::lock_guard<std::mutex> hold(WatchDogLock());
  ++g_watchDog.initializeCalls;
  g_watchDog.argc = argc;
  g_watchDog.argv = argv;
  g_watchDog.reserved = reserved;
  g_watchDog.flags = flags;
  return 0;
}

int QALSysWatchDogFinalize() {
  std::lock_guard<std::mutex> hold(WatchDogLock());
  ++g_watchDog.finalizeCalls;
  return 0;
}

void VEKSysTSGetWatchDogRecord(VEKSysTSWatchDogRecord* record) {
  if (!record) return;
  std::lock_guard<std::mutex> hold(WatchDogLock());
  *record = g_watchDog;
}

const char* QALSysNeutralCoreApplicationGetEnvironmentVariableA(const char* name) {
  if (!name) return nullptr;
  AppEnvironment& env = Environment();
  std::lock_guard<std::mutex> hold(env.lock);
  ReadFileOnce(env);
  for (const AppValue& v : env.values)
    if (std::strcmp(v.name, name) == 0) return v.value;
  return nullptr;
}

int VEKSysTSSetApplicationEnvironmentVariable(const char* name, const char* value) {
  if (!name || !*name) return -1;
  AppEnvironment& env = Environment();
  std::lock_guard<std::mutex> hold(env.lock);
  ReadFileOnce(env);
  return Store(env, name, value, value ? std::strlen(value) : 0) ? 0 : -1;
}

int QALSysCLocaleSetPerThread(int on) {
  const locale_t current = uselocale(nullptr);
  if (on) {
    if (current != LC_GLOBAL_LOCALE) return 0;
    locale_t copy = duplocale(LC_GLOBAL_LOCALE);
    if (!copy) return -1;
    uselocale(copy);
    return 0;
  }
  if (current == LC_GLOBAL_LOCALE) return 0;
  uselocale(LC_GLOBAL_LOCALE);
  freelocale(current);
  return 0;
}

int VEKSysTSCLocaleIsPerThread() { return uselocale(nullptr) != LC_GLOBAL_LOCALE ? 1 : 0; }

}  // extern "C"
