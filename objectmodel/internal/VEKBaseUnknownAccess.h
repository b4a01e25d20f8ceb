// Access of the object model's own code to the words of a VEKBaseUnknown.
#pragma once

#include <cstdint>

#include "VEKBaseUnknown.h"

namespace vekom::internal {

// Kinds of component-list nodes.
namespace nodekind {
constexpr int kNodeImplItself = 0;
constexpr int kNodeExtension = 1;
constexpr int kNodeTieReleased = 3;
constexpr int kNodeTieDeleted = 4;
constexpr int kNodeDelegated = 5;
constexpr int kNodeDelegator = 6;
constexpr int kNodeWeakRef = 7;
}  // namespace nodekind

struct BaseUnknownAccess {
  static int32_t& Count(VEKBaseUnknown* o) { return o->m_count; }
  static int32_t Count(const VEKBaseUnknown* o) { return o->m_count; }
  static uintptr_t& Delegation(VEKBaseUnknown* o) { return o->m_delegation; }
  static uintptr_t Delegation(const VEKBaseUnknown* o) { return o->m_delegation; }
  static uintptr_t& Link(VEKBaseUnknown* o) { return o->m_link; }
  static VEKComponentNode* ListHead(const VEKBaseUnknown* o) { return o->ListHead(); }
  static VEKBaseUnknown* Linked(const VEKBaseUnknown* o) { return o->Linked(); }
};

// The values of the delegation word that name no outer object.
inline bool NamesOuterObject(uintptr_t delegation) { return delegation > 2; }

}  // namespace vekom::internal
