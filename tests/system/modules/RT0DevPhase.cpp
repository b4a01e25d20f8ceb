// Test stand-in for the development-phase module: only its export "InDevPhase" counts.
#include "VEKExport.h"

VEK_EXTERN_C int InDevPhase() { return 1; }
