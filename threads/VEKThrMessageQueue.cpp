#include "VEKThrMessageQueue.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "VEKThrDebug.h"
#include "platform/base.h"
#include "threads/internal/EventTrace.h"
#include "threads/internal/VEKThrMessageQueueState.h"
#include "threads/internal/VEKThrMessageQueueTestHooks.h"

using State = VEKThrMessageQueueState;
using vek::internal::EnterQueueState;
using vek::internal::LeaveQueueState;
using vek::internal::QueueFrame;
using vek::internal::QueueStateCall;

namespace {

// The ring grows by 10 slots while it is small, then by half of its size, so that a long
// backlog is not copied once per ten messages.
constexpr int64_t kGrowthStep = 10;
constexpr int64_t kMaxCapacity = 0x7FFFFFF0;
// GetLastMessage releases up to this many older messages from a copy on the stack and
// keeps the ring; a longer backlog takes the ring with it.
constexpr int32_t kOlderOnStack = 32;

constinit thread_local QueueFrame* t_topFrame = nullptr;

char* CopyName(const char* name) {
  const size_t size = std::strlen(name) + 1;
  char* copy = static_cast<char*>(vekplat::Alloc(size));
  if (copy) std::memcpy(copy, name, size);
  return copy;
}

int32_t Slot(const State* s, int32_t i) {
  int32_t slot = s->head + i;
  return slot >= s->capacity ? slot - s->capacity : slot;
}

// Copies the stored messages, oldest first, to out.
void CopyInOrder(const State* s, VEKThrMessage** out) {
  const int32_t first = std::min(s->count, s->capacity - s->head);
  std::memcpy(out, s->items + s->head, sizeof(VEKThrMessage*) * static_cast<size_t>(first));
  std::memcpy(out + first, s->items,
              sizeof(VEKThrMessage*) * static_cast<size_t>(s->count - first));
}

// Under the mutex: room for one more message; false when the ring cannot grow.
bool Reserve(State* s) {
  if (s->count < s->capacity) return true;
  int64_t grow = std::max<int64_t>(kGrowthStep, (s->capacity / 2 + 9) / 10 * 10);
  int64_t capacity = std::min<int64_t>(s->capacity + grow, kMaxCapacity);
  if (capacity <= s->capacity) return false;
  auto* items = static_cast<VEKThrMessage**>(
      vekplat::Alloc(sizeof(VEKThrMessage*) * static_cast<size_t>(capacity)));
  if (!items) return false;
  if (s->count) CopyInOrder(s, items);
  vekplat::Free(s->items);
  s->items = items;
  s->capacity = static_cast<int32_t>(capacity);
  s->head = 0;
  return true;
}

VEKThrMessage* TakeOldest(State* s) {
  if (s->count == 0) return nullptr;
  VEKThrMessage* m = s->items[s->head];
  if (++s->head == s->capacity) s->head = 0;
  if (--s->count == 0) s->head = 0;
  return m;
}

State* NewState() {
  State* s = vekplat::New<State>();
  if (!s) return nullptr;
  // A mutex or a waiting point without its system object would neither lock nor wait.
  // A broadcast nobody waits for shows whether the waiting point counts.
  s->wakeUp.Broadcast();
  if (!s->mutex.IsCreated() || s->wakeUp.GetBroadcastCount() == 0) {
    vekplat::Delete(s);
    return nullptr;
  }
  return s;
}

}  // namespace

namespace vek::internal {

QueueFrame::QueueFrame(const State* s) : m_state(s), m_prev(t_topFrame) { t_topFrame = this; }
QueueFrame::~QueueFrame() { t_topFrame = m_prev; }

int32_t QueueFrame::CountOnThisThread(const State* s) {
  int32_t n = 0;
  for (const QueueFrame* f = t_topFrame; f; f = f->m_prev)
    if (f->m_state == s) ++n;
  return n;
}

void DestroyQueueState(State* s) {
  for (int32_t i = 0; i < s->count; ++i) s->items[Slot(s, i)]->Release();
  vekplat::Free(s->items);
  if (s->outgoing) {
    const QueueConnectionOps* ops = InstalledConnectionOps();
    if (ops && ops->close) ops->close(s->outgoing);
  }
  vekplat::Delete(s);
}

}  // namespace vek::internal

void* VEKThrMessageQueue::operator new(size_t size) noexcept { return vekplat::Alloc(size); }
void VEKThrMessageQueue::operator delete(void* p) noexcept { vekplat::Free(p); }

VEKThrMessageQueue::VEKThrMessageQueue(const char* name) : m_state(nullptr), m_name(nullptr) {
  if (name && !(m_name = CopyName(name))) return;
  State* s = NewState();
  if (!s) return;
  s->owner = this;
  m_state = s;
  // Listed last: the hidden window reaches the queue through the list.
  vek::internal::AddLiveQueue(s);
}

