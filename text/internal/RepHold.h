// One more count of a representation for the length of a scope.
#pragma once

#include "VEKInterUnicodeString.h"

namespace vek::text {

// Keeps one more count of a representation while an operation still reads it after it may
// have released the caller's count: the same representation on both sides, or text that
// points into it. Holding it also keeps the operation from writing in place.
class HoldWhile {
 public:
  HoldWhile(VEKInterUnicodeString* rep, bool hold) : m_rep(hold ? rep : nullptr) {
    if (m_rep) m_rep->AddRef();
  }
  ~HoldWhile() {
    if (m_rep) m_rep->Release();
  }
  HoldWhile(const HoldWhile&) = delete;
  HoldWhile& operator=(const HoldWhile&) = delete;

 private:
  VEKInterUnicodeString* m_rep;
};

}  // namespace vek::text
