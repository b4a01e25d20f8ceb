#include "VEKDictionary.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "VEKDbgPrint.h"
#include "VEKInternedNames.h"
#include "VEKMetaClass.h"
#include "objectmodel/internal/VEKDictionaryTables.h"
#include "objectmodel/internal/VEKHash37.h"
#include "objectmodel/internal/VEKSlabPool.h"
#include "platform/base.h"
#include "platform/modules.h"
#include "objectmodel/internal/PlainText.h"

namespace {

using vekom::internal::SlabPool;

constexpr uint32_t kNameBuckets = 20480;
constexpr uint32_t kGuidBuckets = 4096;
constexpr uint32_t kDelegationBuckets = 4096;

constexpr const char* kOneByOneSwitch = "ReplayPurify";

struct EntryNode {
  info_dic* record;
  EntryNode* next;
};
struct DelegationNode {
  const char* className;
  const char* interfaceName;
  DelegationNode* next;
};

// New nodes go to the tail of their bucket; lookups answer the first match.
constinit EntryNode* g_nameTable[kNameBuckets] = {};
constinit EntryNode* g_guidTable[kGuidBuckets] = {};
constinit DelegationNode* g_delegationTable[kDelegationBuckets] = {};

// Component-list nodes are allocated and freed by objects on any thread.
constinit vekom::internal::ThreadCachedPool g_componentNodes(1023, kOneByOneSwitch);
constinit SlabPool g_delegationNodes(100, kOneByOneSwitch);
constinit SlabPool g_guidNodes(1000, kOneByOneSwitch);
constinit SlabPool g_nameNodes(1000, kOneByOneSwitch);
constinit SlabPool g_records(500, kOneByOneSwitch);

constinit bool g_ready = false;
constinit int g_debugLevel = -1;  // -1: not read yet
constinit int g_traceRegistrations = -1;

using vekom::internal::OrNull;

void ReadDebugSettings() {
  std::string value;
  const bool present = vekplat::EnvGet("OmDebugTraces", value);
  g_debugLevel = 0;
  if (present && value.size() == 1 && value[0] >= '1' && value[0] <= '4')
    g_debugLevel = value[0] - '0';
  g_traceRegistrations = present && value == "dic1" ? 1 : 0;
}

using vekom::internal::SameText;

// The interned copy of an optional text; false when a given text cannot be interned.
bool InternOptional(const char* text, const char*& interned) {
  interned = text ? AddStringInDico(text, 1) : nullptr;
  return !text || interned;
}

EntryNode*& NameBucket(const char* className, const char* interfaceName) {
  return g_nameTable[vekom::internal::DictionaryNameHash37(className, interfaceName, kNameBuckets)];
}

EntryNode*& GuidBucket(const GUID& classId, const GUID& interfaceId) {
  return g_guidTable[vekom::internal::DictionaryKeyHash37(classId, interfaceId, kGuidBuckets)];
}

void AppendNode(EntryNode*& bucket, EntryNode* node) {
  EntryNode** link = &bucket;
  while (*link) link = &(*link)->next;
  *link = node;
}

info_dic* FindByNames(const char* className, const char* interfaceName, int level, bool anyLevel) {
  for (EntryNode* n = NameBucket(className, interfaceName); n; n = n->next) {
    info_dic* r = n->record;
    if ((anyLevel || r->level == level) && SameText(r->className, className) &&
        SameText(r->interfaceName, interfaceName))
      return r;
  }
  return nullptr;
}

info_dic* FindByGuids(const GUID& classId, const GUID& interfaceId, int level) {
  for (EntryNode* n = GuidBucket(classId, interfaceId); n; n = n->next) {
    info_dic* r = n->record;
    if (r->level == level && r->classId && r->interfaceId && *r->classId == classId &&
        *r->interfaceId == interfaceId)
      return r;
  }
  return nullptr;
}

info_dic* NewRecord() {
  auto* record = static_cast<info_dic*>(g_records.Allocate(sizeof(info_dic)));
  if (!record) VEKDbgPrint(stderr, "Problem allocating structure info_dic\n");
  return record;
}

uint8_t AsByte(int v) { return static_cast<uint8_t>(v); }

// Registration by names.
const info_dic* RegisterByNames(const char* className, const char* interfaceName,
                                const char* library, void* create, const char* conditionSymbol,
                                void* condition, info_dic* passed, int priority, int level,
                                int traceValue, const char* annotation,
                                const char* conditionLibrary) {
  if (vekom::internal::DictionaryTracesRegistrations())
    VEKDbgPrint(stdout, "AddDictionary2( %s, %s, %s, %s, %s, %d, %d, %d, %s, %s )\n",
                OrNull(className), OrNull(interfaceName), OrNull(library), OrNull(conditionSymbol),
                passed ? "prendre_info" : "NULL", priority, level, traceValue, OrNull(annotation),
                OrNull(conditionLibrary));
  if (!className || !interfaceName) return nullptr;

  const char *cls, *itf, *lib, *sym, *condLib;
  if (!InternOptional(className, cls) || !InternOptional(interfaceName, itf) ||
      !InternOptional(library, lib) || !InternOptional(conditionSymbol, sym) ||
      !InternOptional(conditionLibrary, condLib)) {
    VEKDbgPrint(stderr, "Problem allocating class\n");
    return nullptr;
  }

  if (info_dic* r = FindByNames(cls, itf, level, false)) {
    if (!r->library) r->library = lib;
    if (!r->conditionSymbol && sym) {
      r->conditionSymbol = sym;
      if (!r->conditionLibrary) r->conditionLibrary = condLib;
    }
    if (priority != 1 && priority <= r->priority) {
      if (condition) r->condition = condition;
      if (!r->annotation) r->annotation = annotation;
      if (!create) {
        VEKDbgPrint(stdout, "MethodShouldNotBeCalled should not be called\n");
      } else {
        r->create = create;
        r->priority = AsByte(priority);
      }
    } else {
      if (condition && !r->condition) r->condition = condition;
      if (create && !r->create) {
        r->create = create;
        r->annotation = annotation;
        r->priority = AsByte(priority);
      }
    }
    return r;
  }

  auto* node = static_cast<EntryNode*>(g_nameNodes.Allocate(sizeof(EntryNode)));
  if (!node) {
    VEKDbgPrint(stderr, "Problem allocating structure dico\n");
    return nullptr;
  }
  info_dic* r = passed;
  if (!r) {
    r = NewRecord();
    if (!r) {
      g_nameNodes.Release(node);
      return nullptr;
    }
  }
  if (!passed || priority < passed->priority) {
    r->level = AsByte(level);
    r->create = create;
    r->priority = AsByte(priority);
    r->annotation = annotation;
    r->condition = condition;
  }
  if (!r->className) r->className = cls;
  if (!r->interfaceName) r->interfaceName = itf;
  if (!r->library) r->library = lib;
  if (!r->conditionSymbol) r->conditionSymbol = sym;
  if (!r->conditionLibrary) r->conditionLibrary = condLib;
  node->record = r;
  AppendNode(NameBucket(cls, itf), node);
  return r;
}

}  // namespace

