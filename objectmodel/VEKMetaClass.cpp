#include "VEKMetaClass.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "VEKDbgPrint.h"
#include "VEKInternedNames.h"
#include "objectmodel/internal/VEKDictionaryTables.h"
#include "objectmodel/internal/VEKObjectModelState.h"
#include "platform/base.h"
#include "platform/modules.h"
#include "system/internal/LoadTimeSteps.h"
#include "objectmodel/internal/PlainText.h"

constinit const GUID CLSID_VEKBaseUnknown = {
    0x7BF8BE41, 0x8074, 0x0000, {0x02, 0x80, 0x02, 0x0B, 0xCB, 0x00, 0x00, 0x00}};
constinit const GUID CLSID_VEKMetaClass = {
    0x7BF80011, 0xCD1C, 0x0000, {0x02, 0x80, 0x02, 0x0B, 0xCB, 0x00, 0x00, 0x00}};
constinit const GUID CLSID_VEKBaseDispatch = {
    0x7CDB17CA, 0x91C1, 0x0000, {0x02, 0x80, 0x02, 0x0B, 0xCB, 0x00, 0x00, 0x00}};
constinit const GUID IID_VEKICreateInstance = {
    0x80D896C8, 0xAB94, 0x0000, {0x02, 0x80, 0x02, 0x0B, 0xCB, 0x00, 0x00, 0x00}};
constinit const GUID IID_VEKISearchObject = {
    0x7F321F99, 0x79B4, 0x0000, {0x02, 0x80, 0x02, 0x0B, 0xCB, 0x00, 0x00, 0x00}};
constinit const GUID IID_VEKIUnknown = {
    0x7E0353BD, 0xB919, 0x0000, {0x02, 0x80, 0x02, 0x0B, 0xCB, 0x00, 0x00, 0x00}};

struct VEKMetaClass::Extra {
  SupportedInterface* supported;
  const char* alias;
  const char* introLibrary;
  const char* mandatoryAdapter;
};

