// Breaking into an attached debugger on internal errors. Kind 1 (internal errors such as
// a failed allocation of a string view) breaks by default; "QALDebugBreakOff" turns it
// off. Other kinds break only when "QALDebugBreakOn" is set. Both are read once.
#pragma once

#include "VEKExport.h"

// The switch for the kind: non-zero when a break of that kind is allowed.
VEK_EXPORT int QALDebugBreakIsEnabled(int kind);
// Breaks when the switch of the kind is on and a debugger is attached; else nothing.
VEK_EXPORT void QALDebugBreak(int kind);
