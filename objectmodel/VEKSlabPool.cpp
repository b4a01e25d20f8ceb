#include "objectmodel/internal/VEKSlabPool.h"

#include <cstring>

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

void* SlabPool::Allocate(size_t size) {
  if (m_size == 0) m_size = RoundUp8(size < sizeof(FreeObject) ? sizeof(FreeObject) : size);
  if (size > m_size) return nullptr;
  void* object = nullptr;
  if (OneByOne()) {
    object = vekplat::Alloc(m_size);
  } else if (m_current && m_used < m_perSlab) {
    object = m_current + kSlabHeader + static_cast<size_t>(m_used) * m_size;
    ++m_used;
  } else if (m_free) {
    object = m_free;
    m_free = m_free->next;
  } else {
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
    object = slab + kSlabHeader;
  }
  if (object) std::memset(object, 0, m_size);
  return object;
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

}  // namespace vekom::internal
