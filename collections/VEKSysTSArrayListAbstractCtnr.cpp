// The plain array core: buffer, length and the growth rule.
#include "VEKSysTSArrayListAbstractCtnr.h"

#include <cstring>

#include "platform/base.h"

VEKSysTSArrayListAbstractCtnr::VEKSysTSArrayListAbstractCtnr(int elementSize)
    : m_data(nullptr), m_length(0), m_capacity(0), m_elementSize(elementSize) {}

VEKSysTSArrayListAbstractCtnr::~VEKSysTSArrayListAbstractCtnr() {
  vekplat::Free(m_data);
  m_data = nullptr;
  m_length = 0;
  m_capacity = 0;
}

HRESULT VEKSysTSArrayListAbstractCtnr::CheckIndex(int i) const {
  return (i >= 0 && i < m_length) ? S_OK : E_FAIL;
}

// The range is half open, and an empty one (first equal to end) is refused.
HRESULT VEKSysTSArrayListAbstractCtnr::CheckRange(int first, int end) const {
  return (first >= 0 && first < end && end <= m_length) ? S_OK : E_FAIL;
}

// Opens a gap of n elements at i, where i equal to the length appends. The gap's bytes are not
// initialised, so the caller has to fill them. On failure the array is unchanged.
HRESULT VEKSysTSArrayListAbstractCtnr::MakeRoom(int i, int n) {
  if (i < 0 || i > m_length || n < 0) return E_FAIL;
  const long long need = static_cast<long long>(m_length) + n;
  if (need > INT32_MAX) return E_FAIL;
  if (need > m_capacity) {
    // The first allocation holds at least 4 elements. Later ones at least double: capacity 4 with
    // a need of 5 becomes 8, while a need of 20 becomes 20.
    long long grown = m_capacity == 0 ? (need < 5 ? 4 : need)
                                      : (need > 2LL * m_capacity ? need : 2LL * m_capacity);
    // Near the 32-bit limit, doubling gives way to the exact need.
    if (grown > INT32_MAX) grown = need;
    const size_t bytes = static_cast<size_t>(grown) * static_cast<size_t>(m_elementSize);
    void* buffer = vekplat::Alloc(bytes);
    if (!buffer) return E_FAIL;
    if (m_data && m_length > 0)
      std::memcpy(buffer, m_data, static_cast<size_t>(m_length) * static_cast<size_t>(m_elementSize));
    vekplat::Free(m_data);
    m_data = buffer;
    m_capacity = static_cast<int32_t>(grown);
  }
  // Uses the old length, so m_length may only be updated after the move.
  const int tail = m_length - i;
  if (tail > 0 && n > 0) {
    char* base = static_cast<char*>(m_data);
    std::memmove(base + static_cast<size_t>(i + n) * m_elementSize,
                 base + static_cast<size_t>(i) * m_elementSize,
                 static_cast<size_t>(tail) * m_elementSize);
  }
  m_length = static_cast<int32_t>(need);
  return S_OK;
}
