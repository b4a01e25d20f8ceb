// QALVectorOfUnicodeString: a growable array of VEKUnicodeString values (the vector that
// QAL::Split fills). Elements are held by value over the plain array core; copies of the
// strings share their text. No locking.
#pragma once

#include "VEKSysTSStringVector.h"
#include "VEKUnicodeString.h"

class VEK_EXPORT QALVectorOfUnicodeString : public VEKSysTSStringVector<VEKUnicodeString> {
 public:
  QALVectorOfUnicodeString();
  // Destroys every element and releases the buffer.
  virtual ~QALVectorOfUnicodeString();
};
