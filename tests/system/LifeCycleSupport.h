// Registrations for the life-cycle tests: numbered callbacks that write "<name>.init",
// "<name>.state<v>" and "<name>.sys<v>" to one log, and the log as a TstLifeLog context
// for the test component libraries.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "QALSysLifeCycle.h"
#include "modules/TstLifeLog.h"

namespace lifetest {

inline std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}

// The log as one line, and emptied.
inline std::string TakeLog() {
  std::string out;
  for (const std::string& s : Log()) out += (out.empty() ? "" : " ") + s;
  Log().clear();
  return out;
}

inline void WriteLine(const char* line) { Log().push_back(line); }
inline TstLifeLog g_context{&WriteLine};

constexpr int kSlots = 16;
inline std::array<std::string, kSlots> g_names;
inline std::array<void*, kSlots> g_contexts;

template <int N>
void Init(void* context) {
  g_contexts[N] = context;
  Log().push_back(g_names[N] + ".init");
}
template <int N>
void State(int v) {
  Log().push_back(g_names[N] + ".state" + std::to_string(v));
}
template <int N>
void Sys(int v) {
  Log().push_back(g_names[N] + ".sys" + std::to_string(v));
}

struct Callbacks {
  QALSysLifeCycleInitFunc init;
  QALSysLifeCycleStateChangeFunc state;
  QALSysLifeCycleSystemCallFunc sys;
};

template <size_t... N>
constexpr std::array<Callbacks, kSlots> MakeCallbacks(std::index_sequence<N...>) {
  return {Callbacks{&Init<N>, &State<N>, &Sys<N>}...};
}
inline constexpr std::array<Callbacks, kSlots> kCallbacks =
    MakeCallbacks(std::make_index_sequence<kSlots>());

// Registers slot n under name with every callback set.
inline QALSysLifeCycleStruct* Register(int n, const char* name, unsigned short priority) {
  g_names[static_cast<size_t>(n)] = name;
  const Callbacks& c = kCallbacks[static_cast<size_t>(n)];
  return QALSysLifeCycleGlobalFactoryInternal(name, c.init, c.state, c.sys, priority);
}

}  // namespace lifetest
