#include "VEKThreads.h"

#include "platform/threads.h"

uint32_t VEKThreads::GetCurrentThreadId() { return vekplat::GetCurrentThreadId(); }
