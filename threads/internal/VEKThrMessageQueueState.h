// The state of a message queue, shared by the queue's sources.
//
// One mutex guards everything below it, the stored messages included. The state is
// reference counted: the queue holds one reference, a call that works without the mutex
// for a while (a wait, a hook, the hidden window's dispatch) holds one throughout, and a
// call that finds the mutex busy holds one while it waits for it (taken before it blocks,
// so that the destructor sees it). References are dropped only under the mutex, and
// whoever drops the last one destroys the state after unlocking, so a state is never
// destroyed under a thread that still uses it.
//
// Destruction of the queue: closing is set and the waiters are woken; the destructor then
// waits until the only references left are its own and those of frames of its own thread
// (a handler that destroys the queue it runs for). A call that finds closing set refuses to
// work, and the wait loop ends without calling the queue again.
#pragma once

#include <atomic>
#include <cstdint>

#include "VEKMutex.h"
#include "VEKThrMessageQueue.h"
#include "VEKWaitingPoint.h"
#include "threads/internal/VEKThrMessageQueueHooks.h"

class VEKSocketConnector;

struct VEKThrMessageQueueState {
  static constexpr uint32_t kConnected = 1;
  static constexpr uint32_t kAccepting = 8;

  uint32_t flags = 0;
  VEKMutex mutex;
  // Stored messages, oldest first: `count` entries of a ring of `capacity` slots from
  // `head`; each holds one reference.
  VEKThrMessage** items = nullptr;
  int32_t capacity = 0;
  int32_t head = 0;
  int32_t count = 0;
  // Messages announced by PutMsg and not yet taken.
  int32_t pending = 0;
  // Broadcast when messages arrive, when destruction begins, and when a call leaves a
  // closing state.
  VEKWaitingPoint wakeUp{1, -1};
  int32_t policy = VEKMsgQOneAtATime;
  int16_t react = 0;
  std::atomic<int32_t> refs{1};
  VEKSocketConnector* listener = nullptr;
  VEKSockets* accepted = nullptr;
  VEKSockets* outgoing = nullptr;
  // Threads blocked in Wait: PutMsg broadcasts only when there are some.
  int32_t waiters = 0;
  bool closing = false;
  // Place in the list of live queues (under the list's lock).
  VEKThrMessageQueue* owner = nullptr;
  VEKThrMessageQueueState* prevLive = nullptr;
  VEKThrMessageQueueState* nextLive = nullptr;
  bool listed = false;
};

// The library's access to a queue's state.
struct VEKThrMessageQueueInternals {
  static VEKThrMessageQueueState* StateOf(VEKThrMessageQueue& queue) { return queue.m_state; }
};

namespace vek::internal {

// Releases the stored messages and the connections, then frees the state. Only for the
// holder of the last reference, with the mutex not held.
void DestroyQueueState(VEKThrMessageQueueState* s);

// Takes the mutex, and a reference too when `keep` asks for one or the mutex is busy: a
// destructor that holds it then sees the call waiting for it. A call that got the mutex at
// once needs no reference, since the destructor takes the mutex before it decides. Returns
// whether a reference was taken.
inline bool EnterQueueState(VEKThrMessageQueueState* s, bool keep = false) {
  if (!keep && s->mutex.TryLock() == 0) return false;
  s->refs.fetch_add(1, std::memory_order_seq_cst);
  s->mutex.Lock();
  return true;
}

// Under the mutex, for a call that is about to release the mutex before it leaves: makes
// sure it holds a reference (the new `counted`, always true).
inline bool HoldQueueState(VEKThrMessageQueueState* s, bool counted) {
  if (!counted) s->refs.fetch_add(1, std::memory_order_relaxed);
  return true;
}

// Under the mutex: drops the call's reference (when it took one), wakes a destructor that
// waits for it, unlocks; the last reference destroys the state.
inline void LeaveQueueState(VEKThrMessageQueueState* s, bool counted) {
  if (!counted) {
    s->mutex.Unlock();
    return;
  }
  const int32_t left = s->refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (s->closing) s->wakeUp.Broadcast();
  s->mutex.Unlock();
  if (left == 0) DestroyQueueState(s);
}

// A call on the state: the mutex (and, when needed, a reference) for the scope.
class QueueStateCall {
 public:
  explicit QueueStateCall(VEKThrMessageQueueState* s) : m_state(s), m_counted(EnterQueueState(s)) {}
  ~QueueStateCall() { LeaveQueueState(m_state, m_counted); }
  QueueStateCall(const QueueStateCall&) = delete;
  QueueStateCall& operator=(const QueueStateCall&) = delete;

 private:
  VEKThrMessageQueueState* m_state;
  bool m_counted;
};

// Marks, for the calling thread, one reference it holds while it runs code of others
// (handlers, hooks), so that a destructor called from that code does not wait for it.
class QueueFrame {
 public:
  explicit QueueFrame(const VEKThrMessageQueueState* s);
  ~QueueFrame();
  QueueFrame(const QueueFrame&) = delete;
  QueueFrame& operator=(const QueueFrame&) = delete;

  // The references that the calling thread's frames hold on s.
  static int32_t CountOnThisThread(const VEKThrMessageQueueState* s);

 private:
  const VEKThrMessageQueueState* m_state;
  QueueFrame* m_prev;
};

// The installed operations (null when none).
const QueueConnectionOps* InstalledConnectionOps();
const HiddenWindowOps* InstalledWindowOps();

// "VEKCsbMessageQueueEvt" when server mode is on and it was found, else null; its result
// is not used.
using QueueEventFunction = int (*)(VEKThrMessageQueue*);
QueueEventFunction ServerQueueEvent();
// Asks the hidden window to dispatch the queue: 0 posted, 1 not (also without window).
int PostQueueToWindow(VEKThrMessageQueue* queue);

// The list of live queues (VEKThrMessageQueueList.cpp). Add puts the state at the head;
// Remove takes it out, after which no new call reaches it through the list.
void AddLiveQueue(VEKThrMessageQueueState* s);
void RemoveLiveQueue(VEKThrMessageQueueState* s);

}  // namespace vek::internal
