// VEKUnicodeString: search, sub-strings, editing, case mapping, stripping, wildcard
// matching, appending, splitting and the functions that move representations between
// string objects.
#include <climits>
#include <cstring>

#include "QALVectorOfUnicodeString.h"
#include "VEKUnicodeString.h"
#include "text/internal/RepHold.h"
#include "text/internal/StringAccess.h"
#include "text/internal/TextKernels.h"
#include "text/internal/UTFSteps.h"

using Rep = VEKInterUnicodeString;

// ---- search and sub-strings ------------------------------------------------------------

int VEKUnicodeString::SearchSubString(const VEKUnicodeString& sub, int start, VEKSearchMode mode) const {
  // An object without a representation on either side gives -1, the same answer as no match, so
  // callers such as the text-for-text ReplaceSubString need only test for a negative position.
  if (!m_buffer || !sub.m_buffer) return -1;
  return _Rep()->SearchSubString(sub._Rep(), start, static_cast<int>(mode));
}

VEKUnicodeString VEKUnicodeString::SubString(int start, int count) const {
  if (!m_buffer) return VEKUnicodeString();
  return _Adopt(_Rep()->SubString(start, count));
}

bool QAL::IsSubStringAt(const VEKUnicodeString& s, int pos, const VEKUnicodeString& sub) {
  Rep* text = VEKStringAccess::Rep(s);
  return text && text->IsSubStringAt(pos, VEKStringAccess::Rep(sub));
}

// ---- editing -----------------------------------------------------------------------------

HRESULT VEKUnicodeString::Insert(int pos, const VEKUnicodeString& text) {
  // An insertion is a replacement of zero characters at pos, so it keeps the replacement's rule:
  // E_FAIL when either object has no representation.
  return ReplaceSubString(pos, 0, text);
}

HRESULT VEKUnicodeString::Remove(int start, int count) {
  // The replacement text must have a representation, since the overload doing the work gives
  // E_FAIL without one; this therefore relies on the default constructor supplying one.
  return ReplaceSubString(start, count, VEKUnicodeString());
}

HRESULT VEKUnicodeString::ReplaceSubString(int start, int count, const VEKUnicodeString& with) {
  return ReplaceSubString(start, count, with, INT_MAX);
}

HRESULT VEKUnicodeString::ReplaceSubString(int start, int count, const VEKUnicodeString& with, int n) {
  if (!m_buffer || !with.m_buffer) return E_FAIL;
  // The status comes back through result, not through _Update. Starting from E_FAIL means that a
  // return which never sets it still counts as a failure.
  HRESULT result = E_FAIL;
  _Update(_Rep()->ReplaceSubString(start, count, with._Rep(), n, &result));
  return result;
}

// Replaces one occurrence, found by searching forward from 0, and returns its position. Replacing
// "bc" in "abcabc" finds at = 1 and replaces 2 characters there. A result of -1 stands for both no
// match and a failed replacement, so the caller cannot tell them apart.
int VEKUnicodeString::ReplaceSubString(const VEKUnicodeString& old, const VEKUnicodeString& with) {
  const int at = SearchSubString(old, 0, VEKSearchForward);
  if (at < 0) return -1;
  return ReplaceSubString(at, old.GetLengthInChar(), with) == S_OK ? at : -1;
}

HRESULT VEKUnicodeString::ReplaceAll(const VEKUnicodeString& old, const VEKUnicodeString& with) {
  // All three objects need a representation, including with: an object without one is refused
  // here, not taken as empty replacement text.
  if (!m_buffer || !old.m_buffer || !with.m_buffer) return E_FAIL;
  HRESULT result = E_FAIL;
  _Update(_Rep()->ReplaceAll(old._Rep(), with._Rep(), &result));
  return result;
}

// Both shorter overloads pass 1 for cut; a caller that wants another value must use the
// three-argument form.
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
  // The representation returns the one to use from now on and _Update installs it. A false from
  // _Update is reported as memory running out, while E_FAIL is kept for an object that had no
  // representation to begin with.
  return _Update(_Rep()->ToLower()) ? S_OK : E_OUTOFMEMORY;
}

HRESULT VEKUnicodeString::ToUpper() {
  if (!m_buffer) return E_FAIL;
  return _Update(_Rep()->ToUpper()) ? S_OK : E_OUTOFMEMORY;
}

// Without arguments the mode is VEKStripLeading, so other ends must be asked for by passing a
// mode.
VEKUnicodeString VEKUnicodeString::Strip() const { return Strip(VEKStripLeading, VEKUnicodeChar(' ')); }

