// Reads the names of the objects a 32-bit little-endian ELF shared object needs (the
// DT_NEEDED entries of its dynamic section), from a file or from memory, without loading
// it. The data is outside input: every offset and size is checked against the data before
// it is used or allocates anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "VEKExport.h"

namespace vekom::internal {

// Random access to the bytes of one object.
class ElfSource {
 public:
  virtual ~ElfSource() = default;
  // Size of the whole object in bytes.
  virtual uint64_t Size() const = 0;
  // Copies size bytes from offset; false on a failed seek or a short read.
  virtual bool ReadAt(uint64_t offset, void* buffer, size_t size) = 0;
};

// A null-terminated array of NUL-terminated names, each from vekplat::Alloc, or null when
// the object needs nothing (or cannot be read). Release with FreeNeededNames.
using NeededNames = char**;

// The needed names of the object, in the order of its dynamic entries. A name whose
// string lies outside the dynamic string table is passed over; any other inconsistency,
// a failed read or a failed allocation yields null.
[[nodiscard]] NeededNames ReadElfNeededNames(ElfSource& source);
// Opens the file read-only, reads its needed names and closes it; null when it does not
// open.
[[nodiscard]] NeededNames ReadElfNeededNamesOfFile(const char* path);
void FreeNeededNames(NeededNames names);

}  // namespace vekom::internal

namespace vekom::test {
// The needed names of an object held in memory, or of a file (false when the reader
// yields nothing). For tests and the fuzzer.
VEK_EXPORT bool ElfNeededNamesOfBuffer(const unsigned char* data, size_t size,
                                       std::vector<std::string>& names);
VEK_EXPORT bool ElfNeededNamesOfFile(const char* path, std::vector<std::string>& names);
}  // namespace vekom::test
