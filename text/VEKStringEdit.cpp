// VEKString: replacing, inserting, removing, resizing, stripping, sub-strings, case
// mapping, reading a line and the hash. Positions and counts are bytes of the multibyte
// main view.
#include <algorithm>
#include <cstring>
#include <istream>

#include "VEKString.h"
#include "text/internal/LineReader.h"

using Rep = VEKInterUnicodeString;

// ---- replacing -----------------------------------------------------------------------------

int VEKString::_Replace(int start, int count, const char* with, int n) {
  // Builds head, new bytes and tail in a fresh representation, so every failure leaves the old
  // text intact. An empty string is refused with -1 as well.
  int length = 0;
  const char* bytes = _Bytes(length);
  if (length == 0 || start < 0 || start > length || count < 0) return -1;
  // A count past the end is cut: length 10, start 7 and count 5 replace 3 bytes.
  count = std::min(count, length - start);
  // long long keeps the sum from overflowing before the limit is tested. Length 10, count 3 and n
  // 4 give 11.
  const long long total = static_cast<long long>(length) - count + n;
  if (total > Rep::kMaxLength) return -1;
  Rep* rep = total > 0 ? Rep::NewMBCSRep(static_cast<int>(total)) : Rep::GetEmptyString();
  if (!rep) return -1;
  if (total > 0) {
    char* out = rep->_GetMBCSMain();
    std::memcpy(out, bytes, static_cast<size_t>(start));
    if (n > 0) std::memcpy(out + start, with, static_cast<size_t>(n));
    std::memcpy(out + start + n, bytes + start + count, static_cast<size_t>(length - start - count));
  }
  _Rep()->Release();  // after the copy: with may lie in this text
  _Store(rep);
  return 0;
}

int VEKString::ReplaceSubString(int start, int count, const VEKString& text) {
  // Done first because text may be this object, whose bytes would move if it were narrowed later.
  _Normalise();
  int n = 0;
  const char* with = text._Bytes(n);
  return _Replace(start, count, with, n);
}

int VEKString::ReplaceSubString(const VEKString& old, const VEKString& text) {
  // Replaces the first occurrence only and returns its position. An empty old matches at 0, so
  // text is inserted in front.
  const int at = FindPosition(old, 0);
  if (at < 0) return -1;
  return ReplaceSubString(at, old.Length(), text) == 0 ? at : -1;
}

int VEKString::ReplaceSubString(int start, int count, const VEKString& text, int width) {
  // Works on a copy, so text keeps its length. With width 5, "abc" gains two blanks and "abcdefg"
  // becomes "abcde".
  VEKString fitted(text);
  if (fitted.pad(width, ' ', 1) != 0) return -1;
  return ReplaceSubString(start, count, fitted);
}

int VEKString::Insert(int pos, const VEKString& text) { return ReplaceSubString(pos, 0, text); }

int VEKString::Remove(int start, int count) { return ReplaceSubString(start, count, VEKString()); }

// ---- resizing, stripping, sub-strings -------------------------------------------------------

int VEKString::pad(int n, char c, int truncate) {
  Rep* rep = _Normalise();
  if (!rep) return -1;
  const int length = rep->GetMBCSLength();
  // Longer text without truncate is left alone and still counts as success.
  if (n == length || (n < length && !truncate)) return 0;
  if (n < 1) {
    rep->Release();
    _Store(Rep::GetEmptyString());
    return 0;
  }
  Rep* resized = rep->_AllocNewStringMBCS(n, 1, 0);
  if (!resized) return -1;
  // Only the added bytes are filled: "abc" padded to 5 gets 2 from offset 3. This must happen
  // before _EndWrite closes the text at n.
  if (n > length) std::memset(resized->_GetMBCSMain() + length, c, static_cast<size_t>(n - length));
  resized->_EndWrite(n);
  _Store(resized);
  return 0;
}

VEKString VEKString::_Strip(VEKStripMode mode, char c) const {
  Rep* rep = _Normalise();
  // A failure gives an empty string, not the unstripped text.
  return _Adopt(rep ? rep->_StripBytes(static_cast<int>(mode), c) : nullptr);
}

VEKString VEKString::SubString(unsigned start, unsigned count) const {
  int n = 0;
  const char* bytes = _Bytes(n);
  const unsigned end = start + count;
  // A range that does not fit returns the whole string, not a shortened part: length 5, start 3
  // and count 3 end at 6. The test end < start catches unsigned wrap-around.
  if (n == 0 || count < 1 || end < start || end > static_cast<unsigned>(n)) return *this;
  Rep* rep = Rep::NewMBCSRep(static_cast<int>(count));
  if (rep) std::memcpy(rep->_GetMBCSMain(), bytes + start, count);
  return _Adopt(rep);
}

namespace {
// Stores the representation a byte-wise case mapping returns: 0, or -1 (unchanged).
int MapCase(Rep* rep, Rep* (Rep::*map)(), void*& buffer) {
  Rep* mapped = rep ? (rep->*map)() : nullptr;
  if (!mapped) return -1;
  // No Release here: the mapping must account for the old reference. buffer refers to m_buffer
  // itself, so it also reflects what _Normalise stored.
  buffer = mapped->_GetBuffer();
  return 0;
}
}  // namespace

int VEKString::ToLower() { return MapCase(_Normalise(), &Rep::_ToLowerBytes, m_buffer); }

int VEKString::ToUpper() { return MapCase(_Normalise(), &Rep::_ToUpperBytes, m_buffer); }

// ---- reading and hashing ---------------------------------------------------------------------

std::istream& VEKString::ReadLine(std::istream& in, int skipWhite) {
  // Pieces gather in a separate string, so the old text is replaced only once reading ends, even
  // if nothing was read.
  VEKString line;
  vek::text::ReadLinePieces(in, skipWhite, true, [&line](const char* piece, int n) {
    return line._AppendText(piece, n) >= 0;  // a piece refused in the development stage is left out
  });
  *this = line;
  return in;
}

unsigned VEKString::hash() const {
  int n = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(_Bytes(n));
  uint32_t h = 0;
  // Each byte is XORed into one of four positions by index: "abcd" gives 0x64636261, and a fifth
  // byte "e" changes the lowest to 0x04. Empty text gives 0, and so does a 4-byte block repeated
  // twice.
  for (int i = 0; i < n; ++i) h ^= static_cast<uint32_t>(bytes[i]) << (8 * (i % 4));
  return h;
}
