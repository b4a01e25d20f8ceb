// How the thread-debug channel reads a "PORT:" value: the decimal number that follows the
// colon directly, up to the first character that is not a digit (none: 0). A number that
// an unsigned int cannot hold saturates to 0xFFFFFFFF, so that the connection fails
// instead of reaching a wrapped-around port.
#pragma once

#include "VEKExport.h"

namespace vektrace::internal {

// The time the channel gives a connection to its listener before it falls back to
// standard error, in milliseconds.
constexpr int kConnectTimeoutMs = 3000;

// True when `value` begins with "PORT:"; then *port receives the number.
VEK_EXPORT bool ParsePortValue(const char* value, unsigned int* port);

}  // namespace vektrace::internal
