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
  // QAL::Copy and QAL::Move between any two string classes.
  template <class T, class S>
  static void Copy(T& target, const S& source) {
    CopyPointer(target.m_buffer, source.m_buffer);
  }
  template <class T, class S>
  static void Move(T& target, S& source) {
    MovePointer(target.m_buffer, source.m_buffer);
  }
  // QAL::Isolate: makes the representation exclusive. S_OK, E_OUTOFMEMORY (still shared),
  // E_FAIL (unset).
  static HRESULT IsolatePointer(void*& buffer) {
    if (!buffer) return E_FAIL;
    VEKInterUnicodeString* isolated = VEKInterUnicodeString::_FromBuffer(buffer)->Isolate();
    if (!isolated) return E_OUTOFMEMORY;
    buffer = isolated->_GetBuffer();
    return S_OK;
  }
  // QAL::Pack: 1 when the representation was replaced by a multibyte one, else 0.
  static int PackPointer(void*& buffer) {
    if (!buffer) return 0;
    VEKInterUnicodeString* rep = VEKInterUnicodeString::_FromBuffer(buffer);
    VEKInterUnicodeString* packed = rep->Pack();
    buffer = packed->_GetBuffer();
    return packed != rep ? 1 : 0;
  }
  // QAL::GetMainRepEncoding.
  static QALStringMainRepEncoding Encoding(const void* buffer) {
    if (!buffer) return QALStringMainRepUnset;
    return VEKInterUnicodeString::_FromBuffer(buffer)->IsUnicode() ? QALStringMainRepUCS
                                                                   : QALStringMainRepMBCS;
  }
  // A VEKInterUnicodeString::PutPiece for a vector of strings S: appends a string that owns
  // the piece's count; false when the vector could not take it.
  template <class S, class Vector>
  static bool PutPiece(void* vector, VEKInterUnicodeString* piece) {
    Vector& parts = *static_cast<Vector*>(vector);
    S value;
    value.m_buffer = piece->_GetBuffer();
    const int before = parts.GetLength();
    parts.PutBack(value);
    return parts.GetLength() == before + 1;
  }
  // The representation, or null for an unset string.
  template <class S>
  static VEKInterUnicodeString* Rep(const S& s) {
    return s.m_buffer ? VEKInterUnicodeString::_FromBuffer(s.m_buffer) : nullptr;
  }
};