VEKUnicodeString VEKUnicodeString::Strip(VEKStripMode mode) const { return Strip(mode, VEKUnicodeChar(' ')); }

VEKUnicodeString VEKUnicodeString::Strip(VEKStripMode mode, const VEKUnicodeChar& c) const {
  if (!m_buffer) return VEKUnicodeString();
  return _Adopt(_Rep()->Strip(static_cast<int>(mode), c.m_code));
}

unsigned char VEKUnicodeString::WildMatch(const VEKUnicodeString& pattern, const VEKUnicodeChar& anySequence,
                                          const VEKUnicodeChar& anyOne) const {
  // A missing text or pattern counts as no match, even when both are missing.
  if (!m_buffer || !pattern.m_buffer) return 0;
  return _Rep()->WildMatch(pattern._Rep(), anySequence.m_code, anyOne.m_code);
}

// ---- appending ---------------------------------------------------------------------------

HRESULT VEKUnicodeString::Append(const VEKUnicodeString& text) {
  // The order of these tests matters: a missing target is an error, whereas missing text is merely
  // nothing to add. With both missing the result is E_FAIL.
  if (!m_buffer) return E_FAIL;
  if (!text.m_buffer) return S_OK;
  return _Update(_Rep()->Append(text._Rep())) ? S_OK : E_OUTOFMEMORY;
}

VEKUnicodeString& VEKUnicodeString::_AppendChar(const VEKUnicodeChar& c) {
  // Code 0 and codes beyond 0x10FFFF, the last Unicode code point, append nothing. The caller gets
  // *this in every case, so neither this nor a failed update is reported.
  if (!m_buffer || c.m_code == 0 || c.m_code > 0x10FFFF) return *this;
  Rep* rep = _Rep();
  // ASCII goes in as a single byte as long as the representation is not Unicode, so plain text is
  // not sent through UTF-16. Everything else takes the unit path below.
  if (c.m_code < 0x80 && !rep->IsUnicode()) {
    const char byte = static_cast<char>(c.m_code);
    _Update(rep->AppendToMBCS(&byte, 1));
  } else {
    VEKUC2Bytes units[2];
    // The encoder returns the position after the last unit it wrote, so the difference is 1 or 2.
    // U+1F600 becomes D83D DE00 and n is 2.
    const int n = static_cast<int>(QAL::UCS::internal::EncodeUTF32ToUTF16(c.m_code, units) - units);
    _Update(rep->_AppendUnits(units, n));
  }
  return *this;
}

VEKUnicodeString VEKUnicodeString::operator+(const VEKUnicodeString& text) const {
  VEKUnicodeString result;
  // A left operand without a representation is skipped, leaving the default string, so the sum is
  // then just text. Append would give E_FAIL for it.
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

HRESULT QAL::Split(const VEKUnicodeString& s, const VEKUnicodeString& separator,
                   QALVectorOfUnicodeString& parts) {
  // s or separator may be an element of parts.
  const vek::text::HoldWhile text(VEKStringAccess::Rep(s), true);
  const vek::text::HoldWhile sep(VEKStringAccess::Rep(separator), true);
  parts.Clear();
  const HRESULT result = Rep::Split(VEKStringAccess::Rep(s), VEKStringAccess::Rep(separator),
                                    VEKStringAccess::PutPiece<VEKUnicodeString, QALVectorOfUnicodeString>,
                                    &parts);
  // Pieces stored before the failure are dropped, so a failed split never leaves a partial list.
  if (FAILED(result)) parts.Clear();
  return result;
}

// ---- representations between string objects ---------------------------------------------

void QAL::Copy(VEKUnicodeString& target, const VEKUnicodeString& source) { VEKStringAccess::Copy(target, source); }

void QAL::Move(VEKUnicodeString& target, VEKUnicodeString& source) { VEKStringAccess::Move(target, source); }

// No test for a missing representation is made in this group of functions; the VEKStringAccess
// helpers receive whatever the string holds.
HRESULT QAL::Isolate(VEKUnicodeString& s) { return VEKStringAccess::IsolatePointer(VEKStringAccess::Buffer(s)); }

int QAL::Pack(VEKUnicodeString& s) { return VEKStringAccess::PackPointer(VEKStringAccess::Buffer(s)); }

QALStringMainRepEncoding QAL::GetMainRepEncoding(const VEKUnicodeString& s) {
  return VEKStringAccess::Encoding(VEKStringAccess::Buffer(s));
}
