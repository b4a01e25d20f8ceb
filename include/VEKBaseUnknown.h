// VEKBaseUnknown: the root class of every object of the object model (components, their
// extensions, Tie adapters, the built-in interfaces). It counts references as COM does,
// links an extension to the implementation it extends, and keeps, on an implementation,
// the component list: the nodes recording its extensions, adapters, delegated interfaces
// and weak reference. Copies share nothing (a copy starts with count 1 and no links).
// Not thread-safe: counts are plain integers and nothing takes a lock.
//
// Objects are allocated with the library's allocation function (`new` gives null when
// memory runs out) and delete themselves on their last Release.
//
// Component-list node kinds:
//   0  the implementation itself, answering a BOA interface
//   1  an extension created for the implementation
//   3  a chained Tie adapter destroyed through its own release
//   4  a chained Tie adapter deleted directly
//   5  a delegated implementation
//   6  an implementation that delegates to this one (back link of kind 5)
//   7  the component's weak reference (the node's object is a VEKSysWeakRef)
// A search "up to kind k" accepts kinds 0..k when k is at most 4, and exactly k above 4.
#pragma once

#include <cstddef>
#include <cstdint>

#include "VEKComTypes.h"
#include "VEKMetaClass.h"
#include "VEKTypes.h"

class VEKSysWeakRef;
namespace vekom::internal {
struct BaseUnknownAccess;
}
// Context handed to ChangeComponentState; defined by the components that use it.
struct VEKSysChangeComponentStateContext;
// A component state, as the components that change states number them.
enum ComponentState : int32_t {};

// One entry of an implementation's component list.
struct VEKComponentNode {
  void* object;     // the node's object (a VEKBaseUnknown, or a VEKSysWeakRef for kind 7)
  const GUID* iid;  // interned interface identifier, or null
  uint16_t flags;   // bits 0-3 kind, bits 8-11 level, bit 12 condition checked,
                    // bit 13 state-change notification still due
  uint16_t busy;    // 1 while a state-change notification runs on this node
  VEKComponentNode* next;

  static constexpr uint16_t kKindMask = 0x000F;
  static constexpr int kLevelShift = 8;
  static constexpr uint16_t kLevelMask = 0x0F00;
  static constexpr uint16_t kConditionChecked = 0x1000;
  static constexpr uint16_t kNotificationDue = 0x2000;
  int Kind() const { return flags & kKindMask; }
  int Level() const { return (flags & kLevelMask) >> kLevelShift; }
  VEKBaseUnknown* Object() const { return static_cast<VEKBaseUnknown*>(object); }
};

// Element of ListDelegatedInterface; the caller deletes every element (`delete`).
struct ListOfDelegated {
  VEKBaseUnknown* delegated;
  ListOfDelegated* next;
};

class VEK_EXPORT VEKBaseUnknown : public IDispatch {
 public:
  VEKBaseUnknown();
  // Copies nothing: count 1, no link, no delegation.
  VEKBaseUnknown(const VEKBaseUnknown&);
  VEKBaseUnknown& operator=(const VEKBaseUnknown&) = delete;

  static void* operator new(size_t size) noexcept;
  static void operator delete(void* p) noexcept;
  // Construction in place stays available to derived classes.
  static void* operator new(size_t, void* place) noexcept { return place; }
  static void operator delete(void*, void*) noexcept {}