VEKThrMessageQueue::~VEKThrMessageQueue() {
  if (State* s = m_state) {
    // Out of the list first: the hidden window can no longer reach the queue.
    vek::internal::RemoveLiveQueue(s);
    s->mutex.Lock();
    s->closing = true;
    s->wakeUp.Broadcast();
    const int32_t own = 1 + QueueFrame::CountOnThisThread(s);
    while (s->refs.load(std::memory_order_seq_cst) > own) {
      const uint64_t seen = s->wakeUp.GetBroadcastCount();
      s->mutex.Unlock();
      (void)s->wakeUp.WaitAfter(seen, -1);
      s->mutex.Lock();
    }
    const int32_t left = s->refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    s->mutex.Unlock();
    if (left == 0) vek::internal::DestroyQueueState(s);
  }
  vekplat::Free(m_name);
}

int VEKThrMessageQueue::PutMsg(VEKThrMessage_var msg) {
  VEKThrDebugTrace("evt=pmsg | mq=" VEK_EVT_ADDR " ", vek::internal::EvtAddr(this));
  State* s = m_state;
  if (!s || !msg) return -1;
  bool counted = EnterQueueState(s);
  if (s->closing) {
    LeaveQueueState(s, counted);
    return -1;
  }
  if (s->flags & State::kConnected) {
    const int rc = VEKThrMessage::SendOnSocket(msg, s->outgoing, 0);
    LeaveQueueState(s, counted);
    return rc;
  }
  if (!Reserve(s)) {
    LeaveQueueState(s, counted);
    return -1;
  }
  s->items[Slot(s, s->count++)] = msg.m_msg;  // the caller's reference moves in
  msg.m_msg = nullptr;
  int rc = 0;
  if (s->react) {
    if (vek::internal::QueueEventFunction announce = vek::internal::ServerQueueEvent()) {
      ++s->pending;
      if (s->waiters) s->wakeUp.Broadcast();
      counted = vek::internal::HoldQueueState(s, counted);
      {
        QueueFrame frame(s);
        s->mutex.Unlock();
        announce(this);
        s->mutex.Lock();
      }
      LeaveQueueState(s, counted);
      return 0;
    }
    rc = vek::internal::PostQueueToWindow(this);
  }
  ++s->pending;
  if (s->waiters) s->wakeUp.Broadcast();
  LeaveQueueState(s, counted);
  return rc;
}

VEKThrMessage_var VEKThrMessageQueue::GetFirstMessage() {
  State* s = m_state;
  if (!s) return VEKThrMessage_var();
  const bool counted = EnterQueueState(s);
  VEKThrMessage* m = TakeOldest(s);
  if (m) --s->pending;
  LeaveQueueState(s, counted);
  return VEKThrMessage_var(m, VEKThrMessage_var::Adopt{});
}

VEKThrMessage_var VEKThrMessageQueue::GetLastMessage() {
  State* s = m_state;
  if (!s) return VEKThrMessage_var();
  VEKThrMessage* older[kOlderOnStack];
  VEKThrMessage** detached = nullptr;  // a ring taken whole, with its geometry
  int32_t detachedCapacity = 0, detachedHead = 0, olderCount = 0;
  VEKThrMessage* newest = nullptr;
  const bool counted = EnterQueueState(s);
  if (s->count > 0) {
    newest = s->items[Slot(s, s->count - 1)];
    olderCount = s->count - 1;
    if (olderCount <= kOlderOnStack) {
      for (int32_t i = 0; i < olderCount; ++i) older[i] = s->items[Slot(s, i)];
    } else {
      detached = s->items;
      detachedCapacity = s->capacity;
      detachedHead = s->head;
      s->items = nullptr;
      s->capacity = 0;
    }
    s->count = 0;
    s->head = 0;
  }
  s->pending = 0;
  LeaveQueueState(s, counted);
  // Released outside the lock: a message's destructor may use the queue.
  for (int32_t i = 0; i < olderCount; ++i) {
    if (detached) {
      int32_t slot = detachedHead + i;
      detached[slot >= detachedCapacity ? slot - detachedCapacity : slot]->Release();
    } else {
      older[i]->Release();
    }
  }
  vekplat::Free(detached);
  return VEKThrMessage_var(newest, VEKThrMessage_var::Adopt{});
}

VEKThrMessage** VEKThrMessageQueue::GetMessages() {
  State* s = m_state;
  if (!s) return nullptr;
  QueueStateCall call(s);
  if (s->count == 0) return nullptr;
  auto* list = static_cast<VEKThrMessage**>(
      vekplat::Alloc(sizeof(VEKThrMessage*) * (static_cast<size_t>(s->count) + 1)));
  if (!list) return nullptr;
  CopyInOrder(s, list);
  list[s->count] = nullptr;
  s->count = 0;
  s->head = 0;
  return list;
}

int32_t VEKThrMessageQueue::Connect(const char* host, unsigned short port) {
  State* s = m_state;
  if (!s) return -1;
  QueueStateCall call(s);
  if (s->closing) return -1;
  if (s->flags & State::kAccepting) return VEKMsgQAlreadyAccepting;
  const vek::internal::QueueConnectionOps* ops = vek::internal::InstalledConnectionOps();
  if (s->outgoing) {
    if (ops && ops->close) ops->close(s->outgoing);
    s->outgoing = nullptr;
  }
  VEKSockets* connection = ops && ops->connect ? ops->connect(host, port) : nullptr;
  if (!connection) return -1;
  s->outgoing = connection;
  s->flags |= State::kConnected;
  return 0;
}

