#include "QALSysJSON.h"

#include <cstring>
#include <utility>

#include "platform/base.h"
#include "text/internal/StringAccess.h"
#include "util/internal/JSONAccess.h"

using Access = QALSysJSONAccess;

namespace {

constexpr int kIndexSize = 16;  // 17 buckets

// The hash key of a name: the representation's cached key.
unsigned int NameHash(const VEKUnicodeString& name) {
  VEKInterUnicodeString* rep = VEKStringAccess::Rep(name);
  return rep ? rep->ComputeHashKey() : 0;
}

// The name as multibyte text of the environment code page; false when memory ran out.
bool MakeName(const char* text, VEKUnicodeString& name) {
  name = text;
  return !text || *text == '\0' || name.IsNull() == 0;
}

}  // namespace

// ---- allocation ---------------------------------------------------------------------------

void* QALSysJSONBase::operator new(size_t size) noexcept { return vekplat::Alloc(size); }
void QALSysJSONBase::operator delete(void* p) noexcept { vekplat::Free(p); }
void* QALSysJSONPairList::operator new(size_t size) noexcept { return vekplat::Alloc(size); }
void QALSysJSONPairList::operator delete(void* p) noexcept { vekplat::Free(p); }
void* QALSysJSONValueList::operator new(size_t size) noexcept { return vekplat::Alloc(size); }
void QALSysJSONValueList::operator delete(void* p) noexcept { vekplat::Free(p); }
template <class T>
void* QALSysJSONStore<T>::operator new(size_t size) noexcept {
  return vekplat::Alloc(size);
}
template <class T>
void QALSysJSONStore<T>::operator delete(void* p) noexcept {
  vekplat::Free(p);
}

QALSysJSONBase::~QALSysJSONBase() = default;

HRESULT QALSysJSONBase::SaveAsJSON(VEKUnicodeString& out, bool unused) const {
  return ChildSaveAsJSON(out, unused);
}

QALSysJSONPairListImpl::~QALSysJSONPairListImpl() {
  // The index points at the pairs: it goes first.
  vekplat::Delete(index);
  index = nullptr;
  RemoveAll();
}

// ---- pair list ------------------------------------------------------------------------------

QALSysJSONPairList::QALSysJSONPairList() : QALSysJSONPairList(false) {}

QALSysJSONPairList::QALSysJSONPairList(bool indexed)
    : m_store(new QALSysJSONPairListImpl), m_indexed(indexed) {}

QALSysJSONPairList::~QALSysJSONPairList() { delete m_store; }

QALSysJSONPair* QALSysJSONPairList::Add(const QALSysJSONPair& pair) {
  if (!m_store) return nullptr;
  QALSysJSONPair* copy = Access::NewCopy(pair);
  if (!copy) return nullptr;
  VEKSysSimpleHashTable* index = nullptr;
  int indexed = 0;
  if (m_indexed) {
    if (!m_store->index) {
      m_store->index = vekplat::New<VEKSysSimpleHashTable>(
          kIndexSize, &QALSysJSONObject::HashPairName, &QALSysJSONObject::ComparePairNames);
      if (m_store->index && m_store->index->Capacity() == 0) {
        vekplat::Delete(m_store->index);
        m_store->index = nullptr;
      }
    }
    index = m_store->index;
    // 1: the copy is the pair of its name; 0: an earlier pair keeps the name.
    indexed = index ? index->Insert(copy) : -1;
    if (indexed < 0) {
      delete copy;
      return nullptr;
    }
  }
  if (!m_store->Adopt(copy)) {
    if (indexed == 1) index->Remove(copy);
    delete copy;
    return nullptr;
  }
  return copy;
}

unsigned int QALSysJSONPairList::Count() const { return m_store ? m_store->Count() : 0; }

void QALSysJSONPairList::Erase() {
  if (!m_store) return;
  if (m_store->index) m_store->index->RemoveAll();
  m_store->RemoveAll();
}

QALSysJSONPair* QALSysJSONPairList::GetFirst() {
  return m_store ? static_cast<QALSysJSONPair*>(m_store->GetFirst()) : nullptr;
}

QALSysJSONPair* QALSysJSONPairList::GetNext() {
  return m_store ? static_cast<QALSysJSONPair*>(m_store->GetNext()) : nullptr;
}

// ---- value list ------------------------------------------------------------------------------

QALSysJSONValueList::QALSysJSONValueList() : m_store(new QALSysJSONValueListImpl) {}

