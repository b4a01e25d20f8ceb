// The interface dictionary: for a pair (class, interface) at a level (0 or 1), which
// library provides it, which function creates the adapter or extension, which function
// decides whether the pair applies to an object, and how strong the registration is.
// One `info_dic` record per registration, reached by class and interface names (texts
// compared byte for byte) and by class and interface identifiers (compared by value).
// Records are never removed. Filled by registrations while libraries load and read by
// the interface queries; there is no lock (one thread at a time).
//
// Priorities: 1 is the weakest registration and never replaces another; otherwise a
// smaller number is stronger. Registrations return the record, or null on failure (with
// a "Problem allocating ..." line on standard error).
//
// "OmDebugTraces" (read once): "1".."3" print the query failure report and the
// InitDictionary lines on standard output, "4" only the InitDictionary lines, and the
// exact value "dic1" prints every registration.
#pragma once

#include <cstdint>

#include "VEKTypes.h"

// Argument type of InitDictionary (ignored).
struct info_init;

struct info_dic {
  const GUID* classId;      // interned; null for a record registered by names only
  const GUID* interfaceId;  // interned or null
  const char* className;    // interned
  const char* interfaceName;
  const char* library;           // interned; the library that provides the creation function
  const char* conditionSymbol;   // name of the exported condition function
  const char* conditionLibrary;  // library of the condition function
  const char* framework;         // no registration of this library sets it
  const char* annotation;        // stored as given
  void* create;                  // creation function (for "MetaObject": the metaclass)
  void* condition;               // condition function
  uint8_t priority;
  uint8_t level;
};

// Lists handed out by the dictionary; the caller deletes every element (`delete`).
struct SupportedClass {
  const char* className;
  SupportedClass* next;
};
struct SupportedInterface {
  const char* interfaceName;
  int conditional;  // 1 when the record has a condition function
  SupportedInterface* next;
};

// Registration by names. `record`, when given, is the record to share for a new entry.
// `traceValue` only appears in the registration trace.
VEK_EXPORT const info_dic* AddDictionary(const char* className, const char* interfaceName,
                                         const char* library, void* create,
                                         const char* conditionSymbol, void* condition,
                                         info_dic* record, int priority, int level, int traceValue,
                                         const char* annotation, const char* conditionLibrary);
// Registration by identifiers (both given: the identifier table first), then by names
// when both names are given. For the interface name "MetaObject" the newest creation
// function replaces the record's.
VEK_EXPORT const info_dic* AddDictionary(const GUID* classId, const GUID* interfaceId,
                                         const char* className, const char* interfaceName,
                                         const char* library, void* create,
                                         const char* conditionSymbol, void* condition, int priority,
                                         int level, int traceValue, const char* annotation);
// 0 on success or when the pair is already registered, 1 on failure.
VEK_EXPORT int AddDictionaryForDelegation(const char* className, const char* interfaceName);

// The first record of the pair at any level, or at `level`; null for null names.
VEK_EXPORT const info_dic* QueryDictionary(const char* className, const char* interfaceName);
VEK_EXPORT const info_dic* QueryDictionary(const char* className, const char* interfaceName,
                                           int level);
// The record of the identifier pair at `level`; null for null identifiers.
VEK_EXPORT const info_dic* QueryDictionaryByGuid(const GUID* classId, const GUID* interfaceId,
                                                 int level);
// 1 when the pair was registered for delegation.
VEK_EXPORT int QueryDelegationDictionary(const char* className, const char* interfaceName);
// The record's framework name, or null.
VEK_EXPORT const char* VEKQueryFramework(const GUID* classId, const GUID* interfaceId, int level);
VEK_EXPORT const char* VEKQueryFramework(const char* className, const char* interfaceName,
                                         int level);
// 1 when a level-0 record of the pair exists.
VEK_EXPORT int DoesComponentSupportInterface(const char* className, const char* interfaceName);

// New lists in table order: every class registered for the interface, every interface
// registered for the class. Null when there is none or memory runs out.
VEK_EXPORT SupportedClass* GetSupportedClasses(const char* interfaceName);
VEK_EXPORT SupportedInterface* GetSupportedInterfaces(const char* className);

// Marks the dictionary ready (the first call prints its lines at debug levels above 0)
// and returns the status value 1; the arguments are ignored.
VEK_EXPORT int InitDictionary(info_init* init, short* status);

// The report written (debug levels 1 to 3) when a pair's library was loaded and still
// registers no creation function.
VEK_EXPORT void ReportQueryInterfaceFailure(const char* library, const GUID* classId,
                                            const GUID* interfaceId);

// Interface names by identifier and the reverse: this library registers none, so both
// answer null.
VEK_EXPORT const char* QueryDicoIIDNameByIID(const GUID* interfaceId);
VEK_EXPORT const GUID* QueryDicoIIDNameByName(const char* interfaceName);