  // ---- virtual operations, in slot order -------------------------------------------
  [[nodiscard]] HRESULT QueryInterface(REFIID iid, void** ppv) override;
  // The new count. An extension first adds a reference to its implementation.
  ULONG AddRef() override;
  // The remaining count; the object deletes itself as its kind says.
  ULONG Release() override;
  // IDispatch: E_NOTIMPL.
  [[nodiscard]] HRESULT GetTypeInfoCount(UINT* count) override;
  [[nodiscard]] HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
  [[nodiscard]] HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override;
  [[nodiscard]] HRESULT Invoke(DISPID member, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                 VARIANT* result, EXCEPINFO* exception, UINT* argumentError) override;
  // The interface of that name (its metaclass retrieved as an interface), with a
  // reference, or null.
  virtual VEKBaseUnknown* QueryInterface(const char* interfaceName) const;
  virtual ~VEKBaseUnknown();
  virtual VEKMetaClass* GetMetaObject() const;
  // The metaclass's class name, or null without metaclass.
  virtual const char* IsA() const;
  // 1 when the metaclass or one of its bases carries that name.
  virtual int IsAKindOf(const char* name) const;
  // The implementation this object belongs to (see the kinds); flag non-zero asks an
  // extension for itself.
  virtual VEKBaseUnknown* GetImpl(int flag) const;
  // Returns 0 and changes nothing.
  virtual int SetImpl(VEKBaseUnknown* impl);
  // Returns 0.
  virtual int IsNull() const;
  // 1 when both objects belong to the same implementation.
  virtual int IsEqual(const VEKBaseUnknown* other) const;
  // Returns 0; subclasses override it to receive state changes.
  virtual int ChangeComponentState(ComponentState from, ComponentState to,
                                   const VEKSysChangeComponentStateContext* ctx);

  // ---- class-level queries, without an object ------------------------------------------
  // The object that the class's factory for iid makes (with its reference) into *ppv:
  // S_OK; E_FAIL for IID_IUnknown, IID_IDispatch and CLSID_VEKBaseUnknown (a class has no
  // identity); E_NOINTERFACE without metaclass, factory or object, or when a condition
  // function refuses (asked with a null implementation); E_POINTER for a null ppv. Used
  // for class factories. Libraries may be loaded; the thread's last result is unchanged.
  [[nodiscard]] static HRESULT QueryInterface(REFCLSID classId, REFIID iid, void** ppv);
  // The same with the class metaclass retrieved by name as an implementation; a null name
  // gives E_UNEXPECTED.
  [[nodiscard]] static HRESULT QueryInterface(const char* className, REFIID iid, void** ppv);
  // The same by class and interface names (the interface metaclass retrieved as an
  // interface); the object, or null.
  static VEKBaseUnknown* QueryInterface(const char* className, const char* interfaceName);

  // ---- class description -------------------------------------------------------------
  // The metaclass "VEKBaseUnknown" (identifier CLSID_VEKBaseUnknown), made once.
  static VEKMetaClass* MetaObject();
  static const GUID* ClassId();
  static const char* ClassName();

  // ---- component list ----------------------------------------------------------------
  // Adds a node at the head of impl's list: E_FAIL for a null impl or object, an impl
  // that is not an implementation, a duplicate (with checkDuplicate: same object, or an
  // equal identifier, at the same level with a kind in the window up to `kind`), or no
  // memory (the list is unchanged); else 0.
  [[nodiscard]] static HRESULT AddComponentNode(VEKBaseUnknown* impl, void* object, const GUID* iid, int kind,
                                  int level, int byObject, int checkDuplicate);
  // The first node with an equal identifier, that level and a kind in the window up to
  // maxKind, moved to the head of the list; null when none. *kindOut gets its kind.
  static VEKComponentNode* FindComponentNodeByIID(const VEKBaseUnknown* impl, const GUID* iid,
                                                  int maxKind, int level, int* kindOut);
  // The same by object pointer, without reordering.
  static VEKComponentNode* FindComponentNodeByObject(const VEKBaseUnknown* impl, const void* object,
                                                     int maxKind, int level, int* kindOut);
  // The first node of that kind.
  static VEKComponentNode* FindComponentNodeByKind(const VEKBaseUnknown* impl, int kind);
  // Removes the first node holding `object` (with alsoDependents: every such node and
  // every chained Tie linked to `object`, which is deleted or released). With checkKind a
  // node holding `object` of another kind stops with E_FAIL. A busy node is emptied
  // instead of freed. 0 when a node holding `object` was removed, E_FAIL otherwise.
  [[nodiscard]] static HRESULT RemoveComponentNode(VEKBaseUnknown* impl, const void* object, int alsoDependents,
                                     int checkKind, int kind);