QALSysJSONValueList::~QALSysJSONValueList() { delete m_store; }

bool QALSysJSONValueList::Add(const QALSysJSONValue& value) {
  if (!m_store) return false;
  QALSysJSONValue* copy = Access::NewCopy(value);
  if (!copy) return false;
  if (m_store->Adopt(copy)) return true;
  delete copy;
  return false;
}

unsigned int QALSysJSONValueList::Count() const { return m_store ? m_store->Count() : 0; }

void QALSysJSONValueList::Erase() {
  if (m_store) m_store->RemoveAll();
}

QALSysJSONValue* QALSysJSONValueList::GetFirst() {
  return m_store ? static_cast<QALSysJSONValue*>(m_store->GetFirst()) : nullptr;
}

QALSysJSONValue* QALSysJSONValueList::GetNext() {
  return m_store ? static_cast<QALSysJSONValue*>(m_store->GetNext()) : nullptr;
}

// ---- deep copies -------------------------------------------------------------------------------

bool Access::Copy(QALSysJSONValue& target, const QALSysJSONValue& source) {
  target.m_kind = source.m_kind;
  std::memcpy(target.m_number, source.m_number, sizeof target.m_number);
  target.m_text = source.m_text;
  return Copy(target.m_object, source.m_object) && Copy(target.m_array, source.m_array);
}

bool Access::Copy(QALSysJSONPair& target, const QALSysJSONPair& source) {
  // The name is shared as it is: text outside the environment code page survives.
  target.m_name = source.m_name;
  return Copy(target.m_value, source.m_value);
}

bool Access::Copy(QALSysJSONObject& target, const QALSysJSONObject& source) {
  const Element* e = FirstPair(source);
  if (!e) return true;
  QALSysJSONPairList* list = target.GetPairs();
  if (!list) return false;
  for (; e; e = e->next)
    if (e->item && !list->Add(*static_cast<const QALSysJSONPair*>(e->item))) return false;
  return true;
}

bool Access::Copy(QALSysJSONArray& target, const QALSysJSONArray& source) {
  const Element* e = FirstValue(source);
  if (!e) return true;
  QALSysJSONValueList* list = target.GetValues();
  if (!list) return false;
  for (; e; e = e->next)
    if (e->item && !list->Add(*static_cast<const QALSysJSONValue*>(e->item))) return false;
  return true;
}

void Access::Swap(QALSysJSONObject& a, QALSysJSONObject& b) {
  if (!a.m_pairs && !b.m_pairs) return;
  // Both sides need a list to exchange stores; without memory the empty side takes over
  // the other's list object.
  if (!a.GetPairs() || !b.GetPairs()) {
    std::swap(a.m_pairs, b.m_pairs);
    return;
  }
  std::swap(a.m_pairs->m_store, b.m_pairs->m_store);
}

void Access::Swap(QALSysJSONArray& a, QALSysJSONArray& b) {
  if (!a.m_values && !b.m_values) return;
  if (!a.GetValues() || !b.GetValues()) {
    std::swap(a.m_values, b.m_values);
    return;
  }
  std::swap(a.m_values->m_store, b.m_values->m_store);
}

void Access::Swap(QALSysJSONValue& a, QALSysJSONValue& b) {
  std::swap(a.m_kind, b.m_kind);
  unsigned char number[sizeof a.m_number];
  std::memcpy(number, a.m_number, sizeof number);
  std::memcpy(a.m_number, b.m_number, sizeof number);
  std::memcpy(b.m_number, number, sizeof number);
  a.m_text = std::move(b.m_text);  // a move assignment exchanges the two
  Swap(a.m_object, b.m_object);
  Swap(a.m_array, b.m_array);
}

void Access::Swap(QALSysJSONPair& a, QALSysJSONPair& b) {
  a.m_name = std::move(b.m_name);
  Swap(a.m_value, b.m_value);
}

// ---- object ------------------------------------------------------------------------------------

QALSysJSONObject::QALSysJSONObject(const QALSysJSONObject& other) : QALSysJSONBase() {
  Access::Construct(*this, other);
}

QALSysJSONObject& QALSysJSONObject::operator=(const QALSysJSONObject& other) {
  Access::Assign(*this, other);
  return *this;
}

QALSysJSONObject::~QALSysJSONObject() { delete m_pairs; }

