// VEKSysTSUnicodeString: capacity, appending, inserting, replacing and case mapping, each
// range checked in the view the characters are taken from.
#include <algorithm>
#include <climits>
#include <cstring>

#include "VEKSysTSUnicodeString.h"
#include "text/internal/RepHold.h"
#include "text/internal/StringAccess.h"

using Rep = VEKInterUnicodeString;
using TS = VEKSysTSUnicodeString;

namespace {

// Characters [start, end) of one text's view, appended by AppendPieces.
struct Piece {
  Rep* rep;  // null: nothing
  int start;
  int end;  // -1: the end of the view
};

// Appends the pieces to the representation held in buffer, in one step into exactly the
// new length, in UTF-16 units or in bytes (ucs: the main view's kind, or for the empty
// representation the kind to take). E_FAIL, nothing changed, when a range does not lie in
// its view.
HRESULT AppendPieces(void*& buffer, bool ucs, const Piece* pieces, int count) {
  Rep* rep = Rep::_FromBuffer(buffer);
  const size_t unit = ucs ? sizeof(VEKUC2Bytes) : 1;
  const char* data[3] = {};
  int length[3] = {};
  bool hold = false;  // a piece of this representation keeps it alive, and shared
  const long long before = rep->IsEmptyRep() ? 0 : rep->GetMainLength();
  long long total = before;
  for (int i = 0; i < count; ++i) {
    const Piece& p = pieces[i];
    if (!p.rep) continue;
    int n = 0;
    const void* view = ucs ? static_cast<const void*>(p.rep->_UCSView(n)) : p.rep->_MBCSView(n);
    if (!view) return E_OUTOFMEMORY;
    const int end = p.end < 0 ? n : p.end;
    if (p.start < 0 || p.start > end || end > n) return E_FAIL;
    data[i] = static_cast<const char*>(view) + unit * static_cast<size_t>(p.start);
    length[i] = end - p.start;
    total += length[i];
    hold = hold || p.rep == rep;
  }
  if (total == before) return S_OK;
  if (total > Rep::kMaxLength) return E_OUTOFMEMORY;
  vek::text::HoldWhile held(rep, hold);
  Rep* out = ucs ? rep->_AllocNewStringUCS(static_cast<int>(total), 1, 0)
                 : rep->_AllocNewStringMBCS(static_cast<int>(total), 1, 0);
  if (!out) return E_OUTOFMEMORY;
  char* at = static_cast<char*>(out->_GetBuffer()) + unit * static_cast<size_t>(before);
  for (int i = 0; i < count; ++i) {
    if (length[i] == 0) continue;
    std::memcpy(at, data[i], unit * static_cast<size_t>(length[i]));
    at += unit * static_cast<size_t>(length[i]);
  }
  out->_EndWrite(static_cast<int>(total));
  buffer = out->_GetBuffer();
  return S_OK;
}

// The kind a multi-part append works in: this string's main view; the empty string takes
// a UTF-16 one when one of the texts has it, so that no text is narrowed.
bool AppendsUnicode(Rep* rep, const Piece* pieces, int count) {
  if (!rep->IsEmptyRep()) return rep->IsUnicode();
  return std::any_of(pieces, pieces + count, [](const Piece& p) { return p.rep && p.rep->IsUnicode(); });
}

}  // namespace

// ---- capacity ------------------------------------------------------------------------------

HRESULT TS::SetCapacity(int n) {
  if (!m_buffer) return E_FAIL;
  return _SetCapacity(n, _Rep()->IsUnicode() ? 1 : 0);
}

HRESULT TS::_SetCapacity(int n, unsigned char utf16) {
  if (!m_buffer) return E_FAIL;
  Rep* rep = _Rep();
  if (n < 1) {
    if (rep->GetMainLength() > 0) {
      rep->Release();
      _Store(Rep::GetEmptyString());
    }
    return S_OK;
  }
  // The text is never cut: the room is for at least the whole text in the wanted kind.
  int length = 0;
  if (utf16 ? !rep->_UCSView(length) : !rep->_MBCSView(length)) return E_OUTOFMEMORY;
  const int room = std::max(n, length);
  return _Update(utf16 ? rep->_AllocNewStringUCS(room, 1, 0) : rep->_AllocNewStringMBCS(room, 1, 0));
}

// ---- appending -------------------------------------------------------------------------------

HRESULT TS::Append(const TS& text) {
  if (!m_buffer) return E_FAIL;
  if (!text.m_buffer) return S_OK;
  return _Update(_Rep()->Append(text._Rep()));
}