namespace vekom::internal {

info_dic* AddDictionaryByGuid(const GUID* classId, const GUID* interfaceId, void* create,
                              void* condition, info_dic* shared, int priority, int level,
                              const char* annotation) {
  if (!classId || !interfaceId || !create) return nullptr;
  if (info_dic* r = FindByGuids(*classId, *interfaceId, level)) {
    if (priority != 1 && priority <= r->priority) {
      r->create = create;
      r->annotation = annotation;
      r->priority = AsByte(priority);
      if (condition) r->condition = condition;
    } else {
      if (!r->condition) r->condition = condition;
      if (!r->create) {
        r->create = create;
        r->annotation = annotation;
        r->priority = AsByte(priority);
      }
    }
    return r;
  }
  const GUID* cls = InternGUID(classId);
  const GUID* itf = InternGUID(interfaceId);
  if (!cls || !itf) {
    VEKDbgPrint(stderr, "Problem allocating class\n");
    return nullptr;
  }
  auto* node = static_cast<EntryNode*>(g_guidNodes.Allocate(sizeof(EntryNode)));
  if (!node) {
    VEKDbgPrint(stderr, "Problem allocating structure dico_guid\n");
    return nullptr;
  }
  info_dic* r = shared;
  if (!r) {
    r = NewRecord();
    if (!r) {
      g_guidNodes.Release(node);
      return nullptr;
    }
  }
  if (!shared || priority < shared->priority) {
    r->level = AsByte(level);
    r->create = create;
    r->condition = condition;
    r->annotation = annotation;
    r->priority = AsByte(priority);
  }
  r->classId = cls;
  r->interfaceId = itf;
  node->record = r;
  AppendNode(GuidBucket(*cls, *itf), node);
  return r;
}

ThreadCachedPool& ComponentNodePool() { return g_componentNodes; }

int DictionaryDebugLevel() {
  if (g_debugLevel < 0) ReadDebugSettings();
  return g_debugLevel;
}

bool DictionaryTracesRegistrations() {
  if (g_traceRegistrations < 0) ReadDebugSettings();
  return g_traceRegistrations == 1;
}

const char* MetaObjectInterfaceName() { return AddStringInDico("MetaObject", 1); }

void ForgetMetaClasses() {
  const char* metaObject = MetaObjectInterfaceName();
  for (EntryNode* bucket : g_nameTable)
    for (EntryNode* n = bucket; n; n = n->next)
      if (n->record->interfaceName == metaObject) n->record->create = nullptr;
  for (EntryNode* bucket : g_guidTable)
    for (EntryNode* n = bucket; n; n = n->next)
      if (n->record->interfaceId && *n->record->interfaceId == CLSID_VEKMetaClass)
        n->record->create = nullptr;
}

void ForgetFunctionsOf(HMODULE module) {
  auto forget = [module](info_dic* r) {
    if (vekplat::ModuleContainsAddress(module, r->create)) r->create = nullptr;
    if (vekplat::ModuleContainsAddress(module, r->condition)) r->condition = nullptr;
    if (vekplat::ModuleContainsAddress(module, r->annotation)) r->annotation = nullptr;
  };
  for (EntryNode* bucket : g_nameTable)
    for (EntryNode* n = bucket; n; n = n->next) forget(n->record);
  for (EntryNode* bucket : g_guidTable)
    for (EntryNode* n = bucket; n; n = n->next) forget(n->record);
}

}  // namespace vekom::internal

