// Hooks through which components announce objects to a memory-debugging tool. No such tool
// is attached: both accept anything and answer 1.
#pragma once

#include "VEKBaseUnknown.h"

VEK_EXPORT int AddPointerForDebug(VEKBaseUnknown* object, int kind, int size);
VEK_EXPORT int RemovePointerForDebug(VEKBaseUnknown* object);
