// Stand-in for "VEKSysMainThreadMQ" of the message-queue tests: it hands out the main
// thread's queue and counts how often it was asked.
#include <atomic>

#include "VEKExport.h"
#include "VEKThrMessageQueue.h"

namespace {
std::atomic<int> g_installs{0};
}  // namespace

VEK_EXTERN_C VEKThrMessageQueue* InstallVEKMainThreadMessageQueue() {
  static VEKThrMessageQueue* queue = new VEKThrMessageQueue("MainThreadQueue");
  g_installs.fetch_add(1);
  return queue;
}
VEK_EXTERN_C int MainThreadAddFD() { return 0; }
VEK_EXTERN_C int MainThreadRemFD() { return 0; }

VEK_EXTERN_C int TstMqMainThreadInstalls() { return g_installs.load(); }
