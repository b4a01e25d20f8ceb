// Platform layer, modules: loading libraries by their documented names and finding their
// symbols. Library names keep their documented form ("VEKSysTS", "RL0GROUP.dll"); one
// function maps a name to files:
//   - a trailing ".dll" (any case) is dropped;
//   - "lib<name>.so", then "<name>.so", is looked for in the directory of the executable,
//     then in the directory of libVEKTarnel.so (an exact file name first, then a file
//     whose name differs only in letter case), then through the loader's default search
//     (exact name only);
//   - a name that contains "/" or "\" is a path: the same two file names are tried in its
//     directory, and then the path as given.
// A bare name first finds a module that is already loaded under one of its two file names
// (letter case ignored, a version suffix such as "libVEKTarnel.so.0" allowed), as Windows
// gives a module that is already loaded. Built-in modules ("kernel32.dll", "Ntdll.dll", "User32.dll",
// "Shcore.dll", "ucrtbase.dll") are answered from tables of our own; they are always
// loaded and FreeLibrary leaves them alone.
//
// Every call is thread-safe. Failures return null/FALSE/0 and set the last-error code:
// ERROR_MOD_NOT_FOUND (126), ERROR_PROC_NOT_FOUND (127), ERROR_NOT_ENOUGH_MEMORY when a
// load ran out of memory (a transient failure), ERROR_INVALID_NAME for a name
// that LoadLibraryBareName refuses or that is not valid UTF-16, ERROR_INVALID_PARAMETER
// for a null name, ERROR_INVALID_HANDLE for a null module.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "VEKTypes.h"

namespace vekplat {

using ::HMODULE;
// Address of an exported symbol; callers convert it to the function type they expect.
using FARPROC = void (*)();

// Loads (or adds a reference to) the library; null when it cannot be loaded.
[[nodiscard]] VEK_EXPORT HMODULE LoadLibraryA(const char* name);
// The same with a UTF-16 name.
[[nodiscard]] VEK_EXPORT HMODULE LoadLibraryW(const VEKUC2Bytes* name);
// For names that come from outside the process: refuses (ERROR_INVALID_NAME) any name
// that IsBareName refuses, so that the name can never be a path; else LoadLibraryA.
[[nodiscard]] VEK_EXPORT HMODULE LoadLibraryBareName(const char* name);
// A name that can never be a path: not null, not empty, without "/", "\" or "..".
[[nodiscard]] VEK_EXPORT bool IsBareName(const char* name);

// The handle of a module that is already loaded, without adding a reference; the
// executable for null.
[[nodiscard]] VEK_EXPORT HMODULE GetModuleHandleA(const char* name);
[[nodiscard]] VEK_EXPORT HMODULE GetModuleHandleW(const VEKUC2Bytes* name);

// Full file name of the module (of the executable for null) as UTF-16, NUL-terminated.
// Returns the length without the NUL; when the buffer is too small the name is cut to
// size - 1 units, size is returned and the last error is ERROR_INSUFFICIENT_BUFFER.
// A built-in module answers with the file of libVEKTarnel.so, which implements it.
VEK_EXPORT uint32_t GetModuleFileNameW(HMODULE module, VEKUC2Bytes* buffer, uint32_t size);
// The same with every symbolic link of the name resolved: the file that is really mapped.
VEK_EXPORT uint32_t GetModuleRealFileNameW(HMODULE module, VEKUC2Bytes* buffer, uint32_t size);

// The address of an exported symbol of exactly this module: a symbol that the loader
// would find in one of the module's dependencies is not answered.
[[nodiscard]] VEK_EXPORT FARPROC GetProcAddress(HMODULE module, const char* symbol);

// Drops one reference; the library is unloaded with its last one. TRUE for a built-in
// module, which stays.
VEK_EXPORT BOOL FreeLibrary(HMODULE module);

// The addresses [begin, end) that the segments of this loaded module occupy, so that a
// caller can tell later, without calling into the loader, whether an address (a callback)
// lay in it. false for a built-in module or one that is not loaded.
[[nodiscard]] VEK_EXPORT bool GetModuleAddressRange(HMODULE module, uintptr_t* begin,
                                                    uintptr_t* end);

// Whether the address (code or data) lies inside the loaded module itself (not one of its
// dependencies); false for a built-in module, null or unknown modules.
[[nodiscard]] VEK_EXPORT bool ModuleContainsAddress(HMODULE module, const void* address);

// Reading an object's bytes without loading it (the dependency walk of the loader
// emulation). OpenObjectFile opens regular files only, read-only and without blocking (a
// FIFO or a device is refused, not waited for); -1 when the file does not open or is not a
// regular file, else a descriptor and the file's size. ReadObjectFile reads exactly `size`
// bytes at `offset` (false on a short read or an error).
[[nodiscard]] VEK_EXPORT bool IsRegularFile(const char* path);
[[nodiscard]] VEK_EXPORT int OpenObjectFile(const char* path, uint64_t* size);
[[nodiscard]] VEK_EXPORT bool ReadObjectFile(int fd, uint64_t offset, void* buffer, size_t size);
VEK_EXPORT void CloseObjectFile(int fd);

namespace test {
// Hides (or shows again) one symbol of a built-in module's table; false when the module or
// the symbol is not in the tables.
VEK_EXPORT bool HidePseudoSymbol(const char* module, const char* symbol, bool hide);
// The files that LoadLibraryA tries for a name that is not a built-in module, in order
// (without looking for a module already loaded), and the directories searched before
// the loader's default search. Nothing is loaded.
VEK_EXPORT std::vector<std::string> ModuleFileCandidates(const char* name);
VEK_EXPORT std::vector<std::string> ModuleSearchDirectories();
}  // namespace test

}  // namespace vekplat
