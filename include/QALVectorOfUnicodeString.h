// QALVectorOfUnicodeString: a growable array of VEKUnicodeString values (the vector that
// QAL::Split fills). Elements are held by value over the plain array core; copies of the
// strings share their text. No locking.
#pragma once

#include "VEKSysTSArrayListAbstractCtnr.h"
#include "VEKUnicodeString.h"

class VEK_EXPORT QALVectorOfUnicodeString : protected VEKSysTSArrayListAbstractCtnr {
 public:
  QALVectorOfUnicodeString();
  // Destroys every element and releases the buffer.
  virtual ~QALVectorOfUnicodeString();
  QALVectorOfUnicodeString(const QALVectorOfUnicodeString&) = delete;
  QALVectorOfUnicodeString& operator=(const QALVectorOfUnicodeString&) = delete;

  // Destroys every element; the buffer stays.
  void Clear();
  // Appends a copy of value; nothing happens when the room cannot be made.
  void PutBack(const VEKUnicodeString& value);
  // E_FAIL when i is out of range; otherwise assigns element i to out.
  HRESULT Get(int i, VEKUnicodeString& out) const;
  // Element i, or null when i is out of range.
  const VEKUnicodeString* GetAsPtr(int i) const;
  VEKUnicodeString* GetAsPtr(int i);
  int GetLength() const { return m_length; }
  bool IsEmpty() const { return m_length == 0; }

 private:
  VEKUnicodeString* pT(int i) { return static_cast<VEKUnicodeString*>(m_data) + i; }
  const VEKUnicodeString* pT(int i) const { return static_cast<const VEKUnicodeString*>(m_data) + i; }
};
