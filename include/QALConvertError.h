// The library's HRESULT-style code of an error number of one family: 0x80000000, the
// family in bits 16 to 26, the code in the low 16 bits. The library passes family 7 for
// system (Win32) errors, giving 0x80070000 | code, and family 3 for the errno numbers of
// the C runtime's file functions.
#pragma once

#include "VEKTypes.h"

constexpr int VEKErrorFamilySystem = 7;
constexpr int VEKErrorFamilyRuntimeFile = 3;

VEK_EXPORT HRESULT QALConvertError(int code, int family);
