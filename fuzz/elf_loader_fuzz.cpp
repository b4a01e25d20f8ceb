// The reader of needed names over arbitrary bytes (up to 64 KiB): it must never read
// outside the data, every name it gives lies, NUL-terminated, inside it, and what it gives
// stays within its caps; an answer of names comes with at least one.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "objectmodel/internal/ElfNeededNames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  using vekom::internal::ElfNeeds;
  std::vector<std::string> names;
  const ElfNeeds result = vekom::test::ElfNeededNamesStatusOfBuffer(data, size, names);
  CHECK((result == ElfNeeds::kNames) == !names.empty());
  CHECK(result != ElfNeeds::kNoMemory);
  CHECK(names.size() <= vekom::internal::kMaxNeededNames);
  size_t bytes = 0;
  for (const std::string& name : names) {
    bytes += name.size() + 1;
    // Each name is a NUL-terminated run of the data.
    CHECK(memmem(data, size, name.c_str(), name.size() + 1) != nullptr);
  }
  CHECK(bytes <= vekom::internal::kMaxNeededNameBytes);
  // The 32-bit little-endian ELF identification is required.
  if (result == ElfNeeds::kNames || result == ElfNeeds::kOverCaps)
    CHECK(size >= 52 && std::memcmp(data, "\x7f" "ELF", 4) == 0 && data[4] == 1 && data[5] == 1);
  return 0;
}
