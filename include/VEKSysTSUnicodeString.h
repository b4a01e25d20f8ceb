// VEKSysTSUnicodeString: the string type held by the generated containers. The layout and
// representation of VEKUnicodeString (one pointer to the characters of a shared,
// copy-on-write VEKInterUnicodeString), so values move between it, VEKUnicodeString and
// VEKString without copying text (QAL::Copy, QAL::Move). Copies share the representation;
// distinct objects that share one may be used by any number of threads (second views and
// hash keys are built race-free), one object by one thread at a time.
//
// Positions and lengths count UTF-16 code units unless a member says otherwise. Members
// check their ranges instead of adjusting them: S_OK (0) on success, E_FAIL for a range or
// argument error and E_OUTOFMEMORY when memory ran out; on any error the string is left
// unchanged. Searches give -1 when nothing is found; the boolean members give 0 or 1.
// Char text is taken as multibyte text of the environment code page, unchecked.
// States as for VEKUnicodeString: only a move (its source) and destruction leave a string
// unset; an unset string accepts destruction, assignment and the read-only members.
#pragma once

#include <cstddef>

#include "VEKInterUnicodeString.h"
#include "VEKTypes.h"
#include "VEKUnicodeString.h"

class VEKString;
class VEKSysTSVectorOfUnicodeString;
struct VEKStringAccess;

class VEK_EXPORT VEKSysTSUnicodeString {
 public:
  // ---- construction, assignment, destruction ---------------------------------------
  VEKSysTSUnicodeString();
  VEKSysTSUnicodeString(const VEKSysTSUnicodeString& other);  // shares; unset stays unset
  VEKSysTSUnicodeString(VEKSysTSUnicodeString&& other) noexcept;  // other becomes unset
  VEKSysTSUnicodeString& operator=(VEKSysTSUnicodeString&& other) noexcept;  // swaps
  VEKSysTSUnicodeString& operator=(const VEKSysTSUnicodeString& other);
  // The bytes up to the NUL become the multibyte main view; null gives the empty string.
  VEKSysTSUnicodeString(const char* text);  // NOLINT: implicit by design
  // UTF-16 up to the NUL unit; or n units (BuildFromUCChar).
  VEKSysTSUnicodeString(const VEKUC2Bytes* units);  // NOLINT: implicit by design
  VEKSysTSUnicodeString(const VEKUC2Bytes* units, int n);
  // The UTF-16 units [start, end) of s as a new UTF-16 string; the empty string when s is
  // unset or the range fails 0 <= start <= end <= s's UTF-16 length.
  VEKSysTSUnicodeString(const VEKSysTSUnicodeString& s, int start, int end);
  // Rebuild from char text (null: the empty string) or from UTF-16 up to the NUL unit; an
  // unset string stays unset.
  VEKSysTSUnicodeString& operator=(const char* text);
  VEKSysTSUnicodeString& operator=(const VEKUC2Bytes* units);
  ~VEKSysTSUnicodeString();
  void _BuildFromChar(const char* text) { *this = text; }
  // A set string that is not empty becomes the empty string.
  void _Reset();

  // Allocation through the library's allocator: `new VEKSysTSUnicodeString` yields null
  // when memory is exhausted.
  static void* operator new(size_t size) noexcept;
  static void* operator new[](size_t size) noexcept;
  static void* operator new(size_t, void* place) noexcept { return place; }
  static void operator delete(void* p) noexcept;
  static void operator delete[](void* p) noexcept;

