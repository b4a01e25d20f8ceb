// Formatted print to a runtime stream, used by every console diagnostic of the library.
// A "%I64d"-style length in the format is taken as "%lld". Texts handed in as messages
// go through "%s", never as the format.
#pragma once

#include <cstdio>

#include "VEKExport.h"

// vfprintf's result.
VEK_EXPORT int VEKDbgPrint(FILE* stream, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
