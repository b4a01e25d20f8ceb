// Hash functions of the object model's tables. Bytes are taken as signed chars (the
// GUID pool hash takes them unsigned), arithmetic wraps at 32 bits, and each result is
// (h & 0x7FFFFFFF) modulo the table size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "VEKTypes.h"

namespace vekom::internal {

// h = h * 37 + c over one NUL-terminated text (null: bucket 0).
VEK_EXPORT uint32_t NameHash37(const char* text, uint32_t tableSize);
// The same over n bytes.
VEK_EXPORT uint32_t BytesHash37(const void* bytes, size_t n, uint32_t tableSize);
// The same over the 16 bytes of the first GUID, then those of the second.
VEK_EXPORT uint32_t DictionaryKeyHash37(const GUID& first, const GUID& second, uint32_t tableSize);
// The same over the first text, then the second (class, then interface).
VEK_EXPORT uint32_t DictionaryNameHash37(const char* first, const char* second, uint32_t tableSize);
// (Data1 + sum over i = 1..15 of i * byte[i], bytes unsigned) & 0xFFF.
VEK_EXPORT uint32_t GUIDPoolHash(const GUID& guid);

}  // namespace vekom::internal