const info_dic* AddDictionary(const char* className, const char* interfaceName, const char* library,
                              void* create, const char* conditionSymbol, void* condition,
                              info_dic* record, int priority, int level, int traceValue,
                              const char* annotation, const char* conditionLibrary) {
  return RegisterByNames(className, interfaceName, library, create, conditionSymbol, condition,
                         record, priority, level, traceValue, annotation, conditionLibrary);
}

const info_dic* AddDictionary(const GUID* classId, const GUID* interfaceId, const char* className,
                              const char* interfaceName, const char* library, void* create,
                              const char* conditionSymbol, void* condition, int priority, int level,
                              int traceValue, const char* annotation) {
  info_dic* record = nullptr;
  if (classId && interfaceId) {
    auto* named = const_cast<info_dic*>(QueryDictionary(className, interfaceName, level));
    record = vekom::internal::AddDictionaryByGuid(classId, interfaceId, create, condition, named,
                                                  priority, level, annotation);
  }
  if (!className || !interfaceName) return record;
  if (record && create && record->create != create && std::strcmp(interfaceName, "MetaObject") == 0)
    record->create = create;
  return RegisterByNames(className, interfaceName, library, create, conditionSymbol, condition,
                         record, priority, level, traceValue, annotation, nullptr);
}

int AddDictionaryForDelegation(const char* className, const char* interfaceName) {
  if (vekom::internal::DictionaryTracesRegistrations())
    VEKDbgPrint(stdout, "AddDictionaryForDelegation(%s,%s) \n", OrNull(className),
                OrNull(interfaceName));
  if (!className || !interfaceName) return 1;
  if (QueryDelegationDictionary(className, interfaceName)) return 0;
  auto* node = static_cast<DelegationNode*>(g_delegationNodes.Allocate(sizeof(DelegationNode)));
  if (!node) {
    VEKDbgPrint(stderr, "Problem allocating structure dico for delegation\n");
    return 1;
  }
  node->className = AddStringInDico(className, 1);
  if (!node->className) {
    VEKDbgPrint(stderr, "Problem allocating classe name\n");
    g_delegationNodes.Release(node);
    return 1;
  }
  node->interfaceName = AddStringInDico(interfaceName, 1);
  if (!node->interfaceName) {
    VEKDbgPrint(stderr, "Problem allocating interface name\n");
    g_delegationNodes.Release(node);
    return 1;
  }
  DelegationNode** link = &g_delegationTable[vekom::internal::DictionaryNameHash37(
      className, interfaceName, kDelegationBuckets)];
  while (*link) link = &(*link)->next;
  *link = node;
  return 0;
}