namespace {

constexpr uint16_t kFactoryGrowth = 8;
constexpr uint32_t kAliasGrowth = 100;
constexpr int32_t kCodeForm = 16;

struct AliasRecord {
  const char* alias;
  VEKMetaClass* meta;
};

constinit VEKMetaClass* g_head = nullptr;
constinit AliasRecord* g_aliases = nullptr;
constinit uint32_t g_nbAliases = 0;
constinit uint32_t g_capAliases = 0;
constinit uint32_t g_clsidCounter = 0;
constinit int g_disableTiechain = -1;  // -1: not read yet
constinit bool g_traceExtensionsType = false;
constinit uint32_t g_generation = 0;
constinit SupportedClass* g_supportedClassSlot = nullptr;

// Sort key of a factory entry: the identifier as four unsigned 32-bit words, then the level.
struct FactoryKey {
  uint32_t w[4];
  uint8_t level;
};

FactoryKey KeyOf(const GUID& g, uint8_t level) {
  FactoryKey k;
  k.w[0] = g.Data1;
  k.w[1] = static_cast<uint32_t>(g.Data2) | static_cast<uint32_t>(g.Data3) << 16;
  std::memcpy(&k.w[2], g.Data4, 4);
  std::memcpy(&k.w[3], g.Data4 + 4, 4);
  k.level = level;
  return k;
}

bool KeyLess(const FactoryKey& a, const FactoryKey& b) {
  for (int i = 0; i < 4; ++i)
    if (a.w[i] != b.w[i]) return a.w[i] < b.w[i];
  return a.level < b.level;
}

void FreeInterfaceList(SupportedInterface* list) {
  while (list) {
    SupportedInterface* next = list->next;
    delete list;
    list = next;
  }
}

void Unlink(VEKMetaClass* meta) {
  // Only used for the newest metaclass, which heads the list.
  if (g_head == meta) g_head = meta->Next();
}

using vekom::internal::OrNull;

bool BaseChainHasInterface(const VEKMetaClass* base) {
  for (; base; base = base->GetMetaObjectOfBaseClass())
    if (base->GetTypeOfClass() == TypeOfClassInterface) return true;
  return false;
}

// The "TraceExtensionsType" line for an extension whose registered form does not match
// its kind.
void TraceExtensionForm(ENUMTypeOfClass kind, int32_t form, const VEKMetaClass* base,
                        const char* framework, const char* name, const char* extensionOfName) {
  const char* prefix = nullptr;
  if (kind == TypeOfClassDataExtension) {
    if (form == kCodeForm) prefix = "[W] Data / Code  : ";
  } else if (kind == TypeOfClassCodeExtension) {
    if (form != kCodeForm) prefix = "[E] Code / Data  : ";
  } else if (kind == TypeOfClassCacheExtension) {
    if (form != kCodeForm)
      prefix = "[E] Cache / Data : ";
    else if (!BaseChainHasInterface(base))
      prefix = "[I] Cache / Code : ";
  }
  if (!prefix) return;
  VEKDbgPrint(stdout, "%s%s / %s / %s\n", prefix, OrNull(framework), OrNull(name),
              OrNull(extensionOfName));
}

VEKMetaClass* Retrieve(const char* name, ENUMTypeOfClass kind, VEKMetaClass* base,
                       const char* extensionOfName, const char* framework, bool hasForm,
                       int32_t form) {
  const info_dic* entry = nullptr;
  int created = 0;
  VEKMetaClass* meta = fct_FindMetaObject(name, &entry, &created);
  if (!meta) return nullptr;
  if (!meta->GetClassId()) {
    const GUID id = fct_CreateCLSID();
    vekom::internal::AddDictionaryByGuid(&id, &CLSID_VEKMetaClass, meta, nullptr,
                                         const_cast<info_dic*>(entry), 1, 0, nullptr);
    meta->SetClassId(&id);
  }
  if (!created && !base) {
    if (kind == TypeOfClassImplementation && meta->GetTypeOfClass() == TypeOfClassPlain &&
        !(meta->GetClassName() && std::strcmp(meta->GetClassName(), "VEKBaseUnknown") == 0))
      meta->SetTypeOfClass(TypeOfClassImplementation);
    return meta;
  }
  if (hasForm && g_traceExtensionsType)
    TraceExtensionForm(kind, form, base, framework, name, extensionOfName);
  meta->SetTypeOfClass(kind);
  if (base && !meta->GetMetaObjectOfBaseClass()) meta->SetMetaObjectOfBaseClass(base);
  if (framework) meta->SetFWname(framework);
  if (extensionOfName && kind != TypeOfClassImplementation && kind != TypeOfClassInterface)
    meta->SetExtensionOf(fct_FindMetaObject(extensionOfName));
  return meta;
}

}  // namespace

namespace vek::loadtime {
void ReadTraceExtensionsType() { g_traceExtensionsType = vekplat::EnvIsSet("TraceExtensionsType"); }
}  // namespace vek::loadtime

namespace vekom::internal {
bool TieChainingDisabled() {
  if (g_disableTiechain < 0) g_disableTiechain = vekplat::EnvIsSet("Disable_Tiechain") ? 1 : 0;
  return g_disableTiechain == 1;
}
uint32_t MetaClassGeneration() { return g_generation; }

struct MetaClassAccess {
  // Drops the cached factories whose functions or text lie in the module.
  static void DropFactoriesOf(VEKMetaClass* meta, HMODULE module) {
    uint16_t kept = 0;
    for (uint16_t i = 0; i < meta->m_nbFactories; ++i) {
      const VEKMetaClass::FactoryEntry& e = meta->m_factories[i];
      if (vekplat::ModuleContainsAddress(module, reinterpret_cast<const void*>(e.create)) ||
          vekplat::ModuleContainsAddress(module, reinterpret_cast<const void*>(e.condition)) ||
          vekplat::ModuleContainsAddress(module, e.text))
        continue;
      meta->m_factories[kept++] = e;
    }
    meta->m_nbFactories = kept;
  }
};

void ForgetFactoriesOf(HMODULE module) {
  for (VEKMetaClass* meta = g_head; meta; meta = meta->Next())
    MetaClassAccess::DropFactoriesOf(meta, module);
}
}  // namespace vekom::internal

