// Slab allocator of the object model's fixed-size records: interned-text and GUID nodes,
// dictionary nodes and records, component-list nodes. One pool per node type; the object
// size is fixed by the first request (rounded up to 8 bytes). Objects are handed out
// zeroed. A pool whose switch variable is present allocates and frees every object
// separately (read once, at the first allocation). Slabs are never returned; there is no
// lock.
#pragma once

#include <cstddef>
#include <cstdint>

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

  // True when the pool allocates one by one (decides the mode when not yet decided).
  bool OneByOne();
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
};

}  // namespace vekom::internal
