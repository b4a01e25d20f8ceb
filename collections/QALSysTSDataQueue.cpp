/*
 * Passes pointers between threads through a linked queue: PushFirst links at m_tail and PopLast
 * takes from m_head, so they leave in the order they came. Neither call waits for an element or
 * for room, and the destructor frees the remaining nodes but not what they point to.
 */
#include "QALSysTSDataQueue.h"

#include "QALSysSemaphore.h"
#include "platform/base.h"

QALSysTSDataQueue::QALSysTSDataQueue() : m_mutex(0, 0) {}

QALSysTSDataQueue::~QALSysTSDataQueue() {
  delete m_items;
  delete m_freeSlots;
  for (Node* n = m_head; n;) {
    Node* next = n->next;
    vekplat::Free(n);
    n = next;
  }
}

int QALSysTSDataQueue::PushFirst(void* element, int /*timeoutMs*/) {
  if (!element) return -1;
  auto* node = static_cast<Node*>(vekplat::Alloc(sizeof(Node)));
  if (!node) return -1;
  node->element = element;
  node->next = nullptr;
  m_mutex.Lock();
  if (m_tail)
    m_tail->next = node;
  else
    m_head = node;
  m_tail = node;
  m_count.fetch_add(1, std::memory_order_relaxed);
  m_mutex.Unlock();
  return 1;
}

int QALSysTSDataQueue::PopLast(void** out, int /*timeoutMs*/) {
  if (!out) return -1;
  *out = nullptr;
  m_mutex.Lock();
  Node* node = m_head;
  if (node) {
    m_head = node->next;
    // Without this, the next push would link onto a freed node.
    if (!m_head) m_tail = nullptr;
    m_count.fetch_sub(1, std::memory_order_relaxed);
  }
  m_mutex.Unlock();
  if (!node) return -1;
  *out = node->element;
  vekplat::Free(node);
  return 1;
}