int32_t VEKThrMessageQueue::AcceptExternConnections(unsigned short) {
  State* s = m_state;
  if (!s) return -1;
  QueueStateCall call(s);
  if (s->closing) return -1;
  if (s->flags & State::kAccepting) return VEKMsgQAlreadyAccepting;
  // There is no listening connector or accepting waiter thread: no listening socket can be
  // made.
  return VEKMsgQNoListener;
}

int VEKThrMessageQueue::SetPolicy(VEKMsgQSchedulePolicy policy) {
  State* s = m_state;
  if (!s) return -1;
  QueueStateCall call(s);
  s->policy = policy;
  return 0;
}

int VEKThrMessageQueue::Wait(int dispatch, int timeoutMs, VEKMsgQStopPolicy stop) {
  return RunWait(dispatch, timeoutMs, stop);
}

int VEKThrMessageQueue::WaitFromThrMessageQ(int dispatch, int timeoutMs, VEKMsgQStopPolicy stop) {
  return RunWait(dispatch, timeoutMs, stop);
}

// The call holds one reference of the state throughout, so the state outlives the queue
// when a handler destroys it; after a handler has run, only the state is used until the
// closing flag has been checked.
int VEKThrMessageQueue::RunWait(int dispatch, int timeoutMs, VEKMsgQStopPolicy stop) {
  State* s = m_state;
  if (!s) return -1;
  EnterQueueState(s, true);
  int rc = 0;
  {
    QueueFrame frame(s);
    for (;;) {
      if (s->closing) {
        rc = -1;
        break;
      }
      if (s->pending == 0 || s->count == 0) {
        s->pending = 0;
        ++s->waiters;
        // Read under the mutex: a message put after this point wakes the wait.
        const uint64_t seen = s->wakeUp.GetBroadcastCount();
        s->mutex.Unlock();
        (void)s->wakeUp.WaitAfter(seen, timeoutMs);
        s->mutex.Lock();
        --s->waiters;
        if (s->closing) {
          rc = -1;
          break;
        }
      }
      if (!dispatch) {
        rc = s->count > 0 ? 0 : -1;
        break;
      }
      VEKMsgQLoopControl result;
      if (s->policy == VEKMsgQOneAtATime) {
        // Taken under the lock of the check: one lock for both.
        VEKThrMessage_var msg = GetFirstMessage();
        s->mutex.Unlock();
        result = MessageHandler(std::move(msg));
      } else {
        const int policy = s->policy;
        s->mutex.Unlock();
        result = DispatchPass(policy);
      }
      s->mutex.Lock();
      if (s->closing) {
        rc = -1;
        break;
      }
      if (stop == VEKMsgQStopAfterOnePass || (stop == VEKMsgQStopOnRequest && result == VEKMsgQStop))
        break;
    }
  }
  LeaveQueueState(s, true);
  return rc;
}

// Policies 1 and 2 (policy 0 is dispatched by RunWait itself). Nothing of the queue is used
// once the handler has returned.
VEKMsgQLoopControl VEKThrMessageQueue::DispatchPass(int policy) {
  switch (policy) {
    case VEKMsgQNewestOnly: {
      VEKThrMessage_var newest = GetLastMessage();
      if (!newest) return VEKMsgQContinue;
      return MessageHandler(std::move(newest));
    }
    case VEKMsgQAllAtOnce:
      return MultipleMessagesHandler(GetMessages());
    default:
      return VEKMsgQContinue;
  }
}

VEKMsgQLoopControl VEKThrMessageQueue::MessageHandler(VEKThrMessage_var) { return VEKMsgQStop; }  // NOLINT(performance-unnecessary-value-param): the handler takes its own reference

VEKMsgQLoopControl VEKThrMessageQueue::MultipleMessagesHandler(VEKThrMessage** list) {
  if (!list) return VEKMsgQStop;
  for (VEKThrMessage** p = list; *p; ++p) (*p)->Release();
  vekplat::Free(list);
  return VEKMsgQStop;
}

int VEKThrMessageQueue::GetHandler() { return 0; }

unsigned short VEKThrMessageQueue::GetPort() {
  // No listening connector is ever made (AcceptExternConnections).
  return 0;
}

namespace vek::test {
int MessageQueueWaiterCount(VEKThrMessageQueue& queue) {
  State* s = VEKThrMessageQueueInternals::StateOf(queue);
  if (!s) return -1;
  QueueStateCall call(s);
  return s->waiters;
}
int MessageQueueStoredCount(VEKThrMessageQueue& queue) {
  State* s = VEKThrMessageQueueInternals::StateOf(queue);
  if (!s) return -1;
  QueueStateCall call(s);
  return s->count;
}
}  // namespace vek::test