  // The weak reference of this object's implementation, with a reference added (made on
  // first request); null when there is no implementation or no memory.
  VEKSysWeakRef* GetComponentWeakRef();
  // Delegation and extensions: 0 on success, 1 on failure.
  int AddDelegatedInterface(VEKBaseUnknown* other);
  int RemoveDelegatedInterface(VEKBaseUnknown* other, int keepBackLink);
  // A new list of the delegated implementations (reverse list order); null when none or
  // for an object that is not an implementation.
  ListOfDelegated* ListDelegatedInterface() const;
  int AddExtension(VEKBaseUnknown* ext, int noCheck);
  // Not supported: always 1.
  int RemoveExtension(VEKBaseUnknown* ext);
  // Calls ChangeComponentState on every extension of the list; S_OK, or E_FAIL when this
  // object is not an implementation.
  [[nodiscard]] HRESULT InvokeChangeComponentState(ComponentState from, ComponentState to,
                                     const VEKSysChangeComponentStateContext* ctx);
  // Deletes data extensions and chained Ties of the list whose count is 0: 1 when
  // something was deleted, 0 when not, E_FAIL when impl is null or not its own
  // implementation.
  [[nodiscard]] static HRESULT AddGuidFromBU(VEKBaseUnknown* impl);

  // The link word of obj (null for null), and its setter (nothing for null).
  static void* GetData(const VEKBaseUnknown* obj);
  static void SetData(VEKBaseUnknown* obj, void* value);
  // obj->QueryInterface(iid) into a per-thread slot, which is returned (null for null obj).
  static void* QueryMacQI(VEKBaseUnknown* obj, const GUID& iid);

 protected:
  // The kind of this object's metaclass, or -1 without one.
  int KindOfClass() const;

 private:
  friend class VEKSysWeakRef;
  friend struct vekom::internal::BaseUnknownAccess;

  bool HasList() const { return m_link >= 2 && (m_link & 1u); }
  VEKComponentNode* ListHead() const {
    return HasList() ? reinterpret_cast<VEKComponentNode*>(m_link & ~uintptr_t{1}) : nullptr;
  }
  void SetListHead(VEKComponentNode* head) { m_link = reinterpret_cast<uintptr_t>(head) | 1u; }
  VEKBaseUnknown* Linked() const {
    return (m_link & 1u) ? nullptr : reinterpret_cast<VEKBaseUnknown*>(m_link);
  }
  void TearDownList();
  // Unlinks `node` (its predecessor `prev`, null for the head) and frees it; a busy node
  // is emptied and stays linked.
  static void UnlinkNode(VEKBaseUnknown* impl, VEKComponentNode* prev, VEKComponentNode* node);
  static void RemoveNode(VEKBaseUnknown* impl, VEKComponentNode* node);
  // Removes the delegation of `impl` to `delegated` (both implementations): 0, or 1
  // when there is none or the back link cannot be removed.
  static int DropDelegation(VEKBaseUnknown* impl, VEKBaseUnknown* delegated, int keepBackLink);

  // Link word: on an implementation 0 or the first list node | 1; otherwise the object
  // this one belongs to, or 0.
  uintptr_t m_link;
  int32_t m_count;
  // Delegation word: on an implementation 0, 2 once a list exists, its own address
  // while it has delegated interfaces; on an extension the outer object it was last
  // obtained through. Values 0, 1 and 2 mean no outer object.
  uintptr_t m_delegation;
};

// The result of the calling thread's last instance QueryInterface on an implementation
// (0 on a fresh thread).
[[nodiscard]] VEK_EXPORT HRESULT GetResultFromLastQueryInterface();
