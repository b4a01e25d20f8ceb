// The interface of the example component: what the host and the component library both
// include, as a component's published interface header would be.
#pragma once

#include <atomic>
#include <mutex>

#include "VEKBaseUnknown.h"
#include "VEKDictionary.h"
#include "VEKMetaClass.h"

// The pattern for a class's metaclass: made and registered once, by the first call from
// any thread; every later call only reads it, so GetMetaObject may run on many threads at
// once. A shortage of memory (null) is not kept: the next call tries again.
template <VEKMetaClass* (*Make)()>
VEKMetaClass* VEKHostMetaClassOnce() {
  static std::atomic<VEKMetaClass*> made{nullptr};
  static std::mutex making;
  if (VEKMetaClass* meta = made.load(std::memory_order_acquire)) return meta;
  std::lock_guard<std::mutex> lock(making);
  VEKMetaClass* meta = made.load(std::memory_order_relaxed);
  if (!meta) {
    meta = Make();
    made.store(meta, std::memory_order_release);
  }
  return meta;
}

// {6A0E57A1-0001-4E00-8000-0000000000A1}
inline constexpr GUID IID_VEKHostIGreeter = {
    0x6A0E57A1, 0x0001, 0x4E00, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA1}};

class VEKHostIGreeter : public VEKBaseUnknown {
 public:
  // Writes a greeting for `name` into buffer (NUL included); its length.
  virtual int Greet(const char* name, char* buffer, int size) = 0;
  // How many greetings this component has written.
  virtual int Count() = 0;

  // The interface's metaclass: the one registered under its identifier (by the host or
  // the component, whichever asked first), else made and registered here.
  static VEKMetaClass* MetaObject() { return VEKHostMetaClassOnce<&MakeMetaObject>(); }

 private:
  static VEKMetaClass* MakeMetaObject() {
    if (VEKMetaClass* meta = QueryMetaObject(&IID_VEKHostIGreeter)) return meta;
    auto* meta = new VEKMetaClass(&IID_VEKHostIGreeter, "VEKHostIGreeter",
                                  VEKBaseUnknown::MetaObject(), nullptr, TypeOfClassInterface);
    if (!meta) return nullptr;
    (void)AddDictionary(&IID_VEKHostIGreeter, &CLSID_VEKMetaClass, "VEKHostIGreeter",
                        "MetaObject", nullptr, meta, nullptr, nullptr, 1, 0, 2, nullptr);
    return meta;
  }
};
