// CompareStringEx over ICU collators cached per thread, locale name and flag set.
#include <unicode/ucol.h>
#include <unicode/uchar.h>
#include <unicode/uloc.h>
#include <unicode/unorm2.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/base.h"
#include "platform/nls.h"

namespace vekplat {

namespace {

// Any other bit makes the comparison fail with ERROR_INVALID_FLAGS. The two flags act in different
// places: case changes the collator's strength, width rewrites the text before it is compared.
constexpr uint32_t kKnownFlags = NORM_IGNORECASE | NORM_IGNOREWIDTH;
// Collators a thread keeps; the least recently used one is closed beyond that.
constexpr size_t kCachedCollators = 8;

// A plain record that does not close its collator, so the vector can move entries freely; closing
// is left to CollatorCache.
struct CachedCollator {
  std::string locale;  // ICU locale identifier
  uint32_t flags;      // the flags that shape the collator (NORM_IGNORECASE)
  UCollator* collator;
};

// The calling thread's collators, most recently used first; closed at thread exit.
class CollatorCache {
 public:
  ~CollatorCache() {
    for (CachedCollator& c : m_entries) ucol_close(c.collator);
  }

  // The cache keeps ownership of the returned collator. The pointer holds until a later Get on the
  // same thread evicts its entry, so callers use it at once and never close it.
  UCollator* Get(const std::string& locale, uint32_t flags) {
    for (size_t i = 0; i < m_entries.size(); ++i) {
      if (m_entries[i].flags == flags && m_entries[i].locale == locale) {
        if (i != 0) std::swap(m_entries[0], m_entries[i]);
        return m_entries[0].collator;
      }
    }
    // U_FAILURE ignores ICU's warnings, so a well-formed locale without collation data of its own
    // still gets a collator through ICU's fallback.
    UErrorCode status = U_ZERO_ERROR;
    UCollator* collator = ucol_open(locale.c_str(), &status);
    if (U_FAILURE(status)) {
      ucol_close(collator);
      return nullptr;
    }
    // With normalization on, canonically equivalent texts compare equal even when their combining
    // marks come in a different order.
    ucol_setAttribute(collator, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    // Secondary strength drops case but keeps accents: "a" equals "A" and still differs from "á".
    // A failed status makes the ICU calls after it do nothing, so one check covers both
    // attributes.
    ucol_setAttribute(collator, UCOL_STRENGTH,
                      (flags & NORM_IGNORECASE) ? UCOL_SECONDARY : UCOL_TERTIARY, &status);
    if (U_FAILURE(status)) {
      ucol_close(collator);
      return nullptr;
    }
    // Making room before the insert keeps the vector at eight entries or fewer.
    if (m_entries.size() == kCachedCollators) {
      ucol_close(m_entries.back().collator);
      m_entries.pop_back();
    }
    m_entries.insert(m_entries.begin(), CachedCollator{locale, flags, collator});
    return collator;
  }

 private:
  std::vector<CachedCollator> m_entries;
};

thread_local CollatorCache t_collators;

// The ICU locale identifier of a Windows locale name (a BCP 47 tag); false when the name
// is not a well-formed tag.
bool ToIcuLocale(const VEKUC2Bytes* name, std::string& out) {
  VEKUC2Bytes defaultName[LOCALE_NAME_MAX_LENGTH];
  // A null name stands for the user's default locale, an empty one for the invariant locale.
  if (!name) {
    if (GetUserDefaultLocaleName(defaultName, LOCALE_NAME_MAX_LENGTH) == 0) return false;
    name = defaultName;
  }
  std::string tag;
  for (const VEKUC2Bytes* p = name; *p; ++p) {
    if (*p >= 0x80 || tag.size() >= LOCALE_NAME_MAX_LENGTH) return false;
    tag.push_back(static_cast<char>(*p));
  }
  if (tag.empty()) {  // the invariant locale
    out = "root";
    return true;
  }
  char id[ULOC_FULLNAME_CAPACITY];
  int32_t parsed = 0;
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = uloc_forLanguageTag(tag.c_str(), id, sizeof id, &parsed, &status);
  // ICU stops at the first ill-formed subtag and still reports success, so the parsed length must
  // cover the whole tag: "en-US" gives "en_US" with parsed equal to 5. The warning means the
  // identifier filled the buffer with no room for its NUL.
  if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING ||
      parsed != static_cast<int32_t>(tag.size()) || n <= 0)
    return false;
  out.assign(id, static_cast<size_t>(n));
  return true;
}

// Replaces half-width and full-width forms by their common form, in place: every such
// character decomposes to exactly one unit of the basic plane.
void FoldWidth(std::u16string& text) {
  const UNormalizer2* nfkc = nullptr;
  for (char16_t& unit : text) {
    // These bounds must match those in NeedsWidthFold, which decides whether this function runs at
    // all.
    if (unit < 0x3000 || unit > 0xFFEE) continue;
    const int32_t type = u_getIntPropertyValue(unit, UCHAR_DECOMPOSITION_TYPE);
    if (type != U_DT_WIDE && type != U_DT_NARROW) continue;
    UErrorCode status = U_ZERO_ERROR;
    // Fetched at the first character that needs it; the instance belongs to ICU and is not closed.
    if (!nfkc) nfkc = unorm2_getNFKCInstance(&status);
    UChar folded[4];
    const int32_t n = U_SUCCESS(status) ? unorm2_getRawDecomposition(nfkc, unit, folded, 4, &status) : 0;
    // One unit replaces one unit, for example U+FF21 by U+0041, so the lengths the caller measured
    // earlier stay right. On an error the unit is left as it is.
    if (U_SUCCESS(status) && n == 1) unit = folded[0];
  }
}

// A cheap range test that spares most text the copies. It may say yes for text without width
// forms, such as ideographs; FoldWidth then changes nothing.
bool NeedsWidthFold(const VEKUC2Bytes* s, int n) {
  for (int i = 0; i < n; ++i)
    if (s[i] >= 0x3000 && s[i] <= 0xFFEE) return true;
  return false;
}

int LengthOf(const VEKUC2Bytes* s, int n) {
  if (n != -1) return n;
  int len = 0;
  while (s[len]) ++len;
  return len;
}

}  // namespace

// Returns 0 on failure with the last error set, otherwise one of the CSTR_ values. A length of 0
// is accepted and means an empty string.
static int CompareStringExBody(const VEKUC2Bytes* localeName, uint32_t flags, const VEKUC2Bytes* s1, int n1,
                    const VEKUC2Bytes* s2, int n2) {
  if (!s1 || !s2 || n1 < -1 || n2 < -1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (flags & ~kKnownFlags) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  std::string locale;
  if (!ToIcuLocale(localeName, locale)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The width flag is masked out, so calls that differ only in it share one collator.
  UCollator* collator = t_collators.Get(locale, flags & NORM_IGNORECASE);
  if (!collator) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  n1 = LengthOf(s1, n1);
  n2 = LengthOf(s2, n2);
  UCollationResult order;
  if ((flags & NORM_IGNOREWIDTH) && (NeedsWidthFold(s1, n1) || NeedsWidthFold(s2, n2))) {
    std::u16string a(s1, static_cast<size_t>(n1));
    std::u16string b(s2, static_cast<size_t>(n2));
    FoldWidth(a);
    FoldWidth(b);
    order = ucol_strcoll(collator, a.data(), n1, b.data(), n2);
  } else {
    order = ucol_strcoll(collator, s1, n1, s2, n2);
  }
  switch (order) {
    case UCOL_LESS:
      return CSTR_LESS_THAN;
    case UCOL_EQUAL:
      return CSTR_EQUAL;
    default:
      return CSTR_GREATER_THAN;
  }
}

// The body builds strings and cache entries, which can throw; it runs under NoThrow with 0, the
// same value it returns for its own failures.
int CompareStringEx(const VEKUC2Bytes* localeName, uint32_t flags, const VEKUC2Bytes* s1, int n1,
                    const VEKUC2Bytes* s2, int n2) {
  return NoThrow<int>(0, [&] { return CompareStringExBody(localeName, flags, s1, n1, s2, n2); });
}

}  // namespace vekplat
