// VEKSysTSUnicodeString: construction, building, reading the text, searching, comparing,
// the container support and the functions that move representations between the three
// string classes. The work is done by the representation (VEKInterUnicodeString), with the
// bodies that VEKUnicodeString uses.
#include "VEKSysTSUnicodeString.h"

#include <utility>

#include "VEKString.h"
#include "VEKSysTSVectorOfUnicodeString.h"
#include "platform/base.h"
#include "platform/nls.h"
#include "text/internal/RepHold.h"
#include "text/internal/StringAccess.h"

using Rep = VEKInterUnicodeString;
using TS = VEKSysTSUnicodeString;

namespace {

// m_buffer holds the address of a representation's buffer, so an empty string still has a non-null
// m_buffer. Null is a separate state, left behind by move construction, and has to be tested for
// before the representation is used.
void* EmptyBuffer() { return Rep::GetEmptyString()->_GetBuffer(); }

// The representation of a string, the empty one for an unset string.
Rep* RepOrEmpty(const TS& s) {
  Rep* rep = VEKStringAccess::Rep(s);
  return rep ? rep : Rep::GetEmptyString();
}

}  // namespace

// ---- construction, assignment, destruction -----------------------------------------------

TS::VEKSysTSUnicodeString() : m_buffer(EmptyBuffer()) {}

TS::VEKSysTSUnicodeString(const TS& other) : m_buffer(other.m_buffer) {
  // The copy shares the representation and needs its own reference, since both destructors release
  // one. A copy of an unset string is unset too.
  if (m_buffer) _Rep()->AddRef();
}

// The reference passes over uncounted; clearing other keeps its destructor from releasing it a
// second time.
TS::VEKSysTSUnicodeString(TS&& other) noexcept : m_buffer(other.m_buffer) { other.m_buffer = nullptr; }

TS& TS::operator=(TS&& other) noexcept {
  // The former text goes to other and is released along with it. Moving a string onto itself
  // changes nothing.
  std::swap(m_buffer, other.m_buffer);
  return *this;
}

TS& TS::operator=(const TS& other) {
  VEKStringAccess::CopyPointer(m_buffer, other.m_buffer);
  return *this;
}

TS::VEKSysTSUnicodeString(const char* text) : m_buffer(EmptyBuffer()) {
  (void)_Update(Rep::GetEmptyString()->BuildFromChar(text, -1));
}

TS::VEKSysTSUnicodeString(const VEKUC2Bytes* units) : m_buffer(EmptyBuffer()) { BuildFromUCChar(units, -1); }

TS::VEKSysTSUnicodeString(const VEKUC2Bytes* units, int n) : m_buffer(EmptyBuffer()) { BuildFromUCChar(units, n); }

// Takes the UTF-16 units [start, end) of s: "abcd" with 1 and 3 gives "bc". An unset source or a
// range outside the text leaves the new string empty.
TS::VEKSysTSUnicodeString(const TS& s, int start, int end) : m_buffer(EmptyBuffer()) {
  Rep* rep = s._Rep();
  int n = 0;
  // The order of the tests matters: _UCSView fills n, which the last test compares with end.
  if (!rep || !rep->_UCSView(n) || start < 0 || start > end || end > n) return;
  (void)_Update(rep->SubString(start, end - start));
}

TS& TS::operator=(const char* text) {
  // An unset string has no representation to build through, so it stays unset.
  if (m_buffer) (void)_Update(_Rep()->BuildFromChar(text, -1));
  return *this;
}

TS& TS::operator=(const VEKUC2Bytes* units) {
  if (m_buffer) BuildFromUCChar(units, -1);
  return *this;
}

TS::~VEKSysTSUnicodeString() {
  if (m_buffer) _Rep()->Release();
  m_buffer = nullptr;
}

void TS::_Reset() {
  // After a reset a string that had text is empty, not unset, and can be built again.
  if (!m_buffer || _Rep()->IsEmptyRep()) return;
  _Rep()->Release();
  m_buffer = EmptyBuffer();
}

// Because these are noexcept, a null from Alloc makes the new expression yield null and skip the
// constructor, so the caller has to test the pointer.
void* TS::operator new(size_t size) noexcept { return vekplat::Alloc(size); }
void* TS::operator new[](size_t size) noexcept { return vekplat::Alloc(size); }
void TS::operator delete(void* p) noexcept { vekplat::Free(p); }
void TS::operator delete[](void* p) noexcept { vekplat::Free(p); }

// ---- building ------------------------------------------------------------------------------

int TS::BuildFromUCChar(const VEKUC2Bytes* units, int n) {
  if (!m_buffer) return -1;
  Rep* rep = _Rep()->BuildFromUCChar(units, n);
  if (FAILED(_Update(rep))) return -1;
  // An empty result also gives -1, although the string has already taken it; -1 therefore does not
  // mean that the old text was kept.
  return rep->IsEmptyRep() ? -1 : 1;
}

int TS::BuildFromUTF8(const char* bytes, unsigned n) {
  // An unset string reports 0, as success does, with nothing built.
  if (!m_buffer) return 0;
  return SUCCEEDED(_Update(_Rep()->BuildFromUTF8(bytes, n))) ? 0 : -1;
}

// ---- reading the text ----------------------------------------------------------------------

const char* TS::ConvertToChar() const { return m_buffer ? _Rep()->ConvertToChar() : ""; }

// Unlike ConvertToChar, which gives "" for an unset string, this gives null.
const VEKUC2Bytes* TS::ConvertToUCChar() const { return m_buffer ? _Rep()->ConvertToUCChar() : nullptr; }