const info_dic* QueryDictionary(const char* className, const char* interfaceName) {
  if (!className || !interfaceName) return nullptr;
  return FindByNames(className, interfaceName, 0, true);
}

const info_dic* QueryDictionary(const char* className, const char* interfaceName, int level) {
  if (!className || !interfaceName) return nullptr;
  return FindByNames(className, interfaceName, level, false);
}

const info_dic* QueryDictionaryByGuid(const GUID* classId, const GUID* interfaceId, int level) {
  if (!classId || !interfaceId) return nullptr;
  return FindByGuids(*classId, *interfaceId, level);
}

int QueryDelegationDictionary(const char* className, const char* interfaceName) {
  if (!className || !interfaceName) return 0;
  for (DelegationNode* n = g_delegationTable[vekom::internal::DictionaryNameHash37(
           className, interfaceName, kDelegationBuckets)];
       n; n = n->next)
    if (std::strcmp(n->className, className) == 0 &&
        std::strcmp(n->interfaceName, interfaceName) == 0)
      return 1;
  return 0;
}

const char* VEKQueryFramework(const GUID* classId, const GUID* interfaceId, int level) {
  const info_dic* r = QueryDictionaryByGuid(classId, interfaceId, level);
  return r ? r->framework : nullptr;
}

const char* VEKQueryFramework(const char* className, const char* interfaceName, int level) {
  const info_dic* r = QueryDictionary(className, interfaceName, level);
  return r ? r->framework : nullptr;
}

int DoesComponentSupportInterface(const char* className, const char* interfaceName) {
  return QueryDictionary(className, interfaceName, 0) ? 1 : 0;
}

namespace {
// Walks the name table in order and builds a list of the records that `match` accepts;
// null when none matches or memory runs out.
template <class Element, class Match, class Fill>
Element* CollectRecords(Match match, Fill fill) {
  Element* head = nullptr;
  Element** tail = &head;
  for (EntryNode* bucket : g_nameTable)
    for (EntryNode* n = bucket; n; n = n->next) {
      if (!match(*n->record)) continue;
      auto* e = new (std::nothrow) Element{};
      if (!e) {
        while (head) {
          Element* next = head->next;
          delete head;
          head = next;
        }
        return nullptr;
      }
      fill(*e, *n->record);
      *tail = e;
      tail = &e->next;
    }
  return head;
}
}  // namespace

SupportedClass* GetSupportedClasses(const char* interfaceName) {
  InitDictionary(nullptr, nullptr);
  const char* itf = AddStringInDico(interfaceName, 1);
  if (!itf) return nullptr;
  return CollectRecords<SupportedClass>(
      [itf](const info_dic& r) { return r.interfaceName == itf; },
      [](SupportedClass& e, const info_dic& r) { e.className = r.className; });
}

