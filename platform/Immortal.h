// Storage for a process-wide object that is never destroyed: Linux runs static destructors
// while other threads may still use the object.
#pragma once

#include <utility>

namespace vek::internal {

template <class T>
union Immortal {
  template <class... Args>
  constexpr explicit Immortal(Args&&... args) : value(std::forward<Args>(args)...) {}
  ~Immortal() {}
  T value;
};

}  // namespace vek::internal
