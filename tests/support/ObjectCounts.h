// The reference count of an object of the object model, for the tests.
#pragma once

#include "VEKBaseUnknown.h"
#include "objectmodel/internal/VEKBaseUnknownAccess.h"

namespace vektest {

inline int CountOf(const VEKBaseUnknown* o) { return vekom::internal::BaseUnknownAccess::Count(o); }

}  // namespace vektest
