// Platform layer, registry: keys and values under the predefined roots. No store stands
// behind it: every key is missing, so opening a key and reading a value answer
// ERROR_FILE_NOT_FOUND.
//
// Every function returns a Win32 error code (ERROR_SUCCESS on success) and sets the
// calling thread's last-error code to the same value; out-parameters are valid only on
// success.
#pragma once

#include <cstdint>

#include "VEKTypes.h"
#include "platform/TestExport.h"

namespace vekplat {

struct VEKOpaqueRegistryKey;
// An open registry key, or one of the predefined roots.
using HKEY = VEKOpaqueRegistryKey*;

}  // namespace vekplat

// The predefined roots.
#define HKEY_CLASSES_ROOT (reinterpret_cast<vekplat::HKEY>(static_cast<uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<vekplat::HKEY>(static_cast<uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<vekplat::HKEY>(static_cast<uintptr_t>(0x80000002u)))

namespace vekplat {

// Opens subKey of key (key itself again for a null or empty subKey) into *result.
// ERROR_INVALID_PARAMETER for a null result; ERROR_INVALID_HANDLE for a key that is
// neither open nor a predefined root; ERROR_FILE_NOT_FOUND when the key does not exist.
[[nodiscard]] VEK_TEST_EXPORT int32_t RegOpenKeyA(HKEY key, const char* subKey, HKEY* result);
// Reads the default value of subKey of key (of key itself for a null or empty subKey) as
// multibyte text into value (NUL included); *size gives the buffer size in bytes and
// receives the bytes written, or needed (ERROR_MORE_DATA) when the buffer is too small.
// A null value asks only for the size. ERROR_INVALID_PARAMETER for a null size;
// ERROR_INVALID_HANDLE and ERROR_FILE_NOT_FOUND as RegOpenKeyA.
[[nodiscard]] VEK_TEST_EXPORT int32_t RegQueryValueA(HKEY key, const char* subKey, char* value,
                                                int32_t* size);
// Closes a key from RegOpenKeyA; a predefined root is left open (ERROR_SUCCESS).
// ERROR_INVALID_HANDLE for anything else.
VEK_TEST_EXPORT int32_t RegCloseKey(HKEY key);

}  // namespace vekplat
