// The C runtime version test of the thread start: a runtime with per-thread locales has
// major version 10 or more, build 10586 or more and revision 9 or more. The three numbers
// are compared separately, so a later build with a smaller revision does not pass.
#pragma once

#include <cstdint>

namespace vek::internal {

// version: major, minor, build, revision.
constexpr bool CrtHasPerThreadLocale(const uint16_t version[4]) {
  return version[0] >= 10 && version[2] >= 10586 && version[3] >= 9;
}

}  // namespace vek::internal
