// Symbolic names of numeric codes from a table of {code, text} pairs ended by a null text.
#pragma once

#include <cstdint>

#include "VEKExport.h"

struct VEKCodeName {
  int32_t code;
  const char* text;
};

// A found code stores its text through `text` (when given) and returns 1; otherwise
// "Unkown" is stored (when given) and 0 returned. A null table finds nothing.
VEK_EXPORT int FindNameOfCode(const char** text, int32_t code, const VEKCodeName* table);