  // ---- building ----------------------------------------------------------------------
  // The text becomes n UTF-16 units (n < 0: up to the NUL unit; a null units: none), in
  // place when the representation is exclusive, UTF-16 and large enough. 1 when text was
  // stored; -1 when the result is empty, the string is unset or memory ran out (kept).
  int BuildFromUCChar(const VEKUC2Bytes* units, int n);
  // Null or n 0: the empty string. Otherwise n bytes of UTF-8 (kept as the multibyte main
  // view in a UTF-8 environment, else decoded to UTF-16). 0; -1 when memory ran out. An
  // unset string gives 0 and stays unset.
  int BuildFromUTF8(const char* bytes, unsigned n);
  // The value formatted by format becomes the multibyte main view, under the rules of
  // VEKUnicodeString::BuildFromNum for an int (one conversion: d, i, u, o, x, X or c with
  // flags, width, precision and the lengths hh, h, l, I32, ll or I64). E_FAIL for another
  // format or fewer than 1 or more than 39 characters; E_OUTOFMEMORY (text kept). An unset
  // string gives the same results and stays unset.
  [[nodiscard]] HRESULT BuildFromNum(int value, const char* format);
  // Reads value from the multibyte text with format, under the rules of
  // VEKUnicodeString::ConvertToNum for an int: S_OK when the value was stored; E_FAIL
  // when the format is refused, the text does not match or the value is out of range
  // (value unchanged).
  [[nodiscard]] HRESULT ConvertToNum(int& value, const char* format) const;
  // Room for n characters of the main view's kind (bytes or UTF-16 units) without losing
  // any text: an exclusive representation with room is kept, else the text moves to a new
  // one for max(n, length) characters. n < 1 empties the string. E_FAIL for an unset
  // string, E_OUTOFMEMORY (unchanged).
  [[nodiscard]] HRESULT SetCapacity(int n);
  // The same with the kind given (utf16 non-zero: UTF-16); the other kind takes the
  // corresponding view of the text.
  [[nodiscard]] HRESULT _SetCapacity(int n, unsigned char utf16);

  // ---- reading the text --------------------------------------------------------------
  // As for VEKUnicodeString.
  const char* ConvertToChar() const;
  const VEKUC2Bytes* ConvertToUCChar() const;
  void ConvertToUTF8(char* out, unsigned* count) const;
  int GetLengthInByte() const;
  int GetLengthInChar() const;

  // ---- appending and editing -----------------------------------------------------------
  // As VEKUnicodeString::Append.
  [[nodiscard]] HRESULT Append(const VEKSysTSUnicodeString& text);
  VEKSysTSUnicodeString& operator+=(const VEKSysTSUnicodeString& text) {
    (void)Append(text);
    return *this;
  }
  // The texts in order in one step, in this string's main view (the UTF-16 or multibyte
  // views of the arguments; unset ones count as empty), into exactly the new length. The
  // empty string takes a UTF-16 main view when one of the texts has one.
  [[nodiscard]] HRESULT Append(const VEKSysTSUnicodeString& a, const VEKSysTSUnicodeString& b);
  [[nodiscard]] HRESULT Append(const VEKSysTSUnicodeString& a, const VEKSysTSUnicodeString& b,
                 const VEKSysTSUnicodeString& c);
  // Appends the characters [start, end) of s's view of this string's kind: bytes of its
  // multibyte view onto a multibyte main view, units of its UTF-16 view onto a UTF-16 one.
  // The range must lie in that view and not be empty (E_FAIL otherwise). The empty string
  // takes the UTF-16 units [start, end) of s instead (the sub-range constructor).
  [[nodiscard]] HRESULT Append(const VEKSysTSUnicodeString& s, int start, int end);
  // ReplaceRange(pos, pos, s).
  [[nodiscard]] HRESULT Insert(int pos, const VEKSysTSUnicodeString& s);
  // Inserts the characters [start, end) of s at pos. pos counts in this string's main view
  // (bytes or UTF-16 units); at its end the range is appended (Append(s, start, end)),
  // elsewhere the UTF-16 units [start, end) of s are inserted at UTF-16 position pos. The
  // range must lie in the view it is taken from and not be empty.
  [[nodiscard]] HRESULT Insert(int pos, const VEKSysTSUnicodeString& s, int start, int end);
  // Replaces the units [start, end) by s.
  [[nodiscard]] HRESULT ReplaceRange(int start, int end, const VEKSysTSUnicodeString& s);
  // Replaces the first occurrence of old at or after from: its position, or -1.
  int ReplaceSubString(const VEKSysTSUnicodeString& old, const VEKSysTSUnicodeString& text, int from);
  // Replaces every non-overlapping occurrence of old, left to right, in one new UTF-16
  // text. S_OK; S_FALSE (unchanged) when old is empty, unset or absent.
  [[nodiscard]] HRESULT ReplaceAll(const VEKSysTSUnicodeString& old, const VEKSysTSUnicodeString& text);
  // The UTF-16 units [start, end) (the sub-range constructor).
  VEKSysTSUnicodeString SubString(int start, int end) const { return VEKSysTSUnicodeString(*this, start, end); }
  [[nodiscard]] HRESULT ToLower();
  [[nodiscard]] HRESULT ToUpper();

