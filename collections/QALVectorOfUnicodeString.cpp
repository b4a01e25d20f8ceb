// Vector of VEKUnicodeString (the body is VEKSysTSStringVector).
#include "QALVectorOfUnicodeString.h"

QALVectorOfUnicodeString::QALVectorOfUnicodeString() = default;

QALVectorOfUnicodeString::~QALVectorOfUnicodeString() = default;
