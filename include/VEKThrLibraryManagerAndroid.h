// Walks the dependency tree of a 32-bit ELF shared object without loading anything.
// VEKThrLibraryManagerAndroidInit fixes, once per process, the directories to search: the
// pieces of "LD_LIBRARY_PATH" followed by those the host gives, separated by ';' or ':'.
// VEKThrLibraryManagerAndroidDlopen then finds the named object (regular files only),
// reads the names of the objects it needs from its dynamic section, walks each of them
// depth first (any depth: the walk keeps its own stack), stops at cycles, and reports
// every object it met to the host's callback. Only 32-bit little-endian ELF objects have
// needs; any other file is an object that needs nothing. An object may list at most 1024
// needed names of at most 64 KiB together.
//
// Walks from several threads run one after the other (one recursive lock held for the
// whole walk, callbacks included); Init takes no lock and is called once before any walk.
// Nothing is printed: outcomes reach the host through the result and the two callbacks.
//
// Report flags:
//   bit 0 (VEK_ANDROID_NOT_FOUND)  no search directory holds the object
//   bit 1 (VEK_ANDROID_CYCLE)      the walk stopped here because of a cycle
#pragma once

#include "VEKExport.h"

// Stands for a handle: the object was found and no cycle stopped its walk.
constexpr int VEK_ANDROID_FOUND_TOKEN = static_cast<int>(0xCAFEFADEu);
constexpr int VEK_ANDROID_NOT_FOUND = 1;
constexpr int VEK_ANDROID_CYCLE = 2;

// Called once per object met, the named object first, then the others in the reverse
// order in which their walks ended. result is VEK_ANDROID_FOUND_TOKEN or 0; depth is 0
// for the named object and one more for each level of need.
using VEKThrLibraryManagerAndroidReport = void (*)(const char* name, int result, int flags,
                                                   int depth);
// Called when a cycle stops a walk: the name, and the other object of a two-object cycle
// (an empty text otherwise).
using VEKThrLibraryManagerAndroidCycle = void (*)(const char* name, const char* partner);

// -1 when the directories were already fixed or for a null argument. Otherwise the
// number of pieces plus one (the pieces are counted as the ';' and ':' characters, plus
// one for a non-empty text); the search stops at the first empty piece. When the list cannot be
// allocated the same number is returned and nothing is fixed (a later call may try again).
VEK_EXPORT int VEKThrLibraryManagerAndroidInit(const char* directories);

// VEK_ANDROID_FOUND_TOKEN when the object was found and no cycle stopped it, else 0 (also
// for a null name, which reports nothing). A walk that cannot be completed fails as a
// whole: 0, no report, and the last error ERROR_NOT_ENOUGH_MEMORY when memory ran out or
// ERROR_FILE_TOO_LARGE when an object lists more needed names than the caps allow. The callbacks of the first call (null: ones
// that do nothing) stay in force for the life of the process, whatever later calls pass.
// A name beginning with '/' is a path; any other name is looked for in each directory.
VEK_EXPORT int VEKThrLibraryManagerAndroidDlopen(const char* name,
                                                 VEKThrLibraryManagerAndroidReport report,
                                                 VEKThrLibraryManagerAndroidCycle cycle);
