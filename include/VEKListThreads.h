// The process-wide list of VEKThreads objects, in creation order. Every operation takes the
// list's mutex (once CreateMutexW has made it). Appending is safe while another thread
// walks the elements from GetFirst; removal (the destruction of a thread object) is not, so
// code that may race with it finds a thread with FindThread, which walks under the mutex.
#pragma once

#include <atomic>
#include <cstdint>

#include "VEKTypes.h"

class VEKThreads;
class VEKMutex;

class VEK_EXPORT VEKListThreadsElem {
 public:
  VEKThreads* GetThread() const { return m_thread; }
  VEKListThreadsElem* GetNext() const { return m_next.load(std::memory_order_acquire); }

 private:
  friend class VEKListThreads;
  explicit VEKListThreadsElem(VEKThreads* thread) : m_thread(thread) {}
  void SetPrev(VEKListThreadsElem* prev) { m_prev = prev; }
  void SetNext(VEKListThreadsElem* next) { m_next.store(next, std::memory_order_release); }

  VEKThreads* m_thread;
  std::atomic<VEKListThreadsElem*> m_next{nullptr};
  VEKListThreadsElem* m_prev = nullptr;
};

class VEK_EXPORT VEKListThreads {
 public:
  constexpr VEKListThreads() = default;
  VEKListThreads(const VEKListThreads&) = delete;
  VEKListThreads& operator=(const VEKListThreads&) = delete;

  // Makes the list's mutex (the default recursive form) when it has none.
  void CreateMutexW();
  // Appends thread; a null thread, or no memory for the element, changes nothing.
  void AddThread(VEKThreads* thread);
  // The first listed thread whose identifier is id, else null.
  VEKThreads* FindThread(uint32_t id);
  // Unlinks and frees the thread's element: 0, or 1 when it is not listed (also for null).
  int RemoveThread(VEKThreads* thread);
  VEKListThreadsElem* GetFirst();

 private:
  std::atomic<VEKListThreadsElem*> m_first{nullptr};
  VEKListThreadsElem* m_last = nullptr;
  std::atomic<VEKMutex*> m_mutex{nullptr};
};
