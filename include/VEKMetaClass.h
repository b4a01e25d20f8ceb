// Meta-classes: one `VEKMetaClass` describes each class, interface, extension and Tie
// adapter of the object model: its class identifier, interned name, base class, kind,
// the classes an extension extends, framework name, and a sorted cache of the interface
// factories already resolved for it. Meta-classes are created on first use by name,
// registered in the interface dictionary under the interface name "MetaObject" (and
// under the identifier pair (class identifier, CLSID_VEKMetaClass)), chained in one
// process-wide list and kept until VEKMetaClass::Destruct deletes them all.
// No lock: meta-classes are made and completed while libraries load and by first queries,
// one thread at a time. Setters that need the extra record do nothing when it cannot be
// allocated.
#pragma once

#include <cstddef>
#include <cstdint>

#include "VEKComTypes.h"
#include "VEKDictionary.h"
#include "VEKTypes.h"

class VEKBaseUnknown;

// Kind of class (one byte in the metaclass).
enum ENUMTypeOfClass : uint8_t {
  TypeOfClassPlain = 0,           // plain class
  TypeOfClassImplementation = 1,  // implementation (component)
  TypeOfClassDataExtension = 2,
  TypeOfClassCodeExtension = 3,
  TypeOfClassCacheExtension = 4,
  TypeOfClassListedExtension = 5,  // extension recorded in its implementation's list
  TypeOfClassTie = 6,              // Tie adapter
  TypeOfClassChainedTie = 7,       // chained Tie adapter
  TypeOfClassInterface = 8,
};

// Creates the adapter or extension of an interface for an implementation (and the outer
// object through which it is asked); returns it with one reference, or null.
using VEKCreationFunction = IUnknown* (*)(const VEKBaseUnknown* impl, const VEKBaseUnknown* outer);
// Decides whether a pair applies to an object: 0 refuses.
using VEKConditionFunction = int (*)(const VEKBaseUnknown* impl, const GUID* iid);

// How a class supports an interface (VEKMetaClass::SupportInterface).
enum VEKSysInterfaceSupportType : int {
  VEKSysInterfaceNotSupported = 0,
  VEKSysInterfaceSupported = 1,
  VEKSysInterfaceSupportedUnderCondition = 2,  // a condition function decides per object
};

// Result of a factory lookup. A cached miss carries VEKMetaClass::FactoryMissSentinel as
// creation function.
struct RetFct {
  VEKCreationFunction create = nullptr;
  VEKConditionFunction condition = nullptr;
  const char* annotation = nullptr;
};

// Identity of every implementation (asked through QueryInterface).
VEK_EXPORT extern const GUID CLSID_VEKBaseUnknown;  // {7BF8BE41-8074-0000-0280-020BCB000000}
// Asks any object for its metaclass; also the interface half of every dictionary pair that
// maps a class identifier to its metaclass.
VEK_EXPORT extern const GUID CLSID_VEKMetaClass;      // {7BF80011-CD1C-0000-0280-020BCB000000}
VEK_EXPORT extern const GUID CLSID_VEKBaseDispatch;   // {7CDB17CA-91C1-0000-0280-020BCB000000}
VEK_EXPORT extern const GUID IID_VEKICreateInstance;  // {80D896C8-AB94-0000-0280-020BCB000000}
VEK_EXPORT extern const GUID IID_VEKISearchObject;    // {7F321F99-79B4-0000-0280-020BCB000000}
VEK_EXPORT extern const GUID IID_VEKIUnknown;         // {7E0353BD-B919-0000-0280-020BCB000000}

namespace vekom::internal {
struct MetaClassAccess;
}  // namespace vekom::internal

