// Loading of libraries whose load-time code registers with the object model, shared by
// the loaded-library table and the library manager.
#pragma once

#include "VEKTypes.h"

namespace vekom::internal {

// Loads the library (LoadLibraryBareName with bareNameOnly, else LoadLibraryA). When the
// library's load-time code ran short of memory (its registrations may be incomplete),
// what it registered is forgotten, it is unloaded again, and the load fails with
// ERROR_NOT_ENOUGH_MEMORY, so that a later load runs its registrations again. Null when
// the library did not load; *shortage tells whether that failure is a shortage of memory
// (transient, not to be remembered) rather than a real load failure.
VEK_EXPORT HMODULE LoadComponentLibrary(const char* file, bool bareNameOnly, bool* shortage);

}  // namespace vekom::internal
