// VEKSysTSVectorOfUnicodeString: a growable array of VEKSysTSUnicodeString values (the
// vector that VEKSysTSUnicodeString::Split fills). Elements are held by value over the
// plain array core; copies of the strings share their text. No locking.
#pragma once

#include "VEKSysTSStringVector.h"
#include "VEKSysTSUnicodeString.h"

class VEK_EXPORT VEKSysTSVectorOfUnicodeString : public VEKSysTSStringVector<VEKSysTSUnicodeString> {
 public:
  VEKSysTSVectorOfUnicodeString();
  // Destroys every element and releases the buffer.
  virtual ~VEKSysTSVectorOfUnicodeString();
};
