#include "objectmodel/internal/VEKClassRecords.h"

#include <cstring>

#include "VEKComponentCreation.h"
#include "VEKInternedNames.h"
#include "platform/base.h"

namespace {

using vekom::internal::VEKClassRecord;

constexpr uint32_t kBuckets = 1024;
constexpr uint32_t kBucketMask = kBuckets - 1;

// New records go to the tail of their bucket; a lookup answers the first match.
constinit VEKClassRecord* g_byId[kBuckets] = {};
constinit VEKClassRecord* g_byName[kBuckets] = {};

// Sum of i * c[i] over signed bytes, i from 0, masked to the table.
uint32_t PositionSum(const signed char* bytes, size_t n) {
  uint32_t sum = 0;
  for (size_t i = 0; i < n; ++i) sum += static_cast<uint32_t>(i) * static_cast<uint32_t>(bytes[i]);
  return sum & kBucketMask;
}

uint32_t IdBucket(const GUID& id) {
  signed char bytes[sizeof(GUID)];
  std::memcpy(bytes, &id, sizeof bytes);
  return PositionSum(bytes, sizeof bytes);
}

uint32_t NameBucket(const char* name) {
  return PositionSum(reinterpret_cast<const signed char*>(name), std::strlen(name));
}

}  // namespace

namespace vekom::internal {

const VEKClassRecord* QueryClassRecord(const GUID& classId) {
  for (const VEKClassRecord* r = g_byId[IdBucket(classId)]; r; r = r->nextById)
    if (r->classId == classId) return r;
  return nullptr;
}

const VEKClassRecord* QueryClassRecordByName(const char* className) {
  if (!className) return nullptr;
  for (const VEKClassRecord* r = g_byName[NameBucket(className)]; r; r = r->nextByName)
    if (r->className && std::strcmp(r->className, className) == 0) return r;
  return nullptr;
}

}  // namespace vekom::internal

namespace vekom::test {

bool AddClassRecord(const GUID& classId, const char* className, const char* library) {
  const char* name = className ? AddStringInDico(className, 1) : nullptr;
  const char* lib = library ? AddStringInDico(library, 1) : nullptr;
  if ((className && !name) || (library && !lib)) return false;
  auto* record = vekplat::New<VEKClassRecord>(VEKClassRecord{classId, name, lib, nullptr, nullptr});
  if (!record) return false;
  VEKClassRecord** link = &g_byId[IdBucket(classId)];
  while (*link) link = &(*link)->nextById;
  *link = record;
  if (name) {
    link = &g_byName[NameBucket(name)];
    while (*link) link = &(*link)->nextByName;
    *link = record;
  }
  return true;
}

}  // namespace vekom::test

const GUID* VEKGetCLSIDFromName(const char* className) {
  const vekom::internal::VEKClassRecord* r = vekom::internal::QueryClassRecordByName(className);
  return r ? &r->classId : nullptr;
}
