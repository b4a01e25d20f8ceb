// First-in first-out queue of untyped pointers that any number of threads may use at once.
// The queue owns its nodes, never the elements. Not copyable. Results: 1 done, 0 time-out,
// -1 error (a null argument, no memory) or an empty non-blocking queue.
//
// The queue made by the constructor is unbounded and non-blocking; subclasses use it as
// such (the time-outs are then not used).
#pragma once

#include <atomic>

#include "VEKMutex.h"
#include "VEKTypes.h"

class QALSysSemaphore;

class VEK_EXPORT QALSysTSDataQueue {
 public:
  virtual ~QALSysTSDataQueue();
  QALSysTSDataQueue(const QALSysTSDataQueue&) = delete;
  QALSysTSDataQueue& operator=(const QALSysTSDataQueue&) = delete;

  // Appends element at the tail: 1 queued, -1 for a null element or no memory.
  int PushFirst(void* element, int timeoutMs);
  // Takes the oldest element into *out (null first): 1 taken, -1 for a null out or an
  // empty queue.
  int PopLast(void** out, int timeoutMs);
  // The number of queued elements, read without the lock.
  int GetCurrentLength() const { return m_count.load(std::memory_order_relaxed); }

 protected:
  QALSysTSDataQueue();

 private:
  struct Node {
    void* element;
    Node* next;
  };

  VEKMutex m_mutex;                          // the slim, non-recursive form
  QALSysSemaphore* m_items = nullptr;        // blocking queues only
  QALSysSemaphore* m_freeSlots = nullptr;    // bounded queues only
  Node* m_head = nullptr;
  Node* m_tail = nullptr;
  std::atomic<int> m_count{0};
};
