// VEKString: construction, normalisation, access, comparison, concatenation and the
// functions that move representations between string objects. The text work is done by
// the representation (VEKInterUnicodeString) on the multibyte main view.
#include "VEKString.h"

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string_view>
#include <utility>

#include "QALDebugBreak.h"
#include "text/internal/StringAccess.h"

using Rep = VEKInterUnicodeString;

namespace {

// The shared empty buffer. It is stored without an AddRef and later released like any other, so
// the code here treats the pointer as a ready-made reference.
void* EmptyBuffer() { return Rep::GetEmptyString()->_GetBuffer(); }

bool DevStage() { return Rep::GetDevStage() != 0; }

// Compares by length and unsigned byte value, so NULs inside the text count and a prefix sorts
// first: "ab" against "abc" gives -1.
int CompareBytes(const char* a, int na, const char* b, int nb) {
  const int c = std::string_view(a, static_cast<size_t>(na)).compare(std::string_view(b, static_cast<size_t>(nb)));
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The length of char text, or -1 when a representation could not hold it.
int TextLength(const char* text) {
  // Null text counts as empty. The limit is tested on the size_t, before the cast, so a huge
  // length cannot wrap into a valid int.
  const size_t n = text ? std::strlen(text) : 0;
  return n > static_cast<size_t>(Rep::kMaxLength) ? -1 : static_cast<int>(n);
}

}  // namespace

// ---- normalisation -----------------------------------------------------------------------

Rep* VEKString::_Normalise() const {
  // Changes m_buffer although the method is const: the null left by a move becomes the empty text,
  // and UTF-16 text is replaced by its multibyte form. A pointer taken from the old representation
  // may therefore dangle afterwards. A null result means narrowing failed and the UTF-16 text is
  // still in place.
  if (!m_buffer) {
    m_buffer = EmptyBuffer();
    return Rep::GetEmptyString();
  }
  Rep* rep = _Rep();
  if (!rep->IsUnicode()) return rep;
  Rep* narrow = NarrowToMBCS(rep);
  // NarrowToMBCS has already released the old representation when it succeeds, so no Release
  // belongs here.
  if (narrow) _Store(narrow);
  return narrow;
}

// Never returns null, so callers can use the pointer and n unchecked. The bytes belong to the
// representation, not to the caller, and last only as long as it does.
const char* VEKString::_Bytes(int& n) const {
  if (Rep* rep = _Normalise()) {
    n = rep->GetMBCSLength();
    return rep->_GetMBCSMain();
  }
  const char* view = _Rep()->_MBCSView(n);  // not narrowed for want of memory: its view
  if (view) return view;
  n = 0;
  return "";
}

// Takes over the caller's reference without an AddRef. Null, the usual sign of a failed
// allocation, becomes an empty string.
VEKString VEKString::_Adopt(Rep* rep) {
  VEKString s;
  if (rep) s._Store(rep);
  return s;
}

// ---- construction, assignment, destruction -----------------------------------------------

VEKString::VEKString() : m_buffer(EmptyBuffer()) {}

// Copying shares the representation and costs one reference; no text is copied. A source emptied
// by a move has no buffer, so it triggers the debug break and yields an empty string.
VEKString::VEKString(const VEKString& other) : m_buffer(other.m_buffer) {
  if (m_buffer) {
    _Rep()->AddRef();
  } else {
    QALDebugBreak(1);
    m_buffer = EmptyBuffer();
  }
}

// Leaves the source with a null buffer, not the empty one. Methods that use the text must go
// through _Normalise or test for null first.
VEKString::VEKString(VEKString&& other) noexcept : m_buffer(other.m_buffer) { other.m_buffer = nullptr; }

// The old text of the target passes to the source and is released when that object is destroyed or
// reassigned.
VEKString& VEKString::operator=(VEKString&& other) noexcept {
  std::swap(m_buffer, other.m_buffer);
  return *this;
}

VEKString& VEKString::operator=(const VEKString& other) {
  VEKStringAccess::CopyPointer(m_buffer, other.m_buffer);
  return *this;
}

VEKString::VEKString(const VEKString& text, unsigned n) : m_buffer(EmptyBuffer()) {
  Rep* source = text._Normalise();
  // When narrowing failed, the UTF-16 representation is repeated as it stands.
  if (!source) source = text._Rep();
  if (n == 1) {
    *this = text;
  } else if (Rep* rep = Rep::CreateString(source, n)) {
    _Store(rep);
  }
}

VEKString::VEKString(const VEKChar& c, unsigned n) : m_buffer(EmptyBuffer()) {
  // A count above the limit gives an empty string, not a shortened one.
  if (n == 0 || n > static_cast<unsigned>(Rep::kMaxLength)) return;
  Rep* rep = Rep::NewMBCSRep(static_cast<int>(n));
  if (!rep) return;
  std::memset(rep->_GetMBCSMain(), static_cast<char>(c), n);
  _Store(rep);
}

VEKString::VEKString(const char* text) : m_buffer(EmptyBuffer()) {
  const int n = TextLength(text);
  // One test covers null, empty and overlong text, since TextLength gives 0, 0 and -1. In the
  // development stage, text with an unprintable byte also leaves the string empty.
  if (n < 1 || (DevStage() && CheckPrintableASCII(text, n))) return;
  if (Rep* rep = Rep::GetEmptyString()->BuildFromChar(text, n)) _Store(rep);
}

VEKString& VEKString::operator=(const char* text) {
  if (!m_buffer) {
    m_buffer = EmptyBuffer();
    QALDebugBreak(1);
  }
  // Overlong text keeps the old value here, whereas the constructor from char text ends up empty.
  // Empty or refused text does clear the string.
  const int n = TextLength(text);
  if (n < 0) return *this;  // too long to hold: kept
  if (n == 0 || (DevStage() && CheckPrintableASCII(text, n))) {
    _Rep()->Release();
    m_buffer = EmptyBuffer();
    return *this;
  }
  // text may point into this string's own buffer, as it does when CastToCharPtr calls this, so
  // nothing is released before the call. There is no Release afterwards either: BuildFromChar has
  // to account for the reference it is called on. On null the old text stays.
  if (Rep* rep = _Rep()->BuildFromChar(text, n)) _Store(rep);
  return *this;
}

VEKString::~VEKString() {
  if (m_buffer) _Rep()->Release();
  m_buffer = nullptr;
}

HRESULT VEKSysUTF8Str(VEKString* s, const char* text) {
  // A null argument changes nothing and still reports S_OK.
  if (!s || !text) return S_OK;
  void*& buffer = VEKStringAccess::Buffer(*s);
  if (!buffer) {
    QALDebugBreak(1);
    buffer = EmptyBuffer();
  }
  const int n = TextLength(text);
  // Bytes are taken as they are, without the printable check of the other char functions. Empty or
  // overlong text makes the string empty and returns E_FAIL.
  Rep* rep = n > 0 ? Rep::NewMBCSRep(n) : Rep::GetEmptyString();
  if (!rep) return E_OUTOFMEMORY;  // the old text is kept
  if (n > 0) std::memcpy(rep->_GetMBCSMain(), text, static_cast<size_t>(n));
  // Released only after the copy, because text may lie in the old buffer.
  Rep::_FromBuffer(buffer)->Release();
  buffer = rep->_GetBuffer();
  return n > 0 ? S_OK : E_FAIL;
}

// ---- access --------------------------------------------------------------------------------

int VEKString::Length() const {
  int n = 0;
  _Bytes(n);
  return n;
}

// The pointer is valid until this string is changed or destroyed. Readers that stop at a NUL, such
// as the stream operator, see only the text before the first one.
const char* VEKString::ConvertToChar() const {
  int n = 0;
  return _Bytes(n);
}

VEKChar VEKString::operator[](int i) const {
  int n = 0;
  const char* bytes = _Bytes(n);
  return i >= 0 && i < n ? VEKChar(bytes[i]) : VEKChar();
}

char* VEKString::CastToCharPtr() {
  Rep* rep = _Normalise();
  if (!rep) return nullptr;  // still UTF-16: no multibyte text to write to
  // Writing through the pointer must not alter other strings that share the text, so shared text
  // is first copied. The copy goes through the char assignment and thus ends at the first NUL.
  if (rep->IsShared()) {
    // Once: the result is exclusive, or the empty representation when the text is refused.
    *this = rep->_GetMBCSMain();
    rep = _Rep();
    if (rep->IsShared()) return nullptr;  // no memory for the copy: the shared text stays
  }
  return rep->_GetMBCSMain();
}

// Tests for empty text, not for a missing buffer; a string emptied by a move also gives 1.
int VEKString::IsNull() const { return Length() == 0 ? 1 : 0; }

const GUID& VEKString::ClassId() { return VEKUnicodeString::ClassId(); }

// Does not normalise, so it can tell a string emptied by a move (0) from an ordinary empty one
// (1).
int VEKString::Init() const { return m_buffer ? 1 : 0; }

std::ostream& operator<<(std::ostream& out, const VEKString& s) { return out << s.ConvertToChar(); }

// ---- comparison --------------------------------------------------------------------------

int VEKString::Compare(const VEKString& other) const {
  int n = 0, m = 0;
  const char* a = _Bytes(n);
  const char* b = other._Bytes(m);
  return CompareBytes(a, n, b, m);
}

int VEKString::Compare(const char* text) const {
  int n = 0;
  const char* a = _Bytes(n);
  // With null text the result is the first byte as a signed value, not just -1, 0 or 1: byte 0xE9
  // gives -23.
  if (!text) return static_cast<signed char>(a[0]);
  // One byte beyond n is enough to decide. For "ab" against "abcdef", 3 bytes are measured and
  // "abc" already sorts after "ab", giving -1.
  return CompareBytes(a, n, text, static_cast<int>(strnlen(text, static_cast<size_t>(n) + 1)));
}

int VEKString::CompareByCase(const VEKString& other) const {
  int n = 0, m = 0;
  const char* a = _Bytes(n);
  const char* b = other._Bytes(m);
  // The helper's codes 1 and 2 are exchanged, and any other code becomes 0.
  switch (Rep::_CompareBytesByCase(a, n, b, m)) {
    case 2:
      return 1;
    case 1:
      return 2;
    default:
      return 0;
  }
}

int VEKString::FindPosition(const VEKString& sub, int start) const {
  int n = 0, m = 0;
  const char* text = _Bytes(n);
  const char* part = sub._Bytes(m);
  // Subtracting instead of adding start and m avoids int overflow. With n 5, start 4 and m 2, 2 >
  // 1 gives -1. An empty part is found at start itself, even when start equals n.
  if (start < 0 || start > n || m > n - start) return -1;
  const size_t at = std::string_view(text, static_cast<size_t>(n))
                        .find(std::string_view(part, static_cast<size_t>(m)), static_cast<size_t>(start));
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// ---- concatenation -----------------------------------------------------------------------

int VEKString::_AppendBytes(const char* bytes, int n, Rep* share) {
  Rep* rep = _Normalise();
  if (!rep) return -1;
  if (n <= 0) return 0;
  // Empty text can take the other string's representation with one more reference instead of
  // copying bytes.
  if (rep->IsEmptyRep() && share) {
    share->AddRef();
    _Store(share);
    return 0;
  }
  Rep* appended = rep->AppendToMBCS(bytes, n, 0);
  if (!appended) return -1;
  _Store(appended);
  return 0;
}

int VEKString::_AppendText(const char* bytes, int n) {
  // Returns 0 when done, 1 when the development stage refuses the text and -1 on failure. A length
  // below 1, including -1 from TextLength, appends nothing and returns 0.
  if (n <= 0) return 0;
  if (DevStage() && CheckPrintableASCII(bytes, n)) return 1;
  return _AppendBytes(bytes, n, nullptr);
}

int VEKString::Append(const VEKString& text) {
  // Must come before the bytes are fetched: when text is this same object, a later narrowing would
  // release the representation they point into.
  _Normalise();
  int m = 0;
  const char* bytes = text._Bytes(m);
  // Read after _Bytes, which may have replaced the representation. One that is still UTF-16 cannot
  // be shared as multibyte text, so only its view is appended.
  Rep* share = text._Rep();
  return _AppendBytes(bytes, m, share->IsUnicode() ? nullptr : share);
}

VEKString& VEKString::operator+=(const char* text) {
  _AppendText(text, TextLength(text));
  return *this;
}

VEKString& VEKString::operator+=(const VEKChar& c) {
  const char byte = c;
  _AppendBytes(&byte, 1, nullptr);
  return *this;
}

VEKString& VEKString::operator+=(int value) {
  // Enough for a 32-bit int: "-2147483648" takes 11 characters and the NUL.
  char digits[16];
  std::snprintf(digits, sizeof digits, "%d", value);
  return *this += digits;
}

VEKString& VEKString::operator+=(unsigned value) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%u", value);
  return *this += digits;
}

VEKString VEKString::operator+(const VEKString& text) const {
  // Normalising before the copy lets result share the narrowed text, so the conversion is not
  // repeated in it.
  _Normalise();
  VEKString result(*this);
  if (result.Append(text) != 0) return VEKString();
  return result;
}

VEKString VEKString::operator+(const char* text) const {
  _Normalise();
  VEKString result(*this);
  // Only a failure gives an empty result; text refused with 1 yields the left operand unchanged.
  if (result._AppendText(text, TextLength(text)) < 0) return VEKString();
  return result;
}

VEKString operator+(const char* text, const VEKString& s) {
  int m = 0;
  const char* tail = s._Bytes(m);
  const int n = TextLength(text);
  if (n == 0 || (n > 0 && DevStage() && VEKString::CheckPrintableASCII(text, n))) return s;
  // Added as long long because the sum of two int lengths may overflow. An overlong text (n is -1)
  // or total leads to an empty result.
  const long long total = static_cast<long long>(n) + m;
  Rep* rep = n > 0 && total <= Rep::kMaxLength ? Rep::NewMBCSRep(static_cast<int>(total)) : nullptr;
  VEKString result;
  if (!rep) return result;
  std::memcpy(rep->_GetMBCSMain(), text, static_cast<size_t>(n));
  std::memcpy(rep->_GetMBCSMain() + n, tail, static_cast<size_t>(m));
  VEKStringAccess::Buffer(result) = rep->_GetBuffer();
  return result;
}

// ---- representations between string objects ---------------------------------------------

void QAL::Copy(VEKString& target, const VEKString& source) { VEKStringAccess::Copy(target, source); }
void QAL::Copy(VEKString& target, const VEKUnicodeString& source) { VEKStringAccess::Copy(target, source); }
void QAL::Copy(VEKUnicodeString& target, const VEKString& source) { VEKStringAccess::Copy(target, source); }
void QAL::Move(VEKString& target, VEKString& source) { VEKStringAccess::Move(target, source); }
void QAL::Move(VEKString& target, VEKUnicodeString& source) { VEKStringAccess::Move(target, source); }
void QAL::Move(VEKUnicodeString& target, VEKString& source) { VEKStringAccess::Move(target, source); }

HRESULT QAL::Isolate(VEKString& s) { return VEKStringAccess::IsolatePointer(VEKStringAccess::Buffer(s)); }

int QAL::Pack(VEKString& s) { return VEKStringAccess::PackPointer(VEKStringAccess::Buffer(s)); }

QALStringMainRepEncoding QAL::GetMainRepEncoding(const VEKString& s) {
  return VEKStringAccess::Encoding(VEKStringAccess::Buffer(s));
}
