// The example component "VEKHostGreeter", built as a library that the example host loads
// on demand. It declares itself with registration objects: its class factory (the
// implementation answers VEKICreateInstance through a cache extension) and the
// VEKHostIGreeter interface, implemented by a data extension kept per component.
#include <cstdio>

#include "VEKFillDictionary.h"
#include "VEKICreateInstance.h"
#include "VEKTie.h"
#include "VEKHostGreeter.h"

namespace {

// Each metaclass is described once (fct_RetrieveMetaObject with a base completes the
// description, so it must not run on every call).
VEKMetaClass* MakeGreeterMeta() {
  return fct_RetrieveMetaObject("VEKHostGreeter", TypeOfClassImplementation,
                                VEKBaseUnknown::MetaObject(), nullptr, "VEKHost");
}
VEKMetaClass* MakeFactoryMeta() {
  return fct_RetrieveMetaObject("VEKHostGreeterFactory", TypeOfClassCacheExtension,
                                VEKICreateInstance::MetaObject(), "VEKHostGreeter", "VEKHost", 16);
}
VEKMetaClass* MakeGreetMeta() {
  return fct_RetrieveMetaObject("VEKHostGreeterGreet", TypeOfClassDataExtension,
                                VEKHostIGreeter::MetaObject(), "VEKHostGreeter", "VEKHost", 16);
}
VEKMetaClass* GreeterMeta() { return VEKHostMetaClassOnce<&MakeGreeterMeta>(); }
VEKMetaClass* FactoryMeta() { return VEKHostMetaClassOnce<&MakeFactoryMeta>(); }
VEKMetaClass* GreetMeta() { return VEKHostMetaClassOnce<&MakeGreetMeta>(); }

// The component itself holds nothing: its interface lives in its extension.
class Greeter : public VEKBaseUnknown {
 public:
  VEKMetaClass* GetMetaObject() const override { return GreeterMeta(); }
};

class GreetExtension : public VEKHostIGreeter {
 public:
  VEKMetaClass* GetMetaObject() const override { return GreetMeta(); }
  int Greet(const char* name, char* buffer, int size) override {
    ++m_count;
    const int n = std::snprintf(buffer, static_cast<size_t>(size), "Hello, %s, from %s", name,
                                GetImpl(0)->IsA());
    return n < size ? n : size - 1;
  }
  int Count() override { return m_count; }

 private:
  int m_count = 0;  // one greeter per component: used by one thread at a time
};

class Factory : public VEKICreateInstance {
 public:
  VEKMetaClass* GetMetaObject() const override { return FactoryMeta(); }
  HRESULT CreateInstance(void** object) override {
    if (!object) return E_POINTER;
    VEKBaseUnknown* made = new Greeter;
    *object = static_cast<IUnknown*>(made);
    return made ? S_OK : E_OUTOFMEMORY;
  }
};

VEKBaseUnknown* NewFactory() { return new Factory; }
VEKBaseUnknown* NewGreet() { return new GreetExtension; }

IUnknown* CreateFactory(const VEKBaseUnknown* impl, const VEKBaseUnknown* outer) {
  return ToCreateBOA(impl, outer, FactoryMeta(), IID_VEKICreateInstance, &NewFactory);
}
IUnknown* CreateGreet(const VEKBaseUnknown* impl, const VEKBaseUnknown* outer) {
  return ToCreateBOA(impl, outer, GreetMeta(), IID_VEKHostIGreeter, &NewGreet);
}

// What the library provides, entered while it loads.
VEKFillDictionary g_classFactory(FactoryMeta(), VEKICreateInstance::MetaObject(),
                                 reinterpret_cast<void*>(&CreateFactory), nullptr, 0);
VEKFillDictionary g_greeter(GreetMeta(), VEKHostIGreeter::MetaObject(),
                            reinterpret_cast<void*>(&CreateGreet), nullptr, 1);

}  // namespace
