// VEKUnicodeString: search, sub-strings, editing, case mapping, stripping, wildcard
// matching, appending, splitting and the functions that move representations between
// string objects.
#include <climits>
#include <cstring>

#include "QALVectorOfUnicodeString.h"
#include "VEKUnicodeString.h"
#include "text/internal/StringAccess.h"
#include "text/internal/TextKernels.h"
#include "text/internal/UTFSteps.h"

using Rep = VEKInterUnicodeString;

// ---- search and sub-strings ------------------------------------------------------------

int VEKUnicodeString::SearchSubString(const VEKUnicodeString& sub, int start, VEKSearchMode mode) const {
  if (!m_buffer || !sub.m_buffer) return -1;
  return _Rep()->SearchSubString(sub._Rep(), start, static_cast<int>(mode));
}

VEKUnicodeString VEKUnicodeString::SubString(int start, int count) const {
  if (!m_buffer) return VEKUnicodeString();
  return _Adopt(_Rep()->SubString(start, count));
}

bool QAL::IsSubStringAt(const VEKUnicodeString& s, int pos, const VEKUnicodeString& sub) {
  Rep* text = VEKStringAccess::Rep(s);
  if (!text || pos < 0) return false;
  int n = 0;
  const VEKUC2Bytes* units = text->_UCSView(n);
  if (!units) return false;
  int m = 0;
  Rep* part = VEKStringAccess::Rep(sub);
  const VEKUC2Bytes* wanted = part ? part->_UCSView(m) : nullptr;
  if (!wanted) m = 0;
  if (static_cast<long long>(pos) + m > n) return false;
  return m == 0 || std::memcmp(units + pos, wanted, static_cast<size_t>(m) * sizeof(VEKUC2Bytes)) == 0;
}

// ---- editing -----------------------------------------------------------------------------

HRESULT VEKUnicodeString::Insert(int pos, const VEKUnicodeString& text) {
  return ReplaceSubString(pos, 0, text);
}

HRESULT VEKUnicodeString::Remove(int start, int count) {
  return ReplaceSubString(start, count, VEKUnicodeString());
}

HRESULT VEKUnicodeString::ReplaceSubString(int start, int count, const VEKUnicodeString& with) {
  return ReplaceSubString(start, count, with, INT_MAX);
}

HRESULT VEKUnicodeString::ReplaceSubString(int start, int count, const VEKUnicodeString& with, int n) {
  if (!m_buffer || !with.m_buffer) return E_FAIL;
  HRESULT result = E_FAIL;
  _Update(_Rep()->ReplaceSubString(start, count, with._Rep(), n, &result));
  return result;
}

int VEKUnicodeString::ReplaceSubString(const VEKUnicodeString& old, const VEKUnicodeString& with) {
  const int at = SearchSubString(old, 0, VEKSearchForward);
  if (at < 0) return -1;
  return ReplaceSubString(at, old.GetLengthInChar(), with) == S_OK ? at : -1;
}

HRESULT VEKUnicodeString::ReplaceAll(const VEKUnicodeString& old, const VEKUnicodeString& with) {
  if (!m_buffer || !old.m_buffer || !with.m_buffer) return E_FAIL;
  HRESULT result = E_FAIL;
  _Update(_Rep()->ReplaceAll(old._Rep(), with._Rep(), &result));
  return result;
}

HRESULT VEKUnicodeString::Resize(int n) { return Resize(n, VEKUnicodeChar(' '), 1); }

HRESULT VEKUnicodeString::Resize(int n, const VEKUnicodeChar& fill) { return Resize(n, fill, 1); }

HRESULT VEKUnicodeString::Resize(int n, const VEKUnicodeChar& fill, int cut) {
  if (!m_buffer) return E_FAIL;
  HRESULT result = E_FAIL;
  _Update(_Rep()->Resize(n, fill.m_code, cut, &result));
  return result;
}

HRESULT VEKUnicodeString::ToLower() {
  if (!m_buffer) return E_FAIL;
  return _Update(_Rep()->ToLower()) ? S_OK : E_OUTOFMEMORY;
}

HRESULT VEKUnicodeString::ToUpper() {
  if (!m_buffer) return E_FAIL;
  return _Update(_Rep()->ToUpper()) ? S_OK : E_OUTOFMEMORY;
}

VEKUnicodeString VEKUnicodeString::Strip() const { return Strip(VEKStripLeading, VEKUnicodeChar(' ')); }

VEKUnicodeString VEKUnicodeString::Strip(VEKStripMode mode) const { return Strip(mode, VEKUnicodeChar(' ')); }

VEKUnicodeString VEKUnicodeString::Strip(VEKStripMode mode, const VEKUnicodeChar& c) const {
  if (!m_buffer) return VEKUnicodeString();
  return _Adopt(_Rep()->Strip(static_cast<int>(mode), c.m_code));
}

unsigned char VEKUnicodeString::WildMatch(const VEKUnicodeString& pattern, const VEKUnicodeChar& anySequence,
                                          const VEKUnicodeChar& anyOne) const {
  if (!m_buffer || !pattern.m_buffer) return 0;
  return _Rep()->WildMatch(pattern._Rep(), anySequence.m_code, anyOne.m_code);
}

// ---- appending ---------------------------------------------------------------------------

HRESULT VEKUnicodeString::Append(const VEKUnicodeString& text) {
  if (!m_buffer) return E_FAIL;
  if (!text.m_buffer) return S_OK;
  return _Update(_Rep()->Append(text._Rep())) ? S_OK : E_OUTOFMEMORY;
}

