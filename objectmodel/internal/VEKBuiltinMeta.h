// The metaclasses of the library's own classes (built-in interfaces and extensions,
// VEKBaseDispatch), each kept in a static slot and made again after VEKMetaClass::Destruct.
#pragma once

#include <cstdint>

#include "VEKMetaClass.h"

namespace vekom::internal {

struct BuiltinMetaSlot {
  VEKMetaClass* meta;
  uint32_t generation;
};

// Made once: identifier `id`, name, base the VEKBaseUnknown metaclass, `kind`; registered
// under (id, CLSID_VEKMetaClass) and (name, "MetaObject") at priority 1; framework set when
// given. Null when memory runs out.
VEKMetaClass* BuiltinMetaClass(BuiltinMetaSlot& slot, const GUID& id, const char* name,
                               ENUMTypeOfClass kind, const char* framework);

// Retrieved once by name as an extension of "VEKBaseUnknown" in framework "System", with the
// code form.
VEKMetaClass* BuiltinExtensionMetaClass(BuiltinMetaSlot& slot, const char* name,
                                        ENUMTypeOfClass kind, VEKMetaClass* base);

}  // namespace vekom::internal
