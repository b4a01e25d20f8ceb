// Vector of VEKSysTSUnicodeString (the body is VEKSysTSStringVector).
#include "VEKSysTSVectorOfUnicodeString.h"

VEKSysTSVectorOfUnicodeString::VEKSysTSVectorOfUnicodeString() = default;

VEKSysTSVectorOfUnicodeString::~VEKSysTSVectorOfUnicodeString() = default;
