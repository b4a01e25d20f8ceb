// Process-wide and per-thread state that the parts of the object model share: the
// creation context of the interface query, the switches of Tie chaining and the
// generation of the metaclass list.
#pragma once

#include <cstdint>

#include "VEKTypes.h"

class VEKBaseUnknown;

namespace vekom::internal {

// ---- creation context (objectmodel/VEKBaseUnknownQuery.cpp) ----------------------------
// The implementation and the interface for which a creation function runs on the calling
// thread, else null.
VEK_EXPORT VEKBaseUnknown* CurrentImplementation();
VEK_EXPORT const GUID* CurrentInterface();
// True while a creation function runs on the calling thread.
VEK_EXPORT bool IsCreatingExtension();
// Stores the result of the calling thread's last instance query on an implementation.
VEK_EXPORT void SetLastQueryResult(HRESULT result);

// Sets the creating flag and the thread's current implementation and interface for the
// duration of one creation function, and restores them afterwards (nested scopes see
// their own values).
class VEK_EXPORT CreationScope {
 public:
  CreationScope(VEKBaseUnknown* impl, const GUID* iid);
  ~CreationScope();
  CreationScope(const CreationScope&) = delete;
  CreationScope& operator=(const CreationScope&) = delete;

 private:
  VEKBaseUnknown* m_savedImpl;
  const GUID* m_savedIid;
  bool m_savedCreating;
};

// ---- Tie adapters (objectmodel/VEKTie.cpp) ----------------------------------------------
// The Tie teardown flag of the calling thread: set by a component list's teardown just
// before it releases a chained Tie (node kind 3), consumed by that Tie's release, which
// then lets go of its tied object and deletes itself.
VEK_EXPORT void SetTieTeardown();
// Returns the flag and clears it.
VEK_EXPORT bool ConsumeTieTeardown();

// ---- meta-classes (objectmodel/VEKMetaClass.cpp) ----------------------------------------
// "Disable_Tiechain", read at the first metaclass construction.
VEK_EXPORT bool TieChainingDisabled();
// Changes each time VEKMetaClass::Destruct deletes the metaclasses, so that a class that
// keeps its metaclass in a static knows when to make it again.
VEK_EXPORT uint32_t MetaClassGeneration();

}  // namespace vekom::internal
