// VEKSysTS, the sibling system library, in the least form its callers need: a separate
// shared library libVEKSysTS.so that libVEKTarnel.so links against. Every entry point is
// extern "C" (the per-thread locale switch is also looked up by name) and may run on any
// thread.
//
// Application-level environment values (the second source of environment look-ups):
//   - the file named by "VEKTARNEL_APPENV", read once at the first look-up or setting:
//     one "name=value" per line (the first "=" separates; lines without "=" or with an
//     empty name, blank lines and lines beginning with "#" are skipped; a CR before the
//     line end is dropped; at most 1 MiB is read);
//   - VEKSysTSSetApplicationEnvironmentVariable, which overrides the file.
// A value handed out stays valid for the life of the process, also when it is replaced.
#pragma once

#include "VEKExport.h"

extern "C" {

// The watchdog only records its calls. Both return 0.
VEK_EXPORT int QALSysWatchDogInitialize(int argc, char** argv, void* reserved, int flags);
VEK_EXPORT int QALSysWatchDogFinalize();

// The application-level value of name, or null when the library does not know it.
VEK_EXPORT const char* QALSysNeutralCoreApplicationGetEnvironmentVariableA(const char* name);

// 1: the calling thread gets its own copy of the process's C runtime locale, so that its
// locale changes stay its own; 0: back to the process locale. 0, or -1 when the copy
// cannot be made.
VEK_EXPORT int QALSysCLocaleSetPerThread(int on);

// Steering by hosts and tests. Sets (null value: forgets) an application-level value:
// 0, or -1 for a null or empty name or exhausted memory.
VEK_EXPORT int VEKSysTSSetApplicationEnvironmentVariable(const char* name, const char* value);

struct VEKSysTSWatchDogRecord {
  int initializeCalls;
  int finalizeCalls;
  // The arguments of the last QALSysWatchDogInitialize.
  int argc;
  char** argv;
  void* reserved;
  int flags;
};
// What the watchdog has recorded so far.
VEK_EXPORT void VEKSysTSGetWatchDogRecord(VEKSysTSWatchDogRecord* record);
// Whether the calling thread runs with its own locale copy (1) or not (0).
VEK_EXPORT int VEKSysTSCLocaleIsPerThread();

}  // extern "C"
