// Registration objects: a component library declares what it provides by defining static
// VEKFillDictionary objects, whose constructors enter pairs (class, interface) into the
// interface dictionary while the library loads. The object holds nothing.
//
// Priorities of the registrations: 1 for plain declarations, 2 for an implementation of an
// interface, 3 for the same implementation registered for the interface's base
// interfaces. A smaller number is stronger; 1 never replaces (VEKDictionary.h).
#pragma once

#include "VEKDictionary.h"
#include "VEKMetaClass.h"

class VEK_EXPORT VEKFillDictionary {
 public:
  // (classId, interfaceId) in the identifier table: create and condition, priority 1,
  // level 0.
  VEKFillDictionary(const GUID& classId, const GUID& interfaceId, void* create, void* condition);
  // When both metaclasses are given and implementationName has a metaclass: the extension
  // is marked as extending it, and (implementation, interface) is registered by
  // identifiers and names with create, priority 1, level 0.
  VEKFillDictionary(VEKMetaClass* extension, VEKMetaClass* interfaceMeta,
                    const char* implementationName, void* create);
  // Declares the library that provides the pair (priority 1, level 0).
  VEKFillDictionary(const char* className, const char* interfaceName, const char* library);
  // The pair by names with create and condition (priority 1, level 0).
  VEKFillDictionary(const char* className, const char* interfaceName, void* create,
                    void* condition);
  // The creation function of an external object: (name, "CreateInterface"), priority 1,
  // level 0; nothing unless both are given.
  VEKFillDictionary(const char* name, void* create);
  // RegisterInterfaceImplementation (below).
  VEKFillDictionary(const VEKMetaClass* implementation, const VEKMetaClass* interfaceMeta,
                    void* create, void* condition, int chain);

  // Accepted for compatibility; register nothing and return 1.
  static int RegisterFunction(const char* name, const void* function, const char* library);
  static int RegisterFunctionCreation(const char* name, VEKCreationFunction create);
};

// Registers create (and condition) for an implementation or an extension and an interface:
//   - refused, with a message on standard error, when the interface or one of its bases
//     names a mandatory adapter that the implementation is not a kind of;
//   - the interface at priority 2 and, with chain, each of its bases up to (without)
//     "VEKBaseUnknown" at priority 3;
//   - an implementation registers (implementation, m) at level 0 for each class m of that
//     chain; an extension registers (e, m) for each class e it extends, at level 1 when
//     its default byte is set; by identifiers and names, or, for a class without
//     identifier, by names only after "MethodShouldNotBeCalled should not be called" on
//     standard output;
//   - nothing for a null metaclass or another kind of class.
VEK_EXPORT void RegisterInterfaceImplementation(const VEKMetaClass* implementation,
                                                const VEKMetaClass* interfaceMeta, void* create,
                                                void* condition, int chain);
