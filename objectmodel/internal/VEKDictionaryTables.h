// Internals of the interface dictionary shared by the object model: the identifier table
// update, the node pool of the component lists and the diagnostic settings.
#pragma once

#include "VEKDictionary.h"

namespace vekom::internal {

class ThreadCachedPool;

// Identifier table update: refused (null) for a null identifier or a null creation
// function. An existing record (equal identifiers, same level) takes the new creation
// function, annotation and priority when the priority is not 1 and not greater than its
// own (and a given condition function); otherwise only what it lacks. A new entry shares
// `shared` (overwritten when `priority` is smaller than its own) or gets a new record.
VEK_EXPORT info_dic* AddDictionaryByGuid(const GUID* classId, const GUID* interfaceId, void* create,
                                         void* condition, info_dic* shared, int priority, int level,
                                         const char* annotation);

// The pool of component-list nodes, shared by all threads.
VEK_EXPORT ThreadCachedPool& ComponentNodePool();

// "OmDebugTraces": the debug level (0..4) and the registration trace ("dic1").
VEK_EXPORT int DictionaryDebugLevel();
VEK_EXPORT bool DictionaryTracesRegistrations();

// The interned text "MetaObject" (null when memory ran out).
VEK_EXPORT const char* MetaObjectInterfaceName();

// Called when every metaclass is deleted: the records that hold a metaclass forget it.
VEK_EXPORT void ForgetMetaClasses();

// Called before a library is unloaded whose registrations did not complete: the records
// forget the creation and condition functions and the annotations that lie in it.
VEK_EXPORT void ForgetFunctionsOf(HMODULE module);
// The same for the factory caches of the metaclasses (objectmodel/VEKMetaClass.cpp).
VEK_EXPORT void ForgetFactoriesOf(HMODULE module);

}  // namespace vekom::internal
