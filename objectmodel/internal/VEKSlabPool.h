// Slab allocator of the object model's fixed-size records: interned-text and GUID nodes,
// dictionary nodes and records, component-list nodes. One pool per node type; the object
// size is fixed by the first request (rounded up to 8 bytes). Objects are handed out
// zeroed. A pool whose switch variable is present allocates and frees every object
// separately (read once, at the first allocation). Slabs are never returned; there is no
// lock. ThreadCachedPool puts a slab pool behind a lock and per-thread caches, for objects
// that threads allocate and free at the same time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "VEKExport.h"

namespace vekom::internal {

class VEK_EXPORT SlabPool {
 public:
  // `perSlab` objects per slab; `switchName` is the environment variable that selects
  // one-by-one allocation.
  constexpr SlabPool(uint32_t perSlab, const char* switchName)
      : m_perSlab(perSlab), m_switchName(switchName) {}
  SlabPool(const SlabPool&) = delete;
  SlabPool& operator=(const SlabPool&) = delete;

  // A zeroed object of `size` bytes (which must not exceed the size of the first
  // request), or null when memory runs out.
  void* Allocate(size_t size);
  // Gives an object back (to the free list, or to the heap in one-by-one mode).
  void Release(void* object);
  // Up to `count` objects (not zeroed) into `out`, taken as Allocate takes them: from the
  // current slab, then from the free list; a new slab is made only when neither has one.
  // The number taken (0 when memory runs out).
  uint32_t AllocateSome(size_t size, void** out, uint32_t count);

  // True when the pool allocates one by one (decides the mode when not yet decided).
  bool OneByOne();
  // The object size, fixed by this request when it is the first.
  size_t FixObjectSize(size_t size);
  // Number of slabs made so far.
  uint32_t SlabCount() const { return m_slabCount; }

 private:
  struct FreeObject {
    FreeObject* next;
  };
  uint32_t m_perSlab;
  const char* m_switchName;
  int m_mode = -1;  // -1 undecided, 0 slabs, 1 one by one
  size_t m_size = 0;
  unsigned char* m_current = nullptr;  // slab being filled (its 8-byte header first)
  uint32_t m_used = 0;                 // objects taken from m_current
  uint32_t m_slabCount = 0;
  FreeObject* m_free = nullptr;

  void* Take(bool mayGrow);
};

// A slab pool shared by threads. Each thread keeps a cache of free objects and serves
// itself from it; the cache takes objects from the slab pool and gives surplus back in
// batches, under the pool's lock, and gives everything back when its thread ends. An
// object may be freed on another thread than the one that allocated it. In one-by-one
// mode every object comes from and goes to the heap. At most kMaxPools pools have
// per-thread caches; further ones serve every call under their lock.
class VEK_EXPORT ThreadCachedPool {
 public:
  static constexpr int kMaxPools = 4;
  // Objects a thread's cache takes at once, and the most it keeps.
  static constexpr uint32_t kBatch = 32;
  static constexpr uint32_t kMaxCached = 4 * kBatch;

  constexpr ThreadCachedPool(uint32_t perSlab, const char* switchName)
      : m_slabs(perSlab, switchName) {}
  ThreadCachedPool(const ThreadCachedPool&) = delete;
  ThreadCachedPool& operator=(const ThreadCachedPool&) = delete;

  // A zeroed object of `size` bytes (at most the size of the first request), or null
  // when memory runs out.
  void* Allocate(size_t size);
  void Release(void* object);
  bool OneByOne();
  uint32_t SlabCount();

  // The slab pool side, under the lock (used by the per-thread caches).
  uint32_t TakeBatch(void** out, uint32_t count);
  void GiveBack(void* const* objects, uint32_t count);

 private:
  // The object size (fixed by the first request); 0 when `size` is larger.
  size_t SizeFor(size_t size);

  SlabPool m_slabs;
  std::mutex m_lock;
  std::atomic<int> m_mode{-1};  // -1 undecided, 0 slabs, 1 one by one
  std::atomic<size_t> m_size{0};
};

}  // namespace vekom::internal
