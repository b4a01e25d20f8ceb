// Warm component creation (the factory already resolved) from 1 and 8 threads, against a
// std::function factory registry by name, the usual C++ alternative.
//
// - "VEKInstantiateComponent": a component created by name for IID_IUnknown (answered by
//   the component itself) and released.
// - "VEKInstantiateComponentWithExtension": the same for an interface of the component's
//   data extension, which is made and recorded in the component's list (one list node
//   from the shared node pool) and deleted with the component.
// - "StdFunctionRegistry": find by name in an unordered_map, make a std::unique_ptr object
//   through its std::function, destroy it.
// Each thread creates and releases its own objects; the time is real time per creation.
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "VEKBaseUnknown.h"
#include "VEKComponentCreation.h"
#include "VEKDictionary.h"
#include "VEKICreateInstance.h"
#include "VEKMetaClass.h"
#include "VEKTie.h"

namespace {

VEKMetaClass* CompMeta() {
  static VEKMetaClass* const meta = fct_RetrieveMetaObject(
      "BenchComp", TypeOfClassImplementation, VEKBaseUnknown::MetaObject(), nullptr, "Bench");
  return meta;
}
VEKMetaClass* FactoryMeta() {
  static VEKMetaClass* const meta =
      fct_RetrieveMetaObject("BenchCompFactory", TypeOfClassCacheExtension,
                             VEKICreateInstance::MetaObject(), "BenchComp", "Bench", 16);
  return meta;
}

class BenchIValue : public VEKBaseUnknown {
 public:
  static VEKMetaClass* MetaObject() {
    static VEKMetaClass* const meta = fct_RetrieveMetaObject(
        "BenchIValue", TypeOfClassInterface, VEKBaseUnknown::MetaObject(), nullptr, "Bench");
    return meta;
  }
  virtual int Value() = 0;
};

VEKMetaClass* ValueMeta() {
  static VEKMetaClass* const meta = fct_RetrieveMetaObject(
      "BenchValueExt", TypeOfClassDataExtension, BenchIValue::MetaObject(), "BenchComp", "Bench",
      16);
  return meta;
}

class BenchComp : public VEKBaseUnknown {
 public:
  VEKMetaClass* GetMetaObject() const override { return CompMeta(); }
};
class BenchFactory : public VEKICreateInstance {
 public:
  VEKMetaClass* GetMetaObject() const override { return FactoryMeta(); }
  HRESULT CreateInstance(void** object) override {
    VEKBaseUnknown* made = new BenchComp;
    *object = static_cast<IUnknown*>(made);
    return made ? S_OK : E_OUTOFMEMORY;
  }
};
class BenchValue : public BenchIValue {
 public:
  VEKMetaClass* GetMetaObject() const override { return ValueMeta(); }
  int Value() override { return 1; }
};

VEKBaseUnknown* NewFactory() { return new BenchFactory; }
VEKBaseUnknown* NewValue() { return new BenchValue; }
IUnknown* CreateFactory(const VEKBaseUnknown* impl, const VEKBaseUnknown* outer) {
  return ToCreateBOA(impl, outer, FactoryMeta(), IID_VEKICreateInstance, &NewFactory);
}
IUnknown* CreateValue(const VEKBaseUnknown* impl, const VEKBaseUnknown* outer) {
  return ToCreateBOA(impl, outer, ValueMeta(), *BenchIValue::MetaObject()->GetClassId(),
                     &NewValue);
}

// Registers the classes and resolves every factory once, on the first thread that asks;
// false when the component is not created.
bool Warm() {
  static const bool warm = [] {
    (void)CompMeta();
    (void)ValueMeta();
    (void)AddDictionary("BenchComp", "VEKICreateInstance", nullptr,
                        reinterpret_cast<void*>(&CreateFactory), nullptr, nullptr, nullptr, 2, 0,
                        2, nullptr, nullptr);
    (void)AddDictionary("BenchComp", "BenchIValue", nullptr, reinterpret_cast<void*>(&CreateValue),
                        nullptr, nullptr, nullptr, 2, 0, 2, nullptr, nullptr);
    for (const GUID* iid : {&IID_IUnknown, BenchIValue::MetaObject()->GetClassId()}) {
      void* p = nullptr;
      if (VEKInstantiateComponent("BenchComp", *iid, &p) != S_OK) return false;
      static_cast<IUnknown*>(p)->Release();
    }
    return true;
  }();
  return warm;
}

void CreateAndRelease(benchmark::State& state, const GUID& iid) {
  if (!Warm()) {
    state.SkipWithError("the component is not created");
    return;
  }
  for (auto _ : state) {
    void* p = nullptr;
    VEKInstantiateComponent("BenchComp", iid, &p);
    benchmark::DoNotOptimize(p);
    static_cast<IUnknown*>(p)->Release();
  }
}

void BM_VEKInstantiateComponent(benchmark::State& state) { CreateAndRelease(state, IID_IUnknown); }
BENCHMARK(BM_VEKInstantiateComponent)->Threads(1)->Threads(8)->UseRealTime();

void BM_VEKInstantiateComponentWithExtension(benchmark::State& state) {
  CreateAndRelease(state, *BenchIValue::MetaObject()->GetClassId());
}
BENCHMARK(BM_VEKInstantiateComponentWithExtension)->Threads(1)->Threads(8)->UseRealTime();

// The usual C++ alternative: a registry of factory functions by name.
struct Component {
  virtual ~Component() = default;
};
struct PlainComp : Component {};
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};
using Registry = std::unordered_map<std::string, std::function<std::unique_ptr<Component>()>,
                                    NameHash, std::equal_to<>>;

const Registry& TheRegistry() {
  static const Registry registry = [] {
    Registry r;
    r.emplace("BenchComp", [] { return std::make_unique<PlainComp>(); });
    return r;
  }();
  return registry;
}

void BM_StdFunctionRegistry(benchmark::State& state) {
  const Registry& registry = TheRegistry();
  const char* name = "BenchComp";
  benchmark::DoNotOptimize(name);
  for (auto _ : state) {
    auto it = registry.find(std::string_view(name));
    std::unique_ptr<Component> made = it->second();
    benchmark::DoNotOptimize(made.get());
  }
}
BENCHMARK(BM_StdFunctionRegistry)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