class VEK_EXPORT VEKMetaClass {
 public:
  // Links the new metaclass at the head of the process-wide list; interns the name and
  // the identifier when given. Kinds other than 1 and 8 with an `extensionOf` start their
  // list of extended classes with it. A kind 7 given while an extension is being created
  // on the calling thread becomes 6 when "Disable_Tiechain" is set (read at the first
  // construction).
  VEKMetaClass(const GUID* classId, const char* name, VEKMetaClass* base, VEKMetaClass* extensionOf,
               ENUMTypeOfClass kind);
  VEKMetaClass(const VEKMetaClass&) = delete;
  // Copies the description of `other` (identifier, names, base, kind, default byte,
  // extended classes, factory cache, alias, introducing library, mandatory adapter). The
  // list link stays; owned arrays are copied, not shared (what cannot be copied for want
  // of memory is left empty); the supported-interface cache is rebuilt on demand.
  VEKMetaClass& operator=(const VEKMetaClass& other);

  // Meta-classes come from the library's allocation function: `new` gives null when
  // memory runs out.
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* p) noexcept;

  // Deletes every metaclass and empties the list; the dictionary records and the alias
  // table forget them.
  static void Destruct();
  // The newest metaclass, and the next older one.
  static VEKMetaClass* First();
  VEKMetaClass* Next() const { return m_next; }

  const GUID* GetClassId() const { return m_classId; }
  const char* GetClassName() const { return m_className; }
  ENUMTypeOfClass GetTypeOfClass() const { return m_kind; }
  VEKMetaClass* GetMetaObjectOfBaseClass() const { return m_base; }
  const char* GetFWname() const { return m_fwName; }
  int GetDefault() const { return m_default; }
  const char* GetAlias() const;
  const char* GetIntroLibrary() const;
  const char* GetMandatoryAdapter() const;
  // The extended classes, ended by a null entry (null when none).
  VEKMetaClass** GetListOfSupportedImplementation() const { return m_extensionOf; }
  // The first extended class, or null.
  VEKMetaClass* IsExtensionOf() const { return m_extensionOf ? m_extensionOf[0] : nullptr; }

  void SetClassId(const GUID* classId);
  // A null name changes nothing.
  void SetClassName(const char* name);
  void SetTypeOfClass(ENUMTypeOfClass kind) { m_kind = kind; }
  void SetMetaObjectOfBaseClass(VEKMetaClass* base) { m_base = base; }
  // Only when none is set yet (first one wins).
  void SetFWname(const char* framework);
  // Only while the byte is 0.
  void SetDefault(int value);
  // Only when none is set yet.
  void SetIntroLibrary(const char* library);
  // Only when the metaclass has no framework name and no adapter yet.
  void SetMandatoryAdapter(const char* adapter);
  // Only when none is set yet; the alias is entered in the alias table.
  void SetAlias(const char* alias);
  // Appends `impl` to the extended classes; nothing for a kind 1 metaclass, a null or an
  // already listed `impl`, or when memory runs out.
  void SetExtensionOf(VEKMetaClass* impl);
  // The metaclass of an alias, or null.
  static VEKMetaClass* QueryByAlias(const char* alias);

  // 1 when the metaclass or one of its bases has that name (byte comparison; unnamed
  // classes skipped), that identifier (by value), or is `other`; 0 otherwise or for null.
  int IsAKindOf(const char* name) const;
  int IsAKindOf(const GUID& classId) const;
  int IsAKindOf(const VEKMetaClass* other) const;

  // Caches a factory for (iid, level): 0, or 1 when refused (null `create`, no class
  // identifier, or no memory). Except for the miss sentinel the factory also goes to the
  // identifier dictionary under (class identifier, iid) at priority 1. The two last
  // arguments are not used.
  int AddInterfaceFactory(const GUID& iid, VEKCreationFunction create,
                          VEKConditionFunction condition, const char* text, int level,
                          int unused1 = 0, int unused2 = 0);
  // The cached factory of (iid, level), or an empty RetFct.
  RetFct GetInterfaceFactory(const GUID& iid, int level) const;
  // The creation function that marks a cached miss; it returns null.
  static IUnknown* FactoryMissSentinel(const VEKBaseUnknown* impl, const VEKBaseUnknown* outer);
  // Whether the class supports an interface at level 0 (not supported for a null iid).
  // quick: the factory cache answers, else the dictionary records of the class and its
  // bases, without loading any library. Otherwise the factory is resolved as a query would
  // (libraries may be loaded, conditions are not asked) and the result cached.
  VEKSysInterfaceSupportType SupportInterface(const GUID* iid, int quick);

  // The interfaces registered for this class and its bases (root-most base first, each
  // name once); kept by the metaclass and returned again on later calls.
  SupportedInterface* ListOfSupportedInterface();
  // A new list of the classes registered for an interface; free it with the cleaner.
  static SupportedClass* ListOfSupportingClasses(const char* interfaceName);
  // Frees every element and nulls the head.
  static void ListOfSupportingClassesCleaner(SupportedClass*& head);
  // The same list kept in one process-wide slot: each call frees the previous call's list;
  // a null name returns null and frees nothing.
  static SupportedClass* ListOfSupportedClass(const char* interfaceName);

 private:
  struct FactoryEntry {
    const GUID* iid;
    VEKCreationFunction create;
    VEKConditionFunction condition;
    const char* text;
    uint8_t level;
  };
  struct Extra;

  ~VEKMetaClass();
  friend VEKMetaClass* fct_FindMetaObject(const char*, const info_dic**, int*);
  friend struct vekom::internal::MetaClassAccess;
  Extra* MakeExtra();
  void FreeOwned();

  const GUID* m_classId = nullptr;
  const char* m_className = nullptr;
  VEKMetaClass** m_extensionOf = nullptr;
  VEKMetaClass* m_base = nullptr;
  FactoryEntry* m_factories = nullptr;
  uint16_t m_nbFactories = 0;
  uint16_t m_capFactories = 0;
  ENUMTypeOfClass m_kind = TypeOfClassPlain;
  uint8_t m_default = 0;
  const char* m_fwName = nullptr;
  VEKMetaClass* m_next = nullptr;
  Extra* m_extra = nullptr;
};

