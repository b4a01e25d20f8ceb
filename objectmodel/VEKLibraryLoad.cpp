#include "objectmodel/internal/VEKLibraryLoad.h"

#include "objectmodel/internal/VEKDictionaryTables.h"
#include "platform/base.h"
#include "platform/modules.h"

namespace vekom::internal {

HMODULE LoadComponentLibrary(const char* file, bool bareNameOnly, bool* shortage) {
  const long shortages = vekplat::ShortageCount();
  HMODULE module = bareNameOnly ? vekplat::LoadLibraryBareName(file) : vekplat::LoadLibraryA(file);
  const bool ranShort = vekplat::ShortageCount() != shortages;
  if (shortage) *shortage = ranShort;
  if (!module || !ranShort) return module;
  ForgetFunctionsOf(module);
  ForgetFactoriesOf(module);
  (void)vekplat::FreeLibrary(module);
  vekplat::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return nullptr;
}

}  // namespace vekom::internal
