#include "objectmodel/internal/VEKSlabPool.h"

#include <cstring>
#include <type_traits>

#include "platform/base.h"

namespace vekom::internal {

namespace {
// Each slab starts with one word that links the slabs in a ring.
constexpr size_t kSlabHeader = 8;
static_assert(sizeof(void*) <= kSlabHeader);

size_t RoundUp8(size_t n) { return (n + 7) & ~static_cast<size_t>(7); }
}  // namespace

bool SlabPool::OneByOne() {
  if (m_mode < 0) m_mode = vekplat::EnvIsSet(m_switchName) ? 1 : 0;
  return m_mode == 1;
}

size_t SlabPool::FixObjectSize(size_t size) {
  if (m_size == 0) m_size = RoundUp8(size < sizeof(FreeObject) ? sizeof(FreeObject) : size);
  return m_size;
}

void* SlabPool::Take(bool mayGrow) {
  if (m_current && m_used < m_perSlab)
    return m_current + kSlabHeader + static_cast<size_t>(m_used++) * m_size;
  if (m_free) {
    FreeObject* object = m_free;
    m_free = m_free->next;
    return object;
  }
  if (!mayGrow) return nullptr;
  auto* slab = static_cast<unsigned char*>(
      vekplat::Alloc(kSlabHeader + static_cast<size_t>(m_perSlab) * m_size));
  if (!slab) return nullptr;
  // Link the new slab into the ring after the current one.
  void* next = slab;
  if (m_current) {
    std::memcpy(&next, m_current, sizeof next);
    std::memcpy(m_current, &slab, sizeof slab);
  }
  std::memcpy(slab, &next, sizeof next);
  m_current = slab;
  m_used = 1;
  ++m_slabCount;
  return slab + kSlabHeader;
}

void* SlabPool::Allocate(size_t size) {
  if (size > FixObjectSize(size)) return nullptr;
  void* object = OneByOne() ? vekplat::Alloc(m_size) : Take(true);
  if (object) std::memset(object, 0, m_size);
  return object;
}

uint32_t SlabPool::AllocateSome(size_t size, void** out, uint32_t count) {
  if (count == 0 || size > FixObjectSize(size)) return 0;
  if (OneByOne()) return (out[0] = vekplat::Alloc(m_size)) ? 1 : 0;
  uint32_t taken = 0;
  while (taken < count) {
    void* object = Take(taken == 0);
    if (!object) break;
    out[taken++] = object;
  }
  return taken;
}

void SlabPool::Release(void* object) {
  if (!object) return;
  if (OneByOne()) {
    vekplat::Free(object);
    return;
  }
  auto* item = static_cast<FreeObject*>(object);
  item->next = m_free;
  m_free = item;
}

// ---- ThreadCachedPool ------------------------------------------------------------------

static_assert(std::is_trivially_destructible_v<ThreadCachedPool>,
              "the pools outlive the threads that still free into them");

namespace {

struct CachedObject {
  CachedObject* next;
};

struct PoolCache {
  ThreadCachedPool* pool;
  CachedObject* head;
  uint32_t count;
};

enum class CacheState : uint8_t { kNone, kArmed, kGone };

// Trivially destructible, so that it stays usable while the thread's destructors run.
struct ThreadCaches {
  PoolCache slots[ThreadCachedPool::kMaxPools];
  CacheState state;
};
constinit thread_local ThreadCaches t_caches{};

// Takes up to `count` objects off a cache's list into `out`.
uint32_t Detach(PoolCache& cache, void** out, uint32_t count) {
  uint32_t n = 0;
  while (n < count && cache.head) {
    out[n++] = cache.head;
    cache.head = cache.head->next;
    --cache.count;
  }
  return n;
}

// Gives the thread's cached objects back to their pools when the thread ends.
struct CacheReleaser {
  bool armed = false;
  ~CacheReleaser() {
    t_caches.state = CacheState::kGone;
    for (PoolCache& cache : t_caches.slots) {
      if (!cache.pool) continue;
      void* batch[ThreadCachedPool::kBatch];
      while (uint32_t n = Detach(cache, batch, ThreadCachedPool::kBatch))
        cache.pool->GiveBack(batch, n);
    }
  }
};
thread_local CacheReleaser t_releaser;

// The calling thread's cache of the pool; null once the thread is ending or when every
// slot serves another pool.
PoolCache* CacheOf(ThreadCachedPool* pool) {
  if (t_caches.state == CacheState::kGone) return nullptr;
  for (PoolCache& cache : t_caches.slots)
    if (cache.pool == pool) return &cache;
  for (PoolCache& cache : t_caches.slots) {
    if (cache.pool) continue;
    if (t_caches.state == CacheState::kNone) {
      t_releaser.armed = true;  // the first use arms the thread-exit destructor
      t_caches.state = CacheState::kArmed;
    }
    cache.pool = pool;
    return &cache;
  }
  return nullptr;
}

}  // namespace

bool ThreadCachedPool::OneByOne() {
  int mode = m_mode.load(std::memory_order_acquire);
  if (mode < 0) {
    std::lock_guard<std::mutex> lock(m_lock);
    mode = m_slabs.OneByOne() ? 1 : 0;
    m_mode.store(mode, std::memory_order_release);
  }
  return mode == 1;
}

size_t ThreadCachedPool::SizeFor(size_t size) {
  size_t fixed = m_size.load(std::memory_order_acquire);
  if (fixed == 0) {
    std::lock_guard<std::mutex> lock(m_lock);
    fixed = m_slabs.FixObjectSize(size);
    m_size.store(fixed, std::memory_order_release);
  }
  return size <= fixed ? fixed : 0;
}

uint32_t ThreadCachedPool::SlabCount() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_slabs.SlabCount();
}

uint32_t ThreadCachedPool::TakeBatch(void** out, uint32_t count) {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_slabs.AllocateSome(m_size.load(std::memory_order_relaxed), out, count);
}

void ThreadCachedPool::GiveBack(void* const* objects, uint32_t count) {
  std::lock_guard<std::mutex> lock(m_lock);
  for (uint32_t i = 0; i < count; ++i) m_slabs.Release(objects[i]);
}

void* ThreadCachedPool::Allocate(size_t size) {
  const size_t objectSize = SizeFor(size);
  if (objectSize == 0) return nullptr;
  PoolCache* cache = OneByOne() ? nullptr : CacheOf(this);
  if (!cache) {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_slabs.Allocate(size);
  }
  if (!cache->head) {
    void* batch[kBatch];
    const uint32_t n = TakeBatch(batch, kBatch);
    if (n == 0) return nullptr;
    for (uint32_t i = n; i-- > 0;) {
      auto* object = static_cast<CachedObject*>(batch[i]);
      object->next = cache->head;
      cache->head = object;
    }
    cache->count += n;
  }
  CachedObject* object = cache->head;
  cache->head = object->next;
  --cache->count;
  std::memset(object, 0, objectSize);
  return object;
}

void ThreadCachedPool::Release(void* object) {
  if (!object) return;
  PoolCache* cache = OneByOne() ? nullptr : CacheOf(this);
  if (!cache) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_slabs.Release(object);
    return;
  }
  auto* item = static_cast<CachedObject*>(object);
  item->next = cache->head;
  cache->head = item;
  if (++cache->count > kMaxCached) {
    void* batch[kBatch];
    const uint32_t n = Detach(*cache, batch, kBatch);
    GiveBack(batch, n);
  }
}

}  // namespace vekom::internal