// ---- construction and lifetime --------------------------------------------------------

VEKMetaClass::VEKMetaClass(const GUID* classId, const char* name, VEKMetaClass* base,
                           VEKMetaClass* extensionOf, ENUMTypeOfClass kind) {
  const bool disableTiechain = vekom::internal::TieChainingDisabled();
  m_next = g_head;
  g_head = this;
  if (name) m_className = AddStringInDico(name, 1);
  if (classId) m_classId = InternGUID(classId);
  m_base = base;
  if (kind != TypeOfClassImplementation && kind != TypeOfClassInterface && extensionOf) {
    m_extensionOf = static_cast<VEKMetaClass**>(vekplat::Alloc(2 * sizeof(VEKMetaClass*)));
    if (m_extensionOf) {
      m_extensionOf[0] = extensionOf;
      m_extensionOf[1] = nullptr;
    }
  }
  if (kind == TypeOfClassChainedTie && disableTiechain && vekom::internal::IsCreatingExtension())
    kind = TypeOfClassTie;
  m_kind = kind;
}

VEKMetaClass::~VEKMetaClass() { FreeOwned(); }

void VEKMetaClass::FreeOwned() {
  vekplat::Free(m_factories);
  m_factories = nullptr;
  m_nbFactories = m_capFactories = 0;
  vekplat::Free(m_extensionOf);
  m_extensionOf = nullptr;
  if (m_extra) {
    FreeInterfaceList(m_extra->supported);
    vekplat::Delete(m_extra);
    m_extra = nullptr;
  }
}

VEKMetaClass& VEKMetaClass::operator=(const VEKMetaClass& other) {
  if (this == &other) return *this;
  FreeOwned();
  m_classId = other.m_classId;
  m_className = other.m_className;
  m_base = other.m_base;
  m_kind = other.m_kind;
  m_default = other.m_default;
  m_fwName = other.m_fwName;
  if (other.m_extensionOf) {
    size_t n = 0;
    while (other.m_extensionOf[n]) ++n;
    m_extensionOf = static_cast<VEKMetaClass**>(vekplat::Alloc((n + 1) * sizeof(VEKMetaClass*)));
    if (m_extensionOf)
      std::memcpy(m_extensionOf, other.m_extensionOf, (n + 1) * sizeof(VEKMetaClass*));
  }
  if (other.m_nbFactories) {
    m_factories =
        static_cast<FactoryEntry*>(vekplat::Alloc(other.m_capFactories * sizeof(FactoryEntry)));
    if (m_factories) {
      std::memcpy(m_factories, other.m_factories, other.m_nbFactories * sizeof(FactoryEntry));
      m_nbFactories = other.m_nbFactories;
      m_capFactories = other.m_capFactories;
    }
  }
  if (other.m_extra) {
    if (Extra* extra = MakeExtra()) {
      extra->alias = other.m_extra->alias;
      extra->introLibrary = other.m_extra->introLibrary;
      extra->mandatoryAdapter = other.m_extra->mandatoryAdapter;
    }
  }
  return *this;
}

void* VEKMetaClass::operator new(size_t size) noexcept { return vekplat::Alloc(size); }

void VEKMetaClass::operator delete(void* p) noexcept { vekplat::Free(p); }

void VEKMetaClass::Destruct() {
  while (g_head) {
    VEKMetaClass* meta = g_head;
    g_head = meta->m_next;
    delete meta;
  }
  g_nbAliases = 0;
  vekom::internal::ForgetMetaClasses();
  ++g_generation;
}

VEKMetaClass* VEKMetaClass::First() { return g_head; }

VEKMetaClass::Extra* VEKMetaClass::MakeExtra() {
  if (!m_extra) m_extra = vekplat::New<Extra>();
  return m_extra;
}

