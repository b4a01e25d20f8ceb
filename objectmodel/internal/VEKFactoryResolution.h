// Factory resolution of the interface query: which creation function makes the adapter or
// extension of an interface for a class, found in the metaclass's factory cache or through
// the interface dictionary, loading the library that a dictionary record names when the
// record has no creation function yet. Results are cached in the metaclass that was asked
// (misses too, at level 0). No lock: first resolutions run on one thread at a time.
#pragma once

#include "VEKMetaClass.h"

namespace vekom::internal {

struct FactoryResolution {
  // The factory; no creation function when none was found (never the miss sentinel).
  RetFct factory;
  // Whether a condition function was asked on the way (the factory then carries none).
  bool conditionAsked = false;
};

// Resolves the factory of (meta, iid, level): the cache, else the class and each base in
// turn. With evaluateConditions, a condition function of another library registered for
// the pair is asked with (impl, iid) until one has been found; a refusal ends with no
// factory and caches nothing.
VEK_EXPORT FactoryResolution ResolveFactory(VEKMetaClass* meta, const VEKBaseUnknown* impl,
                                            const GUID& iid, int level, bool evaluateConditions);

// The name of an interface: its metaclass's class name, else the interface-name table's;
// null when neither knows it.
VEK_EXPORT const char* InterfaceNameOf(const GUID& iid);

}  // namespace vekom::internal
