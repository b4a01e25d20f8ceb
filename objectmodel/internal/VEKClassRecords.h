// The class-record table of the interface dictionary: for a class identifier, the class
// name and the library whose "VEKDllGetClassObject" entry point serves its class object.
// The library has no operation that adds class records, so its lookups find nothing; a
// test hook adds records so that the paths behind a record can run. Records are never
// removed; no lock (as the rest of the dictionary).
#pragma once

#include "VEKTypes.h"
#include "platform/TestExport.h"

namespace vekom::internal {

struct VEKClassRecord {
  GUID classId;
  const char* className;  // interned, or null
  const char* library;    // interned, or null
  VEKClassRecord* nextById;
  VEKClassRecord* nextByName;
};

// The record of a class identifier, or of a class name (first added first); null when none.
VEK_EXPORT const VEKClassRecord* QueryClassRecord(const GUID& classId);
VEK_EXPORT const VEKClassRecord* QueryClassRecordByName(const char* className);

}  // namespace vekom::internal

namespace vekom::test {
// Adds a class record; false when memory runs out or a name cannot be interned.
VEK_TEST_EXPORT bool AddClassRecord(const GUID& classId, const char* className, const char* library);
}  // namespace vekom::test
