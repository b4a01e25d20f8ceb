// The environment read of the thread and trace modules, in one place.
#pragma once

#include <string>

#include "platform/base.h"

namespace vek::internal {

enum class EnvResult { Absent, Present, NoMemory };

// The process environment's value of name.
inline EnvResult EnvLookup(const char* name, std::string& value) {
  if (vekplat::EnvGet(name, value)) return EnvResult::Present;
  return vekplat::GetLastError() == ERROR_NOT_ENOUGH_MEMORY ? EnvResult::NoMemory
                                                             : EnvResult::Absent;
}

}  // namespace vek::internal