// ---- accessors and setters ------------------------------------------------------------

const char* VEKMetaClass::GetAlias() const { return m_extra ? m_extra->alias : nullptr; }

const char* VEKMetaClass::GetIntroLibrary() const {
  return m_extra ? m_extra->introLibrary : nullptr;
}

const char* VEKMetaClass::GetMandatoryAdapter() const {
  return m_extra ? m_extra->mandatoryAdapter : nullptr;
}

void VEKMetaClass::SetClassId(const GUID* classId) {
  if (const GUID* interned = InternGUID(classId)) m_classId = interned;
}

void VEKMetaClass::SetClassName(const char* name) {
  if (const char* interned = AddStringInDico(name, 1)) m_className = interned;
}

void VEKMetaClass::SetFWname(const char* framework) {
  if (!m_fwName) m_fwName = AddStringInDico(framework, 1);
}

void VEKMetaClass::SetDefault(int value) {
  if (m_default == 0) m_default = static_cast<uint8_t>(value);
}

void VEKMetaClass::SetIntroLibrary(const char* library) {
  if (GetIntroLibrary() || !library) return;
  const char* interned = AddStringInDico(library, 1);
  if (!interned) return;
  if (Extra* extra = MakeExtra()) extra->introLibrary = interned;
}

void VEKMetaClass::SetMandatoryAdapter(const char* adapter) {
  if (m_fwName || GetMandatoryAdapter() || !adapter) return;
  const char* interned = AddStringInDico(adapter, 1);
  if (!interned) return;
  if (Extra* extra = MakeExtra()) extra->mandatoryAdapter = interned;
}

void VEKMetaClass::SetAlias(const char* alias) {
  if (GetAlias() || !alias) return;
  const char* interned = AddStringInDico(alias, 1);
  if (!interned) return;
  Extra* extra = MakeExtra();
  if (!extra) return;
  if (g_nbAliases == g_capAliases) {
    auto* grown = static_cast<AliasRecord*>(
        vekplat::Alloc((g_capAliases + kAliasGrowth) * sizeof(AliasRecord)));
    if (!grown) return;
    if (g_nbAliases) std::memcpy(grown, g_aliases, g_nbAliases * sizeof(AliasRecord));
    vekplat::Free(g_aliases);
    g_aliases = grown;
    g_capAliases += kAliasGrowth;
  }
  extra->alias = interned;
  g_aliases[g_nbAliases++] = {interned, this};
  std::stable_sort(
      g_aliases, g_aliases + g_nbAliases,
      [](const AliasRecord& a, const AliasRecord& b) { return std::strcmp(a.alias, b.alias) < 0; });
}

VEKMetaClass* VEKMetaClass::QueryByAlias(const char* alias) {
  if (!alias) return nullptr;
  const AliasRecord* begin = g_aliases;
  const AliasRecord* end = g_aliases + g_nbAliases;
  const AliasRecord* it = std::lower_bound(
      begin, end, alias,
      [](const AliasRecord& r, const char* a) { return std::strcmp(r.alias, a) < 0; });
  return it != end && std::strcmp(it->alias, alias) == 0 ? it->meta : nullptr;
}

void VEKMetaClass::SetExtensionOf(VEKMetaClass* impl) {
  if (m_kind == TypeOfClassImplementation || !impl) return;
  size_t n = 0;
  if (m_extensionOf)
    for (; m_extensionOf[n]; ++n)
      if (m_extensionOf[n] == impl) return;
  auto* grown = static_cast<VEKMetaClass**>(vekplat::Alloc((n + 2) * sizeof(VEKMetaClass*)));
  if (!grown) return;
  if (n) std::memcpy(grown, m_extensionOf, n * sizeof(VEKMetaClass*));
  grown[n] = impl;
  grown[n + 1] = nullptr;
  vekplat::Free(m_extensionOf);
  m_extensionOf = grown;
}

// ---- kind tests -----------------------------------------------------------------------

