// String block pool with one cache per pooling thread. The hot paths (StringPoolAlloc,
// StringPoolFree) touch only thread-local data; the registry of caches and its lock serve
// registration, thread exit and the process-wide flush.
#include "QALStringPool.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <type_traits>

#include "VEKInterUnicodeString.h"
#include "platform/base.h"
#include "system/internal/LoadTimeSteps.h"
#include "text/internal/QALStringPoolTestHooks.h"

namespace {

constexpr int kClassCount = 12;
constexpr int32_t kDefaultLimit = 256;

struct FreeBlock {
  FreeBlock* next;
};

enum class CacheState : uint8_t { kNone, kRegistered, kGone };

// One thread-local object, so that each hot path looks the thread's data up once.
struct ThreadCache {
  FreeBlock* head[kClassCount];
  int32_t count[kClassCount];
  ThreadCache* prev;
  ThreadCache* next;
  bool pooling;
  CacheState state;
};

// Trivially destructible, so it stays usable while the thread's destructors run.
// Initial-exec: the pool's hot paths read it without a call into the dynamic loader (the
// library is loaded with the process, where static TLS has room for it).
constinit thread_local ThreadCache t_cache __attribute__((tls_model("initial-exec"))){};

// 0 until the load-time step sets the limits: frees then go to the heap.
constinit std::atomic<int32_t> g_limit[kClassCount]{};

// Guards g_registry and the list links; never destroyed (trivial destructor).
constinit std::mutex g_registryLock;
constinit ThreadCache* g_registry = nullptr;

static_assert(std::is_trivially_destructible_v<std::mutex>);

inline size_t ClassOf(size_t size) { return (size - 1) / 8; }  // size 0 wraps to "heap"

// Empties one cache to the heap; true when it held a block.
bool DrainCache(ThreadCache& cache) {
  bool held = false;
  for (int c = 0; c < kClassCount; ++c) {
    while (FreeBlock* b = cache.head[c]) {
      held = true;
      cache.head[c] = b->next;
      --cache.count[c];
      vekplat::Free(b);
    }
  }
  return held;
}

void Unlink(ThreadCache& cache) {
  if (cache.prev)
    cache.prev->next = cache.next;
  else
    g_registry = cache.next;
  if (cache.next) cache.next->prev = cache.prev;
  cache.prev = cache.next = nullptr;
}

// Returns the thread's cache to the heap when the thread ends.
struct CacheReleaser {
  bool armed = false;
  ~CacheReleaser() {
    t_cache.pooling = false;
    if (t_cache.state == CacheState::kRegistered) {
      std::lock_guard<std::mutex> lock(g_registryLock);
      Unlink(t_cache);
    }
    t_cache.state = CacheState::kGone;
    DrainCache(t_cache);
  }
};
thread_local CacheReleaser t_releaser;

// Enters the calling thread's cache into the registry once; false once the thread ends.
bool RegisterCache() {
  if (t_cache.state == CacheState::kRegistered) return true;
  if (t_cache.state == CacheState::kGone) return false;
  t_releaser.armed = true;  // first use arms the thread-exit destructor
  std::lock_guard<std::mutex> lock(g_registryLock);
  t_cache.prev = nullptr;
  t_cache.next = g_registry;
  if (g_registry) g_registry->prev = &t_cache;
  g_registry = &t_cache;
  t_cache.state = CacheState::kRegistered;
  return true;
}

}  // namespace

void* StringPoolAlloc(size_t size, size_t* roundedSize) {
  if (size > SIZE_MAX - 7) {
    if (roundedSize) *roundedSize = 0;
    vekplat::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  const size_t rounded = (size + 7) & ~static_cast<size_t>(7);
  if (roundedSize) *roundedSize = rounded;
  const size_t c = ClassOf(size);
  if (t_cache.pooling && c < kClassCount) {
    if (FreeBlock* b = t_cache.head[c]) {
      t_cache.head[c] = b->next;
      --t_cache.count[c];
      return b;
    }
  }
  return vekplat::Alloc(rounded);
}

void StringPoolFree(void* block, size_t size) {
  const size_t c = ClassOf(size);
  if (t_cache.pooling && c < kClassCount) {
    if (!block) return;
    if (t_cache.count[c] < g_limit[c].load(std::memory_order_relaxed)) {
      FreeBlock* b = static_cast<FreeBlock*>(block);
      b->next = t_cache.head[c];
      t_cache.head[c] = b;
      ++t_cache.count[c];
      return;
    }
  }
  vekplat::Free(block);
}

void QALStringInit(int devStage) {
  VEKInterUnicodeString::_SetDevStage(devStage);
  if (!vekplat::EnvIsSet("ReplayPurify")) QALStringPoolSetForCurrentThrd(true);
}

int QALStringDeInit(int /*mode*/) {
  QALStringPoolFlush();
  QALStringPoolDisable();
  return 0;
}

int QALStringPoolFlush() {
  std::lock_guard<std::mutex> lock(g_registryLock);
  bool held = false;
  for (ThreadCache* cache = g_registry; cache; cache = cache->next)
    held = DrainCache(*cache) || held;
  return held ? 1 : 0;
}

void QALStringPoolDisable() {
  for (auto& limit : g_limit) limit.store(0, std::memory_order_relaxed);
}

void QALStringPoolSetForCurrentThrd(bool on) { t_cache.pooling = on && RegisterCache(); }

namespace vek::loadtime {
void StringPoolInit() {
  for (auto& limit : g_limit) limit.store(kDefaultLimit, std::memory_order_relaxed);
}
}  // namespace vek::loadtime

namespace vek::stringpool::test {
int HeldBlocks(int cls) { return cls >= 0 && cls < kClassCount ? t_cache.count[cls] : 0; }

int TotalHeldBlocks() {
  std::lock_guard<std::mutex> lock(g_registryLock);
  int total = 0;
  for (ThreadCache* cache = g_registry; cache; cache = cache->next)
    for (int c = 0; c < kClassCount; ++c) total += cache->count[c];
  return total;
}

int Limit(int cls) {
  return cls >= 0 && cls < kClassCount ? g_limit[cls].load(std::memory_order_relaxed) : -1;
}

bool IsPoolingOn() { return t_cache.pooling; }

int RegisteredCaches() {
  std::lock_guard<std::mutex> lock(g_registryLock);
  int n = 0;
  for (ThreadCache* cache = g_registry; cache; cache = cache->next) ++n;
  return n;
}
}  // namespace vek::stringpool::test
