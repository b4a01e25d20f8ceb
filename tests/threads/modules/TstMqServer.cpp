// Stand-in for the server library "VEKSrvMainInfra" of the message-queue tests: it counts
// the queues announced to it.
#include <atomic>

#include "VEKExport.h"

class VEKThrMessageQueue;

namespace {
std::atomic<int> g_events{0};
std::atomic<VEKThrMessageQueue*> g_last{nullptr};
}  // namespace

VEK_EXTERN_C int VEKCsbMessageQueueEvt(VEKThrMessageQueue* queue) {
  g_last.store(queue);
  g_events.fetch_add(1);
  return 0;
}
VEK_EXTERN_C int VEKCsbAddFd() { return 0; }
VEK_EXTERN_C int VEKCsbRemFd() { return 0; }

// What the tests read.
VEK_EXTERN_C int TstMqServerEvents() { return g_events.load(); }
VEK_EXTERN_C VEKThrMessageQueue* TstMqServerLastQueue() { return g_last.load(); }
