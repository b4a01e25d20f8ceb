// Factory resolution: the metaclass's cache, the interface dictionary and the loading of
// component libraries on demand.
#include "objectmodel/internal/VEKFactoryResolution.h"

#include <cstring>

#include "VEKDictionary.h"
#include "VEKLibraryTable.h"
#include "VEKThrLibraryManager.h"
#include "objectmodel/internal/VEKDictionaryTables.h"
#include "platform/base.h"
#include "platform/com.h"
#include "platform/registry.h"
#include "objectmodel/internal/PlainText.h"

namespace {

using vekom::internal::InterfaceNameOf;

// The registry value that an interface name is read into.
constexpr int32_t kRegistryNameSize = 1024;

using vekom::internal::SameText;

bool IsMiss(VEKCreationFunction create) { return create == &VEKMetaClass::FactoryMissSentinel; }

// Records are only read here or completed in place; the dictionary hands them out const.
info_dic* ByIds(const GUID* classId, const GUID& iid, int level) {
  return const_cast<info_dic*>(QueryDictionaryByGuid(classId, &iid, level));
}
info_dic* ByNames(const char* className, const char* interfaceName, int level) {
  return const_cast<info_dic*>(QueryDictionary(className, interfaceName, level));
}

VEKCreationFunction CreationOf(const info_dic* r) {
  return reinterpret_cast<VEKCreationFunction>(r->create);
}
VEKConditionFunction ConditionOf(const info_dic* r) {
  return reinterpret_cast<VEKConditionFunction>(r->condition);
}
RetFct Answer(const info_dic* r, VEKConditionFunction condition) {
  return RetFct{CreationOf(r), condition, r->annotation};
}

// The default value of HKEY_CLASSES_ROOT\Interface\{iid}, the registry's name of an
// interface; false when there is none.
bool InterfaceNameFromRegistry(const GUID& iid, char* buffer, int32_t size) {
  vekplat::HKEY key = nullptr;
  if (vekplat::RegOpenKeyA(HKEY_CLASSES_ROOT, "Interface", &key) != static_cast<int32_t>(ERROR_SUCCESS))
    return false;
  char braced[vekplat::kGuidBracedTextLength + 1];
  vekplat::FormatGuidText(iid, true, braced, sizeof braced);
  int32_t length = size;
  const bool read =
      vekplat::RegQueryValueA(key, braced, buffer, &length) == static_cast<int32_t>(ERROR_SUCCESS);
  (void)vekplat::RegCloseKey(key);
  buffer[size - 1] = '\0';
  return read && buffer[0] != '\0';
}

// The identifier record of the pair; one that names no library gives way to the record of
// the pair's names (the interface named by the caller, its metaclass or the registry),
// which is where a library is declared. Kept when there is no such name record.
info_dic* IdentifierRecord(const GUID* classId, const char* className, const GUID& iid,
                           const char* interfaceName, int level) {
  info_dic* record = ByIds(classId, iid, level);
  if (!record || record->library) return record;
  char registryName[kRegistryNameSize];
  const char* name = interfaceName;
  if (!name) {
    const VEKMetaClass* itfMeta = QueryMetaObject(&iid);
    name = itfMeta ? itfMeta->GetClassName() : nullptr;
  }
  if (!name && InterfaceNameFromRegistry(iid, registryName, sizeof registryName))
    name = registryName;
  if (name)
    if (info_dic* named = ByNames(className, name, level)) return named;
  return record;
}

// A record answers at once when it has a creation function and nothing left to resolve
// for its condition (the condition symbol counts at level 0 only).
bool AnswersAtOnce(const info_dic* r, int level) {
  return r->create && (r->condition || !r->conditionSymbol || level != 0);
}

// The library is loaded (its static registrations run) and the pair read again.
RetFct LoadOnDemand(const char* library, const GUID* classId, const char* className,
                    const GUID& iid, const char* interfaceName, int level) {
  if (!library) return {};
  HMODULE module = VEKInternLibraryLoad(library, 0);
  if (!module) return {};
  info_dic* record = IdentifierRecord(classId, className, iid, interfaceName, level);
  if (!record) {
    const char* name = interfaceName ? interfaceName : InterfaceNameOf(iid);
    record = name ? ByNames(className, name, level) : nullptr;
  }
  if (!record) return {};
  VEKConditionFunction condition = ConditionOf(record);
  if (!condition && level == 0 && record->conditionSymbol)
    condition = reinterpret_cast<VEKConditionFunction>(
        VEKThrLibraryManager::_FindSymbolInLibrary(record->conditionSymbol, module));
  if (!record->create) ReportQueryInterfaceFailure(library, classId, &iid);
  // Refused without creation function.
  (void)vekom::internal::AddDictionaryByGuid(classId, &iid, record->create,
                                             reinterpret_cast<void*>(condition), record, 1, level,
                                             record->annotation);
  return Answer(record, condition);
}

// The creation function of a pair, from the dictionary.
RetFct LookupCreation(const GUID* classId, const char* className, const GUID& iid, int level) {
  InitDictionary(nullptr, nullptr);
  if (!classId) return {};
  if (info_dic* record = IdentifierRecord(classId, className, iid, nullptr, level)) {
    // A registration that is not the weakest kind names the library that made it: loading
    // that library counts one use of it and lets its registrations complete the record,
    // which they change in place.
    if (record->priority != 1 && record->create && record->library)
      (void)VEKInternLibraryLoad(record->library, 0);
    if (AnswersAtOnce(record, level)) return Answer(record, ConditionOf(record));
    return LoadOnDemand(record->library, classId, className, iid, nullptr, level);
  }
  const char* name = InterfaceNameOf(iid);
  if (!name) return {};
  info_dic* record = ByNames(className, name, level);
  if (!record) return {};
  if (record->priority == 3 && record->create && record->library)
    (void)VEKInternLibraryLoad(record->library, 0);
  if (record->create && (record->condition || !record->conditionSymbol)) {
    (void)vekom::internal::AddDictionaryByGuid(classId, &iid, record->create, record->condition,
                                               record, 1, level, record->annotation);
    return Answer(record, ConditionOf(record));
  }
  return LoadOnDemand(record->library, classId, className, iid, name, level);
}

// The condition function that another library provides for (class, interface): resolved
// by symbol the first time and kept in the record. A library that registers the pair
// itself registers its condition function with it.
VEKConditionFunction LookupCondition(const char* className, const GUID& iid) {
  InitDictionary(nullptr, nullptr);
  const char* name = InterfaceNameOf(iid);
  if (!className || !name) return nullptr;
  info_dic* record = ByNames(className, name, 0);
  if (!record || !record->conditionSymbol || !record->conditionLibrary ||
      SameText(record->conditionLibrary, record->library))
    return nullptr;
  if (!record->condition)
    record->condition = reinterpret_cast<void*>(
        VEKGetEntryPoint(record->conditionLibrary, record->conditionSymbol, nullptr, 0, 0, 0)
            .address);
  return ConditionOf(record);
}

}  // namespace

