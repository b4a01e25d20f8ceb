// Access to the one pointer of a string value object, for the functions that move
// representations between string objects (QAL::Copy, QAL::Move and their kin).
#pragma once

#include "VEKUnicodeString.h"

struct VEKStringAccess {
  template <class S>
  static void*& Buffer(S& s) {
    return s.m_buffer;
  }
  template <class S>
  static void* Buffer(const S& s) {
    return s.m_buffer;
  }
  // QAL::Copy: the target shares the source's representation (an unset source leaves the
  // target unset); nothing happens when both already hold the same pointer.
  static void CopyPointer(void*& target, void* source) {
    if (target == source) return;
    if (source) VEKInterUnicodeString::_FromBuffer(source)->AddRef();
    if (target) VEKInterUnicodeString::_FromBuffer(target)->Release();
    target = source;
  }
  // QAL::Move: the target takes the source's representation; a set source is left on the
  // empty representation. Moving an object onto itself does nothing.
  static void MovePointer(void*& target, void*& source) {
    if (&target == &source) return;
    if (target) VEKInterUnicodeString::_FromBuffer(target)->Release();
    target = source;
    if (source) source = VEKInterUnicodeString::GetEmptyString()->_GetBuffer();
  }
  // The representation, or null for an unset string.
  template <class S>
  static VEKInterUnicodeString* Rep(const S& s) {
    return s.m_buffer ? VEKInterUnicodeString::_FromBuffer(s.m_buffer) : nullptr;
  }
};
