// The reader of needed names over arbitrary bytes: it must never read outside the data,
// and every name it gives lies, NUL-terminated, inside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "objectmodel/internal/ElfNeededNames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> names;
  const bool any = vekom::test::ElfNeededNamesOfBuffer(data, size, names);
  if (any != !names.empty()) std::abort();
  for (const std::string& name : names) {
    // Each name is a NUL-terminated run of the data.
    bool inside = false;
    for (size_t at = 0; !inside && at + name.size() < size; ++at)
      inside = std::memcmp(data + at, name.c_str(), name.size() + 1) == 0;
    if (!inside) std::abort();
  }
  return 0;
}