QALSysJSONPairList* QALSysJSONObject::GetPairs() const { return Access::Lazy(m_pairs, true); }

HRESULT QALSysJSONObject::Add(const QALSysJSONPair& pair) {
  QALSysJSONPairList* list = GetPairs();
  return list && list->Add(pair) ? S_OK : E_OUTOFMEMORY;
}

HRESULT QALSysJSONObject::Set(const QALSysJSONPair& pair) {
  QALSysJSONObject single;
  const HRESULT hr = single.Add(pair);
  if (FAILED(hr)) return hr;
  Clear();
  Access::Swap(*this, single);
  return S_OK;
}

void QALSysJSONObject::Clear() {
  if (m_pairs) m_pairs->Erase();
}

QALSysJSONValue QALSysJSONObject::GetByString(const char* name) const {
  QALSysJSONValue result;
  if (!m_pairs || !m_pairs->m_store || !m_pairs->m_store->index) return result;
  const VEKUnicodeString key(name);
  const VEKSysSimpleHashTable* index = m_pairs->m_store->index;
  for (void* p = index->KeyLocate(NameHash(key)); p; p = index->NextWithKey(p)) {
    const auto* pair = static_cast<const QALSysJSONPair*>(p);
    if (Access::Name(*pair) == key) {
      result = Access::Value(*pair);
      break;
    }
  }
  return result;
}

unsigned int QALSysJSONObject::HashPairName(void* pair) {
  if (!pair) return 0xFFFFFFFFu;
  return NameHash(Access::Name(*static_cast<const QALSysJSONPair*>(pair)));
}

int QALSysJSONObject::ComparePairNames(void* a, void* b) {
  if (!a || !b) return 0;
  return Access::Name(*static_cast<const QALSysJSONPair*>(a)) ==
                 Access::Name(*static_cast<const QALSysJSONPair*>(b))
             ? 1
             : 0;
}

HRESULT QALSysJSONObject::ChildSaveAsJSON(VEKUnicodeString& out, bool) const {
  return vek::json::WriteObject(out, *this);
}

// ---- array -------------------------------------------------------------------------------------

QALSysJSONArray::QALSysJSONArray(const QALSysJSONArray& other) : QALSysJSONBase() {
  Access::Construct(*this, other);
}

QALSysJSONArray& QALSysJSONArray::operator=(const QALSysJSONArray& other) {
  Access::Assign(*this, other);
  return *this;
}

QALSysJSONArray::~QALSysJSONArray() { delete m_values; }

QALSysJSONValueList* QALSysJSONArray::GetValues() const { return Access::Lazy(m_values); }

HRESULT QALSysJSONArray::Add(const QALSysJSONValue& value) {
  QALSysJSONValueList* list = GetValues();
  return list && list->Add(value) ? S_OK : E_OUTOFMEMORY;
}

void QALSysJSONArray::Clear() {
  if (m_values) m_values->Erase();
}

HRESULT QALSysJSONArray::ChildSaveAsJSON(VEKUnicodeString& out, bool) const {
  return vek::json::WriteArray(out, *this);
}

// ---- value -------------------------------------------------------------------------------------

QALSysJSONValue::QALSysJSONValue(const QALSysJSONValue& other) : QALSysJSONBase() {
  Access::Construct(*this, other);
}

QALSysJSONValue& QALSysJSONValue::operator=(const QALSysJSONValue& other) {
  Access::Assign(*this, other);
  return *this;
}

QALSysJSONValue::~QALSysJSONValue() = default;

void QALSysJSONValue::SetNull() {
  m_kind = TypeNull;
  std::memset(m_number, 0, sizeof m_number);
  m_text.Reset();
  m_object.Clear();
  m_array.Clear();
}

HRESULT QALSysJSONValue::Set(bool value) {
  SetNull();
  m_kind = TypeBoolean;
  m_number[0] = value ? 1 : 0;
  return S_OK;
}

HRESULT QALSysJSONValue::Set(int value) { return Set(static_cast<long long>(value)); }
HRESULT QALSysJSONValue::Set(long value) { return Set(static_cast<long long>(value)); }

HRESULT QALSysJSONValue::Set(long long value) {
  SetNull();
  m_kind = TypeInteger;
  std::memcpy(m_number, &value, sizeof value);
  return S_OK;
}

HRESULT QALSysJSONValue::Set(double value) {
  SetNull();
  m_kind = TypeDouble;
  std::memcpy(m_number, &value, sizeof value);
  return S_OK;
}

