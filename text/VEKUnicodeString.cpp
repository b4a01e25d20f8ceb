// VEKUnicodeString: construction, rebuilding from other forms, reading the text and
// comparison. The work is done by the representation (VEKInterUnicodeString); a member
// stores the representation it returns.
#include "VEKUnicodeString.h"

#include <climits>
#include <cstring>
#include <istream>
#include <new>
#include <ostream>
#include <string_view>

#include "QALSysCodePage.h"
#include "QALSysUCAlgorithm.h"
#include "platform/com.h"
#include "platform/nls.h"
#include "text/internal/LineReader.h"
#include "text/internal/StringAccess.h"

using Rep = VEKInterUnicodeString;

namespace {
// A string on this buffer is empty but usable, while a null m_buffer marks one whose
// representation was moved away.
void* EmptyBuffer() { return Rep::GetEmptyString()->_GetBuffer(); }
// Gives a text without units a valid address, so that StrCollate does not pass a null pointer on.
constexpr VEKUC2Bytes kNoUnits[1] = {0};
}  // namespace

// ---- construction, assignment, destruction -----------------------------------------------

VEKUnicodeString::VEKUnicodeString() : m_buffer(EmptyBuffer()) {}

VEKUnicodeString::VEKUnicodeString(const VEKUnicodeString& other) : m_buffer(other.m_buffer) {
  if (m_buffer) _Rep()->AddRef();
}

VEKUnicodeString::VEKUnicodeString(VEKUnicodeString&& other) noexcept : m_buffer(other.m_buffer) {
  other.m_buffer = nullptr;
}

VEKUnicodeString& VEKUnicodeString::operator=(VEKUnicodeString&& other) noexcept {
  // The old representation goes to other, which releases it later; nothing is released here.
  void* mine = m_buffer;
  m_buffer = other.m_buffer;
  other.m_buffer = mine;
  return *this;
}

VEKUnicodeString& VEKUnicodeString::operator=(const VEKUnicodeString& other) {
  VEKStringAccess::CopyPointer(m_buffer, other.m_buffer);
  return *this;
}

VEKUnicodeString::VEKUnicodeString(const VEKUnicodeString& text, unsigned count)
    : m_buffer(EmptyBuffer()) {
  // An unset text leaves the new string empty.
  if (Rep* rep = text._Rep()) _Update(Rep::CreateString(rep, count));
}

VEKUnicodeString::VEKUnicodeString(const VEKUnicodeChar& c, unsigned count) : m_buffer(EmptyBuffer()) {
  _Update(Rep::CreateString(c.m_code, count));
}

VEKUnicodeString::VEKUnicodeString(const char* text) : m_buffer(EmptyBuffer()) {
  _BuildFromChar(text, -1);
}

VEKUnicodeString::VEKUnicodeString(const char* text, unsigned n) : m_buffer(EmptyBuffer()) {
  if (!text || n == 0) return;
  // The search stays within n bytes, so text needs no terminator when n is right. An earlier NUL
  // ends it: the bytes "ab", NUL, "cd" with n = 5 give length 2.
  const void* nul = std::memchr(text, 0, n);
  const size_t length = nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : n;
  // Tested before the cast to int below; a text that is too long leaves the string empty.
  if (length > static_cast<size_t>(Rep::kMaxLength)) return;
  _BuildFromChar(text, static_cast<int>(length));
}

VEKUnicodeString& VEKUnicodeString::operator=(const char* text) {
  if (m_buffer) _BuildFromChar(text, -1);
  return *this;
}

VEKUnicodeString::~VEKUnicodeString() {
  if (m_buffer) _Rep()->Release();
  m_buffer = nullptr;
}

void VEKUnicodeString::Reset() {
  if (!m_buffer) return;
  // Unlike a move, this leaves the string on the empty representation, ready to be built again.
  _Rep()->Release();
  m_buffer = EmptyBuffer();
}

void VEKUnicodeString::_BuildFromChar(const char* text, int n) {
  if (m_buffer) _Update(_Rep()->BuildFromChar(text, n));
}

VEKUnicodeString VEKUnicodeString::_Adopt(Rep* rep) {
  // Starting from an empty string means that a null rep, as after a failed allocation, gives an
  // empty result and not an unset one.
  VEKUnicodeString s;
  if (rep) s._Store(rep);
  return s;
}

// ---- rebuilding ----------------------------------------------------------------------------

int VEKUnicodeString::BuildFromUCChar(const VEKUC2Bytes* units, int n) {
  if (!m_buffer) return -1;
  Rep* rep = _Rep()->BuildFromUCChar(units, n);
  if (!_Update(rep)) return -1;
  // An empty result counts as -1 too, although the string has taken it.
  return rep->IsEmptyRep() ? -1 : 1;
}