int VEKMetaClass::IsAKindOf(const char* name) const {
  if (!name) return 0;
  for (const VEKMetaClass* m = this; m; m = m->m_base)
    if (m->m_className && std::strcmp(m->m_className, name) == 0) return 1;
  return 0;
}

int VEKMetaClass::IsAKindOf(const GUID& classId) const {
  for (const VEKMetaClass* m = this; m; m = m->m_base)
    if (m->m_classId && *m->m_classId == classId) return 1;
  return 0;
}

int VEKMetaClass::IsAKindOf(const VEKMetaClass* other) const {
  if (!other) return 0;
  for (const VEKMetaClass* m = this; m; m = m->m_base)
    if (m == other) return 1;
  return 0;
}

// ---- factory cache --------------------------------------------------------------------

IUnknown* VEKMetaClass::FactoryMissSentinel(const VEKBaseUnknown*, const VEKBaseUnknown*) {
  return nullptr;
}

int VEKMetaClass::AddInterfaceFactory(const GUID& iid, VEKCreationFunction create,
                                      VEKConditionFunction condition, const char* text, int level,
                                      int, int) {
  if (!create || !m_classId) return 1;
  const GUID* interned = InternGUID(&iid);
  if (!interned) return 1;
  if (m_nbFactories == m_capFactories) {
    if (m_capFactories > UINT16_MAX - kFactoryGrowth) return 1;
    const uint16_t capacity = static_cast<uint16_t>(m_capFactories + kFactoryGrowth);
    auto* grown = static_cast<FactoryEntry*>(vekplat::Alloc(capacity * sizeof(FactoryEntry)));
    if (!grown) return 1;
    if (m_nbFactories) std::memcpy(grown, m_factories, m_nbFactories * sizeof(FactoryEntry));
    vekplat::Free(m_factories);
    m_factories = grown;
    m_capFactories = capacity;
  }
  const FactoryEntry entry{interned, create, condition, text, static_cast<uint8_t>(level)};
  // Sorted insertion: after the entries of an equal key, as a stable re-sort would put it.
  const FactoryKey key = KeyOf(iid, entry.level);
  FactoryEntry* end = m_factories + m_nbFactories;
  FactoryEntry* at =
      std::upper_bound(m_factories, end, key, [](const FactoryKey& k, const FactoryEntry& e) {
        return KeyLess(k, KeyOf(*e.iid, e.level));
      });
  std::memmove(at + 1, at, static_cast<size_t>(end - at) * sizeof(FactoryEntry));
  *at = entry;
  ++m_nbFactories;
  if (create != &FactoryMissSentinel)
    vekom::internal::AddDictionaryByGuid(m_classId, interned, reinterpret_cast<void*>(create),
                                         reinterpret_cast<void*>(condition), nullptr, 1, level,
                                         m_fwName);
  return 0;
}

RetFct VEKMetaClass::GetInterfaceFactory(const GUID& iid, int level) const {
  const FactoryKey key = KeyOf(iid, static_cast<uint8_t>(level));
  const FactoryEntry* begin = m_factories;
  const FactoryEntry* end = m_factories + m_nbFactories;
  const FactoryEntry* it =
      std::lower_bound(begin, end, key, [](const FactoryEntry& e, const FactoryKey& k) {
        return KeyLess(KeyOf(*e.iid, e.level), k);
      });
  RetFct result;
  if (it != end && !KeyLess(key, KeyOf(*it->iid, it->level))) {
    result.create = it->create;
    result.condition = it->condition;
    result.annotation = it->text;
  }
  return result;
}

// ---- listings -------------------------------------------------------------------------

