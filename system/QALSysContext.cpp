#include "QALSysContext.h"

#include <atomic>
#include <cstdint>

namespace {

// The slot: 0 when there is none, else the generation of the slot now allocated. A
// thread's value belongs to the slot of its generation, so freeing the slot forgets every
// thread's value at once, and a slot made again starts empty.
constinit std::atomic<uint64_t> g_slot{0};
constinit std::atomic<uint64_t> g_generations{0};
constinit std::atomic<void*> g_root{nullptr};
constinit std::atomic<void*> g_lastSet{nullptr};

struct ThreadContext {
  uint64_t generation = 0;
  void* value = nullptr;
};
thread_local ThreadContext t_context;

// The current slot, made race-free when there is none.
uint64_t Slot() {
  uint64_t slot = g_slot.load(std::memory_order_acquire);
  if (slot) return slot;
  const uint64_t made = g_generations.fetch_add(1, std::memory_order_relaxed) + 1;
  if (g_slot.compare_exchange_strong(slot, made, std::memory_order_acq_rel)) return made;
  return slot;  // another thread made it first
}

}  // namespace

int QALSysContextInitialize() {
  Slot();
  return 0;
}

int QALSysContextFinalize() { return g_slot.exchange(0, std::memory_order_acq_rel) ? 0 : -1; }

int QALSysContextSetCurrentContext(void* context) {
  if (context) {
    void* noRoot = nullptr;
    if (g_root.compare_exchange_strong(noRoot, context, std::memory_order_acq_rel))
      g_lastSet.store(nullptr, std::memory_order_release);
  }
  const uint64_t slot = Slot();
  g_lastSet.exchange(context, std::memory_order_acq_rel);
  t_context.generation = slot;
  t_context.value = context;
  return 0;
}

void* QALSysContextGetCurrentContext() {
  void* root = g_root.load(std::memory_order_acquire);
  const uint64_t slot = g_slot.load(std::memory_order_acquire);
  if (!slot || t_context.generation != slot || !t_context.value) return root;
  void* value = t_context.value;
  if (value == root) {
    if (void* last = g_lastSet.load(std::memory_order_acquire)) return last;
  }
  return value;
}

void* QALSysContextGetRootContext() { return g_root.load(std::memory_order_acquire); }
