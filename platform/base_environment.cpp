// Environment reads of the base module that speak UTF-16.
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base.h"

namespace vekplat {

char* EnvValue(const char* name) { return name ? std::getenv(name) : nullptr; }

static uint32_t GetEnvironmentVariableWBody(const VEKUC2Bytes* name, VEKUC2Bytes* buffer,
                                            uint32_t size) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string narrow;
  if (!NarrowUTF16(name, narrow) || narrow.find('=') != std::string::npos) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  const char* value = std::getenv(narrow.c_str());
  if (!value) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  const std::u16string wide = WidenUTF8(value, std::strlen(value));
  const auto units = static_cast<uint32_t>(wide.size());
  if (units + 1 > size || !buffer) return units + 1;
  std::memcpy(buffer, wide.data(), units * sizeof(VEKUC2Bytes));
  buffer[units] = u'\0';
  SetLastError(ERROR_SUCCESS);
  return units;
}

uint32_t GetEnvironmentVariableW(const VEKUC2Bytes* name, VEKUC2Bytes* buffer, uint32_t size) {
  return NoThrow<uint32_t>(0, [&] { return GetEnvironmentVariableWBody(name, buffer, size); });
}

}  // namespace vekplat
