// Functions of the object model that answer a constant.
#include "FindNameOfCode.h"
#include "VEKPointerForDebug.h"
#include "VEKnull.h"

VEKMetaClass* VEKnull::MetaObject() { return nullptr; }

int AddPointerForDebug(VEKBaseUnknown*, int, int) { return 1; }

int RemovePointerForDebug(VEKBaseUnknown*) { return 1; }

int FindNameOfCode(const char** text, int32_t code, const VEKCodeName* table) {
  for (const VEKCodeName* entry = table; entry && entry->text; ++entry) {
    if (entry->code != code) continue;
    if (text) *text = entry->text;
    return 1;
  }
  if (text) *text = "Unkown";
  return 0;
}
