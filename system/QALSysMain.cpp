#include "QALSysMain.h"

#include <atomic>

#include "QALStringPool.h"
#include "QALSysLifeCycle.h"
#include "QALSysTSArg.h"
#include "VEKMutex.h"
#include "platform/cmdline.h"
#include "platform/siblings/VEKSysTS.h"
#include "system/internal/ArgumentVector.h"
#include "system/internal/MutexHold.h"
#include "system/internal/PublishOnce.h"

using vek::internal::MutexHold;

namespace {

// Made by the first QALSysMainInitialize and kept for the life of the process: a caller
// may be waiting for it while another finalises, so it is never deleted.
constinit std::atomic<VEKMutex*> g_mainMutex{nullptr};

// Guarded by the mutex.
struct MainState {
  bool initialised = false;
  int flags = 0;
  // The process argument copy of the argument-less QALSysMainInitialize.
  int argc = 0;
  char** argv = nullptr;
};
constinit MainState g_main;

VEKMutex* MainMutex() {
  return vek::internal::PublishOnce(
      g_mainMutex,
      [] {
        auto* mutex = new VEKMutex;
        if (mutex && !mutex->IsCreated()) {
          delete mutex;
          mutex = nullptr;
        }
        return mutex;
      },
      [](VEKMutex* mutex) { delete mutex; });
}

// Under the mutex.
void Initialize(int argc, char** argv, int flags) {
  g_main.initialised = true;
  g_main.flags = flags;
  if (flags & QALSysMainFillCommandLineTable) QALSysTSSetArg(argc, argv);
  if (flags & QALSysMainStartWatchDog) QALSysWatchDogInitialize(argc, argv, nullptr, 0);
}

}  // namespace

void QALSysMainInitialize(int argc, char** argv, int flags) {
  VEKMutex* mutex = MainMutex();
  if (!mutex) return;
  MutexHold hold(*mutex);
  Initialize(argc, argv, flags);
}

void QALSysMainInitialize(int) {
  VEKMutex* mutex = MainMutex();
  if (!mutex) return;
  int argc = 0;
  char** argv = nullptr;
  QALSysParseCmdLineArgs(vekplat::GetCommandLineW(), argc, argv);
  if (!argv) return;
  MutexHold hold(*mutex);
  const int oldArgc = g_main.argc;
  char** const oldArgv = g_main.argv;
  g_main.argc = argc;
  g_main.argv = argv;
  Initialize(argc, argv, QALSysMainFillCommandLineTable | QALSysMainStartWatchDog);
  // The watchdog has the new copy now; the old one can go.
  vek::internal::FreeArgumentVector(oldArgc, oldArgv);
}

void QALSysMainFinalize() {
  VEKMutex* mutex = g_mainMutex.load(std::memory_order_acquire);
  if (!mutex) return;
  MutexHold hold(*mutex);
  if (!g_main.initialised) return;
  g_main.initialised = false;
  // The watchdog ends before the copy it was given is freed.
  if (g_main.flags & QALSysMainStartWatchDog) QALSysWatchDogFinalize();
  vek::internal::FreeArgumentVector(g_main.argc, g_main.argv);
  g_main.argc = 0;
  g_main.argv = nullptr;
}

void VEKSysNewSessionTS(int, int, const char**) { QALSysLifeCycleDispatchInitialization(); }

int VEKSysEndSessionTS(int mode) {
  QALSysLifeCycleDispatchFinalization();
  QALStringDeInit(mode);
  return 0;
}