namespace vekom::internal {

const char* InterfaceNameOf(const GUID& iid) {
  if (const VEKMetaClass* itfMeta = QueryMetaObject(&iid))
    if (const char* name = itfMeta->GetClassName()) return name;
  return QueryDicoIIDNameByIID(&iid);
}

FactoryResolution ResolveFactory(VEKMetaClass* meta, const VEKBaseUnknown* impl, const GUID& iid,
                                 int level, bool evaluateConditions) {
  FactoryResolution result;
  if (!meta) return result;
  const RetFct cached = meta->GetInterfaceFactory(iid, level);
  if (cached.create) {
    if (!IsMiss(cached.create)) result.factory = cached;
    return result;
  }
  // A miss found while memory ran short (a library that could not load or register) is
  // not final: it is not cached, so that the next query resolves again.
  const long shortages = vekplat::ShortageCount();
  bool conditionFound = false;
  for (const VEKMetaClass* m = meta; m; m = m->GetMetaObjectOfBaseClass()) {
    if (!conditionFound)
      if (VEKConditionFunction condition = LookupCondition(m->GetClassName(), iid)) {
        conditionFound = true;
        // Not evaluated, the condition is still resolved into its record, so that the
        // factory found there is cached with it and later queries ask it.
        if (evaluateConditions) {
          result.conditionAsked = true;
          if (!condition(impl, &iid)) return result;
        }
      }
    RetFct found = LookupCreation(m->GetClassId(), m->GetClassName(), iid, level);
    if (!found.create || IsMiss(found.create)) continue;
    (void)meta->AddInterfaceFactory(iid, found.create, found.condition, found.annotation, level);
    if (result.conditionAsked) found.condition = nullptr;
    result.factory = found;
    return result;
  }
  if (level == 0 && vekplat::ShortageCount() == shortages)
    (void)meta->AddInterfaceFactory(iid, &VEKMetaClass::FactoryMissSentinel, nullptr, nullptr, 0);
  return result;
}

}  // namespace vekom::internal

VEKSysInterfaceSupportType VEKMetaClass::SupportInterface(const GUID* iid, int quick) {
  if (!iid) return VEKSysInterfaceNotSupported;
  auto kindOf = [](bool conditional) {
    return conditional ? VEKSysInterfaceSupportedUnderCondition : VEKSysInterfaceSupported;
  };
  if (!quick) {
    const RetFct found = vekom::internal::ResolveFactory(this, nullptr, *iid, 0, false).factory;
    return found.create ? kindOf(found.condition != nullptr) : VEKSysInterfaceNotSupported;
  }
  const RetFct cached = GetInterfaceFactory(*iid, 0);
  if (cached.create)
    return IsMiss(cached.create) ? VEKSysInterfaceNotSupported : kindOf(cached.condition != nullptr);
  InitDictionary(nullptr, nullptr);
  const char* name = InterfaceNameOf(*iid);
  if (!name) return VEKSysInterfaceNotSupported;
  for (const VEKMetaClass* m = this; m; m = m->GetMetaObjectOfBaseClass()) {
    const info_dic* r = QueryDictionary(m->GetClassName(), name, 0);
    if (r && (r->library || r->create) && !IsMiss(CreationOf(r)))
      return kindOf(r->conditionSymbol || r->condition);
  }
  return VEKSysInterfaceNotSupported;
}