HRESULT TS::Append(const TS& a, const TS& b) {
  if (!m_buffer) return E_FAIL;
  const Piece pieces[] = {{a._Rep(), 0, -1}, {b._Rep(), 0, -1}};
  return AppendPieces(m_buffer, AppendsUnicode(_Rep(), pieces, 2), pieces, 2);
}

HRESULT TS::Append(const TS& a, const TS& b, const TS& c) {
  if (!m_buffer) return E_FAIL;
  const Piece pieces[] = {{a._Rep(), 0, -1}, {b._Rep(), 0, -1}, {c._Rep(), 0, -1}};
  return AppendPieces(m_buffer, AppendsUnicode(_Rep(), pieces, 3), pieces, 3);
}

HRESULT TS::Append(const TS& s, int start, int end) {
  if (!m_buffer || !s.m_buffer || end <= start) return E_FAIL;
  Rep* rep = _Rep();
  if (rep->IsEmptyRep()) {  // the sub-range of s's UTF-16 units
    int n = 0;
    if (!s._Rep()->_UCSView(n)) return E_OUTOFMEMORY;
    if (start < 0 || end > n) return E_FAIL;
    return _Update(s._Rep()->SubString(start, end - start));
  }
  const Piece piece = {s._Rep(), start, end};
  return AppendPieces(m_buffer, rep->IsUnicode(), &piece, 1);
}

// ---- inserting and replacing ------------------------------------------------------------------

HRESULT TS::Insert(int pos, const TS& s) { return ReplaceRange(pos, pos, s); }

HRESULT TS::Insert(int pos, const TS& s, int start, int end) {
  if (!m_buffer || !s.m_buffer || end <= start || start < 0) return E_FAIL;
  Rep* rep = _Rep();
  const int length = rep->GetMainLength();
  if (pos < 0 || pos > length) return E_FAIL;
  if (pos == length) {
    const HRESULT result = Append(s, start, end);
    if (FAILED(result)) return result;
    return _Rep()->GetMainLength() == 0 ? E_FAIL : S_OK;
  }
  // Elsewhere the UTF-16 units [start, end) of s, checked in that view.
  Rep* source = s._Rep();
  int n = 0;
  if (!source->_UCSView(n)) return E_OUTOFMEMORY;
  if (end > n) return E_FAIL;
  Rep* piece = source;
  if (start > 0) {
    piece = source->SubString(start, end - start);
    if (!piece) return E_OUTOFMEMORY;
  }
  HRESULT result = E_FAIL;
  Rep* replaced = rep->ReplaceSubString(pos, 0, piece, end - start, &result);
  if (piece != source) piece->Release();
  if (replaced) _Store(replaced);
  return result;
}

HRESULT TS::ReplaceRange(int start, int end, const TS& s) {
  if (!m_buffer || !s.m_buffer) return E_FAIL;
  const long long count = static_cast<long long>(end) - start;
  if (count < 0 || count > INT_MAX) return E_FAIL;
  HRESULT result = E_FAIL;
  Rep* replaced = _Rep()->ReplaceSubString(start, static_cast<int>(count), s._Rep(), INT_MAX, &result);
  if (replaced) _Store(replaced);
  return result;
}

int TS::ReplaceSubString(const TS& old, const TS& text, int from) {
  if (!m_buffer || !old.m_buffer || !text.m_buffer) return -1;
  const int at = SearchSubString(old, from);
  if (at < 0) return -1;
  const long long end = static_cast<long long>(at) + old.GetLengthInChar();
  return ReplaceRange(at, static_cast<int>(end), text) == S_OK ? at : -1;
}

HRESULT TS::ReplaceAll(const TS& old, const TS& text) {
  if (!m_buffer) return E_FAIL;
  if (!old.m_buffer) return S_FALSE;
  HRESULT result = E_FAIL;
  Rep* replaced = _Rep()->_ReplaceAllUnicode(old._Rep(), VEKStringAccess::Rep(text) ? text._Rep() : Rep::GetEmptyString(),
                                             &result);
  if (replaced) _Store(replaced);
  return result;
}

HRESULT TS::ToLower() {
  if (!m_buffer) return E_FAIL;
  return _Update(_Rep()->ToLower());
}

HRESULT TS::ToUpper() {
  if (!m_buffer) return E_FAIL;
  return _Update(_Rep()->ToUpper());
}