SupportedInterface* VEKMetaClass::ListOfSupportedInterface() {
  if (m_extra && m_extra->supported) return m_extra->supported;
  SupportedInterface* result = nullptr;
  for (const VEKMetaClass* m = this; m; m = m->m_base) {
    if (!m->m_className) continue;
    SupportedInterface* list = GetSupportedInterfaces(m->m_className);
    if (!list) continue;
    SupportedInterface* last = list;
    while (last->next) last = last->next;
    last->next = result;
    result = list;
  }
  for (SupportedInterface* e = result; e; e = e->next) {
    SupportedInterface** link = &e->next;
    while (*link) {
      if (std::strcmp((*link)->interfaceName, e->interfaceName) == 0) {
        SupportedInterface* dup = *link;
        *link = dup->next;
        delete dup;
      } else {
        link = &(*link)->next;
      }
    }
  }
  if (!result) return nullptr;
  Extra* extra = MakeExtra();
  if (!extra) {
    FreeInterfaceList(result);
    return nullptr;
  }
  extra->supported = result;
  return result;
}

SupportedClass* VEKMetaClass::ListOfSupportingClasses(const char* interfaceName) {
  return GetSupportedClasses(interfaceName);
}

void VEKMetaClass::ListOfSupportingClassesCleaner(SupportedClass*& head) {
  while (head) {
    SupportedClass* next = head->next;
    delete head;
    head = next;
  }
}

SupportedClass* VEKMetaClass::ListOfSupportedClass(const char* interfaceName) {
  if (!interfaceName) return nullptr;
  ListOfSupportingClassesCleaner(g_supportedClassSlot);
  g_supportedClassSlot = GetSupportedClasses(interfaceName);
  return g_supportedClassSlot;
}

// ---- lookup and creation on first use ---------------------------------------------------

VEKMetaClass* QueryMetaObject(const char* name) { return QueryMetaObject(name, nullptr); }

VEKMetaClass* QueryMetaObject(const char* name, const info_dic** entry) {
  if (entry) *entry = nullptr;
  if (!name) return nullptr;
  const info_dic* record = QueryDictionary(name, "MetaObject", 0);
  if (entry) *entry = record;
  return record ? static_cast<VEKMetaClass*>(record->create) : nullptr;
}

VEKMetaClass* QueryMetaObject(const GUID* classId) {
  const info_dic* record = QueryDictionaryByGuid(classId, &CLSID_VEKMetaClass, 0);
  return record ? static_cast<VEKMetaClass*>(record->create) : nullptr;
}

VEKMetaClass* fct_FindMetaObject(const char* name) {
  return fct_FindMetaObject(name, nullptr, nullptr);
}

VEKMetaClass* fct_FindMetaObject(const char* name, const info_dic** entry, int* created) {
  if (entry) *entry = nullptr;
  if (created) *created = 0;
  if (!name || std::strcmp(name, "VEKNull") == 0) return nullptr;
  const info_dic* record = nullptr;
  if (VEKMetaClass* meta = QueryMetaObject(name, &record)) {
    if (entry) *entry = record;
    return meta;
  }
  auto* meta = new VEKMetaClass(nullptr, name, nullptr, nullptr, TypeOfClassPlain);
  if (!meta) return nullptr;
  record = AddDictionary(name, "MetaObject", nullptr, meta, nullptr, nullptr, nullptr, 1, 0, 2,
                         nullptr, nullptr);
  if (!record || record->create != meta) {
    // Not registered: a metaclass nobody can find again is not kept.
    Unlink(meta);
    delete meta;
    return record ? static_cast<VEKMetaClass*>(record->create) : nullptr;
  }
  if (entry) *entry = record;
  if (created) *created = 1;
  return meta;
}

VEKMetaClass* fct_RetrieveMetaObject(const char* name, ENUMTypeOfClass kind, VEKMetaClass* base,
                                     const char* extensionOfName, const char* framework) {
  return Retrieve(name, kind, base, extensionOfName, framework, false, 0);
}

VEKMetaClass* fct_RetrieveMetaObject(const char* name, ENUMTypeOfClass kind, VEKMetaClass* base,
                                     const char* extensionOfName, const char* framework,
                                     int32_t form) {
  return Retrieve(name, kind, base, extensionOfName, framework, true, form);
}

GUID fct_CreateCLSID() {
  GUID id{};
  id.Data1 = ++g_clsidCounter;
  return id;
}