VEKUnicodeString& VEKUnicodeString::_AppendChar(const VEKUnicodeChar& c) {
  if (!m_buffer || c.m_code == 0 || c.m_code > 0x10FFFF) return *this;
  Rep* rep = _Rep();
  if (c.m_code < 0x80 && !rep->IsUnicode()) {
    const char byte = static_cast<char>(c.m_code);
    _Update(rep->AppendToMBCS(&byte, 1));
  } else {
    VEKUC2Bytes units[2];
    const int n = static_cast<int>(QAL::UCS::internal::EncodeUTF32ToUTF16(c.m_code, units) - units);
    _Update(rep->_AppendUnits(units, n));
  }
  return *this;
}

VEKUnicodeString VEKUnicodeString::operator+(const VEKUnicodeString& text) const {
  VEKUnicodeString result;
  if (m_buffer) result = *this;
  if (FAILED(result.Append(text))) result.Reset();
  return result;
}

VEKUnicodeString VEKUnicodeString::operator+(const char* text) const { return *this + VEKUnicodeString(text); }

VEKUnicodeString operator+(const char* text, const VEKUnicodeString& s) {
  VEKUnicodeString result(text);
  if (FAILED(result.Append(s))) result.Reset();
  return result;
}

// ---- splitting ---------------------------------------------------------------------------

namespace {

// Appends rep (whose count the caller hands over) to parts; false, rep released, when the
// vector could not take it. The slot is made holding the empty representation, which
// counts nothing, and then takes rep: no count changes hands.
bool PutRep(QALVectorOfUnicodeString& parts, Rep* rep) {
  const int at = parts.GetLength();
  parts.PutBack(VEKUnicodeString());
  VEKUnicodeString* slot = parts.GetLength() == at + 1 ? parts.GetAsPtr(at) : nullptr;
  if (!slot) {
    rep->Release();
    return false;
  }
  VEKStringAccess::Buffer(*slot) = rep->_GetBuffer();
  return true;
}

// A new UTF-16 piece of n units (the empty representation for none); false without memory.
bool PutUnits(QALVectorOfUnicodeString& parts, const VEKUC2Bytes* units, size_t n) {
  Rep* piece = n ? Rep::NewUCSRep(static_cast<int>(n)) : Rep::GetEmptyString();
  if (!piece) return false;
  if (n) std::memcpy(piece->_GetUCSMain(), units, n * sizeof(VEKUC2Bytes));
  return PutRep(parts, piece);
}

// Keeps one count of a representation while parts is cleared: s or separator may be one of
// its elements.
class Held {
 public:
  explicit Held(Rep* rep) : m_rep(rep) {
    if (m_rep) m_rep->AddRef();
  }
  ~Held() {
    if (m_rep) m_rep->Release();
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  Rep* get() const { return m_rep; }

 private:
  Rep* m_rep;
};

}  // namespace

HRESULT QAL::Split(const VEKUnicodeString& s, const VEKUnicodeString& separator,
                   QALVectorOfUnicodeString& parts) {
  const Held text(VEKStringAccess::Rep(s));
  const Held sep(VEKStringAccess::Rep(separator));
  parts.Clear();
  if (!text.get()) return PutRep(parts, Rep::GetEmptyString()) ? S_OK : E_OUTOFMEMORY;
  // Both UTF-16 views first, so that a search never misses for want of memory.
  int n = 0, m = 0;
  const VEKUC2Bytes* units = text.get()->_UCSView(n);
  const VEKUC2Bytes* sepUnits = sep.get() ? sep.get()->_UCSView(m) : nullptr;
  if (!units || (sep.get() && !sepUnits)) return E_OUTOFMEMORY;
  const size_t length = static_cast<size_t>(n), width = static_cast<size_t>(m);
  size_t at = width > 0 ? vek::text::FindUnits(units, length, sepUnits, width, 0) : SIZE_MAX;
  if (at == SIZE_MAX) {  // the whole text, shared
    text.get()->AddRef();
    return PutRep(parts, text.get()) ? S_OK : E_OUTOFMEMORY;
  }
  for (size_t from = 0;;) {
    const size_t end = at == SIZE_MAX ? length : at;
    if (!PutUnits(parts, units + from, end - from)) {
      parts.Clear();
      return E_OUTOFMEMORY;
    }
    if (at == SIZE_MAX) return S_OK;
    from = at + width;
    at = vek::text::FindUnits(units, length, sepUnits, width, from);
  }
}

// ---- representations between string objects ---------------------------------------------

void QAL::Copy(VEKUnicodeString& target, const VEKUnicodeString& source) {
  VEKStringAccess::CopyPointer(VEKStringAccess::Buffer(target), VEKStringAccess::Buffer(source));
}

void QAL::Move(VEKUnicodeString& target, VEKUnicodeString& source) {
  VEKStringAccess::MovePointer(VEKStringAccess::Buffer(target), VEKStringAccess::Buffer(source));
}

HRESULT QAL::Isolate(VEKUnicodeString& s) {
  Rep* rep = VEKStringAccess::Rep(s);
  if (!rep) return E_FAIL;
  Rep* isolated = rep->Isolate();
  if (!isolated) return E_OUTOFMEMORY;
  VEKStringAccess::Buffer(s) = isolated->_GetBuffer();
  return S_OK;
}

int QAL::Pack(VEKUnicodeString& s) {
  Rep* rep = VEKStringAccess::Rep(s);
  if (!rep) return 0;
  Rep* packed = rep->Pack();
  VEKStringAccess::Buffer(s) = packed->_GetBuffer();
  return packed != rep ? 1 : 0;
}

QALStringMainRepEncoding QAL::GetMainRepEncoding(const VEKUnicodeString& s) {
  Rep* rep = VEKStringAccess::Rep(s);
  if (!rep) return QALStringMainRepUnset;
  return rep->IsUnicode() ? QALStringMainRepUCS : QALStringMainRepMBCS;
}
