// Helpers of the query and creation tests: the host's declarations of the libraries that
// provide pairs, access to the functions of component libraries already loaded, counts,
// and the COM identity rules checked over a set of objects.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "VEKBaseUnknown.h"
#include "VEKComponentCreation.h"
#include "VEKDictionary.h"
#include "VEKInternedNames.h"
#include "VEKLibraryTable.h"
#include "objectmodel/internal/VEKBaseUnknownAccess.h"
#include "platform/modules.h"
#include "tests/objectmodel/OmTestObjects.h"
#include "tests/objectmodel/modules/TstQShared.h"

namespace qtest {

// What a host's dictionary says: the library that provides (class, interface), and the
// condition symbol with its library when there is one. Priority 1, level 0.
inline void Declare(const char* className, const char* interfaceName, const char* library,
                    const char* conditionSymbol = nullptr, const char* conditionLibrary = nullptr) {
  ASSERT_NE(AddDictionary(className, interfaceName, library, nullptr, conditionSymbol, nullptr,
                          nullptr, 1, 0, 2, nullptr, conditionLibrary),
            nullptr);
}

inline bool IsLoaded(const char* library) { return vekplat::GetModuleHandleA(library) != nullptr; }

// A function of a library that is already loaded; null when it is not.
template <class F>
F Function(const char* library, const char* symbol) {
  HMODULE module = vekplat::GetModuleHandleA(library);
  return module ? reinterpret_cast<F>(vekplat::GetProcAddress(module, symbol)) : nullptr;
}

inline int32_t Count(const void* object) {
  return vekom::internal::BaseUnknownAccess::Count(static_cast<const VEKBaseUnknown*>(
      static_cast<const IUnknown*>(object)));
}

inline int Value(void* object) {
  return static_cast<tstq::IValue*>(static_cast<IUnknown*>(object))->Value();
}

inline void Release(void* object) { static_cast<IUnknown*>(object)->Release(); }

inline std::string GuidText(const GUID& g) {
  char* text = nullptr;
  if (ConvertGUIDToString(g, &text) != 0 || !text) return "?";
  std::string s(text);
  delete[] text;
  return s;
}

// The use count of a library in the loaded-library table (-1 without record).
inline int UseCount(const char* file) {
  const lib_chargee* record = QueryLoadedLib(file);
  return record ? record->useCount : -1;
}

// An object of a component and the identifier it was obtained through.
struct Obtained {
  IUnknown* object;
  GUID through;
  const char* label;
};

// QueryInterface on `object`: the answer (with its reference) or null.
inline IUnknown* Ask(IUnknown* object, const GUID& iid) {
  void* answer = nullptr;
  if (object->QueryInterface(iid, &answer) != S_OK) return nullptr;
  return static_cast<IUnknown*>(answer);
}

// COM's identity rules over the objects of one component and a set of identifiers:
// every object answers IID_IUnknown with the same identity; QueryInterface is reflexive
// (an object answers the identifier it was obtained through), symmetric (what an object
// answers can lead back to that identifier) and transitive (what is reachable in two
// steps is reachable in one); an identifier is answered by all objects or by none.
inline void ExpectComIdentity(const std::vector<Obtained>& objects,
                              const std::vector<GUID>& iids, IUnknown* identity) {
  for (const Obtained& o : objects) {
    SCOPED_TRACE(o.label);
    IUnknown* unknown = Ask(o.object, IID_IUnknown);
    EXPECT_EQ(unknown, identity);
    if (unknown) unknown->Release();
    IUnknown* self = Ask(o.object, o.through);
    EXPECT_NE(self, nullptr) << "not reflexive for " << GuidText(o.through);
    if (self) self->Release();
    for (const GUID& first : iids) {
      IUnknown* r = Ask(o.object, first);
      IUnknown* fromIdentity = Ask(identity, first);
      EXPECT_EQ(r != nullptr, fromIdentity != nullptr) << "answers differ for " << GuidText(first);
      if (fromIdentity) fromIdentity->Release();
      if (!r) continue;
      IUnknown* back = Ask(r, o.through);
      EXPECT_NE(back, nullptr) << "not symmetric: " << GuidText(first) << " then back to "
                               << GuidText(o.through);
      if (back) back->Release();
      for (const GUID& second : iids) {
        IUnknown* two = Ask(r, second);
        if (!two) continue;
        two->Release();
        IUnknown* one = Ask(o.object, second);
        EXPECT_NE(one, nullptr) << "not transitive: " << GuidText(first) << " then "
                                << GuidText(second);
        if (one) one->Release();
      }
      r->Release();
    }
  }
}

}  // namespace qtest