int VEKUnicodeString::BuildFromUTF16(const VEKUC2Bytes* units, unsigned n) {
  if (!m_buffer) return -1;
  if (!units || n == 0) {
    // No input empties the string, whereas a count that is too large, tested next, keeps the old
    // text; both give -1.
    Reset();
    return -1;
  }
  // Has to come before the cast: 0xFFFFFFFF would turn into -1, which asks for reading up to a
  // NUL.
  if (n > static_cast<unsigned>(Rep::kMaxLength)) return -1;
  return BuildFromUCChar(units, static_cast<int>(n));
}

int VEKUnicodeString::BuildFromWChar(const VEKUC2Bytes* units) { return BuildFromUCChar(units, -1); }

int VEKUnicodeString::BuildFromUTF8(const char* bytes, unsigned n) {
  if (!m_buffer) return 0;
  return _Update(_Rep()->BuildFromUTF8(bytes, n)) ? 0 : -1;
}

int VEKUnicodeString::BuildFromBSTR(const BSTR& text) {
  if (!m_buffer) return -1;
  if (!text) {
    Reset();
    return -1;
  }
  // The length comes from the BSTR itself, so a NUL inside the text does not end it.
  const UINT n = vekplat::SysStringLen(text);
  if (n > static_cast<UINT>(Rep::kMaxLength)) return -1;
  // Handled here because BuildFromUCChar reports an empty text as -1, while an empty BSTR is a
  // success. A null one, above, is not.
  if (n == 0) {
    Reset();
    return 0;
  }
  return BuildFromUCChar(text, static_cast<int>(n)) == 1 ? 0 : -1;
}

std::istream& VEKUnicodeString::BuildFromStream(std::istream& in, int skip) {
  if (!m_buffer) return in;
  // The pieces are appended one after another, so the old text has to go first.
  Reset();
  // The newline stays in the stream.
  vek::text::ReadLinePieces(in, skip, false, [this](const char* piece, int n) {
    return _Update(_Rep()->AppendToMBCS(piece, n));
  });
  return in;
}

// ---- reading the text -------------------------------------------------------------------------

const char* VEKUnicodeString::ConvertToChar() const { return m_buffer ? _Rep()->ConvertToChar() : ""; }

const VEKUC2Bytes* VEKUnicodeString::ConvertToUCChar() const {
  // Null for an unset string, where ConvertToChar gives "".
  return m_buffer ? _Rep()->ConvertToUCChar() : nullptr;
}

void VEKUnicodeString::ConvertToUTF16(VEKUC2Bytes* out, unsigned* count) const {
  int n = 0;
  const VEKUC2Bytes* units = m_buffer ? _Rep()->_UCSView(n) : nullptr;
  if (!units) n = 0;
  // No terminator is written, and out must have room for all units. With a null out the call only
  // reports the count, which lets a caller size its buffer first.
  if (out && n > 0) std::memcpy(out, units, static_cast<size_t>(n) * sizeof(VEKUC2Bytes));
  if (count) *count = static_cast<unsigned>(n);
}

void VEKUnicodeString::ConvertToWChar(VEKUC2Bytes* out) const {
  if (!out) return;
  int n = 0;
  const VEKUC2Bytes* units = m_buffer ? _Rep()->_UCSView(n) : nullptr;
  if (!units) n = 0;
  if (n > 0) std::memcpy(out, units, static_cast<size_t>(n) * sizeof(VEKUC2Bytes));
  // Here the text is terminated, so out needs one unit more than the text has; an unset string
  // gives just the NUL.
  out[n] = 0;
}

void VEKUnicodeString::ConvertToUTF8(char* out, unsigned* count) const {
  if (m_buffer) {
    _Rep()->ConvertToUTF8(out, count);
  } else if (count) {
    *count = 0;
  }
}

void VEKUnicodeString::ConvertToBSTR(BSTR* out) const {
  // An unset string leaves *out as it was.
  if (!out || !m_buffer) return;
  int n = 0;
  // The caller owns the new BSTR and frees it with SysFreeString. An earlier value of *out is
  // overwritten without being freed. Passing the length keeps NULs inside the text.
  const VEKUC2Bytes* units = _Rep()->_UCSView(n);
  *out = units ? vekplat::SysAllocStringLen(units, static_cast<UINT>(n)) : nullptr;
}

int VEKUnicodeString::GetLengthInChar() const { return m_buffer ? _Rep()->GetLengthInChar() : 0; }

int VEKUnicodeString::GetLengthInByte() const { return m_buffer ? _Rep()->GetLengthInByte() : 0; }

int VEKUnicodeString::IsNull() const { return (!m_buffer || _Rep()->GetMainLength() == 0) ? 1 : 0; }

VEKUnicodeChar VEKUnicodeString::operator[](unsigned i) const {
  return m_buffer ? _Rep()->GetAt(i) : VEKUnicodeChar();
}

const GUID& VEKUnicodeString::ClassId() {
  // Initialised at compile time and static, so the returned reference stays valid after the call.
  static constinit const GUID kNone = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
  return kNone;
}

// ---- comparison --------------------------------------------------------------------------

