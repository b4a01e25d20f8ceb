// A VEKMutex in the critical-section form that can live as a static object: built with
// lazy != 0 it is constant-initialised and creates its implementation on its first Lock or
// TryLock, even when that comes before any C++ initialiser of its library has run.
#pragma once

#include "VEKMutex.h"

class VEK_EXPORT VEKSmartMutex : public VEKMutex {
 public:
  constexpr explicit VEKSmartMutex(int lazy = 0) : VEKMutex(0, 1, lazy) {}
};
