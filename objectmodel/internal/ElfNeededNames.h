// Reads the names of the objects a 32-bit little-endian ELF shared object needs (the
// DT_NEEDED entries of its dynamic section), from a file or from memory, without loading
// it. The data is outside input: every offset and size is checked against the data before
// it is used or allocates anything, and the names it yields are capped in number and in
// total size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "VEKExport.h"
#include "platform/TestExport.h"

namespace vekom::internal {

// At most this many needed names, of at most this many bytes together (NULs included);
// an object beyond either cap yields ElfNeeds::kOverCaps.
constexpr size_t kMaxNeededNames = 1024;
constexpr size_t kMaxNeededNameBytes = 64 * 1024;

// Random access to the bytes of one object.
class ElfSource {
 public:
  virtual ~ElfSource() = default;
  // Size of the whole object in bytes.
  virtual uint64_t Size() const = 0;
  // Copies size bytes from offset; false on a failed seek or a short read.
  virtual bool ReadAt(uint64_t offset, void* buffer, size_t size) = 0;
};

// A null-terminated array of NUL-terminated names, each from vekplat::Alloc. Release with
// FreeNeededNames.
using NeededNames = char**;

enum class ElfNeeds {
  kNames,     // the object needs the names given (at least one)
  kNone,      // no needed names: none listed, or not a readable 32-bit little-endian ELF
              // object (wrong magic, class or byte order, inconsistent, unreadable)
  kOverCaps,  // more needed names, or more bytes of them, than the caps allow
  kNoMemory,  // memory ran out
};

// The needed names of the object, in the order of its dynamic entries; `names` is set for
// kNames only (null otherwise). A name whose string lies outside the dynamic string table
// is passed over.
[[nodiscard]] ElfNeeds ReadElfNeededNames(ElfSource& source, NeededNames& names);
// Opens the file (a regular file only, never waiting on a FIFO or a device), reads its
// needed names and closes it; kNone when it does not open.
[[nodiscard]] ElfNeeds ReadElfNeededNamesOfFile(const char* path, NeededNames& names);
void FreeNeededNames(NeededNames names);

}  // namespace vekom::internal

namespace vekom::test {
// The needed names of an object held in memory, or of a file (false when the reader
// yields none). For tests and the fuzzer; the Status forms give the reader's answer.
VEK_TEST_EXPORT bool ElfNeededNamesOfBuffer(const unsigned char* data, size_t size,
                                       std::vector<std::string>& names);
VEK_TEST_EXPORT bool ElfNeededNamesOfFile(const char* path, std::vector<std::string>& names);
VEK_TEST_EXPORT vekom::internal::ElfNeeds ElfNeededNamesStatusOfBuffer(
    const unsigned char* data, size_t size, std::vector<std::string>& names);
}  // namespace vekom::test