int VEKUnicodeString::Compare(const VEKUnicodeString& other) const {
  // The result is not an order: 2 stands for the same representation, or two unset strings, and 0
  // is given when just one is unset.
  if (m_buffer == other.m_buffer) return 2;
  if (!m_buffer || !other.m_buffer) return 0;
  return _Rep()->CompareToMBCS(other._Rep());
}

bool VEKUnicodeString::operator==(const VEKUnicodeString& other) const {
  // Two unset strings are equal, as both buffers are null, but an unset string does not equal an
  // empty one.
  if (this == &other || m_buffer == other.m_buffer) return true;
  if (!m_buffer || !other.m_buffer) return false;
  return _Rep()->MemCompare(other._Rep()) == 0;
}

bool VEKUnicodeString::operator==(const char* text) const {
  int n = 0;
  const char* bytes = m_buffer ? _Rep()->_MBCSView(n) : "";
  if (!bytes) bytes = "";
  // Lengths count as well, so a string with a NUL inside, such as "a", NUL, "b", does not equal
  // "a".
  return std::string_view(bytes, static_cast<size_t>(n)) == std::string_view(text ? text : "");
}

int VEKUnicodeString::SortCompare(const VEKUnicodeString& other) const { return SortCompare(other, 0); }

int VEKUnicodeString::SortCompare(const VEKUnicodeString& other, int mode) const {
  // This test comes first, so an unset string gives -1 even against another unset one; an unset
  // other is compared as empty.
  if (!m_buffer) return -1;
  Rep* theirs = other.m_buffer ? other._Rep() : Rep::GetEmptyString();
  return _Rep()->SortCompare(theirs, mode);
}

int QALSysCompareUnicodeStrings(const VEKUnicodeString& a, const VEKUnicodeString& b) {
  // Equality is settled first, so a failed less-than can only mean 1.
  if (a == b) return 0;
  return a < b ? -1 : 1;
}

int QALSysCmpUnicodeStrings(const VEKUnicodeString* a, const VEKUnicodeString* b) {
  if (!a && !b) return 0;
  // One null pointer gives 1 whichever side it is on, so the result tells that the two differ, not
  // which comes first.
  if (!a || !b) return 1;
  return QALSysCompareUnicodeStrings(*a, *b);
}

namespace {
// An unset string or one whose view cannot be made yields zero units at a valid address, and so
// collates as empty.
const VEKUC2Bytes* UnitsOf(const VEKUnicodeString& s, int& n) {
  n = 0;
  Rep* rep = VEKStringAccess::Rep(s);
  const VEKUC2Bytes* units = rep ? rep->_UCSView(n) : nullptr;
  if (!units) n = 0;
  return units ? units : kNoUnits;
}
}  // namespace

int QAL::StrCollate(const VEKUnicodeString& a, const VEKUnicodeString& b) {
  int na = 0, nb = 0;
  const VEKUC2Bytes* ua = UnitsOf(a, na);
  const VEKUC2Bytes* ub = UnitsOf(b, nb);
  return vekplat::CrtCollateW(ua, na, ub, nb);
}

// ---- UTF-8 output ------------------------------------------------------------------------

bool QAL::internal::_GetStringAs(const char*& bytes, unsigned& length, const VEKUnicodeString& text) {
  // The multibyte form can be used directly in this case. The bytes are borrowed from text, so
  // they hold only while it is unchanged, and false tells the caller not to free them.
  if (Rep::IsUnicodeMBCS()) {
    bytes = text.ConvertToChar();
    length = static_cast<unsigned>(text.GetLengthInByte());
    return false;
  }
  // The UTF-16 view sizes the buffer: a text whose view cannot be made is not written.
  int viewUnits = 0;
  VEKInterUnicodeString* rep = VEKStringAccess::Rep(text);
  // An unset text counts as a view of zero units and still gets a buffer, for the NUL alone.
  const bool haveView = !rep || rep->_UCSView(viewUnits);
  const size_t units = static_cast<size_t>(viewUnits);
  // UTF-8 needs at most three bytes for a UTF-16 unit, so four leave a margin, and one is for the
  // NUL: 3 units get 13 bytes.
  char* buffer = haveView ? new (std::nothrow) char[4 * units + 1] : nullptr;
  if (!buffer) {
    // The literal must not be deleted, hence false here as well.
    bytes = "";
    length = 0;
    return false;
  }
  unsigned count = 0;
  text.ConvertToUTF8(buffer, &count);
  buffer[count] = 0;
  bytes = buffer;
  length = count;
  // True hands the buffer to the caller, who frees it with delete[].
  return true;
}

std::ostream& QAL::UCS::internal::StreamInsertUTF8(std::ostream& out, const VEKUnicodeString& text) {
  const char* bytes = nullptr;
  unsigned length = 0;
  const bool owned = QAL::internal::_GetStringAs(bytes, length, text);
  // The explicit length lets NULs inside the text through, and inserting with << respects the
  // stream's width and fill.
  out << std::string_view(bytes, length);
  // Only after the output, since the view does not own the bytes.
  if (owned) delete[] bytes;
  return out;
}