void TS::ConvertToUTF8(char* out, unsigned* count) const {
  if (m_buffer) {
    // For an unset string out is not touched and only the count is set.
    _Rep()->ConvertToUTF8(out, count);
  } else if (count) {
    *count = 0;
  }
}

int TS::GetLengthInByte() const { return m_buffer ? _Rep()->GetLengthInByte() : 0; }

int TS::GetLengthInChar() const { return m_buffer ? _Rep()->GetLengthInChar() : 0; }

// ---- searching and comparing -----------------------------------------------------------------

int TS::SearchSubString(const TS& s, int from) const {
  if (!m_buffer || !s.m_buffer) return -1;
  return _Rep()->SearchSubString(s._Rep(), from, VEKSearchForward);
}

int TS::SearchSubStringBackward(const TS& s, int from) const {
  if (!m_buffer || !s.m_buffer) return -1;
  return _Rep()->SearchSubString(s._Rep(), from, VEKSearchBackward);
}

unsigned char TS::IsSubStringAt(int pos, const TS& s) const {
  return m_buffer && _Rep()->IsSubStringAt(pos, s._Rep()) ? 1 : 0;
}

int TS::Compare(const TS& s, unsigned char ignoreCase) const {
  int na = 0, nb = 0;
  // Unset strings take part as empty ones.
  const VEKUC2Bytes* a = RepOrEmpty(*this)->_UCSView(na);
  const VEKUC2Bytes* b = RepOrEmpty(s)->_UCSView(nb);
  // Without a view the length must be 0, or the loop would read through a null pointer.
  if (!a) na = 0;
  if (!b) nb = 0;
  for (int i = 0;; ++i) {  // up to the first difference or NUL, as wcscmp and _wcsicmp
    // Past its end a text reads as NUL, so the shorter one comes first: "ab" against "abc" meets 0
    // against 'c' at i = 2 and gives -1.
    VEKUC2Bytes x = i < na ? a[i] : 0;
    VEKUC2Bytes y = i < nb ? b[i] : 0;
    if (ignoreCase) {
      x = vekplat::CrtToLowerW(x);
      y = vekplat::CrtToLowerW(y);
    }
    // The order is that of the unit values, not of a locale: 'Z' (90) comes before 'a' (97), but
    // after it when case is ignored, as 'z' is 122.
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}

unsigned char TS::operator==(const TS& other) const {
  if (this == &other) return 1;
  // An unset string on the left equals only itself; on the right it is compared as the empty text.
  if (!m_buffer) return 0;
  if (m_buffer == other.m_buffer) return 1;
  return _Rep()->MemCompare(RepOrEmpty(other)) == 0 ? 1 : 0;
}

int TS::_SortCompare(const TS& other) const {
  if (!m_buffer) return -1;
  return _Rep()->SortCompare(RepOrEmpty(other), 0);
}

// ---- container support -----------------------------------------------------------------------

unsigned int TS::HashFunc() const { return m_buffer ? _Rep()->ComputeHashKey() : 0; }

// The bytes belong to the representation: the caller must not free them, nor use them once the
// string has changed or gone.
const char* TS::GetBinDump(unsigned& size) const {
  size = 0;
  if (!m_buffer) return nullptr;
  int n = 0;
  const VEKUC2Bytes* units = _Rep()->_UCSView(n);
  if (!units) return reinterpret_cast<const char*>(_Rep()->ConvertToUCChar());  // the empty text
  // The size is in bytes, two for each unit, so "abc" gives 6.
  size = 2u * static_cast<unsigned>(n);
  return reinterpret_cast<const char*>(units);
}

HRESULT TS::Split(const TS& separator, VEKSysTSVectorOfUnicodeString& parts) const {
  // This string or separator may be an element of parts.
  const vek::text::HoldWhile text(_Rep(), true);
  const vek::text::HoldWhile sep(separator._Rep(), true);
  parts.Clear();
  const HRESULT result = Rep::Split(_Rep(), separator._Rep(),
                                    VEKStringAccess::PutPiece<TS, VEKSysTSVectorOfUnicodeString>, &parts);
  // Pieces may already have been added when the split fails; a caller gets the full list or an
  // empty one.
  if (FAILED(result)) parts.Clear();
  return result;
}

HRESULT TS::_CheckRange(int start, int end) const {
  if (!m_buffer || start < 0 || start > end) return E_FAIL;
  // Positions count in the main view, in UTF-16 units or bytes depending on its kind. Testing end
  // is enough, as start is known to be no larger; an empty range at the very end passes.
  return end <= _Rep()->GetMainLength() ? S_OK : E_FAIL;
}

// ---- representations between string objects ---------------------------------------------

void QAL::Copy(TS& target, const TS& source) { VEKStringAccess::Copy(target, source); }
void QAL::Copy(TS& target, const VEKUnicodeString& source) { VEKStringAccess::Copy(target, source); }
void QAL::Copy(VEKUnicodeString& target, const TS& source) { VEKStringAccess::Copy(target, source); }
void QAL::Copy(TS& target, const VEKString& source) { VEKStringAccess::Copy(target, source); }
void QAL::Copy(VEKString& target, const TS& source) { VEKStringAccess::Copy(target, source); }
void QAL::Move(TS& target, TS& source) { VEKStringAccess::Move(target, source); }
void QAL::Move(TS& target, VEKUnicodeString& source) { VEKStringAccess::Move(target, source); }
void QAL::Move(VEKUnicodeString& target, TS& source) { VEKStringAccess::Move(target, source); }
void QAL::Move(TS& target, VEKString& source) { VEKStringAccess::Move(target, source); }
void QAL::Move(VEKString& target, TS& source) { VEKStringAccess::Move(target, source); }