  // ---- searching and comparing -----------------------------------------------------------
  // Position of s searching forward from from, or backward with from counted from the end;
  // -1 for an unset or empty s or a from outside the text.
  int SearchSubString(const VEKSysTSUnicodeString& s, int from) const;
  int SearchSubStringBackward(const VEKSysTSUnicodeString& s, int from) const;
  // 1 when s (unset or empty: always) occurs at pos.
  unsigned char IsSubStringAt(int pos, const VEKSysTSUnicodeString& s) const;
  // -1, 0 or 1 over the UTF-16 views up to the first difference or NUL; ignoreCase
  // compares the units after towlower (_wcsicmp). An unset string counts as empty.
  int Compare(const VEKSysTSUnicodeString& s, unsigned char ignoreCase) const;
  // Exact equality of the texts (the same object is equal; an unset left side is not).
  unsigned char operator==(const VEKSysTSUnicodeString& other) const;
  unsigned char operator!=(const VEKSysTSUnicodeString& other) const { return *this == other ? 0 : 1; }
  // Code-unit order (an unset right side counts as empty); an unset left side is below
  // everything.
  int _SortCompare(const VEKSysTSUnicodeString& other) const;
  unsigned char operator<(const VEKSysTSUnicodeString& other) const { return _SortCompare(other) < 0; }
  unsigned char operator<=(const VEKSysTSUnicodeString& other) const { return _SortCompare(other) <= 0; }
  unsigned char operator>(const VEKSysTSUnicodeString& other) const { return _SortCompare(other) > 0; }
  unsigned char operator>=(const VEKSysTSUnicodeString& other) const { return _SortCompare(other) >= 0; }

  // ---- container support ---------------------------------------------------------------
  // The cached 31-bit hash key, equal for equal text whichever view holds it; 0 unset.
  unsigned int HashFunc() const;
  // The UTF-16 text in memory order and its size in bytes (2 x the UTF-16 length); null
  // and 0 for an unset string.
  const char* GetBinDump(unsigned& size) const;
  // Clears parts, then appends the pieces between the separators (empty pieces kept). An
  // empty or unset separator gives the whole text. S_OK; E_OUTOFMEMORY (parts emptied).
  [[nodiscard]] HRESULT Split(const VEKSysTSUnicodeString& separator, VEKSysTSVectorOfUnicodeString& parts) const;
  // S_OK when 0 <= start <= end <= the length of the main view (bytes or UTF-16 units);
  // E_FAIL otherwise and for an unset string.
  [[nodiscard]] HRESULT _CheckRange(int start, int end) const;

 private:
  VEKInterUnicodeString* _Rep() const {
    return m_buffer ? VEKInterUnicodeString::_FromBuffer(m_buffer) : nullptr;
  }
  void _Store(VEKInterUnicodeString* rep) { m_buffer = rep->_GetBuffer(); }
  // Stores rep unless it is null: S_OK, or E_OUTOFMEMORY (the old one kept).
  [[nodiscard]] HRESULT _Update(VEKInterUnicodeString* rep) {
    if (!rep) return E_OUTOFMEMORY;
    _Store(rep);
    return S_OK;
  }
  void* m_buffer;

  friend struct VEKStringAccess;
};

namespace QAL {
// target shares source's representation (an unset source leaves target unset).
VEK_EXPORT void Copy(VEKSysTSUnicodeString& target, const VEKSysTSUnicodeString& source);
VEK_EXPORT void Copy(VEKSysTSUnicodeString& target, const VEKUnicodeString& source);
VEK_EXPORT void Copy(VEKUnicodeString& target, const VEKSysTSUnicodeString& source);
VEK_EXPORT void Copy(VEKSysTSUnicodeString& target, const VEKString& source);
VEK_EXPORT void Copy(VEKString& target, const VEKSysTSUnicodeString& source);
// target takes source's representation; a set source is left empty, an unset one unset.
VEK_EXPORT void Move(VEKSysTSUnicodeString& target, VEKSysTSUnicodeString& source);
VEK_EXPORT void Move(VEKSysTSUnicodeString& target, VEKUnicodeString& source);
VEK_EXPORT void Move(VEKUnicodeString& target, VEKSysTSUnicodeString& source);
VEK_EXPORT void Move(VEKSysTSUnicodeString& target, VEKString& source);
VEK_EXPORT void Move(VEKString& target, VEKSysTSUnicodeString& source);
}  // namespace QAL
