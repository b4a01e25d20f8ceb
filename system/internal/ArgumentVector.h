// Argument vectors handed out by the command-line split: an array of argc + 1 entries
// whose strings and array come from new[].
#pragma once

namespace vek::internal {

// Releases every string and the array; nothing for a null array.
void FreeArgumentVector(int argc, char** argv);

}  // namespace vek::internal
