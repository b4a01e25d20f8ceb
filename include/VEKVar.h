// The `_var` smart pointers of the object model: each holds one interface pointer and owns
// one reference to it (released by the destructor). Assigning an object of the object
// model casts it: the object itself is held when its metaclass is a kind of the target
// identifier, else the object is asked for that identifier and the answer (possibly
// null) is held. A copy holds the same pointer with a reference of its own. Not
// thread-safe, like the objects they hold.
//
//   class                 cast target
//   VEKBaseUnknown_var    CLSID_VEKBaseUnknown
//   IUnknown_var          IID_IUnknown
//   IDispatch_var         IID_IDispatch
//   VEKBaseDispatch_var   CLSID_VEKBaseDispatch   (VEKBaseDispatch.h)
//   VEKISearchObject_var  IID_VEKISearchObject    (VEKISearchObject.h)
//   VEKIUnknown_var       IID_VEKIUnknown         (VEKIUnknown.h)
#pragma once

#include "VEKBaseUnknown.h"
#include "VEKComTypes.h"
#include "VEKMetaClass.h"

// What every `_var` class shares.
class VEK_EXPORT VEKVarBase {
 public:
  // 1 for a null pointer or an object without identity (no answer to
  // CLSID_VEKBaseUnknown); otherwise the identity's IsNull.
  int operator!() const;
  // With a null pointer on either side, or a side without identity, the pointers are
  // compared; otherwise the identities (answers to CLSID_VEKBaseUnknown) are.
  bool operator==(const VEKBaseUnknown* other) const;
  bool operator!=(const VEKBaseUnknown* other) const { return !(*this == other); }

  // Holds p cast to `target`: null releases the held pointer; the held pointer itself
  // changes nothing; otherwise p (when its metaclass is a kind of target) or its answer to
  // target is held and the previous pointer released.
  void CastTo(IUnknown* p, const GUID& target);

 protected:
  VEKVarBase() = default;
  // Holds p with a reference added.
  explicit VEKVarBase(IUnknown* p);
  VEKVarBase(const VEKVarBase& other);
  VEKVarBase& operator=(const VEKVarBase&) = delete;
  ~VEKVarBase();
  // Nothing when p is the held pointer; else the old one is released and p held with a
  // reference added.
  void Hold(IUnknown* p);
  static IUnknown* Raw(const VEKVarBase& v) { return v.m_ptr; }

  IUnknown* m_ptr = nullptr;
};

// Typed access to the held pointer (null included).
template <class T>
class VEKVarOf : public VEKVarBase {
 public:
  T* operator->() const { return static_cast<T*>(m_ptr); }
  operator T*() const { return static_cast<T*>(m_ptr); }

 protected:
  VEKVarOf() = default;
  explicit VEKVarOf(T* p) : VEKVarBase(p) {}
  VEKVarOf(const VEKVarOf&) = default;
};

class VEKBaseUnknown_var : public VEKVarOf<VEKBaseUnknown> {
 public:
  VEKBaseUnknown_var() = default;
  explicit VEKBaseUnknown_var(VEKBaseUnknown* p) : VEKVarOf(p) {}
  VEKBaseUnknown_var(const VEKBaseUnknown_var&) = default;
  VEKBaseUnknown_var& operator=(const VEKBaseUnknown_var& other) {
    Hold(Raw(other));
    return *this;
  }
  VEKBaseUnknown_var& operator=(VEKBaseUnknown* p) {
    CastTo(p, CLSID_VEKBaseUnknown);
    return *this;
  }
};

template <class T, const GUID& Target>
class VEKVar : public VEKVarOf<T> {
 public:
  VEKVar() = default;
  explicit VEKVar(T* p) : VEKVarOf<T>(p) {}
  VEKVar(const VEKVar&) = default;
  VEKVar(const VEKBaseUnknown_var& other) { this->CastTo(VEKVarBase::Raw(other), Target); }
  VEKVar& operator=(const VEKVar& other) {
    this->Hold(VEKVarBase::Raw(other));
    return *this;
  }
  VEKVar& operator=(const VEKBaseUnknown_var& other) {
    this->CastTo(VEKVarBase::Raw(other), Target);
    return *this;
  }
  VEKVar& operator=(VEKBaseUnknown* p) {
    this->CastTo(p, Target);
    return *this;
  }
};

using IUnknown_var = VEKVar<IUnknown, IID_IUnknown>;
using IDispatch_var = VEKVar<IDispatch, IID_IDispatch>;
