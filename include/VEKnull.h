// VEKnull: the class that stands for "no class" in the object model; it has no metaclass
// (the name "VEKNull" is refused by the metaclass lookups).
#pragma once

#include "VEKMetaClass.h"

class VEK_EXPORT VEKnull {
 public:
  // Always null.
  static VEKMetaClass* MetaObject();
};
