// QALSysPath: building, classification, checks, canonical form, comparison, text,
// composition, extensions and splitting.
#include "QALSysPath.h"

#include <cstring>
#include <utility>

#include "QALSysUCAlgorithm.h"
#include "VEKSysTSUnicodeString.h"
#include "platform/base.h"
#include "platform/files.h"
#include "system/internal/QALSysPathInternals.h"

namespace {

using Internals = QALSysPathInternals;

constexpr uint32_t kUrlMask = QALSysPathTypeHttp | QALSysPathTypeHttps;
// A canonical prefix is at most this many units longer than the one it replaces.
constexpr size_t kMaxGrowth = 6;
// Texts after the prefix at least this long keep their "." and ".." components.
constexpr size_t kResolveLimit = 260;
// The largest size_t, so it cannot be mistaken for an index or length within a path, all of which
// stay below QALSysPathMaxLength. The searches use it for "not found" and CanonicalPart for
// failure.
constexpr size_t kNoText = static_cast<size_t>(-1);

bool IsLetter(VEKUC2Bytes c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool IsSep(VEKUC2Bytes c) { return Internals::IsSeparator(c); }

// Whether text begins with the ASCII word, letter case ignored.
bool StartsWithNoCase(const VEKUC2Bytes* text, size_t n, const char* word) {
  // The word's terminator ends the loop and n is tested before text[i] is read, so the text itself
  // needs no terminator.
  for (size_t i = 0; word[i]; ++i) {
    if (i >= n) return false;
    if (vekplat::UpcaseNameUnit(text[i]) != vekplat::UpcaseNameUnit(static_cast<unsigned char>(word[i])))
      return false;
  }
  return true;
}

// "\\?\" with either separator.
bool HasExtendedPrefix(const VEKUC2Bytes* t, size_t n) {
  return n >= 4 && IsSep(t[0]) && IsSep(t[1]) && t[2] == u'?' && IsSep(t[3]);
}

// Separators pass, while ':' and '?' do not. Since "C:" and "\\?\" contain those two, CheckText
// has to begin after the prefix that Classify measured.
bool IsForbiddenInPath(VEKUC2Bytes c) {
  if (c < 32) return true;
  switch (c) {
    case u'<': case u'>': case u':': case u'"': case u'|': case u'?': case u'*':
      return true;
    default:
      return false;
  }
}

bool IsForbiddenInUrl(VEKUC2Bytes c) { return c < 32 || c > 125; }

// True when the result pointer says that an earlier step failed.
bool Skip(const HRESULT* result) { return result && FAILED(*result); }
// Skip and Store make a chain of calls sticky: once *result holds a failure, later steps do
// nothing and the first error survives. The caller must therefore set *result to a success code
// beforehand. With a null result each step runs and its outcome is dropped.
void Store(HRESULT* result, HRESULT hr) {
  if (result) *result = hr;
}

// The part of a drive or UNC path after "\\?\" or "\\?\UNC\": [b, e) of t, rewritten in
// place from b. Returns the new end, or kNoText when a UNC path has no server.
size_t CanonicalPart(VEKUC2Bytes* t, size_t b, size_t e, bool drive) {
  // r reads and w writes in the same buffer. w does not overtake r, because a separator is written
  // between components where at least one was read. The one unit that may land beyond e is the "."
  // added at the end, and callers leave room for it.
  size_t r = b;
  if (!drive)
    while (r < e && t[r] == u'\\') ++r;
  // Counts the length the part would have with runs of separators reduced to one, before anything
  // is changed. The limit is thus compared with the collapsed length, not with the raw one.
  size_t collapsed = 0;
  bool previousSep = false;
  for (size_t i = r; i < e; ++i) {
    const bool sep = t[i] == u'\\';
    if (!sep || !previousSep) ++collapsed;
    previousSep = sep;
  }
  size_t w = b;
  // A long part is merely copied with its separator runs collapsed. Its "." and ".." stay as
  // ordinary components.
  if (collapsed >= kResolveLimit) {
    previousSep = false;
    for (size_t i = r; i < e; ++i) {
      const bool sep = t[i] == u'\\';
      if (sep && previousSep) continue;
      previousSep = sep;
      t[w++] = t[i];
    }
    return (!drive && w == b) ? kNoText : w;
  }

  // The root: "C:" with its separator, or the server and the share.
  bool rootSep = false;
  if (drive) {
    t[w++] = t[r++];
    t[w++] = t[r++];
    if (r < e && t[r] == u'\\') {
      t[w++] = u'\\';
      rootSep = true;
      while (r < e && t[r] == u'\\') ++r;
    }
  } else {
    // Reached for "\\" followed by nothing but separators: there is no server to build a root
    // from.
    if (r >= e) return kNoText;
    // The separator before the share is written when text follows the server, so "srv\" gives the
    // root "srv" and "srv\\share\a" gives "srv\share".
    for (int piece = 0; piece < 2 && r < e; ++piece) {
      if (piece == 1) t[w++] = u'\\';
      while (r < e && t[r] != u'\\') t[w++] = t[r++];
      while (r < e && t[r] == u'\\') ++r;
    }
  }
  // Nothing before this index can be removed by "..", which keeps the drive, or the server and
  // share, in place.
  const size_t rootEnd = w;
  // "C:a" names an entry relative to the current directory of drive C, unlike "C:\a". It gets no
  // separator after the colon, as that would change its meaning.
  const bool driveRelative = drive && !rootSep;
  while (r < e) {
    const size_t s = r;
    while (r < e && t[r] != u'\\') ++r;
    const size_t len = r - s;
    while (r < e && t[r] == u'\\') ++r;
    if (len == 1 && t[s] == u'.') continue;
    // Steps back over the last component written. For "C:\a\b\..\c", q stops at the start of "b",
    // w drops to the separator before it, and "c" is then written as "\c", giving "C:\a\c".
    if (len == 2 && t[s] == u'.' && t[s + 1] == u'.') {
      size_t q = w;
      while (q > rootEnd && t[q - 1] != u'\\') --q;
      // A ".." that was kept must not be cancelled by the next one: "C:..\..\a" stays as it is,
      // since its starting directory is unknown here.
      const bool lastIsUp = w - q == 2 && t[q] == u'.' && t[q + 1] == u'.';
      if (w > rootEnd && !lastIsUp) {
        w = q > rootEnd ? q - 1 : rootEnd;
        continue;
      }
      // At the root ".." goes nowhere; a drive-relative path keeps it.
      if (!driveRelative) continue;
    }
    // A drive root already ends in its separator, or is drive-relative and takes none, so its
    // first component follows directly. A UNC root ends without one, so each component brings its
    // own.
    if (w > rootEnd || !drive) t[w++] = u'\\';
    // Source and target may overlap once something earlier has been dropped, hence memmove.
    std::memmove(t + w, t + s, len * sizeof(VEKUC2Bytes));
    w += len;
  }
  // "C:." and "C:a\.." resolve to nothing after the colon. The "." keeps them distinct from a bare
  // "C:", which Build refuses.
  if (driveRelative && w == rootEnd) t[w++] = u'.';
  return w;
}

// The class's operator new is noexcept, so a failed allocation makes this return null instead of
// throwing. Callers have to test the result.
QALSysPathImpl* NewImpl() { return new QALSysPathImpl; }

}  // namespace

// ---- internals -----------------------------------------------------------------------------

size_t QALSysPathInternals::Length(const VEKUC2Bytes* text) {
  size_t n = 0;
  if (text)
    while (text[n]) ++n;
  return n;
}

// Lends the units of s; callers do not free them. A null string succeeds with null units and n =
// 0, which Build refuses and AppendUnits takes as empty. False means that the view could not be
// had, and callers report it as E_OUTOFMEMORY.
bool QALSysPathInternals::Units(const VEKUnicodeString& s, const VEKUC2Bytes*& units, size_t& n) {
  units = nullptr;
  n = 0;
  if (s.IsNull()) return true;
  // A string whose UTF-16 view cannot be made answers with the shared empty text.
  static const VEKUC2Bytes* const kEmptyView = VEKUnicodeString().ConvertToUCChar();
  units = s.ConvertToUCChar();
  const int length = s.GetLengthInChar();
  // The shared empty text is recognised by its address, not by its contents.
  if (!units || units == kEmptyView || length <= 0) return false;
  n = static_cast<size_t>(length);
  return true;
}

bool QALSysPathInternals::MakeString(VEKUnicodeString& out, const VEKUC2Bytes* units, size_t n) {
  if (n == 0) {
    out.Reset();
    return true;
  }
  return out.BuildFromUCChar(units, static_cast<int>(n)) == 1;
}

// Finds the kind of path and how many leading units belong to its prefix: 2 for "C:\a" and
// "\\srv\s", 6 for "\\?\C:\a", 8 for "\\?\UNC\srv\s", 0 for a relative path. It looks at the
// beginning alone, accepts either separator and never sets QALSysPathCanonical. On false the
// outputs must not be used.
bool QALSysPathInternals::Classify(const VEKUC2Bytes* t, size_t n, uint32_t& mask,
                                   uint16_t& prefix) {
  if (n >= 3 && t[0] == 1 && t[1] == 2 && IsSep(t[2])) {
    mask = QALSysPathTypeDLName, prefix = 3;
  } else if (n >= 7 && StartsWithNoCase(t, n, "http://")) {
    mask = QALSysPathTypeHttp, prefix = 7;
  } else if (n >= 8 && StartsWithNoCase(t, n, "https://")) {
    mask = QALSysPathTypeHttps, prefix = 8;
  } else if (n >= 2 && IsLetter(t[0]) && t[1] == u':') {
    mask = QALSysPathTypeDrive | QALSysPathTypeAbsolute, prefix = 2;
  } else if (n >= 2 && IsSep(t[0]) && IsSep(t[1])) {
    mask = QALSysPathTypeUNC | QALSysPathTypeAbsolute, prefix = 2;
    // Must come before the plain "\\?\" test, which would otherwise take "UNC" for a malformed
    // drive and refuse the path.
    if (n >= 8 && HasExtendedPrefix(t, n) && StartsWithNoCase(t + 4, n - 4, "UNC") &&
        IsSep(t[7])) {
      if (n >= 10 && IsLetter(t[8]) && t[9] == u':') return false;
      prefix = 8;
    } else if (n >= 4 && HasExtendedPrefix(t, n)) {
      // After "\\?\" a drive letter and colon are required, so other extended forms are refused,
      // among them a "\\?\UNC" cut off before its separator.
      if (n < 6 || !IsLetter(t[4]) || t[5] != u':') return false;
      mask = QALSysPathTypeDrive | QALSysPathTypeAbsolute, prefix = 6;
    }
  } else if (n >= 2 && IsLetter(t[0]) && IsSep(t[1])) {
    // One letter followed by a separator, as in "b\x", is refused, whereas "bb\x" falls through to
    // the relative case.
    return false;
  } else {
    mask = QALSysPathTypeRelative, prefix = 0;
  }
  return true;
}

HRESULT QALSysPathInternals::CheckText(const VEKUC2Bytes* t, size_t n, bool url, size_t prefix) {
  if (n >= QALSysPathMaxLength) return E_FAIL;
  // A text shorter than 256 units cannot hold a component longer than 255, so the count is skipped
  // for it.
  if (!url && n >= 256) {
    size_t component = 0;
    for (size_t i = HasExtendedPrefix(t, n) ? 4 : 0; i < n; ++i) {
      if (!IsSep(t[i])) {
        ++component;
        continue;
      }
      // A component is measured when the separator after it is reached. A last component without
      // one is not measured here, which is why AppendUnits checks the whole text again after
      // joining.
      if (component > 255) return E_FAIL;
      component = 0;
    }
  }
  for (size_t i = prefix; i < n; ++i)
    if (url ? IsForbiddenInUrl(t[i]) : IsForbiddenInPath(t[i])) return E_FAIL;
  return S_OK;
}

// Here units includes the terminator, so callers pass length + 1 or more. On failure the path is
// unchanged. On success the buffer may have moved, and pointers taken from m_path earlier are then
// stale.
bool QALSysPathInternals::Reserve(QALSysPathImpl& p, size_t units) {
  if (units <= p.m_capacity) return true;
  // Grows by at least half to keep repeated additions from reallocating each time: with a capacity
  // of 100, a request for 110 yields 150 and a request for 400 yields 400.
  size_t capacity = units < 64 ? 64 : units;
  if (p.m_capacity && capacity < p.m_capacity + p.m_capacity / 2)
    capacity = p.m_capacity + p.m_capacity / 2;
  auto* buffer = static_cast<VEKUC2Bytes*>(vekplat::Alloc(capacity * sizeof(VEKUC2Bytes)));
  if (!buffer) return false;
  if (p.m_path) {
    std::memcpy(buffer, p.m_path, (p.m_length + 1u) * sizeof(VEKUC2Bytes));
    vekplat::Free(p.m_path);
  } else {
    // A new buffer starts as a terminated empty text, matching a length of 0.
    buffer[0] = 0;
  }
  p.m_path = buffer;
  p.m_capacity = static_cast<uint32_t>(capacity);
  return true;
}

// Leaves the path invalid and without a buffer. Equal goes by the missing buffer and treats such a
// path as empty.
void QALSysPathInternals::Clear(QALSysPathImpl& p) {
  if (p.m_path) {
    vekplat::Free(p.m_path);
    p.m_path = nullptr;
    p.m_capacity = 0;
  }
  p.m_length = 0;
  p.m_prefixLength = 0;
  p.m_typeMask = QALSysPathTypeInvalid;
  p.m_cacheValid = 0;
  p.m_translatedName.Reset();
}

// Replaces the path by the text: classify, check, trim trailing separators, copy, then
// canonicalise. A failure at any step clears p, so the former path is lost. Callers that must keep
// it build into a temporary and swap.
HRESULT QALSysPathInternals::Build(QALSysPathImpl& p, const VEKUC2Bytes* t, size_t n) {
  uint32_t mask = 0;
  uint16_t prefix = 0;
  HRESULT hr = E_FAIL;
  if (t && n > 0 && n < QALSysPathMaxLength && Classify(t, n, mask, prefix)) {
    const bool url = (mask & kUrlMask) != 0;
    hr = n > prefix ? CheckText(t, n, url, prefix) : E_FAIL;
    if (SUCCEEDED(hr)) {
      // A drive keeps the separator after its colon, because "C:\" and "C:" mean different things.
      // With prefix 2, keep is 3, so "C:\\\" is cut to "C:\", while "\\srv\s\" loses its last
      // separator.
      const size_t keep = prefix + ((mask & QALSysPathTypeDrive) ? 1 : 0);
      while (n > keep && IsSep(t[n - 1])) --n;
      // Trimming can eat everything: "\" is relative with prefix 0 and ends with n = 0.
      if (n <= prefix) hr = E_FAIL;
    }
  }
  if (FAILED(hr)) {
    Clear(p);
    return hr;
  }
  // The text may be the path's own (a rebuild from a part of it): copy it aside first.
  const bool own = p.m_path && t >= p.m_path && t < p.m_path + p.m_capacity;
  VEKUC2Bytes* old = nullptr;
  // The spare units hold the longer canonical prefix and the terminator, so Canonicalize finds
  // enough room and does not allocate again after a build.
  if (own || n + kMaxGrowth + 1 > p.m_capacity) {
    // Detached but not yet freed, since t may point into it. Reserve then sees a path without a
    // buffer, and the old text stays readable until it has been copied.
    old = p.m_path;
    p.m_path = nullptr;
    p.m_capacity = 0;
    p.m_length = 0;
    if (!Reserve(p, n + kMaxGrowth + 1)) {
      vekplat::Free(old);
      Clear(p);
      return E_OUTOFMEMORY;
    }
  }
  std::memmove(p.m_path, t, n * sizeof(VEKUC2Bytes));
  vekplat::Free(old);
  p.m_path[n] = 0;
  p.m_length = static_cast<uint16_t>(n);
  p.m_prefixLength = prefix;
  p.m_typeMask = mask;
  p.m_cacheValid = 0;
  p.m_translatedName.Reset();
  hr = Canonicalize(p);
  if (FAILED(hr)) Clear(p);
  return hr;
}

// On success the caller owns units and must free them. On failure nothing is allocated and units
// is not set. An empty text counts as invalid, so callers for which "" has a meaning handle it
// before calling.
HRESULT QALSysPathInternals::Utf8ToUnits(const char* text, VEKUC2Bytes*& units, size_t& n) {
  const size_t bytes = std::strlen(text);
  const char* check = text;
  if (bytes == 0 || QALSysUCAlgorithm::IsUTF8(check, static_cast<unsigned>(bytes)) != 0)
    return E_INVALIDARG;
  // At most one unit per byte; a text this long has too many units for a path anyway.
  if (bytes >= 3 * QALSysPathMaxLength) return E_FAIL;
  units = static_cast<VEKUC2Bytes*>(vekplat::Alloc((bytes + 1) * sizeof(VEKUC2Bytes)));
  if (!units) return E_OUTOFMEMORY;
  // This conversion does no checking of its own; it relies on the IsUTF8 test above.
  VEKUC2Bytes* end = QALSysUCAlgorithm::unchecked::utf8to16(text, text + bytes, units);
  n = static_cast<size_t>(end - units);
  units[n] = 0;
  return S_OK;
}

// A null text gives E_FAIL. Failures are traced here, including those met when a path is compared
// with a text that is not a valid one.
HRESULT QALSysPathInternals::BuildUtf8(QALSysPathImpl& p, const char* text) {
  HRESULT hr = E_FAIL;
  if (text) {
    VEKUC2Bytes* units = nullptr;
    size_t n = 0;
    hr = Utf8ToUnits(text, units, n);
    if (SUCCEEDED(hr)) {
      hr = Build(p, units, n);
      vekplat::Free(units);
    }
  }
  if (FAILED(hr)) {
    Clear(p);
    TracePath("BuildFromUTF8 Failed", &p);
  }
  return hr;
}

// Brings the path to one spelling, once: the QALSysPathCanonical flag turns later calls into a
// quick S_OK. "C:/a/../b" becomes "\\?\C:\b" with length 8 and prefix length 6. URLs are left as
// written.
HRESULT QALSysPathInternals::Canonicalize(QALSysPathImpl& p) {
  if (!p.m_path || p.m_length == 0) return E_FAIL;
  const uint32_t mask = p.m_typeMask;
  if (mask & QALSysPathTypeInvalid) return E_FAIL;
  if ((mask & kUrlMask) || (mask & QALSysPathCanonical)) return S_OK;
  VEKUC2Bytes* t = p.m_path;
  size_t n = p.m_length;
  // CanonicalPart knows the backslash alone, so the slashes have to be turned first.
  for (size_t i = 0; i < n; ++i)
    if (t[i] == u'/') t[i] = u'\\';
  // There is no root to resolve against, so "." and ".." and repeated separators stay in these
  // paths.
  if (mask & (QALSysPathTypeRelative | QALSysPathTypeDLName)) {
    p.m_typeMask |= QALSysPathCanonical;
    return S_OK;
  }
  const bool drive = (mask & QALSysPathTypeDrive) != 0;
  if (!drive && !(mask & QALSysPathTypeUNC)) return E_FAIL;
  static constexpr VEKUC2Bytes kDrivePrefix[] = u"\\\\?\\";
  static constexpr VEKUC2Bytes kUncPrefix[] = u"\\\\?\\UNC\\";
  const VEKUC2Bytes* prefix = drive ? kDrivePrefix : kUncPrefix;
  const size_t prefixLength = drive ? 4 : 8;
  size_t growth = 0;
  // A prefix length of 2 marks the short form. "C:" needs the 4 units of "\\?\" in front. For UNC
  // the 8 units of "\\?\UNC\" replace the two leading separators, so 6 more suffice. With prefix 6
  // or 8 the text has its long form already.
  if (p.m_prefixLength == 2) growth = drive ? 4 : 6;
  if (growth) {
    if (!Reserve(p, n + growth + 1)) return E_OUTOFMEMORY;
    // Reserve may have moved the text.
    t = p.m_path;
    std::memmove(t + growth, t, n * sizeof(VEKUC2Bytes));
    n += growth;
  }
  std::memcpy(t, prefix, prefixLength * sizeof(VEKUC2Bytes));
  const size_t end = CanonicalPart(t, prefixLength, n, drive);
  if (end == kNoText || end >= QALSysPathMaxLength) {
    // The text has been partly rewritten by now. The invalid mask makes later calls stop at the
    // test above.
    p.m_typeMask = QALSysPathTypeInvalid;
    t[n < p.m_capacity ? n : 0] = 0;
    return E_FAIL;
  }
  t[end] = 0;
  p.m_length = static_cast<uint16_t>(end);
  p.m_prefixLength = drive ? 6 : 8;
  p.m_typeMask |= QALSysPathCanonical;
  return S_OK;
}

HRESULT QALSysPathInternals::CopyInto(QALSysPathImpl& target, const QALSysPathImpl& source) {
  if (&target == &source) return S_OK;
  if (!source.m_path) {
    Clear(target);
    target.m_typeMask = source.m_typeMask;
    return S_OK;
  }
  // The copy is completed in a temporary and then swapped in, so a failed allocation leaves target
  // as it was. The temporary's destructor frees target's former buffer.
  QALSysPathImpl copy;
  if (!Reserve(copy, source.m_length + kMaxGrowth + 1u)) return E_OUTOFMEMORY;
  std::memcpy(copy.m_path, source.m_path, (source.m_length + 1u) * sizeof(VEKUC2Bytes));
  copy.m_length = source.m_length;
  copy.m_prefixLength = source.m_prefixLength;
  copy.m_typeMask = source.m_typeMask;
  copy.m_attributes = source.m_attributes;
  copy.m_cacheValid = source.m_cacheValid;
  copy.m_translatedName = source.m_translatedName;
  SwapState(target, copy);
  return S_OK;
}

// Exchanges the buffers along with the state that describes them, so ownership moves and no path
// text is copied. A field added to QALSysPathImpl has to be added here too, or the copies and
// rebuilds that end in a swap would lose it.
void QALSysPathInternals::SwapState(QALSysPathImpl& a, QALSysPathImpl& b) {
  std::swap(a.m_path, b.m_path);
  std::swap(a.m_translatedName, b.m_translatedName);
  std::swap(a.m_attributes, b.m_attributes);
  std::swap(a.m_typeMask, b.m_typeMask);
  std::swap(a.m_length, b.m_length);
  std::swap(a.m_prefixLength, b.m_prefixLength);
  std::swap(a.m_cacheValid, b.m_cacheValid);
  std::swap(a.m_capacity, b.m_capacity);
}

// Two paths without text are equal. Otherwise both are canonicalised in place, so a comparison may
// change how its operands are stored.
bool QALSysPathInternals::Equal(QALSysPathImpl* a, QALSysPathImpl* b) {
  const bool aEmpty = !a || !a->m_path;
  const bool bEmpty = !b || !b->m_path;
  if (aEmpty || bEmpty) return aEmpty && bEmpty;
  // A path that has text but is marked invalid is not even equal to itself.
  if (a == b) return SUCCEEDED(Canonicalize(*a));
  if (FAILED(Canonicalize(*a)) || FAILED(Canonicalize(*b))) return false;
  // Lengths come first, because the comparison takes a single length for both texts.
  return a->m_length == b->m_length &&
         vekplat::NamesEqualIgnoreCase(a->m_path, b->m_path, a->m_length);
}

// Finds the last component as [nameStart, nameEnd) of p's own text and, if asked, makes the
// parent. For "\\?\C:\a\b" the separator is at 8, the name is [9, 10) and the parent "\\?\C:\a".
// S_FALSE means no separator after the prefix: the whole text is the name and parent is untouched.
// Since S_FALSE passes SUCCEEDED, callers compare with S_OK.
HRESULT QALSysPathInternals::Split(const QALSysPathImpl& p, QALSysPathImpl* parent,
                                   size_t& nameStart, size_t& nameEnd) {
  if (!p.m_path || p.m_length == 0 || (p.m_typeMask & QALSysPathTypeInvalid)) return E_FAIL;
  const VEKUC2Bytes* t = p.m_path;
  size_t n = p.m_length;
  if (IsSep(t[n - 1])) --n;  // set aside while searching
  const size_t from = p.m_prefixLength;
  size_t q = kNoText;
  if (!(p.m_typeMask & kUrlMask))
    for (size_t i = n; i > from; --i)
      if (t[i - 1] == u'\\') {
        q = i - 1;
        break;
      }
  if (q == kNoText)
    for (size_t i = n; i > from; --i)
      if (t[i - 1] == u'/') {
        q = i - 1;
        break;
      }
  if (q == kNoText) {
    nameStart = 0;
    nameEnd = p.m_length;
    return S_FALSE;
  }
  nameStart = q + 1;
  nameEnd = n;
  if (parent) {
    // The parent of an entry of a drive root is the root, with its separator.
    size_t keep = q;
    // In "\\?\C:\a" the separator at 6 follows the colon and equals the prefix length, so 7 units
    // are kept and the parent is "\\?\C:\". The limit below is 7 as well, which stops the trimming
    // from removing that separator.
    if ((p.m_typeMask & QALSysPathTypeDrive) && q >= 2 && t[q - 1] == u':' && q == p.m_prefixLength)
      keep = q + 1;
    // Runs of separators before the name (a relative path keeps them) are no part of the
    // parent, as a build would drop them.
    const size_t limit = p.m_prefixLength + ((p.m_typeMask & QALSysPathTypeDrive) ? 1 : 0);
    while (keep > limit && IsSep(t[keep - 1])) --keep;
    uint32_t mask = QALSysPathTypeInvalid;
    uint16_t prefix = 0;
    QALSysPathImpl made;
    if (!Reserve(made, keep + kMaxGrowth + 1)) return E_OUTOFMEMORY;
    std::memcpy(made.m_path, t, keep * sizeof(VEKUC2Bytes));
    made.m_path[keep] = 0;
    made.m_length = static_cast<uint16_t>(keep);
    if (keep > 0 && Classify(made.m_path, keep, mask, prefix) && keep > prefix) {
      // The new mask lacks QALSysPathCanonical, so the parent is canonicalised when it is next
      // used.
      made.m_typeMask = mask;
      made.m_prefixLength = prefix;
    } else {
      // The relative path "\a" keeps 0 units: its parent is invalid, although Split still returns
      // S_OK.
      made.m_typeMask = QALSysPathTypeInvalid;
    }
    SwapState(*parent, made);
  }
  return S_OK;
}

// Joins sub to p in a separate buffer and swaps it in at the end, so p is unchanged on every
// failure. "\\?\C:\a" with "..\b" is first joined to "\\?\C:\a\..\b" and then resolved to
// "\\?\C:\b". A null or empty sub adds nothing.
HRESULT QALSysPathInternals::AppendUnits(QALSysPathImpl& p, const VEKUC2Bytes* sub, size_t m) {
  if (!p.m_path || p.m_length == 0) return E_FAIL;
  if (!sub) m = 0;
  if (m == 1 && sub[0] == u'.') return S_OK;
  if (m >= QALSysPathMaxLength) return E_FAIL;
  // Path rules apply to sub from its first unit, even when p is a URL, so a ':' or '?' in it is
  // refused.
  HRESULT hr = CheckText(sub, m, false, 0);
  if (FAILED(hr)) return hr;
  // One separator is dropped at each end of sub, and the joint below adds one if p does not end in
  // it.
  if (m > 0 && IsSep(sub[m - 1])) --m;
  if (m > 0 && IsSep(sub[0])) ++sub, --m;
  const size_t n = p.m_length;
  const VEKUC2Bytes last = p.m_path[n - 1];
  VEKUC2Bytes joint = 0;
  if (m > 0) {
    const VEKUC2Bytes separator = IsUrl(p.m_typeMask) ? u'/' : u'\\';
    if (last != separator) joint = separator;
  }
  const size_t total = n + (joint ? 1 : 0) + m;
  if (total >= QALSysPathMaxLength) return E_FAIL;
  QALSysPathImpl joined;
  if (!Reserve(joined, total + kMaxGrowth + 1)) return E_OUTOFMEMORY;
  VEKUC2Bytes* t = joined.m_path;
  if (n) std::memcpy(t, p.m_path, n * sizeof(VEKUC2Bytes));
  size_t w = n;
  if (joint) t[w++] = joint;
  if (m) std::memcpy(t + w, sub, m * sizeof(VEKUC2Bytes));  // sub may be null when empty
  w += m;
  t[w] = 0;
  // The joined text must still be the kind of path it was ("b" and "x" would give "b\x",
  // which is no path).
  uint32_t mask = 0;
  uint16_t prefix = 0;
  // The kind is compared through the low byte, the same part that getType returns.
  if (!Classify(t, w, mask, prefix) || mask != (p.m_typeMask & 0xFF)) return E_FAIL;
  // The path's last component is now followed by a separator: the whole is checked again.
  hr = CheckText(t, w, IsUrl(mask), prefix);
  if (FAILED(hr)) return hr;
  joined.m_length = static_cast<uint16_t>(w);
  joined.m_prefixLength = p.m_prefixLength;
  // With the flag still set, Canonicalize would return at once and leave the ".." of sub
  // unresolved.
  joined.m_typeMask = p.m_typeMask & ~QALSysPathCanonical;
  hr = Canonicalize(joined);
  if (FAILED(hr)) return hr;
  SwapState(p, joined);
  return S_OK;
}

// Writes at the end of the path's own buffer. The extension must not point into that buffer, as
// Reserve may free it. Separators are refused in it, so the name grows but no component is added.
HRESULT QALSysPathInternals::AddExtension(QALSysPathImpl& p, const VEKUC2Bytes* ext, size_t m,
                                          bool dot) {
  if (!p.m_path || p.m_length == 0) return E_FAIL;
  const size_t n = p.m_length;
  // A path that ends in a separator, such as a drive root, has no name to extend.
  if (IsSep(p.m_path[n - 1])) return E_FAIL;
  const bool url = IsUrl(p.m_typeMask);
  for (size_t i = 0; i < m; ++i)
    if (IsSep(ext[i]) || (url ? IsForbiddenInUrl(ext[i]) : IsForbiddenInPath(ext[i])))
      return E_FAIL;
  const size_t total = n + (dot ? 1 : 0) + m;
  if (total >= QALSysPathMaxLength) return E_FAIL;
  if (!Reserve(p, total + 1)) return E_OUTOFMEMORY;
  size_t w = n;
  if (dot) p.m_path[w++] = u'.';
  std::memcpy(p.m_path + w, ext, m * sizeof(VEKUC2Bytes));
  w += m;
  p.m_path[w] = 0;
  p.m_length = static_cast<uint16_t>(w);
  // The text was changed in place, so what was kept for the old one is dropped, as in Build.
  p.m_cacheValid = 0;
  p.m_translatedName.Reset();
  return S_OK;
}

// ---- QALSysPathImpl ------------------------------------------------------------------------

QALSysPathImpl::~QALSysPathImpl() { vekplat::Free(m_path); }

// Being noexcept, a null result here makes the new expression yield null without running the
// constructor.
void* QALSysPathImpl::operator new(size_t size) noexcept { return vekplat::Alloc(size); }
void QALSysPathImpl::operator delete(void* p) noexcept { vekplat::Free(p); }

HRESULT QALSysPathImpl::ToString_NoExtendedLengthPrefix(const QALSysPath& path,
                                                       VEKUnicodeString& text) {
  QALSysPathImpl* p = Internals::Impl(path);
  if (!p) return E_POINTER;
  const HRESULT hr = Internals::Canonicalize(*p);
  if (FAILED(hr)) return hr;
  const VEKUC2Bytes* t = p->m_path;
  size_t n = p->m_length;
  if ((p->m_typeMask & QALSysPathTypeUNC) && n >= 8) {
    // "\\?\UNC\server" -> "\\server"
    auto* units = static_cast<VEKUC2Bytes*>(vekplat::Alloc((n - 6) * sizeof(VEKUC2Bytes)));
    // For "\\?\UNC\srv" n is 11: one backslash plus the 4 units from index 7, "\srv", make the 5
    // units of "\\srv".
    if (!units) return E_OUTOFMEMORY;
    units[0] = u'\\';
    std::memcpy(units + 1, t + 7, (n - 7) * sizeof(VEKUC2Bytes));
    const bool made = Internals::MakeString(text, units, n - 6);
    vekplat::Free(units);
    return made ? S_OK : E_OUTOFMEMORY;
  }
  if (HasExtendedPrefix(t, n)) t += 4, n -= 4;
  return Internals::MakeString(text, t, n) ? S_OK : E_OUTOFMEMORY;
}

// A text that cannot be built into a path compares unequal, even to an empty path.
bool QALSysPathImpl::operator==(const VEKUnicodeString& text) {
  QALSysPathImpl other;
  const VEKUC2Bytes* units;
  size_t n;
  if (!Internals::Units(text, units, n) || FAILED(Internals::Build(other, units, n))) return false;
  return Internals::Equal(this, &other);
}

// ---- QALSysPath: construction ---------------------------------------------------------------

void* QALSysPath::operator new(size_t size) noexcept { return vekplat::Alloc(size); }
void QALSysPath::operator delete(void* p) noexcept { vekplat::Free(p); }

QALSysPath::QALSysPath() : m_impl(NewImpl()) {}

// The outcome of Set is dropped; IsValid tells whether the text was accepted.
QALSysPath::QALSysPath(const VEKUnicodeString& text) : m_impl(NewImpl()) { (void)Set(text); }

QALSysPath::QALSysPath(const QALSysPath& other) : m_impl(nullptr) {
  if (!other.m_impl) return;
  m_impl = NewImpl();
  // A failed copy leaves m_impl null, which the other methods report as E_POINTER.
  if (m_impl && FAILED(Internals::CopyInto(*m_impl, *other.m_impl))) {
    delete m_impl;
    m_impl = nullptr;
  }
}

QALSysPath::QALSysPath(QALSysPath&& other) noexcept : m_impl(NewImpl()) {
  // The source normally receives the new empty implementation and stays usable. If that could not
  // be allocated, its own is taken and it is left with null.
  if (m_impl) {
    std::swap(m_impl, other.m_impl);
  } else {
    m_impl = other.m_impl;
    other.m_impl = nullptr;
  }
}

QALSysPath& QALSysPath::operator=(const QALSysPath& other) {
  if (this == &other) return *this;
  if (!m_impl) m_impl = NewImpl();
  if (!m_impl) return *this;
  // A failed copy leaves this path cleared, not with its former value.
  if (!other.m_impl || FAILED(Internals::CopyInto(*m_impl, *other.m_impl))) Internals::Clear(*m_impl);
  return *this;
}

QALSysPath& QALSysPath::operator=(QALSysPath&& other) noexcept {
  // The former value moves to other and lives until other is changed or destroyed.
  std::swap(m_impl, other.m_impl);
  return *this;
}

QALSysPath::~QALSysPath() { delete m_impl; }

// ---- building ------------------------------------------------------------------------------

HRESULT QALSysPath::Set(const VEKUnicodeString& text) {
  if (!m_impl) return E_POINTER;
  const VEKUC2Bytes* units;
  size_t n;
  if (!Internals::Units(text, units, n)) {
    Internals::Clear(*m_impl);
    return E_OUTOFMEMORY;
  }
  return Internals::Build(*m_impl, units, n);
}

HRESULT QALSysPath::Set(const VEKSysTSUnicodeString& text) {
  if (!m_impl) return E_POINTER;
  VEKUnicodeString copy;
  QAL::Copy(copy, text);
  return Set(copy);
}

HRESULT QALSysPath::Set(const char* utf8) {
  if (!m_impl) return E_POINTER;
  return Internals::BuildUtf8(*m_impl, utf8);
}

HRESULT QALSysPath::Set(const VEKUC2Bytes* text) {
  if (!m_impl) return E_POINTER;
  return Internals::Build(*m_impl, text, Internals::Length(text));
}

// ---- comparison ----------------------------------------------------------------------------

bool QALSysPath::operator==(const QALSysPath& other) const {
  return Internals::Equal(m_impl, other.m_impl);
}

bool QALSysPath::operator==(const char* utf8) const {
  QALSysPathImpl other;
  if (FAILED(Internals::BuildUtf8(other, utf8))) return false;
  return Internals::Equal(m_impl, &other);
}

bool QALSysPath::operator==(const VEKUC2Bytes* text) const {
  QALSysPathImpl other;
  if (FAILED(Internals::Build(other, text, Internals::Length(text)))) return false;
  return Internals::Equal(m_impl, &other);
}

bool operator==(const char* utf8, const QALSysPath& path) { return path == utf8; }
bool operator!=(const char* utf8, const QALSysPath& path) { return path != utf8; }
bool operator==(const VEKUC2Bytes* text, const QALSysPath& path) { return path == text; }
bool operator!=(const VEKUC2Bytes* text, const QALSysPath& path) { return path != text; }

// ---- text ----------------------------------------------------------------------------------

HRESULT QALSysPath::GetAsString(VEKUnicodeString& text) const {
  if (!m_impl) return E_POINTER;
  // Though the method is const, this may rewrite the text behind m_impl, so threads that share a
  // path need a lock even for reading.
  const HRESULT hr = Internals::Canonicalize(*m_impl);
  if (FAILED(hr)) return hr;
  return Internals::MakeString(text, m_impl->m_path, m_impl->m_length) ? S_OK : E_OUTOFMEMORY;
}

HRESULT QALSysPath::GetAsString(VEKSysTSUnicodeString& text) const {
  VEKUnicodeString s;
  const HRESULT hr = GetAsString(s);
  if (SUCCEEDED(hr)) QAL::Copy(text, s);
  return hr;
}

VEKUnicodeString QALSysPath::ToString(HRESULT* result) const {
  VEKUnicodeString text;
  if (Skip(result)) return text;
  Store(result, GetAsString(text));
  return text;
}

int QALSysPath::PrintInTrace(const char* text, int /*level*/) const {
  Internals::TracePath(text, m_impl);
  return 0;
}

// ---- queries -------------------------------------------------------------------------------

uint32_t QALSysPath::GetTypeMask() const { return m_impl ? m_impl->m_typeMask : 0; }
bool QALSysPath::IsValid() const { return m_impl && !(m_impl->m_typeMask & QALSysPathTypeInvalid); }
bool QALSysPath::IsAbsolute() const { return GetTypeMask() & QALSysPathTypeAbsolute; }
bool QALSysPath::IsRelative() const { return GetTypeMask() & QALSysPathTypeRelative; }
bool QALSysPath::IsUrl() const { return Internals::IsUrl(GetTypeMask()); }
QALSysPathType QALSysPath::getType() const {
  return static_cast<QALSysPathType>(GetTypeMask() & 0xFF);
}
void QALSysPath::SetInvalid() {
  // The text is kept, but Canonicalize and Split refuse it from here on.
  if (m_impl) m_impl->m_typeMask = QALSysPathTypeInvalid;
}

// ---- composition ---------------------------------------------------------------------------

HRESULT QALSysPath::Append(const QALSysPath& sub) {
  if (!m_impl || !sub.m_impl) return E_POINTER;
  if (sub.m_impl == m_impl) {
    QALSysPath copy(sub);
    if (!copy.m_impl) return E_OUTOFMEMORY;
    return Internals::AppendUnits(*m_impl, copy.m_impl->m_path, copy.m_impl->m_length);
  }
  // A sub that was built as anything but a relative path fails, as its prefix holds units that are
  // forbidden within a path.
  return Internals::AppendUnits(*m_impl, sub.m_impl->m_path, sub.m_impl->m_length);
}

HRESULT QALSysPath::Append(const VEKUnicodeString& sub) {
  if (!m_impl) return E_POINTER;
  const VEKUC2Bytes* units;
  size_t n;
  if (!Internals::Units(sub, units, n)) return E_OUTOFMEMORY;
  return Internals::AppendUnits(*m_impl, units, n);
}

HRESULT QALSysPath::Append(const char* utf8) {
  if (!m_impl) return E_POINTER;
  if (!utf8) return E_INVALIDARG;
  // Handled here because Utf8ToUnits rejects an empty text, whereas appending nothing is a
  // success.
  if (!*utf8) return Internals::AppendUnits(*m_impl, nullptr, 0);
  VEKUC2Bytes* units = nullptr;
  size_t n = 0;
  HRESULT hr = Internals::Utf8ToUnits(utf8, units, n);
  if (FAILED(hr)) return hr;
  hr = Internals::AppendUnits(*m_impl, units, n);
  vekplat::Free(units);
  return hr;
}

HRESULT QALSysPath::Append(const VEKUC2Bytes* sub) {
  if (!m_impl) return E_POINTER;
  return Internals::AppendUnits(*m_impl, sub, Internals::Length(sub));
}

QALSysPath& QALSysPath::Add(const QALSysPath& sub, HRESULT* result) {
  if (!Skip(result)) Store(result, Append(sub));
  return *this;
}
QALSysPath& QALSysPath::Add(const VEKUnicodeString& sub, HRESULT* result) {
  if (!Skip(result)) Store(result, Append(sub));
  return *this;
}
QALSysPath& QALSysPath::Add(const char* utf8, HRESULT* result) {
  if (!Skip(result)) Store(result, Append(utf8));
  return *this;
}
QALSysPath& QALSysPath::Add(const VEKUC2Bytes* sub, HRESULT* result) {
  if (!Skip(result)) Store(result, Append(sub));
  return *this;
}

// ---- extensions ----------------------------------------------------------------------------

HRESULT QALSysPath::AddExtension(const VEKUnicodeString& extension) {
  if (!m_impl) return E_POINTER;
  const VEKUC2Bytes* units;
  size_t m;
  if (!Internals::Units(extension, units, m)) return E_OUTOFMEMORY;
  if (m == 0) return E_FAIL;
  // This overload adds no dot: "txt" turns "a" into "atxt". The two overloads below supply one
  // where it is missing and give "a.txt".
  return Internals::AddExtension(*m_impl, units, m, false);
}

HRESULT QALSysPath::AddExtension(const char* utf8) {
  if (!m_impl) return E_POINTER;
  if (!utf8) return E_FAIL;
  // An empty extension adds the dot alone: "a" becomes "a.".
  if (!*utf8) return Internals::AddExtension(*m_impl, nullptr, 0, true);
  VEKUC2Bytes* units = nullptr;
  size_t n = 0;
  HRESULT hr = Internals::Utf8ToUnits(utf8, units, n);
  if (FAILED(hr)) return hr;
  hr = Internals::AddExtension(*m_impl, units, n, units[0] != u'.');
  vekplat::Free(units);
  return hr;
}

HRESULT QALSysPath::AddExtension(const VEKUC2Bytes* extension) {
  if (!m_impl) return E_POINTER;
  if (!extension) return E_FAIL;
  const size_t m = Internals::Length(extension);
  return Internals::AddExtension(*m_impl, extension, m, m == 0 || extension[0] != u'.');
}

// Yields what follows the last dot of the last component, without the dot: "gz" for
// "dir\a.tar.gz". A dot in a directory name does not count, and a name with no dot or a final one
// gives E_FAIL.
HRESULT QALSysPath::GetExtension(VEKUnicodeString& extension) const {
  if (!m_impl || !m_impl->m_path || m_impl->m_length == 0) return m_impl ? E_FAIL : E_POINTER;
  const VEKUC2Bytes* t = m_impl->m_path;
  const size_t n = m_impl->m_length;
  const bool url = Internals::IsUrl(m_impl->m_typeMask);
  size_t start = kNoText;
  for (size_t i = n; i > 0; --i)
    if (t[i - 1] == u'\\' || (url && t[i - 1] == u'/')) {
      start = i;
      break;
    }
  if (start == kNoText) {
    if (!(m_impl->m_typeMask & QALSysPathTypeRelative)) return E_FAIL;
    start = 0;
  }
  size_t dot = kNoText;
  for (size_t i = n; i > start; --i)
    if (t[i - 1] == u'.') {
      dot = i - 1;
      break;
    }
  if (dot == kNoText || dot + 1 == n) return E_FAIL;
  return Internals::MakeString(extension, t + dot + 1, n - dot - 1) ? S_OK : E_OUTOFMEMORY;
}

QALSysPath& QALSysPath::RemExtension(HRESULT* result) {
  if (Skip(result)) return *this;
  if (!m_impl) {
    Store(result, E_POINTER);
    return *this;
  }
  HRESULT hr = E_FAIL;
  const VEKUC2Bytes* t = m_impl->m_path;
  const size_t n = t ? m_impl->m_length : 0;
  size_t dot = kNoText;
  for (size_t i = n; i > 0; --i) {
    if (IsSep(t[i - 1])) break;
    if (t[i - 1] == u'.') {
      dot = i - 1;
      break;
    }
  }
  // Recognises a last component of "..", whose second dot starts no extension. "a..b" is not
  // caught, as its dots follow a letter.
  const bool dotDot = dot != kNoText && dot >= 1 && t[dot - 1] == u'.' &&
                      (dot == 1 || IsSep(t[dot - 2]));
  // A name such as ".txt" is left alone, since nothing would remain of it.
  if (dot != kNoText && dot > 0 && !IsSep(t[dot - 1]) && !dotDot) {
    QALSysPathImpl rebuilt;
    // Built aside because Build clears its target on failure, which would destroy the path.
    hr = Internals::Build(rebuilt, t, dot);
    if (SUCCEEDED(hr)) Internals::SwapState(*m_impl, rebuilt);
  }
  Store(result, hr);
  return *this;
}

HRESULT QALSysPath::RemExtension(const VEKUnicodeString& extension) {
  if (!m_impl) return E_POINTER;
  if (!m_impl->m_path || m_impl->m_length == 0 || IsSep(m_impl->m_path[m_impl->m_length - 1]))
    return E_FAIL;
  const VEKUC2Bytes* ext;
  size_t extLength;
  if (!Internals::Units(extension, ext, extLength)) return E_OUTOFMEMORY;
  // "txt" and ".txt" both stand for the 4-unit suffix ".txt". An empty extension stands for a
  // final dot.
  const bool addDot = extLength == 0 || ext[0] != u'.';
  const size_t suffix = extLength + (addDot ? 1 : 0);

  QALSysPathImpl parent;
  size_t nameStart = 0, nameEnd = 0;
  HRESULT hr = Internals::Split(*m_impl, &parent, nameStart, nameEnd);
  if (FAILED(hr)) return hr;
  const VEKUC2Bytes* name = m_impl->m_path + nameStart;
  const size_t nameLength = nameEnd - nameStart;
  // The name must end with the extension, and something of it must remain.
  if (nameLength <= suffix) return E_FAIL;
  const VEKUC2Bytes* tail = name + nameLength - suffix;
  if (addDot && tail[0] != u'.') return E_FAIL;
  // The match is exact, unit by unit, so letter case matters here although Equal ignores it.
  if (extLength && std::memcmp(tail + (addDot ? 1 : 0), ext, extLength * sizeof(VEKUC2Bytes)) != 0)
    return E_FAIL;
  const size_t kept = nameLength - suffix;
  // What remains must still name this entry.
  if ((kept == 1 && name[0] == u'.') || (kept == 2 && name[0] == u'.' && name[1] == u'.'))
    return E_FAIL;
  QALSysPathImpl rebuilt;
  // With "\\?\C:\a\b.txt" the name has 5 units and the suffix 4, so "b" is appended to the parent
  // "\\?\C:\a". name points into m_impl's buffer, which therefore has to stay in place until the
  // final swap.
  if (hr == S_OK) {
    Internals::SwapState(rebuilt, parent);
    hr = Internals::AppendUnits(rebuilt, name, kept);
  } else {
    hr = Internals::Build(rebuilt, name, kept);
  }
  if (SUCCEEDED(hr)) Internals::SwapState(*m_impl, rebuilt);
  return hr;
}

// ---- splitting -----------------------------------------------------------------------------

HRESULT QALSysPath::split(QALSysPath& parent, VEKUnicodeString& name) const {
  if (!m_impl || !parent.m_impl) return E_POINTER;
  QALSysPathImpl made;
  size_t start = 0, end = 0;
  const HRESULT hr = Internals::Split(*m_impl, &made, start, end);
  if (FAILED(hr)) return hr;
  // The name is copied out before the swap, because parent may be this very path and the swap
  // would then replace the text.
  if (!Internals::MakeString(name, m_impl->m_path + start, end - start)) return E_OUTOFMEMORY;
  if (hr == S_OK) Internals::SwapState(*parent.m_impl, made);
  return hr;
}

HRESULT QALSysPath::split(QALSysPath& parent, VEKUnicodeString& directory, VEKUnicodeString& base,
                          VEKUnicodeString& extension) const {
  // Taken first, as the split below may overwrite this path when it is also the parent. A path
  // without an extension fails here and leaves parent alone.
  HRESULT hr = GetExtension(extension);
  if (FAILED(hr)) return hr;
  VEKUnicodeString name;
  hr = split(parent, name);
  if (FAILED(hr)) return hr;
  if (hr == S_OK) {
    QALSysPathImpl* p = parent.m_impl;
    if (!Internals::MakeString(directory, p->m_path, p->m_length)) return E_OUTOFMEMORY;
  } else {
    directory.Reset();
  }
  const int n = name.GetLengthInChar();
  // The 1 is for the dot: "a.tar.gz" has 8 units and "gz" 2, so cut is 5 and base is "a.tar".
  const int cut = n - extension.GetLengthInChar() - 1;
  base = name.SubString(0, cut);
  // SubString reports no error itself, so a wrong length is taken as a failed allocation.
  if (cut > 0 && base.GetLengthInChar() != cut) return E_OUTOFMEMORY;
  return hr;
}

QALSysPath QALSysPath::GetParent(HRESULT* result) const {
  QALSysPath parent;
  if (Skip(result)) return parent;
  if (!m_impl) {
    Store(result, E_POINTER);
    return parent;
  }
  if (!parent.m_impl) {
    Store(result, E_OUTOFMEMORY);
    return parent;
  }
  VEKUnicodeString name;
  // For a path without a separator this stores S_FALSE, and the returned path stays as it was
  // constructed.
  Store(result, split(parent, name));
  return parent;
}

QALSysPath QALSysPath::GetName(HRESULT* result) const {
  QALSysPath named;
  if (Skip(result)) return named;
  if (!m_impl || !named.m_impl) {
    Store(result, m_impl ? E_OUTOFMEMORY : E_POINTER);
    return named;
  }
  size_t start = 0, end = 0;
  // No parent is requested, so none is allocated. On S_FALSE the path is its own name and is
  // copied whole, as with the drive root "\\?\C:\".
  HRESULT hr = Internals::Split(*m_impl, nullptr, start, end);
  if (hr == S_OK) {
    hr = Internals::Build(*named.m_impl, m_impl->m_path + start, end - start);
  } else if (SUCCEEDED(hr)) {
    hr = Internals::CopyInto(*named.m_impl, *m_impl);
  }
  Store(result, hr);
  return named;
}

HRESULT QALSysPath::QALSysPathBaseName(VEKUnicodeString& name) const {
  QALSysPath parent;
  VEKUnicodeString directory, base, extension;
  const HRESULT hr = split(parent, directory, base, extension);
  if (FAILED(hr)) return hr;
  // Puts base and extension together again, so "dir\a.txt" yields "a.txt". A name without an
  // extension has already failed in split. name is assigned after both appends succeed.
  VEKUnicodeString joined = base;
  if (FAILED(joined.Append(VEKUnicodeString(".")))) return E_OUTOFMEMORY;
  if (FAILED(joined.Append(extension))) return E_OUTOFMEMORY;
  name = joined;
  return S_OK;
}
