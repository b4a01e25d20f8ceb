// Component creation: how a host makes a component object by class name or class
// identifier and obtains one of its interfaces. The main road is VEKInstantiateComponent:
// the class's metaclass, its class-level factory (the built-in interface
// VEKICreateInstance, found through the interface dictionary, which loads the component
// library on first need), a new component, the requested interface. Also: creation through
// the COM stand-in's class objects, through a component library's own class-object entry
// point, and external objects made by a plain creation function.
//
// Every function returns a result code (or null for VEKCreateExternalObject) and never
// throws; the output pointer is null on every failure. The object model takes no lock:
// first creations of a class run on one thread at a time.
#pragma once

#include <cstdint>

#include "VEKComTypes.h"
#include "VEKTypes.h"

// A component library's class-object entry point "VEKDllGetClassObject".
using VEKDllGetClassObjectFunction = HRESULT (*)(REFCLSID classId, REFIID iid, void** ppv);
// An external object's creation function: exported as "fctCreate" followed by the object
// name, or registered for (name, "CreateInterface").
using VEKExternalCreateFunction = void* (*)(void* argument);

// A new component of the class: its class factory (asked by the class-level query for
// IID_VEKICreateInstance) makes the component, which is asked for iid and released.
// S_OK with the interface and its reference in *ppv; E_NOINTERFACE without factory or when
// the component does not answer iid; E_UNEXPECTED when the factory fails or makes nothing.
// The outer object and the context are not used.
[[nodiscard]] VEK_EXPORT HRESULT VEKCreateClassInstance(REFCLSID classId, IUnknown* outer, uint32_t context,
                                          REFIID iid, void** ppv);
// The same by class name: the class metaclass is retrieved as an implementation (made on
// first use, with a process-local identifier when it has none). E_UNEXPECTED for a null
// name or a name that has no metaclass ("VEKNull").
[[nodiscard]] VEK_EXPORT HRESULT VEKCreateClassInstance(const char* className, IUnknown* outer, uint32_t context,
                                          REFIID iid, void** ppv);
// VEKCreateClassInstance by name, without outer object and with context 0.
[[nodiscard]] VEK_EXPORT HRESULT VEKInstantiateComponent(const char* className, REFIID iid, void** ppv);

// Handed to the COM stand-in's CoCreateInstance with the same arguments (platform/com.h:
// only class objects registered in the process answer). The name form passes the class
// identifier of the class's metaclass (E_UNEXPECTED for a null name or no metaclass).
[[nodiscard]] VEK_EXPORT HRESULT VEKCoCreateInstance(REFCLSID classId, IUnknown* outer, uint32_t context,
                                       REFIID iid, void** ppv);
[[nodiscard]] VEK_EXPORT HRESULT VEKCoCreateInstance(const char* className, IUnknown* outer, uint32_t context,
                                       REFIID iid, void** ppv);

// Through the class object of VEKGetClassObject (asked for IID_IClassFactory, whose
// failure is returned as it is): its CreateInstance(outer, iid, ppv) result.
[[nodiscard]] VEK_EXPORT HRESULT VEKCreateInstance(REFCLSID classId, IUnknown* outer, uint32_t context,
                                     REFIID iid, void** ppv);
// The class object of a class from the "VEKDllGetClassObject" entry point of the library
// that the class record names (the library name with ".dll" appended): its result for
// (classId, iid, ppv). E_FAIL without class record, which is what this library always
// answers since nothing in it adds class records; E_UNEXPECTED when the record names no
// library or the library or its entry point is missing. The context and the server
// description are not used.
[[nodiscard]] VEK_EXPORT HRESULT VEKGetClassObject(REFCLSID classId, uint32_t context, COSERVERINFO* server,
                                     GUID iid, void** ppv);

// An external object made by a creation function: the one registered for
// (name, "CreateInterface") at level 0, else the function "fctCreate<name>" of the library
// file `library` (else the record's library, else `name`), with a leading "lib" removed and
// ".dll" appended, in `directory` when given; an invalid-symbol message goes to standard
// error when the library has no such function. The function's answer for `argument`, or
// null for every failure. `name` and `library` are bare names: one that contains "/", "\"
// or ".." is refused (null), so that neither can name a path.
VEK_EXPORT void* VEKCreateExternalObject(const char* name, const char* directory,
                                         const char* library, void* argument);

// 1 when a and b are the same COM object: the same pointer (also both null), or the same
// identity (the answer to CLSID_VEKBaseUnknown, else to IID_IUnknown); 0 otherwise, when
// one is null or an identity cannot be obtained.
VEK_EXPORT int VEKComCmp(IUnknown* a, IUnknown* b);

// The class identifier that the class-record table holds for a class name; null when there
// is none, which is what this library always answers.
VEK_EXPORT const GUID* VEKGetCLSIDFromName(const char* className);
