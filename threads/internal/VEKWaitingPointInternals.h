// Access of the library's own code to a waiting point's state.
#pragma once

#include "VEKWaitingPoint.h"

class VEKWaitingPointInternals {
 public:
  // False for a waiting point whose record could not be allocated (it does nothing).
  static bool HasRecord(const VEKWaitingPoint& wp);
};
