// The loaded-library table of the object model: component libraries are loaded on demand
// and their uses counted, so that a library named by many dictionary records is loaded once
// and freed when its last user closes it. Libraries that failed to load are remembered and
// not tried again unless the caller asks for a retry. No lock protects the table: loads
// and closes run on one thread at a time. Loading a library runs its static registrations
// on the loading thread.
//
// One record per file name as passed (libFoo and Foo.dll load the same file but make two
// records, each counting its own uses). Name rule of the loader: a name that begins with
// "lib" and contains no "." loads the rest of the name followed by ".dll" (libFoo loads
// Foo.dll); any other name is loaded as given.
//
// Record states:
//   VEK_LIB_LOADED       loaded; use count > 0
//   VEK_LIB_LOAD_FAILED  the last load failed (tried again only with retry)
//   VEK_LIB_FREED        freed by its last close; the next load loads the file again
#pragma once

#include <cstdint>

#include "VEKThrLibraryManager.h"
#include "VEKTypes.h"

constexpr int32_t VEK_LIB_LOADED = 0;
constexpr int32_t VEK_LIB_LOAD_FAILED = 1;
constexpr int32_t VEK_LIB_FREED = 3;

// {address of the symbol, module}; a null module means the library did not load.
struct LibraryHandler {
  FARPROC address;
  HMODULE module;
};

struct lib_chargee {
  const char* name;  // interned file name as passed to the loader
  HMODULE module;    // null when not loaded
  int32_t useCount;
  int32_t state;
};

// Loads (or counts one more use of) directory + "\" + library (library alone without
// directory) and resolves the symbol in exactly that module. {null, null} when the library
// does not load; {null, module} without symbol or when the symbol is missing (with verbose,
// "Invalid Symbol <symbol> in DLL" on standard error). The unnamed integer has no effect.
// retry: load a library again that failed before.
VEK_EXPORT LibraryHandler VEKGetEntryPoint(const char* library, const char* symbol,
                                           const char* directory, int verbose, int unused,
                                           int retry);
// The same with ".dll" appended to library.
VEK_EXPORT LibraryHandler VEKGetFunctionAddress(const char* library, const char* symbol,
                                                const char* directory, int verbose, int unused,
                                                int retry);
// 0 when the library was freed by this last close; 1 when it stays loaded (other uses, a
// null module, or the system refused to free it); -1 when the module is not a loaded
// library of the table.
VEK_EXPORT int VEKCloseLibrary(LibraryHandler handler);
// The record of that file name (as passed to the loader), or null. The pointer is valid
// until the next load.
VEK_EXPORT const lib_chargee* QueryLoadedLib(const char* name);
// The loader of the table: the module handle (one more use counted) or null.
VEK_EXPORT HMODULE VEKInternLibraryLoad(const char* fileName, int retry);