HRESULT QALSysJSONValue::Set(const char* utf8, bool) {
  if (!utf8) {
    SetNull();
    return S_OK;
  }
  VEKUnicodeString text;
  if (text.BuildFromUTF8(utf8, static_cast<unsigned>(std::strlen(utf8))) != 0) return E_OUTOFMEMORY;
  return Set(text);
}

HRESULT QALSysJSONValue::Set(const VEKUnicodeString& text, bool) {
  const VEKUnicodeString kept = text;  // text may be this value's own
  SetNull();
  m_kind = TypeString;
  m_text = kept;
  return S_OK;
}

HRESULT QALSysJSONValue::Set(const QALSysJSONObject& object) {
  QALSysJSONObject copy;
  if (!Access::Copy(copy, object)) return E_OUTOFMEMORY;
  SetNull();
  m_kind = TypeObject;
  Access::Swap(m_object, copy);
  return S_OK;
}

HRESULT QALSysJSONValue::Set(const QALSysJSONArray& array) {
  QALSysJSONArray copy;
  if (!Access::Copy(copy, array)) return E_OUTOFMEMORY;
  SetNull();
  m_kind = TypeArray;
  Access::Swap(m_array, copy);
  return S_OK;
}

bool QALSysJSONValue::ToBoolean() const { return m_number[0] != 0; }

long long QALSysJSONValue::ToInteger() const {
  long long value;
  std::memcpy(&value, m_number, sizeof value);
  return value;
}

double QALSysJSONValue::ToDouble() const {
  double value;
  std::memcpy(&value, m_number, sizeof value);
  return value;
}

HRESULT QALSysJSONValue::ChildSaveAsJSON(VEKUnicodeString& out, bool) const {
  return vek::json::WriteValue(out, *this);
}

// ---- pair ----------------------------------------------------------------------------------------

QALSysJSONPair::QALSysJSONPair(const QALSysJSONPair& other) : QALSysJSONBase() {
  Access::Construct(*this, other);
}

QALSysJSONPair& QALSysJSONPair::operator=(const QALSysJSONPair& other) {
  Access::Assign(*this, other);
  return *this;
}

QALSysJSONPair::~QALSysJSONPair() = default;

HRESULT QALSysJSONPair::Set(const char* name, const QALSysJSONValue& value) {
  VEKUnicodeString newName;
  if (!MakeName(name, newName)) return E_OUTOFMEMORY;
  QALSysJSONValue copy;
  if (!Access::Copy(copy, value)) return E_OUTOFMEMORY;
  m_name = newName;
  m_value.SetNull();
  Access::Swap(m_value, copy);
  return S_OK;
}

HRESULT QALSysJSONPair::Set(const char* name, const char* utf8) {
  VEKUnicodeString newName;
  if (!MakeName(name, newName)) return E_OUTOFMEMORY;
  QALSysJSONValue value;
  const HRESULT hr = value.Set(utf8);
  if (FAILED(hr)) return hr;
  m_name = newName;
  m_value.SetNull();
  Access::Swap(m_value, value);
  return S_OK;
}

namespace {
// The scalar setters of a pair: the value cannot fail, only the name.
template <class T>
HRESULT SetScalar(VEKUnicodeString& name, QALSysJSONValue& value, const char* text, T v) {
  VEKUnicodeString newName;
  if (!MakeName(text, newName)) return E_OUTOFMEMORY;
  name = newName;
  return value.Set(v);
}
}  // namespace

HRESULT QALSysJSONPair::Set(const char* name, const VEKUnicodeString& text) {
  return SetScalar(m_name, m_value, name, text);
}
HRESULT QALSysJSONPair::Set(const char* name, int value) { return SetScalar(m_name, m_value, name, value); }
HRESULT QALSysJSONPair::Set(const char* name, long value) { return SetScalar(m_name, m_value, name, value); }
HRESULT QALSysJSONPair::Set(const char* name, long long value) {
  return SetScalar(m_name, m_value, name, value);
}
HRESULT QALSysJSONPair::Set(const char* name, double value) {
  return SetScalar(m_name, m_value, name, value);
}
HRESULT QALSysJSONPair::Set(const char* name, bool value) { return SetScalar(m_name, m_value, name, value); }

HRESULT QALSysJSONPair::ChildSaveAsJSON(VEKUnicodeString& out, bool) const {
  return vek::json::WritePair(out, *this);
}
