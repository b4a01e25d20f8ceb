// Test component whose file name itself begins with "lib" (liblibTstPre.so): found by the
// name "libTstPre.dll", which has a "." and is taken as given, but not by "libTstPre",
// which the name rule turns into "TstPre.dll".
#include "VEKExport.h"

VEK_EXTERN_C int TstPreAnswer() { return 7; }
