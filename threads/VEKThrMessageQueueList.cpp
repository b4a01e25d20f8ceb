// The list of live queues, newest first, through which the hidden window reaches a queue.
#include "VEKThrMessageQueue.h"
#include "platform/sync.h"
#include "threads/internal/VEKThrMessageQueueState.h"

using State = VEKThrMessageQueueState;

namespace {

// A slim lock needs no allocation, so listing a queue cannot fail.
constinit vekplat::SRWLOCK g_liveLock = vekplat::SRWLOCK_INIT;
constinit State* g_liveHead = nullptr;

class LiveListLock {
 public:
  LiveListLock() { vekplat::AcquireSRWLockExclusive(&g_liveLock); }
  ~LiveListLock() { vekplat::ReleaseSRWLockExclusive(&g_liveLock); }
  LiveListLock(const LiveListLock&) = delete;
  LiveListLock& operator=(const LiveListLock&) = delete;
};

}  // namespace

namespace vek::internal {

void AddLiveQueue(State* s) {
  LiveListLock lock;
  s->prevLive = nullptr;
  s->nextLive = g_liveHead;
  if (g_liveHead) g_liveHead->prevLive = s;
  g_liveHead = s;
  s->listed = true;
}

void RemoveLiveQueue(State* s) {
  LiveListLock lock;
  if (!s->listed) return;
  if (s->prevLive) {
    s->prevLive->nextLive = s->nextLive;
  } else {
    g_liveHead = s->nextLive;
  }
  if (s->nextLive) s->nextLive->prevLive = s->prevLive;
  s->prevLive = s->nextLive = nullptr;
  s->listed = false;
}

int DispatchLiveQueue(VEKThrMessageQueue* queue) {
  if (!queue) return -1;
  State* found = nullptr;
  {
    // The reference taken under the list's lock keeps a destructor, which leaves the list
    // first, waiting until the pass is over.
    LiveListLock lock;
    for (State* s = g_liveHead; s; s = s->nextLive) {
      if (s->owner == queue) {
        s->refs.fetch_add(1, std::memory_order_seq_cst);
        found = s;
        break;
      }
    }
  }
  if (!found) return -1;
  {
    QueueFrame frame(found);
    queue->WaitFromThrMessageQ(-1, 0, VEKMsgQStopAfterOnePass);
  }
  found->mutex.Lock();
  LeaveQueueState(found, true);
  return 0;
}

}  // namespace vek::internal
