// VEKSysTSArrayListAbstractCtnr: the plain array core under the generated array containers.
// It manages raw bytes only: one growable buffer of capacity slots of a fixed element size,
// and the count of slots in use. It never constructs, copies or destroys an element; the
// owning container does that in the slots the core opens. No locking.
// Results are S_OK or E_FAIL.
#pragma once

#include "VEKTypes.h"

class VEK_EXPORT VEKSysTSArrayListAbstractCtnr {
 public:
  explicit VEKSysTSArrayListAbstractCtnr(int elementSize);
  // Releases the buffer; elements are not destroyed.
  ~VEKSysTSArrayListAbstractCtnr();
  VEKSysTSArrayListAbstractCtnr(const VEKSysTSArrayListAbstractCtnr&) = delete;
  VEKSysTSArrayListAbstractCtnr& operator=(const VEKSysTSArrayListAbstractCtnr&) = delete;

  // S_OK when 0 <= i < length.
  [[nodiscard]] HRESULT CheckIndex(int i) const;
  // S_OK when 0 <= first < end <= length.
  [[nodiscard]] HRESULT CheckRange(int first, int end) const;
  // Opens a gap of n slots at index i (0 <= i <= length, n >= 0): grows the buffer when
  // length + n exceeds the capacity (to 4 slots from none when fewer than 5 are needed,
  // else to the larger of the need and twice the capacity), moves the slots from i up by
  // n and adds n to the length. E_FAIL, and nothing changes, when the indices are out of
  // range or the buffer cannot be had.
  [[nodiscard]] HRESULT MakeRoom(int i, int n);

 protected:
  void* m_data;
  int32_t m_length;
  int32_t m_capacity;
  int32_t m_elementSize;
};