SupportedInterface* GetSupportedInterfaces(const char* className) {
  InitDictionary(nullptr, nullptr);
  if (!className) return nullptr;
  return CollectRecords<SupportedInterface>(
      [className](const info_dic& r) { return SameText(r.className, className); },
      [](SupportedInterface& e, const info_dic& r) {
        e.interfaceName = r.interfaceName;
        e.conditional = r.condition ? 1 : 0;
      });
}

int InitDictionary(info_init*, short*) {
  constexpr int kStatus = 1;
  if (!g_ready) {
    g_ready = true;
    const bool print = vekom::internal::DictionaryDebugLevel() > 0;
    if (print) VEKDbgPrint(stdout, "\n >>>>  InitDictionary : reading of .dic files\n");
    if (print) VEKDbgPrint(stdout, " <<<<  InitDictionary -> %d\n\n", kStatus);
  }
  return kStatus;
}

void ReportQueryInterfaceFailure(const char* library, const GUID* classId,
                                 const GUID* interfaceId) {
  const int level = vekom::internal::DictionaryDebugLevel();
  if (level < 1 || level > 3) return;
  const VEKMetaClass* classMeta = classId ? QueryMetaObject(classId) : nullptr;
  const VEKMetaClass* itfMeta = interfaceId ? QueryMetaObject(interfaceId) : nullptr;
  const char* component = classMeta ? classMeta->GetClassName() : nullptr;
  const char* itf = itfMeta ? itfMeta->GetClassName() : QueryDicoIIDNameByIID(interfaceId);
  char* classText = nullptr;
  char* itfText = nullptr;
  if (classId) (void)ConvertGUIDToPlainString(*classId, &classText);
  if (interfaceId) (void)ConvertGUIDToPlainString(*interfaceId, &itfText);
  FILE* out = stdout;
  VEKDbgPrint(out, "\n");
  VEKDbgPrint(out,
              " | QueryInterface failure (QueryInterne) : creation function is not found in "
              "library %s for following couple (Component/Interface) \n",
              OrNull(library));
  VEKDbgPrint(out, " |   %-37s / %-37s\n", OrNull(component), OrNull(itf));
  VEKDbgPrint(out, " |   %-37s / %-37s\n", OrNull(classText), OrNull(itfText));
  VEKDbgPrint(out, " |\n");
  VEKDbgPrint(out, " | You can check following usual problems :\n");
  VEKDbgPrint(out,
              " |    1) The most probable cause is an error in your dictionary file. Your line "
              "corresponding to this QueryInterface is like :\n");
  VEKDbgPrint(out, " |       %s  %s  %s \n", OrNull(component), OrNull(itf), OrNull(library));
  VEKDbgPrint(out,
              " |       Check if these component and interface names are correct. They should "
              "be equal to REAL implementation and interface names.\n");
  VEKDbgPrint(out,
              " |       In case the QueryInterface is called by the VEKInstantiateComponent "
              "method, check also the late type name to be same \n");
  VEKDbgPrint(out, " |       as real implementation name.\n");
  VEKDbgPrint(out,
              " |    2) Another possible cause : the QueryInterface has been called during a "
              "library loading, which is forbidden.\n");
  VEKDbgPrint(out, " |       Check that it's not the case.\n");
  VEKDbgPrint(out, " |\n");
  VEKDbgPrint(out,
              " | You can also use following variables to see entries in dictionary during "
              "runtime\n");
  VEKDbgPrint(out,
              " |       set OmDebugImpl=SubStringComp  : print interfaces implemented by "
              "components with a name including SubStringComp\n");
  VEKDbgPrint(out,
              " |       set OmDebugItf=SubStringItf    : print compenents implementing "
              "interfaces with a name including SubStringItf\n");
  VEKDbgPrint(out,
              " | Using the two variables at same time will focus on few entries in the "
              "dictionary.\n");
  VEKDbgPrint(out, "\n");
  std::fflush(out);
  delete[] classText;
  delete[] itfText;
}

const char* QueryDicoIIDNameByIID(const GUID*) { return nullptr; }

const GUID* QueryDicoIIDNameByName(const char*) { return nullptr; }
