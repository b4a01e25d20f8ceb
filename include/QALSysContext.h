// The current context of each thread: an opaque pointer that the host sets. The first
// non-null setting becomes the process's root context; a new thread inherits its creator's
// context. The functions take no lock and may run on any thread at any time; they return
// 0 for success and -1 for failure.
#pragma once

#include "VEKTypes.h"

// Makes the thread-local slot when there is none (0).
VEK_EXPORT int QALSysContextInitialize();
// Frees the slot: every thread's context is forgotten (0), -1 when there is no slot.
VEK_EXPORT int QALSysContextFinalize();
// Stores context in the calling thread's slot (made when there is none) and as the
// context last set by any thread; the first non-null context becomes the root context.
VEK_EXPORT int QALSysContextSetCurrentContext(void* context);
// The calling thread's context: the root context without a slot or when the thread set
// none (or null); when the thread's context is the root context and another has been set
// since by any thread, that last-set context.
VEK_EXPORT void* QALSysContextGetCurrentContext();
VEK_EXPORT void* QALSysContextGetRootContext();
