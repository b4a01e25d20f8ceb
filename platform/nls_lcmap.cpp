// LCMapStringEx for LCMAP_HALFWIDTH over ICU's decomposition data: a character whose
// compatibility decomposition is <wide> maps to its decomposition; the decomposition of a
// <narrow> character maps to that character; a character whose canonical decomposition is
// two characters that both have half-width forms maps to the two forms.
#include <unicode/uchar.h>
#include <unicode/unorm2.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/base.h"
#include "platform/nls.h"

namespace vekplat {

namespace {

// One mapping: the unit from becomes the first n units of to, with n being 1 or 2. The second slot
// is 0 when n is 1.
struct HalfWidth {
  char16_t from;
  uint8_t n;
  char16_t to[2];
};

// Add appends without ordering, while Find is a binary search, so the entries must be sorted by
// from between the last Add and the next Find.
struct HalfWidthTable {
  std::array<HalfWidth, 512> entries{};
  size_t size = 0;

  void Add(char16_t from, char16_t a, char16_t b, uint8_t n) {
    // Once all 512 entries are taken, further ones are ignored.
    if (size < entries.size()) entries[size++] = HalfWidth{from, n, {a, b}};
  }
  const HalfWidth* Find(char16_t c) const {
    const auto end = entries.begin() + static_cast<long>(size);
    const auto it = std::lower_bound(entries.begin(), end, c,
                                     [](const HalfWidth& e, char16_t key) { return e.from < key; });
    return it != end && it->from == c ? &*it : nullptr;
  }
};

// The one code point of a raw decomposition, or -1.
int32_t SingleDecomposition(const UNormalizer2* norm, UChar32 c) {
  UChar buffer[8];
  UErrorCode error = U_ZERO_ERROR;
  const int32_t n = unorm2_getRawDecomposition(norm, c, buffer, 8, &error);
  // A character without a decomposition gives a negative count, and one outside the basic plane
  // takes two units; both are refused here.
  if (U_FAILURE(error) || n != 1) return -1;
  return buffer[0];
}

// Works in two passes, because the voiced letters of the second are composed from the single
// mappings of the first.
HalfWidthTable BuildTable() {
  HalfWidthTable t;
  UErrorCode error = U_ZERO_ERROR;
  const UNormalizer2* nfkd = unorm2_getNFKDInstance(&error);
  const UNormalizer2* nfd = U_SUCCESS(error) ? unorm2_getNFDInstance(&error) : nullptr;
  // The table is still empty here, so Find matches nothing and text passes through unchanged.
  if (U_FAILURE(error)) return t;
  for (UChar32 c = 0; c <= 0xFFFF; ++c) {
    const int type = u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE);
    if (type != U_DT_WIDE && type != U_DT_NARROW) continue;
    const int32_t d = SingleDecomposition(nfkd, c);
    if (d < 0) continue;
    // The two types map in opposite directions. Wide U+FF21 decomposes to U+0041 and is stored as
    // FF21 to 0041; narrow U+FF71 decomposes to U+30A2 and is stored as 30A2 to FF71.
    if (type == U_DT_WIDE)
      t.Add(static_cast<char16_t>(c), static_cast<char16_t>(d), 0, 1);
    else
      t.Add(static_cast<char16_t>(d), static_cast<char16_t>(c), 0, 1);
  }
  // The spacing voiced marks take the half-width marks too.
  t.Add(u'\u309B', u'\uFF9E', 0, 1);
  t.Add(u'\u309C', u'\uFF9F', 0, 1);
  auto byCode = [](const HalfWidth& a, const HalfWidth& b) { return a.from < b.from; };
  // The next loop calls Find, which needs this order.
  std::sort(t.entries.begin(), t.entries.begin() + static_cast<long>(t.size), byCode);
  // Voiced katakana: the letter and the mark, each in its half-width form.
  const size_t single = t.size;
  // Collected apart, since adding to t inside the loop would break the order that Find relies on.
  HalfWidthTable pairs;
  for (UChar32 c = 0x3000; c <= 0x30FF; ++c) {
    UChar buffer[8];
    UErrorCode e = U_ZERO_ERROR;
    if (unorm2_getRawDecomposition(nfd, c, buffer, 8, &e) != 2 || U_FAILURE(e)) continue;
    // U+30AC splits into U+30AB and U+3099, whose half-width forms are U+FF76 and U+FF9E, so it
    // maps to those two. Hiragana U+304C is skipped because its base letter U+304B has no
    // half-width form.
    const HalfWidth* a = t.Find(buffer[0]);
    const HalfWidth* b = t.Find(buffer[1]);
    if (a && b && a->n == 1 && b->n == 1 && !t.Find(static_cast<char16_t>(c)))
      pairs.Add(static_cast<char16_t>(c), a->to[0], b->to[0], 2);
  }
  for (size_t i = 0; i < pairs.size; ++i) t.Add(pairs.entries[i].from, pairs.entries[i].to[0], pairs.entries[i].to[1], 2);
  if (t.size > single) std::sort(t.entries.begin(), t.entries.begin() + static_cast<long>(t.size), byCode);
  return t;
}

// Built on the first call; C++ makes concurrent first callers wait for it, and afterwards the
// table is only read.
const HalfWidthTable& Table() {
  static const HalfWidthTable table = BuildTable();
  return table;
}

}  // namespace

int LCMapStringEx(const VEKUC2Bytes* localeName, uint32_t flags, const VEKUC2Bytes* src, int srcLen,
                  VEKUC2Bytes* dst, int dstCap) {
  (void)localeName;
  if (flags != LCMAP_HALFWIDTH) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  // Output may be longer than input, so converting in place would overwrite units not yet read;
  // equal pointers are therefore rejected.
  if (!src || srcLen == 0 || srcLen < -1 || dstCap < 0 || (dstCap > 0 && !dst) || dst == src) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t n = static_cast<size_t>(srcLen);
  if (srcLen == -1) {
    n = 0;
    while (src[n]) ++n;
    ++n;  // the NUL unit
  }
  const HalfWidthTable& table = Table();
  size_t written = 0;
  for (size_t i = 0; i < n; ++i) {
    const HalfWidth* e = table.Find(src[i]);
    // A unit without an entry is copied as it is, surrogates included.
    const char16_t one[2] = {src[i], 0};
    const char16_t* to = e ? e->to : one;
    const size_t k = e ? e->n : 1;
    for (size_t j = 0; j < k; ++j) {
      // With dstCap 0 the loop only counts. Otherwise a short buffer fails the call after part of
      // the output is stored: U+30AC with room for one unit writes U+FF76 and then returns 0.
      if (dstCap > 0) {
        if (written >= static_cast<size_t>(dstCap)) {
          SetLastError(ERROR_INSUFFICIENT_BUFFER);
          return 0;
        }
        dst[written] = to[j];
      }
      ++written;
    }
  }
  // Each unit can become two, so the count can exceed int even though the source length fits.
  if (written > static_cast<size_t>(INT32_MAX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return static_cast<int>(written);
}

}  // namespace vekplat
