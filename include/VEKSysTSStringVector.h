// VEKSysTSStringVector<T>: the body shared by the vectors of string values
// (QALVectorOfUnicodeString, VEKSysTSVectorOfUnicodeString): elements of T held by value
// in the slots of the plain array core, copy-constructed into the slots it opens and
// destroyed before they are closed. Copies of the strings share their text. No locking.
#pragma once

#include <new>

#include "VEKSysTSArrayListAbstractCtnr.h"

template <class T>
class VEKSysTSStringVector : protected VEKSysTSArrayListAbstractCtnr {
 public:
  VEKSysTSStringVector(const VEKSysTSStringVector&) = delete;
  VEKSysTSStringVector& operator=(const VEKSysTSStringVector&) = delete;

  // Destroys every element; the buffer stays.
  void Clear() {
    for (int i = 0; i < m_length; ++i) pT(i)->~T();
    m_length = 0;
  }
  // Appends a copy of value; nothing happens when the room cannot be made.
  void PutBack(const T& value) {
    const int at = m_length;
    // value may live in this vector: copy it before the buffer can move.
    T copy(value);
    if (MakeRoom(at, 1) != S_OK) return;
    ::new (static_cast<void*>(pT(at))) T(static_cast<T&&>(copy));
  }
  // E_FAIL when i is out of range; otherwise assigns element i to out.
  [[nodiscard]] HRESULT Get(int i, T& out) const {
    if (CheckIndex(i) != S_OK) return E_FAIL;
    out = *pT(i);
    return S_OK;
  }
  // Element i, or null when i is out of range.
  const T* GetAsPtr(int i) const { return CheckIndex(i) == S_OK ? pT(i) : nullptr; }
  T* GetAsPtr(int i) { return CheckIndex(i) == S_OK ? pT(i) : nullptr; }
  int GetLength() const { return m_length; }
  bool IsEmpty() const { return m_length == 0; }

 protected:
  VEKSysTSStringVector() : VEKSysTSArrayListAbstractCtnr(static_cast<int>(sizeof(T))) {}
  // Destroys every element; the core releases the buffer.
  ~VEKSysTSStringVector() { Clear(); }
  T* pT(int i) { return static_cast<T*>(m_data) + i; }
  const T* pT(int i) const { return static_cast<const T*>(m_data) + i; }
};
