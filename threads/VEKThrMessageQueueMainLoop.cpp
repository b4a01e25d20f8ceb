// Queues that react from the main loop, the main thread's queue and server mode.
#include <atomic>

#include "VEKThrDebug.h"
#include "VEKThrLibraryManager.h"
#include "VEKThrMessageQueue.h"
#include "threads/internal/EventTrace.h"
#include "threads/internal/VEKThrMessageQueueState.h"

using State = VEKThrMessageQueueState;

namespace {

constexpr char kMainThreadLibrary[] = "VEKSysMainThreadMQ";
constexpr char kServerLibrary[] = "VEKSrvMainInfra";

constinit std::atomic<bool> g_serverMode{false};
// Stays null until SetHiddenWindowOps is called, so the readers test both the table and the entry
// they want to call.
constinit std::atomic<const vek::internal::HiddenWindowOps*> g_windowOps{nullptr};
// "VEKCsbMessageQueueEvt", published once the main-loop entry points are resolved.
constinit std::atomic<vek::internal::QueueEventFunction> g_queueEvent{nullptr};
// "MainThreadRemFD", once resolved.
constinit std::atomic<FARPROC> g_mainThreadRemFd{nullptr};

FARPROC Resolve(const char* library, const char* symbol) {
  return VEKThrLibraryManager::GetFunctionAddress(library, symbol).address;
}

// The entry points of the main loop, resolved once per process on the first
// ReactFromMainLoop; those of the server library when server mode is on by then. Only
// "VEKCsbMessageQueueEvt" is ever called.
void ResolveMainLoopFunctions() {
  // A function-local static runs its initialiser once, and concurrent first callers wait for it.
  // The choice of library is therefore final: turning server mode on later does not resolve the
  // server entry points.
  static const bool resolved = [] {
    if (g_serverMode.load(std::memory_order_acquire)) {
      Resolve(kServerLibrary, "VEKCsbAddFd");
      Resolve(kServerLibrary, "VEKCsbRemFd");
      g_queueEvent.store(reinterpret_cast<vek::internal::QueueEventFunction>(
                             Resolve(kServerLibrary, "VEKCsbMessageQueueEvt")),
                         std::memory_order_release);
    } else {
      Resolve(kMainThreadLibrary, "MainThreadAddFD");
      // Stored so that CeaseReactingFromMainLoop can skip its own look-up. The server branch
      // leaves this pointer null.
      g_mainThreadRemFd.store(Resolve(kMainThreadLibrary, "MainThreadRemFD"),
                              std::memory_order_release);
    }
    return true;
  }();
  (void)resolved;
}

void EnsureHiddenWindow() {
  const vek::internal::HiddenWindowOps* ops = g_windowOps.load(std::memory_order_acquire);
  if (ops && ops->ensure) ops->ensure();
}

// The react flag, unless the queue is connected when it is set.
void SetReact(State* s, int16_t react) {
  vek::internal::QueueStateCall call(s);
  if (s->closing) return;
  if (react && (s->flags & State::kConnected)) return;
  s->react = react;
}

}  // namespace

namespace vek::internal {

void SetHiddenWindowOps(const HiddenWindowOps* ops) {
  g_windowOps.store(ops, std::memory_order_release);
}

const HiddenWindowOps* InstalledWindowOps() { return g_windowOps.load(std::memory_order_acquire); }

QueueEventFunction ServerQueueEvent() {
  // Relaxed is enough for the flag because the pointer is read with acquire on its own. The result
  // is also null in server mode until the first ReactFromMainLoop has resolved the function.
  if (!g_serverMode.load(std::memory_order_relaxed)) return nullptr;
  return g_queueEvent.load(std::memory_order_acquire);
}

// Gives 1 when no table is installed or the table has no send entry; otherwise the result of send
// is passed on unchanged.
int PostQueueToWindow(VEKThrMessageQueue* queue) {
  const HiddenWindowOps* ops = InstalledWindowOps();
  return ops && ops->send ? ops->send(queue, nullptr) : 1;
}

}  // namespace vek::internal

// Has to come before the first ReactFromMainLoop of the process. Called afterwards, it makes
// ServerQueueEvent pass its flag test but still find a null function.
void VEKSysThrMQDeclareMainLight() { g_serverMode.store(true, std::memory_order_release); }

int VEKThrMessageQueue::ReactFromMainLoop() {
  VEKThrDebugTrace("evt=rfml | mq=" VEK_EVT_ADDR " \n", vek::internal::EvtAddr(this));
  ResolveMainLoopFunctions();
  EnsureHiddenWindow();
  if (m_state) SetReact(m_state, 1);
  // The result is -1 on every path, so it does not tell whether the flag was set.
  return -1;
}

int VEKThrMessageQueue::CeaseReactingFromMainLoop() {
  static const bool resolved = [] {
    // Non-null when an earlier ReactFromMainLoop outside server mode has already found the symbol;
    // the look-up is then not repeated.
    if (!g_mainThreadRemFd.load(std::memory_order_acquire))
      g_mainThreadRemFd.store(Resolve(kMainThreadLibrary, "MainThreadRemFD"),
                              std::memory_order_release);
    return true;
  }();
  (void)resolved;
  if (m_state) SetReact(m_state, 0);
  return -1;
}

VEKThrMessageQueue* VEKThrMessageQueue::GetMainThreadMessageQueue() {
  // The outcome is kept for the life of the process, and that includes null: after a failed
  // look-up later calls return null without trying again.
  static VEKThrMessageQueue* const queue = []() -> VEKThrMessageQueue* {
    using Install = VEKThrMessageQueue* (*)();
    auto install = reinterpret_cast<Install>(
        Resolve(kMainThreadLibrary, "InstallVEKMainThreadMessageQueue"));
    if (!install) {
      VEKThrDebugInit();
      VEKThrDebugPrintf(" Problem finding symbol InstallVEKMainThreadMessageQueue  \n");
      return nullptr;
    }
    VEKThrMessageQueue* q = install();
    EnsureHiddenWindow();
    return q;
  }();
  return queue;
}
