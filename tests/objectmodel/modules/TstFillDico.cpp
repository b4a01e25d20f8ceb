// Test component "TstFillDico": declares what it provides with static registration objects,
// one of each form, whose constructors run while the library loads.
#include "VEKBaseUnknown.h"
#include "VEKExport.h"
#include "VEKFillDictionary.h"

VEK_EXTERN_C IUnknown* TstFillCreate(const VEKBaseUnknown*, const VEKBaseUnknown*) {
  return nullptr;
}
VEK_EXTERN_C int TstFillCondition(const VEKBaseUnknown*, const GUID*) { return 1; }
// How often this copy of the library has run its registrations.
VEK_EXTERN_C int TstFillLoads();

namespace {

int g_loads = 0;

void* Create() { return reinterpret_cast<void*>(&TstFillCreate); }
void* Condition() { return reinterpret_cast<void*>(&TstFillCondition); }

constexpr GUID kClass = {0x7E571000, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kInterface = {0x7E571000, 0x0003, 0x0004, {8, 7, 6, 5, 4, 3, 2, 1}};

struct Counted {
  Counted() { ++g_loads; }
} g_counted;

const VEKFillDictionary g_byIdentifiers(kClass, kInterface, Create(), Condition());
const VEKFillDictionary g_library("TstFillComp", "TstFillItfElsewhere", "TstFillOther");
const VEKFillDictionary g_byNames("TstFillComp", "TstFillItf", Create(), Condition());
const VEKFillDictionary g_external("TstFillExternal", Create());
const VEKFillDictionary g_implementation(
    fct_RetrieveMetaObject("TstFillImpl", TypeOfClassImplementation, VEKBaseUnknown::MetaObject(),
                           nullptr, nullptr),
    fct_RetrieveMetaObject("TstFillImplItf", TypeOfClassInterface, VEKBaseUnknown::MetaObject(),
                           nullptr, nullptr),
    Create(), nullptr, 1);

}  // namespace

int TstFillLoads() { return g_loads; }
