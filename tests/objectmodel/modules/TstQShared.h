// Shared by the query test components (libTstQ*.so) and the tests that load them: the
// one C++ interface the components implement under several interface names, the fixed
// identifiers of those interfaces, and the classes a component library is made of (the
// component, its class factory, its extensions), written as generated code would be.
#pragma once

#include <cstdint>

#include "VEKBaseUnknown.h"
#include "VEKDictionary.h"
#include "VEKICreateInstance.h"
#include "VEKMetaClass.h"

namespace tstq {

// Interface names and their identifiers {5A17000n-0000-4000-8000-000000000000}.
constexpr GUID Iid(uint32_t n) { return GUID{0x5A170000u + n, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0}}; }
inline constexpr const char* kGreet = "TstQIGreet";      // data extension of TstQComp
inline constexpr const char* kCache = "TstQICache";      // cache extension of TstQComp
inline constexpr const char* kCond = "TstQICond";        // TstQComp itself, under its own condition
inline constexpr const char* kSym = "TstQISym";          // condition by symbol in TstQComp
inline constexpr const char* kForeign = "TstQIForeign";  // condition from TstQCond
inline constexpr const char* kHollow = "TstQIHollow";    // declared for TstQEmpty, never made
inline constexpr const char* kTwin = "TstQITwin";        // registered by TstQTwinA and TstQTwinB
inline constexpr const char* kLazy = "TstQILazy";        // data extension of TstQLazy
inline constexpr GUID kGreetIid = Iid(1);
inline constexpr GUID kCacheIid = Iid(2);
inline constexpr GUID kCondIid = Iid(3);
inline constexpr GUID kSymIid = Iid(4);
inline constexpr GUID kForeignIid = Iid(5);
inline constexpr GUID kHollowIid = Iid(6);
inline constexpr GUID kTwinIid = Iid(7);
inline constexpr GUID kLazyIid = Iid(8);

// What every test interface offers.
class IValue : public VEKBaseUnknown {
 public:
  virtual int Value() = 0;
};

// The interface metaclass of a name with a fixed identifier (kind interface, base the
// VEKBaseUnknown metaclass), made and registered on first use like a generated MetaObject.
inline VEKMetaClass* Interface(const char* name, const GUID& iid) {
  if (VEKMetaClass* meta = QueryMetaObject(&iid)) return meta;
  VEKMetaClass* meta = fct_FindMetaObject(name);
  if (!meta) return nullptr;
  meta->SetClassId(&iid);
  meta->SetTypeOfClass(TypeOfClassInterface);
  meta->SetMetaObjectOfBaseClass(VEKBaseUnknown::MetaObject());
  (void)AddDictionary(&iid, &CLSID_VEKMetaClass, name, "MetaObject", nullptr, meta, nullptr,
                      nullptr, 1, 0, 2, nullptr);
  return meta;
}

// An implementation metaclass (process-local identifier).
inline VEKMetaClass* Implementation(const char* name) {
  return fct_RetrieveMetaObject(name, TypeOfClassImplementation, VEKBaseUnknown::MetaObject(),
                                nullptr, "TstQ");
}

// An extension metaclass of an implementation class, based on an interface.
inline VEKMetaClass* ExtensionOf(const char* name, ENUMTypeOfClass kind, VEKMetaClass* itf,
                                 const char* extended) {
  return fct_RetrieveMetaObject(name, kind, itf, extended, "TstQ", 16);
}

// A component object; `live` counts the objects alive.
class Component : public IValue {
 public:
  Component(VEKMetaClass* meta, int value, int* live) : m_meta(meta), m_value(value), m_live(live) {
    if (m_live) ++*m_live;
  }
  ~Component() override {
    if (m_live) --*m_live;
  }
  VEKMetaClass* GetMetaObject() const override { return m_meta; }
  int Value() override { return m_value; }

 private:
  VEKMetaClass* m_meta;
  int m_value;
  int* m_live;
};

// An extension answering IValue.
class Extension : public IValue {
 public:
  Extension(VEKMetaClass* meta, int value) : m_meta(meta), m_value(value) {}
  VEKMetaClass* GetMetaObject() const override { return m_meta; }
  int Value() override { return m_value; }

 private:
  VEKMetaClass* m_meta;
  int m_value;
};

// The class factory of a component: a cache extension answering VEKICreateInstance.
class Factory : public VEKICreateInstance {
 public:
  using Make = VEKBaseUnknown* (*)();
  Factory(VEKMetaClass* meta, Make make) : m_meta(meta), m_make(make) {}
  VEKMetaClass* GetMetaObject() const override { return m_meta; }
  HRESULT CreateInstance(void** object) override {
    if (!object) return E_POINTER;
    VEKBaseUnknown* made = m_make();
    *object = static_cast<IUnknown*>(made);
    return made ? S_OK : E_OUTOFMEMORY;
  }

 private:
  VEKMetaClass* m_meta;
  Make m_make;
};

// Registration by names of a pair that a library provides itself, with the interface's
// metaclass (as the registration of an interface implementation makes it).
inline void Provide(const char* className, const char* interfaceName, const GUID& iid,
                    VEKCreationFunction create, VEKConditionFunction condition = nullptr) {
  (void)Interface(interfaceName, iid);
  (void)AddDictionary(className, interfaceName, nullptr, reinterpret_cast<void*>(create), nullptr,
                      reinterpret_cast<void*>(condition), nullptr, 2, 0, 2, nullptr, nullptr);
}

}  // namespace tstq
