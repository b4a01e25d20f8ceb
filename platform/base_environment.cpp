// Environment reads of the base module that speak UTF-16.
#include <cstdlib>
#include <cstring>
#include <string>
#include <unicode/ustring.h>

#include "platform/base.h"

namespace vekplat {

// The pointer leads into the environment block, so a later setenv or unsetenv of the name can
// invalidate it.
char* EnvValue(const char* name) { return name ? std::getenv(name) : nullptr; }

static uint32_t GetEnvironmentVariableWBody(const VEKUC2Bytes* name, VEKUC2Bytes* buffer,
                                            uint32_t size) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The name in UTF-8: in place when short, else on the heap.
  char shortName[256];
  std::string longName;
  char* narrow = shortName;
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strToUTF8(shortName, sizeof shortName, &length, name, -1, &status);
  // The warning means the name filled the buffer exactly, at 256 bytes, and has no NUL; strchr and
  // getenv would read past the end.
  if (status == U_BUFFER_OVERFLOW_ERROR || status == U_STRING_NOT_TERMINATED_WARNING) {
    longName.assign(static_cast<size_t>(length) + 1, '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8(longName.data(), length + 1, nullptr, name, -1, &status);
    narrow = longName.data();
  }
  // A name cannot contain '=', so such a name counts as unset, as does one that is not valid
  // UTF-16.
  if (U_FAILURE(status) || std::strchr(narrow, '=')) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  const char* value = std::getenv(narrow);
  if (!value) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  const int32_t bytes = static_cast<int32_t>(std::strlen(value));
  status = U_ZERO_ERROR;
  int32_t units = 0;
  // Only measures; the overflow status this leaves is expected and reset before the real
  // conversion. For the value abc, size 3 returns 4 and copies nothing, size 4 copies and returns
  // 3.
  u_strFromUTF8WithSub(nullptr, 0, &units, value, bytes, 0xFFFD, nullptr, &status);
  if (static_cast<uint32_t>(units) + 1 > size || !buffer) return static_cast<uint32_t>(units) + 1;
  status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(buffer, units + 1, nullptr, value, bytes, 0xFFFD, nullptr, &status);
  buffer[units] = u'\0';
  // An empty value also returns 0; the cleared code tells it from a failure.
  SetLastError(ERROR_SUCCESS);
  return static_cast<uint32_t>(units);
}

uint32_t GetEnvironmentVariableW(const VEKUC2Bytes* name, VEKUC2Bytes* buffer, uint32_t size) {
  return NoThrow<uint32_t>(0, [&] { return GetEnvironmentVariableWBody(name, buffer, size); });
}

}  // namespace vekplat
