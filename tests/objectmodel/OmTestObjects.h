// Objects of the object model for the tests: one class whose metaclass is chosen at
// construction, counting its deletions and state changes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "VEKBaseUnknown.h"
#include "VEKMetaClass.h"
#include "objectmodel/internal/VEKBaseUnknownAccess.h"
#include "objectmodel/internal/VEKObjectModelState.h"

namespace omtest {

inline VEKMetaClass* Impl() {
  return fct_RetrieveMetaObject("OmTestImpl", TypeOfClassImplementation,
                                VEKBaseUnknown::MetaObject(), nullptr, nullptr);
}
inline VEKMetaClass* BaseImpl() {
  return fct_RetrieveMetaObject("OmTestBaseImpl", TypeOfClassImplementation,
                                VEKBaseUnknown::MetaObject(), nullptr, nullptr);
}
// Passes BaseImpl() where the other helpers pass VEKBaseUnknown::MetaObject(), which gives the
// tests a metaclass two steps below the root.
inline VEKMetaClass* DerivedImpl() {
  return fct_RetrieveMetaObject("OmTestDerivedImpl", TypeOfClassImplementation, BaseImpl(), nullptr,
                                nullptr);
}
// The kind is used directly as an index into the nine names, so its value must lie between 0 and
// 8. A null extended class keeps the plain name and is passed on as null.
inline VEKMetaClass* Extension(ENUMTypeOfClass kind, const char* extended = "OmTestImpl") {
  static const char* const names[] = {"OmTestExt0",    "OmTestExt1",       "OmTestDataExt",
                                      "OmTestCodeExt", "OmTestCacheExt",   "OmTestListedExt",
                                      "OmTestTie",     "OmTestChainedTie", "OmTestItf"};
  if (extended && std::string(extended) != "OmTestImpl") {
    static std::string name;
    // Gives each extended class its own metaclass name: index 2 with "OmTestBaseImpl" becomes
    // "OmTestDataExtOfOmTestBaseImpl". The string is static, so its characters outlive the call,
    // until the next call that comes through here.
    name = std::string(names[kind]) + "Of" + extended;
    return fct_RetrieveMetaObject(name.c_str(), kind, VEKBaseUnknown::MetaObject(), extended,
                                  nullptr);
  }
  return fct_RetrieveMetaObject(names[kind], kind, VEKBaseUnknown::MetaObject(), extended, nullptr);
}

class TestObject : public VEKBaseUnknown {
 public:
  explicit TestObject(VEKMetaClass* meta, int* deleted = nullptr)
      : m_meta(meta), m_deleted(deleted) {}
  // The count lives with the caller, who can read it after the object is gone; the int must
  // therefore outlive the object.
  ~TestObject() override {
    if (m_deleted) ++*m_deleted;
  }
  VEKMetaClass* GetMetaObject() const override { return m_meta; }
  int ChangeComponentState(ComponentState, ComponentState,
                           const VEKSysChangeComponentStateContext*) override {
    // Counted before the callback, which thus sees a total that includes the current change. Both
    // state arguments are ignored.
    ++states;
    if (onState) onState(this);
    return 0;
  }
  int Count() const { return vekom::internal::BaseUnknownAccess::Count(this); }
  // Writes the count in place, without AddRef or Release, so even setting 0 deletes nothing.
  void SetCount(int32_t c) { vekom::internal::BaseUnknownAccess::Count(this) = c; }
  uintptr_t Delegation() const { return vekom::internal::BaseUnknownAccess::Delegation(this); }

  int states = 0;
  std::function<void(TestObject*)> onState;

 private:
  VEKMetaClass* m_meta;
  int* m_deleted;
};

// A stand-in for a chained Tie released by its implementation's teardown: when the
// teardown flag is set it lets go of what it is tied to and deletes itself.
class FakeTie : public TestObject {
 public:
  FakeTie(VEKMetaClass* meta, int* deleted, bool* sawTeardown)
      : TestObject(meta, deleted), m_sawTeardown(sawTeardown) {}
  ULONG Release() override {
    if (vekom::internal::ConsumeTieTeardown()) {
      *m_sawTeardown = true;
      // Has to come before the delete, while the object is still whole.
      SetData(this, nullptr);
      // The base destructor still counts this deletion; afterwards no member may be touched, hence
      // the constant return.
      delete this;
      return 0;
    }
    return TestObject::Release();
  }

 private:
  bool* m_sawTeardown;
};

// The nodes of an implementation's list, head first.
inline std::vector<VEKComponentNode*> Nodes(const VEKBaseUnknown* impl) {
  // The vector holds the list's own nodes, not copies, so they stay valid only as long as the list
  // keeps them. An empty list gives an empty vector.
  std::vector<VEKComponentNode*> nodes;
  for (VEKComponentNode* n = vekom::internal::BaseUnknownAccess::ListHead(impl); n; n = n->next)
    nodes.push_back(n);
  return nodes;
}

// Only the first field varies, so different numbers give different identifiers: 1 gives
// 0x0E570001.
inline GUID Iid(uint32_t n) { return GUID{0x0E570000u + n, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}}; }

}  // namespace omtest