// The metaclass held by the dictionary entry (name, "MetaObject", level 0), or null; the
// second form also returns the entry (null when absent).
VEK_EXPORT VEKMetaClass* QueryMetaObject(const char* name);
VEK_EXPORT VEKMetaClass* QueryMetaObject(const char* name, const info_dic** entry);
// The same through the identifier pair (classId, CLSID_VEKMetaClass).
VEK_EXPORT VEKMetaClass* QueryMetaObject(const GUID* classId);

// Finds the metaclass of a name, creating and registering a plain one (kind 0, no
// identifier) when there is none; null for a null name and for "VEKNull". The second form
// also returns the dictionary entry and sets *created to 1 for a new metaclass (0 else).
VEK_EXPORT VEKMetaClass* fct_FindMetaObject(const char* name);
VEK_EXPORT VEKMetaClass* fct_FindMetaObject(const char* name, const info_dic** entry, int* created);
// Finds or creates the metaclass and completes it: a process-local identifier when it has
// none; then, unless it already existed and no base is given (then only kind 0 becomes 1
// on a request for kind 1), the kind, the base (when none yet), the framework (first
// wins) and the extended class. The form (16 for the code form) feeds the
// "TraceExtensionsType" diagnostic; the form-less call prints no diagnostic.
VEK_EXPORT VEKMetaClass* fct_RetrieveMetaObject(const char* name, ENUMTypeOfClass kind,
                                                VEKMetaClass* base, const char* extensionOfName,
                                                const char* framework);
VEK_EXPORT VEKMetaClass* fct_RetrieveMetaObject(const char* name, ENUMTypeOfClass kind,
                                                VEKMetaClass* base, const char* extensionOfName,
                                                const char* framework, int32_t form);
// The next process-local class identifier {counter, 0, 0, 0}.
VEK_EXPORT GUID fct_CreateCLSID();
