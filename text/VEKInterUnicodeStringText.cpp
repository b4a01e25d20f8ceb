// Text operations of the shared string representation: building, appending, comparing,
// searching, replacing, resizing, case mapping, stripping and wildcard matching. These are
// the bodies behind the string value classes.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "QALSysCodePage.h"
#include "QALSysNLS.h"
#include "QALSysUCAlgorithm.h"
#include "VEKInterUnicodeString.h"
#include "platform/base.h"
#include "platform/nls.h"
#include "text/internal/RepHold.h"
#include "text/internal/TextKernels.h"
#include "text/internal/UTFSteps.h"

using Rep = VEKInterUnicodeString;
using QAL::UCS::internal::IsHighSurrogate;
using QAL::UCS::internal::IsLowSurrogate;
using vek::text::HoldWhile;

namespace {

// A length that a representation can hold; otherwise the failure is recorded.
bool Representable(long long n) {
  // Only the upper bound is tested, so callers pass non-negative values. The parameter is long
  // long because callers add int lengths, and two lengths near the int limit would overflow before
  // the test could see them.
  if (n <= Rep::kMaxLength) return true;
  vekplat::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return false;
}

// Whether multibyte text can be worked on byte by byte: every byte below 0x80 is a whole
// character and a byte search cannot match across a character boundary. True for UTF-8
// and single-byte code pages, false for double-byte ones (whose trail bytes can look like
// ASCII); those go through the UTF-16 view instead.
bool BytesAreCharacters() {
  const QALSysCodePage& cp = QALSysCodePage::GetEnvConverter();
  return cp.IsUTF8() || cp.GetMaxCharSize() == 1;
}

// Ends a write of length units into r; a length of 0 gives the empty representation.
Rep* Finish(Rep* r, int length) {
  // The caller allocates for an upper bound and reports what it really wrote. When nothing was
  // written the allocation is given back, so that empty text is represented by the shared empty
  // representation and not by a block of length 0.
  if (length == 0) {
    r->Release();
    return Rep::GetEmptyString();
  }
  r->_EndWrite(length);
  return r;
}

// Consumes the reference that the caller held on rep. The modifying operations below share this
// convention: the returned pointer replaces the receiver, while nullptr reports a failure.
Rep* BecomeEmpty(Rep* rep) {
  rep->Release();
  return Rep::GetEmptyString();
}

size_t Units(int n) { return static_cast<size_t>(n); }

// The code point at i within [0, n) and the units it takes (a high surrogate followed by
// a low one is one code point).
uint32_t CodePointAt(const VEKUC2Bytes* s, int i, int n, int& units) {
  const uint32_t u = s[i];
  // The bound i + 1 < n is tested before the next unit is read. An unpaired surrogate comes back
  // as its own value with units = 1, so a scan always advances. Example: D83D DE00 gives U+1F600
  // and units = 2.
  if (IsHighSurrogate(u) && i + 1 < n && IsLowSurrogate(s[i + 1])) {
    units = 2;
    return QAL::UCS::internal::CombineSurrogates(u, s[i + 1]);
  }
  units = 1;
  return u;
}

// The code point that ends at end (exclusive), not reaching before begin.
uint32_t CodePointBefore(const VEKUC2Bytes* s, int begin, int end, int& units) {
  const uint32_t u = s[end - 1];
  // The limit at begin keeps a backward scan from pairing its first unit with a high surrogate
  // that lies outside the range.
  if (IsLowSurrogate(u) && end - 2 >= begin && IsHighSurrogate(s[end - 2])) {
    units = 2;
    return QAL::UCS::internal::CombineSurrogates(s[end - 2], u);
  }
  units = 1;
  return u;
}

int CompareUnits(const VEKUC2Bytes* a, int na, const VEKUC2Bytes* b, int nb) {
  // The order is by unit value, and a text that is a prefix of the other sorts first. Surrogates
  // lie at D800 to DFFF, so a character outside the basic plane sorts before one at U+E000 or
  // above. The result is reduced to -1, 0 or 1.
  const int c = std::u16string_view(a, Units(na)).compare(std::u16string_view(b, Units(nb)));
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int CompareBytes(const char* a, int na, const char* b, int nb) {
  // Character traits for char compare as unsigned bytes, so bytes from 0x80 up sort after ASCII
  // even where char is signed.
  const int c = std::string_view(a, Units(na)).compare(std::string_view(b, Units(nb)));
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

unsigned char LowerByte(unsigned char b) {
  // The parameter is unsigned char because the cctype functions accept only such values (or EOF);
  // a negative char would be undefined behaviour.
  return std::isupper(b) ? static_cast<unsigned char>(std::tolower(b)) : b;
}
unsigned char UpperByte(unsigned char b) {
  return std::islower(b) ? static_cast<unsigned char>(std::toupper(b)) : b;
}

// Counts the non-overlapping occurrences of old in text, left to right.
template <class T>
long long CountOccurrences(std::basic_string_view<T> text, std::basic_string_view<T> old) {
  // old must not be empty: an empty view is found at the same position again and the loop would
  // not end. ReplaceAllIn rejects that case first. Since the search resumes behind each match,
  // "aa" occurs once in "aaa".
  long long count = 0;
  for (size_t at = text.find(old); at != std::basic_string_view<T>::npos;
       at = text.find(old, at + old.size()))
    ++count;
  return count;
}

// Writes text with every occurrence of old replaced by with into out (which may be the
// text's own buffer when with is not longer than old: the writing never passes the
// reading). Returns the length written.
template <class T>
size_t AssembleReplaced(std::basic_string_view<T> text, std::basic_string_view<T> old,
                        std::basic_string_view<T> with, T* out) {
  // read is the first unit of text not yet handled, write the next free place in out. With "aXbX",
  // old "X" and an empty replacement, the first round moves "a" and leaves read = 2, write = 1;
  // the second moves "b" and leaves read = 4, write = 2, so 2 is returned.
  size_t read = 0;
  size_t write = 0;
  for (size_t at = text.find(old); at != std::basic_string_view<T>::npos;
       at = text.find(old, read)) {
    const size_t keep = at - read;
    // In place, the kept run may overlap its destination, hence memmove. The replacement is copied
    // with memcpy and therefore must not lie in the range being written.
    if (keep) std::memmove(out + write, text.data() + read, keep * sizeof(T));
    write += keep;
    if (!with.empty()) std::memcpy(out + write, with.data(), with.size() * sizeof(T));
    write += with.size();
    read = at + old.size();
  }
  const size_t rest = text.size() - read;
  if (rest) std::memmove(out + write, text.data() + read, rest * sizeof(T));
  return write + rest;
}

}  // namespace

// ---- views -----------------------------------------------------------------------------

const VEKUC2Bytes* VEKInterUnicodeString::_UCSView(int& length) {
  const VEKUC2Bytes* view = EnsureUCSView();
  // Length 0 can mean empty text or a view that could not be made, so callers test the returned
  // pointer and not the length.
  length = view ? GetUCSLength() : 0;
  return view;
}

const char* VEKInterUnicodeString::_MBCSView(int& length) {
  const char* view = EnsureMBCSView();
  length = view ? GetMBCSLength() : 0;
  return view;
}

// Tells whether p points into storage of this representation, so that the building and appending
// methods can hold it while they still read from p. The addresses are compared as integers because
// ordering pointers into unrelated objects is not defined by the language.
bool VEKInterUnicodeString::_Contains(const void* p) const {
  if (!p || IsEmptyRep()) return false;
  const uintptr_t at = reinterpret_cast<uintptr_t>(p);
  const uintptr_t main = reinterpret_cast<uintptr_t>(_GetBuffer());
  // The whole usable block counts, including capacity behind the current text.
  if (at >= main && at < main + (BlockSize() - kHeaderSize)) return true;
  if (const void* view = m_secondView.load(std::memory_order_acquire)) {
    const uintptr_t begin = reinterpret_cast<uintptr_t>(view);
    // The second view is of the kind that the main view is not: bytes beside a UTF-16 main view,
    // UTF-16 beside a multibyte one. Its range takes in the terminator and the address just behind
    // it, so a 5-byte view covers offsets 0 to 6.
    const size_t unit = IsUnicode() ? 1 : sizeof(VEKUC2Bytes);
    const int length = IsUnicode() ? GetMBCSLength() : GetUCSLength();
    if (at >= begin && at <= begin + unit * (static_cast<size_t>(length) + 1)) return true;
  }
  return false;
}

// ---- building ------------------------------------------------------------------------

Rep* VEKInterUnicodeString::BuildFromChar(const char* text, int n) {
  size_t length = 0;
  // A negative n means zero-terminated text. A null pointer counts as empty whatever n says.
  if (text) length = n < 0 ? std::strlen(text) : static_cast<size_t>(n);
  if (length == 0) return BecomeEmpty(this);
  // The clamp keeps a huge size_t from turning negative in the cast to long long, which would pass
  // the length test. A refused length leaves this representation untouched.
  if (!Representable(static_cast<long long>(std::min<size_t>(length, SIZE_MAX / 2)))) return nullptr;
  // text may point into this very representation. It is read only after the allocation call below,
  // so the storage has to outlive that call.
  HoldWhile hold(this, _Contains(text));
  // The second argument is 0 because all the text is about to be overwritten. The append and
  // resize paths pass 1, as they rely on finding the old text at the front of the result.
  Rep* r = _AllocNewStringMBCS(static_cast<int>(length), 0, 0);
  if (!r) return nullptr;
  // Source and destination can overlap when text lies in this buffer, which memcpy would not
  // allow.
  std::memmove(r->_GetMBCSMain(), text, length);
  return Finish(r, static_cast<int>(length));
}

Rep* VEKInterUnicodeString::BuildFromUCChar(const VEKUC2Bytes* units, int n) {
  size_t length = 0;
  if (units) {
    // A negative n means that the text ends at its first zero unit; with an explicit n, zero units
    // are copied like others.
    if (n < 0) {
      while (units[length]) ++length;
    } else {
      length = static_cast<size_t>(n);
    }
  }
  if (length == 0) return BecomeEmpty(this);
  if (!Representable(static_cast<long long>(std::min<size_t>(length, SIZE_MAX / 2)))) return nullptr;
  HoldWhile hold(this, _Contains(units));
  Rep* r = _AllocNewStringUCS(static_cast<int>(length), 0, 0);
  if (!r) return nullptr;
  std::memmove(r->_GetUCSMain(), units, length * sizeof(VEKUC2Bytes));
  return Finish(r, static_cast<int>(length));
}

Rep* VEKInterUnicodeString::BuildFromUTF8(const char* bytes, unsigned n) {
  if (!bytes || n == 0) return BecomeEmpty(this);
  if (!Representable(n)) return nullptr;
  // When the multibyte form is itself UTF-8 the bytes are stored as they stand, without a decoding
  // step.
  if (IsUnicodeMBCS()) return BuildFromChar(bytes, static_cast<int>(n));
  HoldWhile hold(this, _Contains(bytes));
  // Each UTF-16 unit takes at least one byte.
  Rep* r = _AllocNewStringUCS(static_cast<int>(n), 0, 0);
  if (!r) return nullptr;
  VEKUC2Bytes* out = r->_GetUCSMain();
  VEKUC2Bytes* end = QALSysUCAlgorithm::unchecked::utf8to16(bytes, bytes + n, out);
  // n was only an upper bound. The three bytes E2 82 AC reserve 3 units but decode to the single
  // unit 20AC, so the final length comes from where the decoder stopped.
  return Finish(r, static_cast<int>(end - out));
}

// ---- UTF-8 output ----------------------------------------------------------------------

void VEKInterUnicodeString::ConvertToUTF8(char* out, unsigned* count) {
  unsigned written = 0;
  if (out) {
    int n = 0;
    const char* bytes = nullptr;
    // Bytes are taken only if they already exist, as the main view or as a second view made
    // earlier. Otherwise the UTF-16 view is encoded straight into out, without building a
    // multibyte view just for this call.
    if (IsUnicodeMBCS() && (!IsUnicode() || HasSecondView())) bytes = _MBCSView(n);
    int length = 0;
    const VEKUC2Bytes* units = _UCSView(length);
    // The caller has room for 3 bytes per UTF-16 unit. Unchecked bytes can take more (a
    // sequence cut short has no unit in the view): such text is written from its view.
    if (bytes && static_cast<long long>(n) <= 3LL * length) {
      if (n > 0) std::memcpy(out, bytes, Units(n));
      written = static_cast<unsigned>(n);
    } else if (units) {
      written = static_cast<unsigned>(QALSysUCAlgorithm::unchecked::utf16to8(units, units + length, out) - out);
    }
  }
  // The count excludes any terminator, since none is written. It is 0 when out is null or no
  // usable view exists.
  if (count) *count = written;
}

// ---- appending ---------------------------------------------------------------------------

Rep* VEKInterUnicodeString::_AppendUnits(const VEKUC2Bytes* units, int n) {
  if (!units || n <= 0) return this;
  int length = GetUCSLength();
  // For multibyte text the length must be counted in UTF-16 units, so the view is made first and
  // replaces the value read above.
  if (!IsUnicode() && !_UCSView(length)) return nullptr;
  const long long sum = static_cast<long long>(length) + n;
  if (!Representable(sum)) return nullptr;
  // units can belong to this representation, for instance when a text is appended to itself, and
  // must stay readable until the copy below.
  HoldWhile hold(this, _Contains(units));
  Rep* r = _AllocNewStringUCS(static_cast<int>(sum), 1, 1);
  if (!r) return nullptr;
  // The old text already occupies the first length units. For "ab" appended to itself, units 0 to
  // 1 are copied to 2 to 3; the ranges do not overlap even in one buffer, so memcpy is enough.
  std::memcpy(r->_GetUCSMain() + length, units, Units(n) * sizeof(VEKUC2Bytes));
  r->_EndWrite(static_cast<int>(sum));
  return r;
}

Rep* VEKInterUnicodeString::AppendToMBCS(const char* bytes, int n, unsigned char grow) {
  if (!bytes || n <= 0) return this;
  if (IsUnicode()) {
    // Bytes cannot be joined to a UTF-16 main view directly, so they are wrapped in a temporary
    // multibyte representation and Append converts them. Append comes back here only when both
    // sides are multibyte, so the two methods do not call each other endlessly.
    Rep* text = NewMBCSRep(n);
    if (!text) return nullptr;
    std::memcpy(text->_GetMBCSMain(), bytes, Units(n));
    Rep* r = Append(text);
    // Drops only the local reference. If Append returned text itself, it added a reference for the
    // caller first.
    text->Release();
    return r;
  }
  const int length = GetMBCSLength();
  const long long sum = static_cast<long long>(length) + n;
  if (!Representable(sum)) return nullptr;
  HoldWhile hold(this, _Contains(bytes));
  Rep* r = _AllocNewStringMBCS(static_cast<int>(sum), 1, grow);
  if (!r) return nullptr;
  std::memcpy(r->_GetMBCSMain() + length, bytes, Units(n));
  r->_EndWrite(static_cast<int>(sum));
  return r;
}

Rep* VEKInterUnicodeString::Append(Rep* text) {
  if (!text || text->GetMainLength() == 0) return this;
  if (IsEmptyRep()) {  // nothing to keep: share the addition
    text->AddRef();
    return text;
  }
  // Appending a text to itself passes pointers into this buffer to the methods below, so the hold
  // starts before those pointers are taken.
  HoldWhile hold(this, text == this);
  // The result stays multibyte only when both sides are. In the other cases it becomes UTF-16,
  // whichever side was UTF-16.
  if (!IsUnicode() && !text->IsUnicode()) return AppendToMBCS(text->_GetMBCSMain(), text->GetMBCSLength());
  if (text->IsUnicode()) return _AppendUnits(text->_GetUCSMain(), text->GetUCSLength());
  int n = 0;
  const VEKUC2Bytes* units = text->_UCSView(n);
  if (!units) return nullptr;
  return _AppendUnits(units, n);
}

// ---- comparison ------------------------------------------------------------------------

int VEKInterUnicodeString::MemCompare(Rep* other) {
  if (other == this) return 0;
  if (!IsUnicode() && !other->IsUnicode())
    return CompareBytes(_GetMBCSMain(), GetMBCSLength(), other->_GetMBCSMain(), other->GetMBCSLength());
  int na = 0, nb = 0;
  const VEKUC2Bytes* a = _UCSView(na);
  const VEKUC2Bytes* b = other->_UCSView(nb);
  // A missing view gives 1, so two texts that could not be compared are not reported as equal.
  if (!a || !b) return 1;
  return CompareUnits(a, na, b, nb);
}

namespace {

// 1 when two multibyte texts of one length and different bytes differ only in letter
// case, else 0, for a double-byte page: character by character, since a byte-wise case
// fold would also fold trail bytes that look like ASCII letters. Two characters with
// different bytes are a case difference only when their units differ and are equal after
// towlower (bytes that the page maps to the same character are no case difference).
int CaseOnlyByCharacters(const char* a, const char* b, int n) {
  const QALSysCodePage& cp = QALSysCodePage::GetEnvConverter();
  const char* pa = a;
  const char* pb = b;
  unsigned int leftA = static_cast<unsigned int>(n);
  unsigned int leftB = static_cast<unsigned int>(n);
  // 2 stands for "no difference so far" and 1 for "only case differences so far", the scale that
  // CompareToMBCS returns. For "Ab" and "aB" both characters differ in bytes but agree in lower
  // case, so the result is 1.
  int result = 2;
  while (leftA > 0 && leftB > 0) {
    const char* startA = pa;
    const char* startB = pb;
    VEKUC2Bytes ua[2], ub[2];
    // The converter moves pa and lowers leftA by the bytes it consumed; the distance from startA
    // is then the size of this character.
    const int na = cp.GetNextMultiByteCharAsUTF16(ua, pa, leftA);
    const int nb = cp.GetNextMultiByteCharAsUTF16(ub, pb, leftB);
    if (na < 0 || nb < 0) return 0;  // no memory for the page's tables
    const long bytes = pa - startA;
    if (bytes != pb - startB) return 0;
    // Equal bytes need no case test. In code page 932, 83 41 and 83 61 are two different katakana
    // although their second bytes are 'A' and 'a'; decoding whole characters keeps them apart.
    if (std::memcmp(startA, startB, static_cast<size_t>(bytes)) == 0) continue;
    if (na != nb || std::memcmp(ua, ub, static_cast<size_t>(na) * sizeof(VEKUC2Bytes)) == 0) return 0;
    for (int i = 0; i < na; ++i)
      if (vekplat::CrtToLowerW(ua[i]) != vekplat::CrtToLowerW(ub[i])) return 0;
    result = 1;
  }
  return leftA == leftB && result == 1 ? 1 : 0;
}

}  // namespace

// Gives 2 for identical texts, 1 for texts that differ only in letter case and 0 for different
// ones. If either side is UTF-16 the whole comparison runs on UTF-16 views; otherwise the byte
// lengths must agree before any byte is looked at.
int VEKInterUnicodeString::CompareToMBCS(Rep* other) {
  if (IsUnicode() || other->IsUnicode()) return CompareToUCSString(other);
  const int n = GetMBCSLength();
  if (n != other->GetMBCSLength()) return 0;
  if (std::memcmp(_GetMBCSMain(), other->_GetMBCSMain(), Units(n)) == 0) return 2;  // identical only for equal bytes
  if (!BytesAreCharacters()) return CaseOnlyByCharacters(_GetMBCSMain(), other->_GetMBCSMain(), n);
  return _CompareBytesByCase(_GetMBCSMain(), n, other->_GetMBCSMain(), n);
}

int VEKInterUnicodeString::_CompareBytesByCase(const char* x, int nx, const char* y, int ny) {
  if (nx != ny) return 0;
  const auto* a = reinterpret_cast<const unsigned char*>(x);
  const auto* b = reinterpret_cast<const unsigned char*>(y);
  // Starts as identical and drops to 1 at the first case difference; a real difference ends the
  // loop with 0. "Abc" against "abC" gives 1, "Abc" against "abd" gives 0.
  int result = 2;
  for (int i = 0; i < nx; ++i) {
    if (a[i] == b[i]) continue;
    if (std::tolower(a[i]) != std::tolower(b[i])) return 0;
    result = 1;
  }
  return result;
}

int VEKInterUnicodeString::CompareToUCSString(Rep* other) {
  int na = 0, nb = 0;
  const VEKUC2Bytes* a = _UCSView(na);
  const VEKUC2Bytes* b = other->_UCSView(nb);
  // A view that could not be made gives the same 0 as different texts. Lengths are compared in
  // units, and the case test below maps unit by unit.
  if (!a || !b || na != nb) return 0;
  int result = 2;
  for (int i = 0; i < na; ++i) {
    if (a[i] == b[i]) continue;
    if (vekplat::CrtToLowerW(a[i]) != vekplat::CrtToLowerW(b[i])) return 0;
    result = 1;
  }
  return result;
}

int VEKInterUnicodeString::SortCompare(Rep* other, int mode) {
  int na = 0, nb = 0;
  const VEKUC2Bytes* a = nullptr;
  const VEKUC2Bytes* b = nullptr;
  // Only the lowest bit of mode is read. It asks for the linguistic order of the user's locale
  // with full-width and half-width forms treated alike; without it, or if that comparison fails,
  // code order decides.
  if (mode & 1) {
    a = _UCSView(na);
    b = other->_UCSView(nb);
    if (a && b) {
      VEKUC2Bytes locale[QALSysNLSLocaleNameSize];
      switch (vekplat::CompareStringEx(QALGetUserDefaultLocaleName(locale), vekplat::NORM_IGNOREWIDTH,
                                       a, na, b, nb)) {
        case vekplat::CSTR_LESS_THAN:
          return -1;
        case vekplat::CSTR_EQUAL:
          return 0;
        case vekplat::CSTR_GREATER_THAN:
          return 1;
        default:
          break;  // failed: code order
      }
    }
  }
  if (!IsUnicode() && !other->IsUnicode())
    return CompareBytes(_GetMBCSMain(), GetMBCSLength(), other->_GetMBCSMain(), other->GetMBCSLength());
  // a and b may already be set by the branch above, with na and nb filled by the same calls. A
  // view fetched here must set its length together with its pointer.
  if (!a) a = _GetUCSBuffer(), na = GetLengthInChar();
  if (!b) b = other->_GetUCSBuffer(), nb = other->GetLengthInChar();
  return CompareUnits(a, na, b, nb);
}

// ---- search and sub-strings ----------------------------------------------------------

int VEKInterUnicodeString::SearchSubString(Rep* sub, int start, int mode) {
  if (!sub) return -1;
  int n = 0, m = 0;
  const VEKUC2Bytes* text = _UCSView(n);
  const VEKUC2Bytes* part = sub->_UCSView(m);
  if (!text || !part || start < 0 || start >= n || m < 1 || m > n) return -1;
  if (mode == 1) {
    const size_t at = vek::text::FindUnits(text, Units(n), part, Units(m), Units(start));
    return at == SIZE_MAX ? -1 : static_cast<int>(at);
  }
  // This is the last position at which the part fits once start units are dropped from the end.
  // For "ab" in "abcabc", start 0 gives first = 4 and finds index 3; start 2 gives first = 2 and
  // finds index 0.
  const int first = n - m - start;
  if (first < 0) return -1;
  const size_t at = std::u16string_view(text, Units(n)).rfind(std::u16string_view(part, Units(m)), Units(first));
  return at == std::u16string_view::npos ? -1 : static_cast<int>(at);
}

bool VEKInterUnicodeString::IsSubStringAt(int pos, Rep* sub) {
  if (pos < 0) return false;
  int n = 0;
  const VEKUC2Bytes* units = _UCSView(n);
  if (!units) return false;
  int m = 0;
  const VEKUC2Bytes* wanted = sub ? sub->_UCSView(m) : nullptr;
  if (!wanted) m = 0;
  // The sum is formed in long long so that a pos near the int limit cannot wrap and pass. With a
  // null sub, m is 0 and the answer is true for pos from 0 to n.
  if (static_cast<long long>(pos) + m > n) return false;
  return m == 0 || std::memcmp(units + pos, wanted, Units(m) * sizeof(VEKUC2Bytes)) == 0;
}

Rep* VEKInterUnicodeString::SubString(int start, int count) {
  int n = 0;
  const VEKUC2Bytes* text = _UCSView(n);
  if (!text) return nullptr;
  // A range that does not fit wholly is not shortened: from 5 units, start 3 and count 3 give the
  // empty text, not the last two units.
  if (n == 0 || start < 0 || count <= 0 || static_cast<long long>(start) + count > n)
    return GetEmptyString();
  // Representations from NewUCSRep and NewMBCSRep already carry their length, so they are filled
  // without _EndWrite, unlike results of the _AllocNewString methods. The receiver keeps its own
  // reference here; the caller gets a separate one.
  Rep* r = NewUCSRep(count);
  if (!r) return nullptr;
  std::memcpy(r->_GetUCSMain(), text + start, Units(count) * sizeof(VEKUC2Bytes));
  return r;
}

// Hands the pieces to put from left to right. Split does not release a piece afterwards, so put
// takes over its reference, even when it returns false. Pieces delivered before a failure stay
// with the context. A null text gives one empty piece.
HRESULT VEKInterUnicodeString::Split(Rep* text, Rep* separator, PutPiece put, void* context) {
  if (!text) return put(context, GetEmptyString()) ? S_OK : E_OUTOFMEMORY;
  // Both UTF-16 views first, so that a search never misses for want of memory.
  int n = 0, m = 0;
  const VEKUC2Bytes* units = text->_UCSView(n);
  const VEKUC2Bytes* sepUnits = separator ? separator->_UCSView(m) : nullptr;
  if (!units || (separator && !sepUnits)) return E_OUTOFMEMORY;
  const size_t length = static_cast<size_t>(n), width = static_cast<size_t>(m);
  // A null or empty separator has width 0 and is treated as not found, which yields the whole text
  // as one piece.
  size_t at = width > 0 ? vek::text::FindUnits(units, length, sepUnits, width, 0) : SIZE_MAX;
  if (at == SIZE_MAX) {  // the whole text, shared
    text->AddRef();
    return put(context, text) ? S_OK : E_OUTOFMEMORY;
  }
  // Each separator ends one piece and the last round adds the rest, so k separators give k + 1
  // pieces. "a,b," gives "a", "b" and an empty piece: after the second comma from is 4, equal to
  // length, and nothing more is found.
  for (size_t from = 0;;) {
    const size_t end = at == SIZE_MAX ? length : at;
    Rep* piece = end > from ? NewUCSRep(static_cast<int>(end - from)) : GetEmptyString();
    if (!piece) return E_OUTOFMEMORY;
    if (end > from) std::memcpy(piece->_GetUCSMain(), units + from, (end - from) * sizeof(VEKUC2Bytes));
    if (!put(context, piece)) return E_OUTOFMEMORY;
    if (at == SIZE_MAX) return S_OK;
    from = at + width;
    at = vek::text::FindUnits(units, length, sepUnits, width, from);
  }
}

// ---- replacing -------------------------------------------------------------------------

Rep* VEKInterUnicodeString::ReplaceSubString(int start, int count, Rep* with, int n, HRESULT* result) {
  HRESULT ignored;
  if (!result) result = &ignored;
  *result = E_FAIL;
  if (!with) return this;
  int length = 0;
  const VEKUC2Bytes* text = _UCSView(length);
  if (!text) {
    *result = E_OUTOFMEMORY;
    return nullptr;
  }
  if (start < 0 || count < 0 || static_cast<long long>(start) + count > length) return this;
  // with may be this representation. The hold begins before IsShared is asked further down, where
  // the choice between writing in place and copying is made.
  HoldWhile hold(this, with == this);
  int withLength = 0;
  const VEKUC2Bytes* units = with->_UCSView(withLength);
  if (!units) {
    *result = E_OUTOFMEMORY;
    return nullptr;
  }
  // n limits how much of with is inserted: a negative value inserts nothing and one that is too
  // large inserts all of it.
  n = std::clamp(n, 0, withLength);
  const long long total = static_cast<long long>(length) - count + n;
  if (!Representable(total)) {
    *result = E_OUTOFMEMORY;
    return nullptr;
  }
  const int tail = length - start - count;
  *result = S_OK;
  if (total == 0) return BecomeEmpty(this);
  // Writing in place needs a UTF-16 main view with no other owner and room for total units plus
  // the terminator.
  if (IsUnicode() && !IsShared() && !IsEmptyRep() && total <= m_capacity - 1) {
    VEKUC2Bytes* out = _GetUCSMain();
    // The tail moves before the insertion is written, because a longer insertion would overwrite
    // its first units. With length 5, start 1, count 2 and n 3, tail is 2 and units 3 to 4 move to
    // 4 to 5, leaving 1 to 3 free.
    if (tail) std::memmove(out + start + n, out + start + count, Units(tail) * sizeof(VEKUC2Bytes));
    if (n) std::memcpy(out + start, units, Units(n) * sizeof(VEKUC2Bytes));
    _EndWrite(static_cast<int>(total));
    return this;
  }
  Rep* r = NewUCSRep(static_cast<int>(total));
  if (!r) {
    *result = E_OUTOFMEMORY;
    return nullptr;
  }
  VEKUC2Bytes* out = r->_GetUCSMain();
  std::memcpy(out, text, Units(start) * sizeof(VEKUC2Bytes));
  if (n) std::memcpy(out + start, units, Units(n) * sizeof(VEKUC2Bytes));
  if (tail) std::memcpy(out + start + n, text + start + count, Units(tail) * sizeof(VEKUC2Bytes));
  // text points into this representation, so its reference is given up only after both kept parts
  // have been copied.
  Release();
  return r;
}

namespace {

// ReplaceAll over one kind of unit. `inPlace` tells whether out may be the text's own
// buffer (an exclusive representation of that kind whose text does not grow).
template <class T>
Rep* ReplaceAllIn(Rep* self, std::basic_string_view<T> text, std::basic_string_view<T> old,
                  std::basic_string_view<T> with, bool ownBuffer, HRESULT* result) {
  *result = S_FALSE;
  // Nothing to replace is not an error: the receiver comes back unchanged with S_FALSE. Rejecting
  // an empty old here also keeps the counting loop finite.
  if (old.empty() || old.size() > text.size()) return self;
  const long long count = CountOccurrences(text, old);
  if (count == 0) return self;
  // Counting first gives the exact result size, so a single allocation is enough. Ten units with
  // three matches of length 2 replaced by 5 units give 10 + 3 * 3 = 19.
  const long long total = static_cast<long long>(text.size()) +
                          count * (static_cast<long long>(with.size()) - static_cast<long long>(old.size()));
  if (!Representable(total)) {
    *result = E_OUTOFMEMORY;
    return nullptr;
  }
  *result = S_OK;
  if (total == 0) return BecomeEmpty(self);
  // The unit type decides which kind of representation is created, so text replaced in its byte
  // form stays multibyte.
  constexpr bool ucs = sizeof(T) == sizeof(VEKUC2Bytes);
  if (ownBuffer && with.size() <= old.size()) {
    T* out = static_cast<T*>(self->_GetBuffer());
    AssembleReplaced(text, old, with, out);
    self->_EndWrite(static_cast<int>(total));
    return self;
  }
  Rep* r = ucs ? Rep::NewUCSRep(static_cast<int>(total)) : Rep::NewMBCSRep(static_cast<int>(total));
  if (!r) {
    *result = E_OUTOFMEMORY;
    return nullptr;
  }
  AssembleReplaced(text, old, with, static_cast<T*>(r->_GetBuffer()));
  // Released last, since text, and old or with when they are the same object, still point into
  // self during the copy.
  self->Release();
  return r;
}

}  // namespace

Rep* VEKInterUnicodeString::ReplaceAll(Rep* old, Rep* with, HRESULT* result) {
  HRESULT ignored;
  if (!result) result = &ignored;
  *result = E_FAIL;
  if (!old || !with) return this;
  // Byte-wise replacement requires all three texts to be multibyte in a page where a match cannot
  // start inside a character. If any condition fails, the work is done on UTF-16 views.
  if (IsUnicode() || old->IsUnicode() || with->IsUnicode() || !BytesAreCharacters())
    return _ReplaceAllUnicode(old, with, result);
  HoldWhile hold(this, old == this || with == this);
  return ReplaceAllIn<char>(this, std::string_view(_GetMBCSMain(), Units(GetMBCSLength())),
                            std::string_view(old->_GetMBCSMain(), Units(old->GetMBCSLength())),
                            std::string_view(with->_GetMBCSMain(), Units(with->GetMBCSLength())),
                            !IsShared() && !IsEmptyRep(), result);
}

Rep* VEKInterUnicodeString::_ReplaceAllUnicode(Rep* old, Rep* with, HRESULT* result) {
  HRESULT ignored;
  if (!result) result = &ignored;
  *result = E_FAIL;
  if (!old || !with) return this;
  HoldWhile hold(this, old == this || with == this);
  int n = 0, m = 0, w = 0;
  const VEKUC2Bytes* text = _UCSView(n);
  const VEKUC2Bytes* from = old->_UCSView(m);
  const VEKUC2Bytes* to = with->_UCSView(w);
  if (!text || !from || !to) {
    *result = E_OUTOFMEMORY;
    return nullptr;
  }
  // IsUnicode is part of the in-place condition because the text may be a second view here, while
  // ReplaceAllIn writes into the main buffer. A multibyte receiver therefore gets a new UTF-16
  // representation if something is replaced, and stays as it is if nothing matches.
  return ReplaceAllIn<VEKUC2Bytes>(this, std::u16string_view(text, Units(n)),
                                   std::u16string_view(from, Units(m)), std::u16string_view(to, Units(w)),
                                   IsUnicode() && !IsShared() && !IsEmptyRep(), result);
}

// ---- resizing and case mapping ---------------------------------------------------------

Rep* VEKInterUnicodeString::Resize(int n, unsigned fill, int cut, HRESULT* result) {
  HRESULT ignored;
  if (!result) result = &ignored;
  *result = S_OK;
  if (n < 1) return BecomeEmpty(this);
  if (!Representable(n)) {
    *result = E_OUTOFMEMORY;
    return nullptr;
  }
  if (fill > 0x10FFFF) {
    *result = E_INVALIDARG;
    return this;
  }
  int length = 0;
  if (!_UCSView(length)) {
    *result = E_OUTOFMEMORY;
    return nullptr;
  }
  // Shortening happens only when cut is non-zero; otherwise n is just a minimum length.
  if (n == length || (n < length && !cut)) return this;
  VEKUC2Bytes units[2];
  const int width = static_cast<int>(QAL::UCS::internal::EncodeUTF32ToUTF16(fill, units) - units);
  // Growth is rounded down to whole fill characters, so a surrogate pair is not split. From length
  // 3 to n = 8 with a two-unit fill, (8 - 3) / 2 * 2 = 4 units are added and the target is 7.
  const int target = n < length ? n : length + (n - length) / width * width;
  // Reached when the gap is one unit and the fill needs two. UTF-16 text is returned as it is;
  // multibyte text goes on and is turned into UTF-16 at its old length.
  if (target == length && IsUnicode()) return this;
  Rep* r = _AllocNewStringUCS(target, 1, 0);
  if (!r) {
    *result = E_OUTOFMEMORY;
    return nullptr;
  }
  VEKUC2Bytes* out = r->_GetUCSMain();
  // Does not run when the text is shortened, since length is then already past target.
  for (int i = length; i < target; i += width) {
    out[i] = units[0];
    if (width == 2) out[i + 1] = units[1];
  }
  r->_EndWrite(target);
  return r;
}

namespace {

enum class CaseMap { kLower, kUpper };

// One unit maps to exactly one unit, so case mapping keeps the length and can be done in place.
VEKUC2Bytes MapUnit(VEKUC2Bytes u, CaseMap map) {
  return map == CaseMap::kLower ? vekplat::CrtToLowerW(u) : vekplat::CrtToUpperW(u);
}
unsigned char MapByte(unsigned char b, CaseMap map) {
  return map == CaseMap::kLower ? LowerByte(b) : UpperByte(b);
}

// Maps a multibyte main view byte by byte, copying a shared representation first; nothing
// is copied when no byte changes.
Rep* MapBytes(Rep* self, CaseMap map) {
  const int n = self->GetMBCSLength();
  const auto* bytes = reinterpret_cast<const unsigned char*>(self->_GetMBCSMain());
  int first = 0;
  while (first < n && MapByte(bytes[first], map) == bytes[first]) ++first;
  if (first == n) return self;
  // Isolate may return another object, so bytes must not be used after it. The loop below reads
  // from the new buffer, which holds the same text, and starts at first because earlier bytes do
  // not change.
  Rep* r = self->Isolate();
  if (!r) return nullptr;
  auto* out = reinterpret_cast<unsigned char*>(r->_GetMBCSMain());
  for (int i = first; i < n; ++i) out[i] = MapByte(out[i], map);
  r->_EndWrite(n);
  return r;
}

// Maps the main view in place, copying a shared representation first; nothing is copied
// when no unit changes.
Rep* MapCase(Rep* self, CaseMap map) {
  const int n = self->GetMainLength();
  if (n == 0) return self;
  if (self->IsUnicode()) {
    const VEKUC2Bytes* units = self->_GetUCSMain();
    int first = 0;
    while (first < n && MapUnit(units[first], map) == units[first]) ++first;
    if (first == n) return self;
    Rep* r = self->Isolate();
    if (!r) return nullptr;
    VEKUC2Bytes* out = r->_GetUCSMain();
    for (int i = first; i < n; ++i) out[i] = MapUnit(out[i], map);
    r->_EndWrite(n);
    return r;
  }
  if (!BytesAreCharacters()) {  // double-byte text: through its UTF-16 view
    int length = 0;
    const VEKUC2Bytes* units = self->_UCSView(length);
    if (!units) return nullptr;
    // Tested on the view before anything is converted, so that text without a case change keeps
    // its multibyte form.
    int first = 0;
    while (first < length && MapUnit(units[first], map) == units[first]) ++first;
    if (first == length) return self;
    Rep* r = self->_AllocNewStringUCS(length, 1, 0);
    if (!r) return nullptr;
    r->_EndWrite(length);
    // r now has a UTF-16 main view, so this call takes the first branch and the recursion is one
    // level deep.
    return MapCase(r, map);
  }
  return MapBytes(self, map);
}

}  // namespace

Rep* VEKInterUnicodeString::ToLower() { return MapCase(this, CaseMap::kLower); }
Rep* VEKInterUnicodeString::ToUpper() { return MapCase(this, CaseMap::kUpper); }
// The byte versions work only on a multibyte main view and return UTF-16 text unchanged. They do
// not ask whether bytes are whole characters, as MapCase does.
Rep* VEKInterUnicodeString::_ToLowerBytes() { return IsUnicode() ? this : MapBytes(this, CaseMap::kLower); }
Rep* VEKInterUnicodeString::_ToUpperBytes() { return IsUnicode() ? this : MapBytes(this, CaseMap::kUpper); }

// ---- stripping -------------------------------------------------------------------------

Rep* VEKInterUnicodeString::Strip(int mode, unsigned c) {
  if (c == 0 || GetMainLength() == 0) {
    AddRef();
    return this;
  }
  // The byte path is taken only for c from 1 to 126 in a page where each such byte is a whole
  // character.
  if (IsUnicode() || c >= 127 || !BytesAreCharacters()) return _StripUnicodeChar(mode, c);
  return _StripBytes(mode, static_cast<char>(c));
}

Rep* VEKInterUnicodeString::_StripBytes(int mode, char strip) {
  const char* bytes = _GetMBCSMain();
  const int n = GetMBCSLength();
  if (IsUnicode() || n == 0) {
    AddRef();
    return this;
  }
  // Tested by equality before the two flags are tested as bits. For "--a-b--" and '-', this mode
  // gives "ab", while leading and trailing together give "a-b" with begin = 2 and end = 5.
  if (mode == VEKStripAll) {
    const int kept = n - static_cast<int>(std::count(bytes, bytes + n, strip));
    if (kept == n) {
      AddRef();
      return this;
    }
    if (kept == 0) return GetEmptyString();
    Rep* r = NewMBCSRep(kept);
    if (!r) return nullptr;
    std::remove_copy(bytes, bytes + n, r->_GetMBCSMain(), strip);
    return r;
  }
  int begin = 0;
  int end = n;
  if (mode & VEKStripLeading)
    while (begin < end && bytes[begin] == strip) ++begin;
  // Stopping at begin matters for text made only of the stripped character: the leading loop has
  // already reached the end, and begin == end then gives the empty text.
  if (mode & VEKStripTrailing)
    while (end > begin && bytes[end - 1] == strip) --end;
  if (begin == 0 && end == n) {
    AddRef();
    return this;
  }
  if (begin == end) return GetEmptyString();
  Rep* r = NewMBCSRep(end - begin);
  if (!r) return nullptr;
  std::memcpy(r->_GetMBCSMain(), bytes + begin, Units(end - begin));
  return r;
}

Rep* VEKInterUnicodeString::_StripUnicodeChar(int mode, unsigned c) {
  int n = 0;
  const VEKUC2Bytes* text = _UCSView(n);
  if (!text) return nullptr;
  int units = 0;
  if (mode == VEKStripAll) {
    int kept = 0;
    // CodePointAt sets units before the loop step uses it. This pass only measures; the second one
    // below repeats the same decisions while copying, so the two tests must stay in agreement.
    for (int i = 0; i < n; i += units)
      if (CodePointAt(text, i, n, units) != c) kept += units;
    // Sharing is limited to UTF-16 text. Multibyte text that loses nothing is still returned as a
    // new UTF-16 copy.
    if (kept == n && IsUnicode()) {
      AddRef();
      return this;
    }
    if (kept == 0) return GetEmptyString();
    Rep* r = NewUCSRep(kept);
    if (!r) return nullptr;
    VEKUC2Bytes* out = r->_GetUCSMain();
    for (int i = 0; i < n; i += units) {
      if (CodePointAt(text, i, n, units) == c) continue;
      for (int k = 0; k < units; ++k) *out++ = text[i + k];
    }
    return r;
  }
  int begin = 0;
  int end = n;
  // end and begin are passed as the limits of the lookups, so a pair is joined only when both
  // halves lie in the range that is left.
  if (mode & VEKStripLeading)
    while (begin < end && CodePointAt(text, begin, end, units) == c) begin += units;
  if (mode & VEKStripTrailing)
    while (end > begin && CodePointBefore(text, begin, end, units) == c) end -= units;
  if (begin == 0 && end == n && IsUnicode()) {
    AddRef();
    return this;
  }
  if (begin == end) return GetEmptyString();
  Rep* r = NewUCSRep(end - begin);
  if (!r) return nullptr;
  std::memcpy(r->_GetUCSMain(), text + begin, Units(end - begin) * sizeof(VEKUC2Bytes));
  return r;
}

// ---- characters and wildcards ------------------------------------------------------------

VEKUnicodeChar VEKInterUnicodeString::GetAt(unsigned i) {
  int n = 0;
  const VEKUC2Bytes* text = _UCSView(n);
  if (!text || i >= static_cast<unsigned>(n)) return VEKUnicodeChar();
  int units = 0;
  // i counts units, not characters. In D83D DE00, index 0 gives U+1F600, while index 1 gives the
  // low surrogate DE00 alone. An index outside the text gives a default-constructed character.
  return VEKUnicodeChar::BuildFromUCChar32(CodePointAt(text, static_cast<int>(i), n, units));
}

namespace {

// Literal tokens hold unit values from 0 to FFFF, so negative markers cannot be mistaken for one.
// This lets a quoted wildcard character stay a literal.
constexpr int32_t kAnySequence = -1;
constexpr int32_t kAnyOne = -2;

// The pattern as tokens: a wildcard, or one literal unit. Text between two apostrophes is
// literal and a doubled apostrophe stands for one; an apostrophe without a closing partner
// is an ordinary character. Returns the number of tokens (at most n).
int RemoveQuotePairs(const VEKUC2Bytes* pattern, int n, uint32_t anySequence, uint32_t anyOne,
                     int32_t* tokens) {
  constexpr VEKUC2Bytes kQuote = u'\'';
  int count = 0;
  int i = 0;
  while (i < n) {
    const VEKUC2Bytes u = pattern[i];
    // The wildcards are compared before the apostrophe is considered, and anySequence wins if both
    // parameters are equal. Each token uses up at least one pattern unit, which is why a buffer of
    // n tokens is enough.
    if (u == anySequence) {
      tokens[count++] = kAnySequence;
      ++i;
    } else if (u == anyOne) {
      tokens[count++] = kAnyOne;
      ++i;
    } else if (u != kQuote) {
      tokens[count++] = u;
      ++i;
    } else if (i + 1 < n && pattern[i + 1] == kQuote) {
      tokens[count++] = kQuote;
      i += 2;
    } else {
      // Look for the closing apostrophe; inside, every unit is literal.
      int j = i + 1;
      int closed = -1;
      while (j < n) {
        if (pattern[j] == kQuote) {
          // A doubled apostrophe inside the quotes does not close them, so the search steps over
          // both units.
          if (j + 1 < n && pattern[j + 1] == kQuote) {
            j += 2;
            continue;
          }
          closed = j;
          break;
        }
        ++j;
      }
      // Without a closing partner only the apostrophe itself is consumed. Scanning resumes right
      // behind it, so wildcards later in the pattern keep their meaning.
      if (closed < 0) {
        tokens[count++] = kQuote;
        ++i;
        continue;
      }
      for (j = i + 1; j < closed; ++j) {
        tokens[count++] = pattern[j];
        // The token for the first of the two is already stored; this skips the second. The pattern
        // 'it''s' thus gives the four literals i, t, ' and s.
        if (pattern[j] == kQuote) ++j;  // a doubled apostrophe
      }
      i = closed + 1;
    }
  }
  return count;
}

// Whole-text match without recursion: on a mismatch only the latest any-sequence token is
// widened by one unit, which is enough because an earlier one can never help; the work is
// at most text length x token count.
bool MatchTokens(const VEKUC2Bytes* text, int n, const int32_t* tokens, int m) {
  int t = 0;
  int p = 0;
  int starToken = -1;
  int starText = 0;
  while (t < n) {
    // An any-one token takes one UTF-16 unit, so a character stored as a surrogate pair needs two
    // of them.
    if (p < m && tokens[p] != kAnySequence && (tokens[p] == kAnyOne || tokens[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < m && tokens[p] == kAnySequence) {
      starToken = p++;
      starText = t;
    } else if (starToken >= 0) {
      // Goes back to the token behind the latest any-sequence and lets that sequence swallow one
      // more unit. For tokens * b on "abcb", the match at index 1 leaves text over, so the search
      // restarts at 2, then 3, and ends there with a full match.
      p = starToken + 1;
      t = ++starText;
    } else {
      return false;
    }
  }
  while (p < m && tokens[p] == kAnySequence) ++p;
  // The text is used up here, and leftover any-sequence tokens have been skipped because they
  // match nothing at all. Any other leftover token means no match, so empty text matches an empty
  // pattern or one of any-sequence tokens only.
  return p == m;
}

}  // namespace

unsigned char VEKInterUnicodeString::WildMatch(Rep* pattern, unsigned anySequence, unsigned anyOne) {
  if (!pattern) return 0;
  int n = 0, m = 0;
  const VEKUC2Bytes* text = _UCSView(n);
  const VEKUC2Bytes* units = pattern->_UCSView(m);
  if (!text || !units) return 0;
  constexpr int kLocalTokens = 128;
  int32_t local[kLocalTokens];
  int32_t* tokens = local;
  // Patterns of up to 128 units use the stack buffer. Longer ones get m entries, the most that
  // RemoveQuotePairs can produce. A failed allocation, like a missing view, is answered with 0,
  // the same as no match.
  if (m > kLocalTokens) {
    tokens = static_cast<int32_t*>(vekplat::Alloc(Units(m) * sizeof(int32_t)));
    if (!tokens) return 0;
  }
  const int count = RemoveQuotePairs(units, m, anySequence, anyOne, tokens);
  const bool match = MatchTokens(text, n, tokens, count);
  // Only a buffer obtained from Alloc is freed; tokens still equals local when the stack buffer
  // was used.
  if (tokens != local) vekplat::Free(tokens);
  return match ? 1 : 0;
}
