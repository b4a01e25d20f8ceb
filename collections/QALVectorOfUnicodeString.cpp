// Vector of VEKUnicodeString: elements copy-constructed into the core's slots.
#include "QALVectorOfUnicodeString.h"

#include <new>

QALVectorOfUnicodeString::QALVectorOfUnicodeString()
    : VEKSysTSArrayListAbstractCtnr(static_cast<int>(sizeof(VEKUnicodeString))) {}

QALVectorOfUnicodeString::~QALVectorOfUnicodeString() { Clear(); }

void QALVectorOfUnicodeString::Clear() {
  for (int i = 0; i < m_length; ++i) pT(i)->~VEKUnicodeString();
  m_length = 0;
}

void QALVectorOfUnicodeString::PutBack(const VEKUnicodeString& value) {
  const int at = m_length;
  // value may live in this vector: copy it before the buffer can move.
  VEKUnicodeString copy(value);
  if (MakeRoom(at, 1) != S_OK) return;
  ::new (static_cast<void*>(pT(at))) VEKUnicodeString(static_cast<VEKUnicodeString&&>(copy));
}

HRESULT QALVectorOfUnicodeString::Get(int i, VEKUnicodeString& out) const {
  if (CheckIndex(i) != S_OK) return E_FAIL;
  out = *pT(i);
  return S_OK;
}

const VEKUnicodeString* QALVectorOfUnicodeString::GetAsPtr(int i) const {
  return CheckIndex(i) == S_OK ? pT(i) : nullptr;
}

VEKUnicodeString* QALVectorOfUnicodeString::GetAsPtr(int i) {
  return CheckIndex(i) == S_OK ? pT(i) : nullptr;
}
