// Inside the JSON model: the element stores of its lists, the deep copies and the writer.
#pragma once

#include "QALSysJSON.h"
#include "QALSysList.h"
#include "VEKSysSimpleHashTable.h"

// A list store that takes over the elements handed to it: the deep copy is made before,
// so that a copy that runs short is never stored.
template <class T>
class QALSysJSONStore : public QALSysList {
 public:
  QALSysJSONStore() : QALSysList(QALSysListAppend, true) {}
  ~QALSysJSONStore() override { removeall(); }

  // Appends item, which the store then owns; false when no element record could be had
  // (the item is still the caller's).
  bool Adopt(T* item) { return QALSysList::Add(item) != nullptr; }
  // Destroys every element.
  void RemoveAll() { removeall(); }
  // The first element record, for walks that leave the cursor alone.
  const QALSysListElementStruct* First() const { return HeadElement(); }

  static void* operator new(size_t size) noexcept;
  static void operator delete(void* p) noexcept;

 protected:
  void* ChildCopyItem(const void* item) const override { return const_cast<void*>(item); }
  void ChildDeleteItem(void* stored) const override { delete static_cast<T*>(stored); }
  int ChildCompareItem(const void*, const void*) const override { return 0; }
};

class QALSysJSONPairListImpl : public QALSysJSONStore<QALSysJSONPair> {
 public:
  ~QALSysJSONPairListImpl() override;
  // The name index of an object's pairs (made with the first pair), or null.
  VEKSysSimpleHashTable* index = nullptr;
};

class QALSysJSONValueListImpl : public QALSysJSONStore<QALSysJSONValue> {};

struct QALSysJSONAccess {
  using Element = QALSysList::QALSysListElementStruct;

  // Deep copies into an empty target: false when memory ran out (the target may then
  // hold part of the copy; the callers drop it).
  static bool Copy(QALSysJSONValue& target, const QALSysJSONValue& source);
  static bool Copy(QALSysJSONObject& target, const QALSysJSONObject& source);
  static bool Copy(QALSysJSONArray& target, const QALSysJSONArray& source);
  static bool Copy(QALSysJSONPair& target, const QALSysJSONPair& source);
  // A new deep copy, or null.
  template <class T>
  static T* NewCopy(const T& source) {
    T* copy = new T;
    if (copy && !Copy(*copy, source)) {
      delete copy;
      return nullptr;
    }
    return copy;
  }

  // Exchange the contents of two objects, arrays or values; the list objects stay where
  // they are (pointers to them stay valid), their stores are exchanged.
  static void Swap(QALSysJSONObject& a, QALSysJSONObject& b);
  static void Swap(QALSysJSONArray& a, QALSysJSONArray& b);
  static void Swap(QALSysJSONValue& a, QALSysJSONValue& b);
  static void Swap(QALSysJSONPair& a, QALSysJSONPair& b);

  // Copy construction: the whole copy, or an empty node when memory ran out.
  template <class T>
  static void Construct(T& self, const T& source) {
    if (!Copy(self, source)) {
      T empty;
      Swap(self, empty);
    }
  }
  // Copy assignment: a copy is exchanged in when it is whole; otherwise self stays.
  template <class T>
  static void Assign(T& self, const T& source) {
    if (&self == &source) return;
    T copy;
    if (Copy(copy, source)) Swap(self, copy);
  }
  // The list of an object or an array, made on first request.
  template <class List, class... Args>
  static List* Lazy(List*& slot, Args... args) {
    if (!slot) {
      auto* list = new List(args...);
      if (list && !list->m_store) {
        delete list;
        list = nullptr;
      }
      slot = list;
    }
    return slot;
  }

  // The first element record of an object's pairs or an array's values, or null.
  static const Element* FirstPair(const QALSysJSONObject& object) {
    const QALSysJSONPairList* list = object.m_pairs;
    return list && list->m_store ? list->m_store->First() : nullptr;
  }
  static const Element* FirstValue(const QALSysJSONArray& array) {
    const QALSysJSONValueList* list = array.m_values;
    return list && list->m_store ? list->m_store->First() : nullptr;
  }
  static int Kind(const QALSysJSONValue& v) { return v.m_kind; }
  static const unsigned char* Number(const QALSysJSONValue& v) { return v.m_number; }
  static const VEKUnicodeString& Text(const QALSysJSONValue& v) { return v.m_text; }
  static const QALSysJSONObject& Object(const QALSysJSONValue& v) { return v.m_object; }
  static const QALSysJSONArray& Array(const QALSysJSONValue& v) { return v.m_array; }
  static const VEKUnicodeString& Name(const QALSysJSONPair& p) { return p.m_name; }
  static const QALSysJSONValue& Value(const QALSysJSONPair& p) { return p.m_value; }
};

namespace vek::json {

// The node's JSON text appended to out (the writer of every class).
HRESULT WriteValue(VEKUnicodeString& out, const QALSysJSONValue& value);
HRESULT WriteObject(VEKUnicodeString& out, const QALSysJSONObject& object);
HRESULT WriteArray(VEKUnicodeString& out, const QALSysJSONArray& array);
HRESULT WritePair(VEKUnicodeString& out, const QALSysJSONPair& pair);

}  // namespace vek::json
