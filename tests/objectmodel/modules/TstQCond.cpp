// Test library "TstQCond": registers nothing and exports the condition function that the
// host's dictionary record of (TstQComp, TstQIForeign) names with this library, so the
// condition is found by symbol in another library than the component's.
#include "VEKBaseUnknown.h"
#include "VEKExport.h"

namespace {
int g_answer = 1;
int g_calls = 0;
const VEKBaseUnknown* g_lastImpl = nullptr;
}  // namespace

VEK_EXTERN_C int TstQCondAllow(const VEKBaseUnknown* impl, const GUID*) {
  ++g_calls;
  g_lastImpl = impl;
  return g_answer;
}
VEK_EXTERN_C void TstQCondSetAnswer(int answer) { g_answer = answer; }
VEK_EXTERN_C int TstQCondCalls() { return g_calls; }
VEK_EXTERN_C const VEKBaseUnknown* TstQCondLastImpl() { return g_lastImpl; }
