// VEKUnicodeString driven by a byte-coded program of operations on four string slots, each
// checked against a plain std::u16string model: builds from UTF-16 units and from UTF-8 /
// multibyte bytes, appends, insert / remove / replace, replace-all, resize, sub-strings,
// searches, strip, case mapping, wildcard matching, split, copies, moves and assignments
// between the slots, isolate and pack. After every operation each slot, each kept copy
// ("snapshots") and each piece of the last split must still hold its own model text, so a
// write through one copy never shows in another (copy-on-write).
//
// Texts are drawn from a small alphabet (ASCII letters, blanks, the wildcard and quote
// characters, Latin and Greek letters with case, code points outside the basic plane and,
// for UTF-16 builds, lone surrogates and NUL units) so that searches and matches hit often.
// Lengths stay below kMaxModel units. In a UTF-8 environment multibyte strings hold UTF-8;
// under any other environment code page (LANG) they are built from ASCII only. Case
// mapping is modelled with the same C runtime functions the rules name (towlower, tolower).
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstring>
#include <cwctype>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "QALVectorOfUnicodeString.h"
#include "VEKInterUnicodeString.h"
#include "VEKUnicodeString.h"

namespace {

// Counted in UTF-16 units. Operations that could grow a text past it leave the switch before
// calling the library, so slot and model stay in step. Plain builds need no test: 94 code points
// give at most 188 units.
constexpr size_t kMaxModel = 400;  // longest model text an operation may produce
// Slot numbers are input bytes taken modulo this. The unset-string operation needs at least two
// slots, because it passes a slot other than the one it has just emptied.
constexpr int kSlots = 4;
constexpr int kMaxOps = 96;

// Set in LLVMFuzzerInitialize, before any input runs. It decides how the model encodes multibyte
// text and which main view kinds are expected.
bool g_utf8Env = false;

// ---- input -------------------------------------------------------------------------------

using vekfuzz::Input;

// Alphabet of code points; the last three, two lone surrogates and NUL, only in UTF-16
// builds.
constexpr char32_t kAlphabet[] = {
    U'a',    U'b',    U'c',     U'a',    U'b',    U'A',      U'B',     U'C',
    U' ',    U' ',    U'*',     U'?',    U'\'',   U'x',      U'.',     U',',
    0xE9,    0xC9,    0x3A3,    0x3C3,   0x20AC,  0xE000,    0xFFFD,   0x1F600,
    0x10000, 0x7F,    0x10FFFF, 0x130,   0x212A,  0xFF21,    0xD83D,   0xDE00,
    0x0000};
// 33 entries. Repeated ones ('a', 'b' and the blank) come up more often. The order matters,
// because PickCodePoint leaves out entries by cutting the index range.
constexpr int kAlphabetSize = sizeof(kAlphabet) / sizeof(kAlphabet[0]);
constexpr int kAsciiCount = 16;  // the first 16 entries are ASCII

// A code point for text of the given kind: lone surrogates only when allowed, ASCII only
// when asked.
char32_t PickCodePoint(uint8_t b, bool loneSurrogates, bool asciiOnly) {
  // asciiOnly takes precedence over loneSurrogates. Byte 18 gives index 2, which is 'c'.
  if (asciiOnly) return kAlphabet[b % kAsciiCount];
  // The limit is 33 or 30, so the two surrogates and NUL must stay last in the table. Byte 30
  // gives 0xD83D when they are allowed and wraps to 'a' when they are not.
  const int limit = loneSurrogates ? kAlphabetSize : kAlphabetSize - 3;
  return kAlphabet[b % limit];
}

void AppendCodePoint(std::u16string& s, char32_t cp) {
  // Splits a code point above 0xFFFF into a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose
  // upper bits 0x3D give 0xD83D and whose lower ten bits 0x200 give 0xDE00.
  if (cp >= 0x10000) {
    cp -= 0x10000;
    s.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    s.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    // A surrogate value or NUL goes in as one plain unit; this is how lone surrogates enter a
    // text. A 0xD83D followed by a 0xDE00 still ends up as a proper pair.
    s.push_back(static_cast<char16_t>(cp));
  }
}

// A text of up to 94 code points.
std::u16string ReadText(Input& in, bool loneSurrogates, bool asciiOnly) {
  // The low five bits give 0 to 31 code points and bit 0x20 adds up to 63 more. The top two bits
  // have no effect.
  const uint8_t b = in.Byte();
  size_t count = b & 0x1F;
  if (b & 0x20) count += in.Byte() % 64;
  std::u16string s;
  for (size_t i = 0; i < count; ++i) AppendCodePoint(s, PickCodePoint(in.Byte(), loneSurrogates, asciiOnly));
  return s;
}

// A position or count near [0, len], now and then an extreme value.
long long ReadIndex(Input& in, size_t len) {
  // The modulus is len + 2, so one past the end is reachable: for len 3 the results are 0 to 4.
  // The wide return type lets callers add two extreme values without overflow.
  const uint8_t v = in.Byte();
  switch (v) {
    case 255: return INT_MAX;
    case 254: return INT_MIN;
    case 253: return -1;
    default: return static_cast<long long>(v % (len + 2));
  }
}

// ---- text helpers ------------------------------------------------------------------------

bool IsHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// True when each surrogate belongs to a high-low pair; the extra step skips the low half so that
// it isn't judged alone. ToUTF8 depends on this, since it would turn a lone surrogate into three
// bytes.
bool WellFormed(const std::u16string& s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (IsHigh(s[i]) && i + 1 < s.size() && IsLow(s[i + 1])) {
      ++i;
    } else if (IsHigh(s[i]) || IsLow(s[i])) {
      return false;
    }
  }
  return true;
}

// A NUL unit rules out the paths that pass text as a C string, because the text would end there.
bool HasNul(const std::u16string& s) { return s.find(u'\0') != std::u16string::npos; }

// With limit 0x80 this asks whether a text is ASCII, where one unit is one byte. An empty text
// passes.
bool AllBelow(const std::u16string& s, char16_t limit) {
  return std::all_of(s.begin(), s.end(), [&](char16_t u) { return u < limit; });
}

// Code points of s, a high surrogate followed by a low one counting as one.
std::vector<std::pair<char32_t, int>> CodePoints(const std::u16string& s) {
  // Each entry holds the code point and the number of units it took. A lone surrogate becomes an
  // entry of its own value, so feeding the entries to AppendCodePoint gives back the same units.
  std::vector<std::pair<char32_t, int>> cps;
  for (size_t i = 0; i < s.size();) {
    if (IsHigh(s[i]) && i + 1 < s.size() && IsLow(s[i + 1])) {
      // The reverse of AppendCodePoint: 0xD83D, 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      cps.push_back({0x10000 + ((static_cast<char32_t>(s[i]) - 0xD800) << 10) + (s[i + 1] - 0xDC00), 2});
      i += 2;
    } else {
      cps.push_back({s[i], 1});
      ++i;
    }
  }
  return cps;
}

// UTF-8 of well-formed UTF-16.
std::string ToUTF8(const std::u16string& s) {
  std::string out;
  for (auto [cp, units] : CodePoints(s)) {
    (void)units;
    // The value picks one to four bytes: 0xE9 becomes C3 A9, 0x20AC becomes E2 82 AC and 0x1F600
    // becomes F0 9F 98 80. U+0000 becomes a real zero byte, so the result's size counts, not its
    // first NUL.
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

// The multibyte bytes of a model text held in a multibyte main view.
std::string MultibyteOf(const std::u16string& s) {
  // Outside a UTF-8 environment the CHECK enforces that multibyte text is ASCII only; the plain
  // copy below it, one byte per unit, relies on that.
  if (g_utf8Env) return ToUTF8(s);
  CHECK(AllBelow(s, 0x80));
  return std::string(s.begin(), s.end());
}

// Maps one unit at a time, so the two halves of a pair are looked up separately. A result that
// does not fit in 16 bits leaves the unit as it was.
char16_t LowerUnit(char16_t u) {
  const wint_t m = std::towlower(u);
  return m <= 0xFFFF ? static_cast<char16_t>(m) : u;
}
// One unit in, one unit out, as in LowerUnit: case mapping in the model can't change a text's
// length.
char16_t UpperUnit(char16_t u) {
  const wint_t m = std::towupper(u);
  return m <= 0xFFFF ? static_cast<char16_t>(m) : u;
}
// Takes unsigned char because the C functions are undefined for negative values, which a plain
// char above 0x7F can have.
unsigned char LowerByte(unsigned char b) { return std::isupper(b) ? static_cast<unsigned char>(std::tolower(b)) : b; }
unsigned char UpperByte(unsigned char b) { return std::islower(b) ? static_cast<unsigned char>(std::toupper(b)) : b; }

// The compare functions of the standard strings promise only a sign, so their result is reduced to
// -1, 0 or 1 before it is set against SortCompare.
int Sign(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

VEKUnicodeChar CharOf(char32_t cp) {
  // ASCII goes through the char constructor, the rest through the code point builder, since a cast
  // to char would lose the value. Appending an ASCII character is expected to keep a multibyte
  // string multibyte.
  if (cp < 0x80) return VEKUnicodeChar(static_cast<char>(cp));
  return VEKUnicodeChar::BuildFromUCChar32(static_cast<unsigned>(cp));
}

// ---- model of the rules ------------------------------------------------------------------

using Kind = QALStringMainRepEncoding;

// Mode 1 searches forward from start; other modes search backward, with start counted from the
// end. Either way the result is an index from the front, or -1.
long long ModelSearch(const std::u16string& text, const std::u16string& sub, long long start, int mode) {
  const long long n = static_cast<long long>(text.size());
  const long long m = static_cast<long long>(sub.size());
  // The standard find would report a hit for an empty needle, while the rule here is none. A start
  // equal to the length finds nothing either.
  if (start < 0 || start >= n || m < 1 || m > n) return -1;
  size_t at;
  if (mode == 1) {
    at = text.find(sub, static_cast<size_t>(start));
  } else {
    // The last place a match may begin if it leaves start units free at the end. For "abcab" and
    // "ab", start 0 gives 3 and a match at 3; start 1 gives 2 and a match at 0.
    const long long first = n - m - start;
    if (first < 0) return -1;
    at = text.rfind(sub, static_cast<size_t>(first));
  }
  return at == std::u16string::npos ? -1 : static_cast<long long>(at);
}

// Compare: 2 identical, 1 case-only, 0 otherwise.
int ModelCompare(const std::u16string& a, Kind ka, const std::u16string& b, Kind kb) {
  // Two multibyte strings are compared byte by byte with tolower, other pairings unit by unit with
  // towlower. The kinds matter: 0xC9 and 0xE9 are one unit each, but in UTF-8 they are C3 89 and
  // C3 A9, where the second bytes are what tolower sees.
  if (ka == QALStringMainRepMBCS && kb == QALStringMainRepMBCS) {
    const std::string x = MultibyteOf(a), y = MultibyteOf(b);
    if (x.size() != y.size()) return 0;
    int r = 2;
    // The scan goes on after a case-only difference because a real one may follow: "aBc" against
    // "abd" drops to 1 at the second letter and returns 0 at the third.
    for (size_t i = 0; i < x.size(); ++i) {
      if (x[i] == y[i]) continue;
      if (std::tolower(static_cast<unsigned char>(x[i])) != std::tolower(static_cast<unsigned char>(y[i]))) return 0;
      r = 1;
    }
    return r;
  }
  if (a.size() != b.size()) return 0;
  int r = 2;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    if (LowerUnit(a[i]) != LowerUnit(b[i])) return 0;
    r = 1;
  }
  return r;
}

int ModelSortCompare(const std::u16string& a, Kind ka, const std::u16string& b, Kind kb) {
  // The kinds decide the order too. In UTF-8 U+FFFD (EF ...) sorts before U+1F600 (F0 ...), but as
  // UTF-16 units 0xFFFD sorts after 0xD83D.
  if (ka == QALStringMainRepMBCS && kb == QALStringMainRepMBCS) return Sign(MultibyteOf(a).compare(MultibyteOf(b)));
  return Sign(a.compare(b));
}

std::u16string ModelStrip(const std::u16string& s, int mode, char32_t c) {
  // A NUL character strips nothing, even from a text that holds NUL units.
  if (c == 0) return s;
  // Working on code points keeps pairs whole: stripping a lone 0xD83D does not take the first half
  // of U+1F600.
  auto cps = CodePoints(s);
  std::u16string out;
  if (mode == 4) {
    for (auto [cp, units] : cps) {
      (void)units;
      if (cp != c) AppendCodePoint(out, cp);
    }
    return out;
  }
  // Bit 1 trims the front and bit 2 the back, so mode 3 does both: "  a b " becomes "a b" for
  // blanks, where mode 4 gives "ab". If all of the text matches, begin meets end and the result is
  // empty.
  size_t begin = 0, end = cps.size();
  if (mode & 1)
    while (begin < end && cps[begin].first == c) ++begin;
  if (mode & 2)
    while (end > begin && cps[end - 1].first == c) --end;
  for (size_t i = begin; i < end; ++i) AppendCodePoint(out, cps[i].first);
  return out;
}

// Wildcard tokens: -1 any sequence, -2 any one, else a literal unit. Wildcards are checked
// first; '' is one apostrophe; text between two apostrophes is literal; an apostrophe with
// no partner is an ordinary character.
std::vector<int32_t> ModelTokens(const std::u16string& p, char32_t anySeq, char32_t anyOne) {
  // Tokens are 32 bits wide and signed so that -1 and -2 can't collide with a unit, which lies
  // between 0 and 0xFFFF.
  std::vector<int32_t> t;
  const size_t n = p.size();
  size_t i = 0;
  while (i < n) {
    const char16_t u = p[i];
    // Tested before anyOne and before quoting, so a character given for both wildcards means any
    // sequence, and an apostrophe used as wildcard does not quote. A wildcard above 0xFFFF equals
    // no single unit and therefore doesn't occur in the pattern.
    if (u == anySeq) {
      t.push_back(-1);
      ++i;
    } else if (u == anyOne) {
      t.push_back(-2);
      ++i;
    } else if (u != u'\'') {
      t.push_back(u);
      ++i;
    } else if (i + 1 < n && p[i + 1] == u'\'') {
      t.push_back(u'\'');
      i += 2;
    } else {
      // The literal run up to the next single apostrophe ('' inside is one apostrophe).
      std::vector<int32_t> run;
      // The run is collected apart from the tokens because it counts only once a closing
      // apostrophe turns up. Inside it * and ? are plain units: 'a*' gives the literals a and *.
      size_t j = i + 1;
      bool closed = false;
      while (j < n) {
        if (p[j] == u'\'') {
          if (j + 1 < n && p[j + 1] == u'\'') {
            run.push_back(u'\'');
            j += 2;
            continue;
          }
          closed = true;
          break;
        }
        run.push_back(p[j]);
        ++j;
      }
      if (!closed) {
        // Only the apostrophe is consumed. What follows is scanned again with wildcards in force,
        // so 'a* without a partner becomes an apostrophe, a, and any sequence.
        t.push_back(u'\'');
        ++i;
      } else {
        t.insert(t.end(), run.begin(), run.end());
        i = j + 1;
      }
    }
  }
  return t;
}

// Fills a table from the ends of pattern and text instead of backtracking, so the cost stays at
// tokens times units however many sequence wildcards there are.
bool ModelWildMatch(const std::u16string& text, const std::vector<int32_t>& tok) {
  const size_t n = text.size(), m = tok.size();
  // can[j][i]: tokens [j, m) match text [i, n).
  std::vector<std::vector<char>> can(m + 1, std::vector<char>(n + 1, 0));
  // No tokens left matches only when no text is left either.
  can[m][n] = 1;
  // Both loops run downwards because a cell reads the row of the next token and the cell of the
  // next unit, which must be final by then.
  for (size_t j = m; j-- > 0;) {
    for (size_t i = n + 1; i-- > 0;) {
      if (tok[j] == -1) {
        // A sequence either matches nothing, and the next token takes over at i, or swallows unit
        // i and stays in force.
        can[j][i] = can[j + 1][i] || (i < n && can[j][i + 1]);
      } else if (i < n && (tok[j] == -2 || tok[j] == text[i])) {
        // A literal and the any-one wildcard both consume exactly one unit, so a surrogate pair
        // needs two any-one wildcards.
        can[j][i] = can[j + 1][i + 1];
      }
    }
  }
  return can[0][0] != 0;
}

std::vector<std::u16string> ModelSplit(const std::u16string& s, const std::u16string& sep) {
  // Needed for termination as well as for the result: an empty separator would be found at p again
  // and again without moving on.
  if (sep.empty()) return {s};
  std::vector<std::u16string> parts;
  size_t p = 0;
  for (;;) {
    const size_t q = s.find(sep, p);
    if (q == std::u16string::npos) {
      // The rest is added even when empty, so there is one more piece than separators: "a,,b"
      // gives "a", "" and "b", and an empty text gives one empty piece.
      parts.push_back(s.substr(p));
      return parts;
    }
    parts.push_back(s.substr(p, q - p));
    p = q + sep.size();
  }
}

// ---- checks against the library ----------------------------------------------------------

Kind KindOf(const VEKUnicodeString& s) { return QAL::GetMainRepEncoding(s); }

// The main view holds the model text (without building the other view).
void CheckText(const VEKUnicodeString& s, const std::u16string& model) {
  const Kind kind = KindOf(s);
  CHECK(kind != QALStringMainRepUnset);
  // Empty text and null are the same to IsNull, but an empty string must still not be unset. Which
  // of the two set kinds it reports is left open.
  CHECK(s.IsNull() == (model.empty() ? 1 : 0));
  if (model.empty()) return;
  if (kind == QALStringMainRepUCS) {
    CHECK(s.GetLengthInChar() == static_cast<int>(model.size()));
    const VEKUC2Bytes* units = s.ConvertToUCChar();
    CHECK(units != nullptr);
    // Built with an explicit length so that NUL units inside the text are compared too.
    CHECK(std::u16string(units, model.size()) == model);
    CHECK(units[model.size()] == 0);
  } else {
    const std::string bytes = MultibyteOf(model);
    // Bytes, not units: a text of the single unit 0x20AC has length 3 here.
    CHECK(s.GetLengthInByte() == static_cast<int>(bytes.size()));
    const char* text = s.ConvertToChar();
    CHECK(std::string(text, bytes.size()) == bytes);
    CHECK(text[bytes.size()] == '\0');
  }
}

// Both views and the copying readers.
void CheckViews(const VEKUnicodeString& s, const std::u16string& model, Input& in) {
  const size_t n = model.size();
  CHECK(s.GetLengthInChar() == static_cast<int>(n));
  const VEKUC2Bytes* units = s.ConvertToUCChar();
  CHECK(units && std::u16string(units, n) == model && units[n] == 0);
  // A start value no model text can reach (the limit is 400), so a call that leaves count alone is
  // noticed. The null buffer asks for the length only; the second call copies.
  unsigned count = 12345;
  s.ConvertToUTF16(nullptr, &count);
  CHECK(count == n);
  std::unique_ptr<VEKUC2Bytes[]> copy(new VEKUC2Bytes[n + 1]);
  s.ConvertToUTF16(copy.get(), &count);
  CHECK(count == n && std::u16string(copy.get(), n) == model);
  s.ConvertToWChar(copy.get());
  // Unlike the counted ConvertToUTF16 copy, this one is also checked for its terminator, which is
  // why the buffer has n + 1 units.
  CHECK(std::u16string(copy.get(), n) == model && copy[n] == 0);

  const bool valid = WellFormed(model);
  // Three bytes per unit are enough: a single unit needs at most three, and a pair needs four for
  // its two units.
  std::unique_ptr<char[]> utf8(new char[3 * n + 1]);
  unsigned bytes = 0;
  s.ConvertToUTF8(utf8.get(), &bytes);
  CHECK(bytes <= 3 * n);
  // With lone surrogates only the size bound above is checked, not the bytes.
  if (valid) CHECK(std::string(utf8.get(), bytes) == ToUTF8(model));
  // The char view is compared only where the model can state it: no NUL to cut the C string, no
  // lone surrogate, and ASCII outside a UTF-8 environment.
  if (valid && !HasNul(model) && (g_utf8Env || AllBelow(model, 0x80))) {
    const std::string mb = MultibyteOf(model);
    CHECK(s.GetLengthInByte() == static_cast<int>(mb.size()));
    CHECK(std::string(s.ConvertToChar()) == mb);
    CHECK(s == mb.c_str());
  }
  // operator[] at a few positions, also past the end.
  for (int k = 0; k < 3; ++k) {
    const size_t i = in.Byte() % (n + 2);
    // Stays 0 for an index at or past the end. For the units 0xD83D, 0xDE00, index 0 gives
    // 0x1F600, index 1 the low half by itself and index 2 gives 0.
    char32_t want = 0;
    if (i < n) {
      want = model[i];
      if (IsHigh(model[i]) && i + 1 < n && IsLow(model[i + 1]))
        want = 0x10000 + ((static_cast<char32_t>(model[i]) - 0xD800) << 10) + (model[i + 1] - 0xDC00);
    }
    const VEKUnicodeChar c = s[static_cast<unsigned>(i)];
    CHECK(c == VEKUnicodeChar::BuildFromUCChar32(static_cast<unsigned>(want)));
  }
}

// The read-only members and the no-op edits of an unset string.
void CheckUnset(VEKUnicodeString& u, const VEKUnicodeString& other) {
  // Unset is a state apart from empty: edits that succeed on an empty slot return E_FAIL here. The
  // argument other must be a set string, since u is expected to sort below it.
  CHECK(KindOf(u) == QALStringMainRepUnset);
  CHECK(u.IsNull() == 1);
  CHECK(u.GetLengthInChar() == 0 && u.GetLengthInByte() == 0);
  // The two views differ: the UTF-16 view of an unset string is a null pointer, while the char
  // view is an empty C string.
  CHECK(u.ConvertToUCChar() == nullptr);
  CHECK(std::strcmp(u.ConvertToChar(), "") == 0);
  unsigned count = 7;
  u.ConvertToUTF16(nullptr, &count);
  CHECK(count == 0);
  CHECK(u.Append(other) == E_FAIL);
  CHECK(u.Insert(0, other) == E_FAIL);
  CHECK(u.Remove(0, 0) == E_FAIL);
  CHECK(u.ReplaceAll(other, other) == E_FAIL);
  CHECK(u.ReplaceSubString(other, other) == -1);
  CHECK(u.Resize(3) == E_FAIL);
  CHECK(u.ToLower() == E_FAIL && u.ToUpper() == E_FAIL);
  CHECK(u.SearchSubString(other, 0, VEKSearchForward) == -1);
  CHECK(u.SubString(0, 1).IsNull() == 1);
  CHECK(u.Strip(VEKUnicodeString::VEKStripAll, 'a').IsNull() == 1);
  // Even a lone sequence wildcard, which matches an empty text, does not match an unset string.
  CHECK(u.WildMatch(VEKUnicodeString("*")) == 0);
  CHECK(u.Compare(other) == (KindOf(other) == QALStringMainRepUnset ? 2 : 0));
  CHECK(u.SortCompare(other) == -1 && (u < other));
  CHECK(QAL::Pack(u) == 0 && QAL::Isolate(u) == E_FAIL);
  // The two builders report differently on an unset string, 0 and -1, and neither is expected to
  // give it a text.
  CHECK(u.BuildFromUTF8("ab", 2) == 0);
  CHECK(u.BuildFromUTF16(u"ab", 2) == -1);
  // After the assignment and Reset the string must be unset. Reset on a slot in RunOp is
  // different: it must leave a set, empty text.
  u = "abc";
  u.Reset();
  CHECK(KindOf(u) == QALStringMainRepUnset);
  QALVectorOfUnicodeString parts;
  // Splitting an unset string still succeeds and yields a single null piece, not an empty list.
  CHECK(QAL::Split(u, other, parts) == S_OK);
  CHECK(parts.GetLength() == 1 && parts.GetAsPtr(0)->IsNull() == 1);
}

// ---- the program -------------------------------------------------------------------------

struct State {
  // Invariant between operations: slot[i] is set and holds model[i]. Both start out empty, so it
  // is true from the beginning.
  VEKUnicodeString slot[kSlots];
  std::u16string model[kSlots];
  // Filled only by operation 18. The later edits of the slot it was copied from must not change
  // it.
  VEKUnicodeString frozen[kSlots];
  std::u16string frozenModel[kSlots];
  // Pieces of the latest split, replaced as a whole by the next one. They must survive edits of
  // the string they were cut from.
  QALVectorOfUnicodeString parts;
  std::vector<std::u16string> partsModel{};

  // Looks at everything and not just the slot the operation wrote, because a write through shared
  // text would show up in one of the others.
  void CheckAll() const {
    for (int i = 0; i < kSlots; ++i) {
      CheckText(slot[i], model[i]);
      CheckText(frozen[i], frozenModel[i]);
    }
    CHECK(parts.GetLength() == static_cast<int>(partsModel.size()));
    for (size_t i = 0; i < partsModel.size(); ++i) CheckText(*parts.GetAsPtr(static_cast<int>(i)), partsModel[i]);
  }
};

// A text to look for in model: slot b's text, a piece of model, or one character.
void ReadNeedle(Input& in, const VEKUnicodeString& slotB, const std::u16string& modelB,
                const std::u16string& model, VEKUnicodeString& sub, std::u16string& msub) {
  // The remainder by 3 picks the needle: 0 slot b as it is, 1 a piece of up to five units, 2 one
  // character. Bit 0x10 forces a UTF-16 build for the last two, so both kinds of needle occur.
  const uint8_t how = in.Byte();
  sub = slotB;
  msub = modelB;
  if (how % 3 == 1) {
    // An empty model must not reach the modulus, which would divide by zero.
    const size_t from = model.empty() ? 0 : in.Byte() % model.size();
    // The piece may be empty and may cut a surrogate pair in half, so the multibyte build further
    // down tests for well-formed text first.
    msub = model.substr(from, in.Byte() % 6);
  } else if (how % 3 == 2) {
    msub.clear();
    AppendCodePoint(msub, PickCodePoint(in.Byte(), false, !g_utf8Env));
  } else {
    return;
  }
  if (how & 0x10)
    sub.BuildFromUTF16(msub.data(), static_cast<unsigned>(msub.size()));
  else if (WellFormed(msub) && !HasNul(msub) && (g_utf8Env || AllBelow(msub, 0x80)))
    sub = VEKUnicodeString(MultibyteOf(msub).c_str(), static_cast<unsigned>(MultibyteOf(msub).size()));
  else
    sub.BuildFromUTF16(msub.data(), static_cast<unsigned>(msub.size()));
}

// Builds a multibyte string from the UTF-8 (or ASCII) bytes of text in one of four ways.
void BuildMultibyte(VEKUnicodeString& s, const std::u16string& text, uint8_t how) {
  // Outside a UTF-8 environment text must be ASCII, since each unit is cast to one byte; callers
  // ask ReadText for that.
  const std::string bytes = g_utf8Env ? ToUTF8(text) : std::string(text.begin(), text.end());
  switch (how % (g_utf8Env ? 4 : 3)) {  // BuildFromUTF8 decodes outside a UTF-8 environment
    case 0: s = VEKUnicodeString(bytes.c_str()); break;
    // The length given may exceed the text by one or two, so the string must end at the NUL and
    // not at the length. In a UTF-8 environment how 5 picks this case with one extra byte.
    case 1: s = VEKUnicodeString(bytes.c_str(), static_cast<unsigned>(bytes.size() + how / 4 % 3)); break;
    case 2: s = bytes.c_str(); break;
    default: CHECK(s.BuildFromUTF8(bytes.data(), static_cast<unsigned>(bytes.size())) == 0); break;
  }
}

void RunOp(State& st, Input& in) {
  // Three bytes head each operation: its number and two slots, which may be the same one. Further
  // bytes are read only by the cases that need them.
  const uint8_t op = in.Byte();
  const int a = in.Byte() % kSlots;
  const int b = in.Byte() % kSlots;
  VEKUnicodeString& s = st.slot[a];
  std::u16string& m = st.model[a];
  const std::u16string mb = st.model[b];  // a copy: the op may write slot b too
  // Taken before the call, because the expected kind afterwards depends on the kinds the operands
  // had.
  const Kind ka = KindOf(s), kb = KindOf(st.slot[b]);
  switch (op % 24) {
    case 0: {  // UTF-16 builds
      const uint8_t how = in.Byte();
      const std::u16string t = ReadText(in, true, false);
      int r = 0;
      switch (how % 4) {
        case 0: r = s.BuildFromUTF16(t.data(), static_cast<unsigned>(t.size())); break;
        case 1: r = s.BuildFromUCChar(t.data(), static_cast<int>(t.size())); break;
        case 2: r = s.BuildFromUCChar(t.c_str(), -1); break;
        default: r = s.BuildFromWChar(t.c_str()); break;
      }
      m = how % 4 >= 2 ? t.substr(0, t.find(u'\0')) : t;  // up to the NUL unit
      // An empty build reports -1, yet the slot must then hold an empty text and not become unset,
      // as CheckAll verifies.
      CHECK(r == (m.empty() ? -1 : 1));
      if (!m.empty()) CHECK(KindOf(s) == QALStringMainRepUCS);
      break;
    }
    case 1: {  // multibyte builds (UTF-8 bytes in a UTF-8 environment)
      const uint8_t how = in.Byte();
      const std::u16string t = ReadText(in, false, !g_utf8Env);
      BuildMultibyte(s, t, how);
      m = t;
      if (!t.empty()) CHECK(KindOf(s) == QALStringMainRepMBCS);
      break;
    }
    case 2: {  // UTF-8 decoded in a non-UTF-8 environment (multibyte in a UTF-8 one)
      const std::u16string t = ReadText(in, false, false);
      const std::string bytes = ToUTF8(t);
      CHECK(s.BuildFromUTF8(bytes.data(), static_cast<unsigned>(bytes.size())) == 0);
      m = t;
      if (!t.empty()) CHECK(KindOf(s) == (g_utf8Env ? QALStringMainRepMBCS : QALStringMainRepUCS));
      break;
    }
    case 3: {  // append a slot (also itself)
      if (m.size() + mb.size() > kMaxModel) break;
      const uint8_t how = in.Byte() % 6;
      // Without this the char forms can't express the text. Choices 3 to 5 then fall through to
      // the string forms below, picked by how % 3.
      const bool asChars = WellFormed(mb) && !HasNul(mb) && (g_utf8Env || AllBelow(mb, 0x80));
      if (how >= 3 && asChars) {  // char text: built as a multibyte string first
        const std::string bytes = MultibyteOf(mb);
        if (how == 3) {
          s = s + bytes.c_str();
          m += mb;
        } else {
          s = bytes.c_str() + s;
          // Char text on the left puts slot b's text in front.
          m = mb + m;
        }
        break;
      }
      if (how % 3 == 0) {
        CHECK(s.Append(st.slot[b]) == S_OK);
      } else if (how % 3 == 1) {
        s += st.slot[b];
      } else {
        VEKUnicodeString sum = s + st.slot[b];
        s = sum;
      }
      // Saved before the model grows. When either side is empty the resulting kind is left open;
      // otherwise it is multibyte only if both sides were.
      const bool wasEmpty = m.empty();
      m += mb;
      if (!wasEmpty && !mb.empty() && g_utf8Env)
        CHECK(KindOf(s) == (ka == QALStringMainRepMBCS && kb == QALStringMainRepMBCS ? QALStringMainRepMBCS
                                                                                       : QALStringMainRepUCS));
      break;
    }
    case 4: {  // append a character
      const char32_t cp = PickCodePoint(in.Byte(), false, false);
      // Allows for the worst case, a character that takes two units.
      if (m.size() + 2 > kMaxModel) break;
      const bool wasEmpty = m.empty();
      s += CharOf(cp);
      AppendCodePoint(m, cp);
      if (!wasEmpty && g_utf8Env)
        CHECK(KindOf(s) == (cp < 0x80 && ka == QALStringMainRepMBCS ? QALStringMainRepMBCS : QALStringMainRepUCS));
      break;
    }
    case 5: {  // insert a slot
      const long long pos = ReadIndex(in, m.size());
      if (m.size() + mb.size() > kMaxModel) break;
      const HRESULT r = s.Insert(static_cast<int>(pos), st.slot[b]);
      // A position equal to the length is valid and appends. One beyond fails and must leave the
      // text alone, which CheckAll confirms against the unchanged model.
      if (pos >= 0 && pos <= static_cast<long long>(m.size())) {
        CHECK(r == S_OK);
        m.insert(static_cast<size_t>(pos), mb);
        if (!m.empty()) CHECK(KindOf(s) == QALStringMainRepUCS);
      } else {
        CHECK(r == E_FAIL);
      }
      break;
    }
    case 6:    // remove
    case 7: {  // replace a range by a slot, whole or its first n units
      const long long start = ReadIndex(in, m.size());
      const long long count = ReadIndex(in, m.size());
      const bool remove = op % 24 == 6;
      const uint8_t nb = in.Byte();
      // Odd values of nb use the overload without a length, after which n is set to INT_MAX to
      // mean all of slot b. Even values pass n itself: 254 gives -1, others 0 up to one more than
      // slot b's length.
      long long n = remove ? 0 : (nb == 255 ? INT_MAX : (nb == 254 ? -1 : static_cast<long long>(nb % (mb.size() + 2))));
      if (m.size() + mb.size() > kMaxModel) break;
      HRESULT r;
      if (remove)
        r = s.Remove(static_cast<int>(start), static_cast<int>(count));
      else if (nb & 1)
        r = s.ReplaceSubString(static_cast<int>(start), static_cast<int>(count), st.slot[b]), n = INT_MAX;
      else
        r = s.ReplaceSubString(static_cast<int>(start), static_cast<int>(count), st.slot[b], static_cast<int>(n));
      // A range reaching past the end fails as a whole and is not clipped. The sum is taken in 64
      // bits, so INT_MAX plus a count does not wrap.
      if (start < 0 || count < 0 || start + count > static_cast<long long>(m.size())) {
        CHECK(r == E_FAIL);
      } else {
        CHECK(r == S_OK);
        // The inserted length, unlike the range, is clipped: for slot b "xyz", 4 takes all three
        // units and -1 takes none, which leaves a plain removal.
        n = std::clamp<long long>(n, 0, static_cast<long long>(mb.size()));
        m.replace(static_cast<size_t>(start), static_cast<size_t>(count), remove ? std::u16string() : mb.substr(0, static_cast<size_t>(n)));
        if (!m.empty()) CHECK(KindOf(s) == QALStringMainRepUCS);
      }
      break;
    }
    case 8: {  // replace the first occurrence (of slot b, a piece or a character) by slot c
      const int c = in.Byte() % kSlots;
      const std::u16string mc = st.model[c];
      VEKUnicodeString old;
      std::u16string mold;
      ReadNeedle(in, st.slot[b], mb, m, old, mold);
      if (m.size() + mc.size() > kMaxModel) break;
      const int r = s.ReplaceSubString(old, st.slot[c]);
      // The model is still the old text here, so the position can be compared with the library's
      // result. An empty needle yields -1 and nothing is replaced.
      const long long at = ModelSearch(m, mold, 0, 1);
      CHECK(r == at);
      if (at >= 0) m.replace(static_cast<size_t>(at), mold.size(), mc);
      break;
    }
    case 9: {  // replace all occurrences (of slot b, a piece or a character) by slot c
      const int c = in.Byte() % kSlots;
      const std::u16string mc = st.model[c];
      const Kind kc = KindOf(st.slot[c]);
      VEKUnicodeString old;
      std::u16string mold;  // the text replaced
      ReadNeedle(in, st.slot[b], st.model[b], m, old, mold);
      const Kind kold = KindOf(old);
      // Occurrences are counted without overlap ("aa" in "aaa" counts once) so that the final size
      // is known before the library is called.
      size_t count = 0;
      if (!mold.empty())
        for (size_t at = m.find(mold); at != std::u16string::npos; at = m.find(mold, at + mold.size())) ++count;
      if (m.size() + count * mc.size() > kMaxModel) break;
      const HRESULT r = s.ReplaceAll(old, st.slot[c]);
      if (count == 0) {
        // No occurrence, or an empty needle, must report S_FALSE and leave the text as it was.
        CHECK(r == S_FALSE);
        break;
      }
      CHECK(r == S_OK);
      std::u16string out;
      size_t read = 0;
      // Searches the old text only, so inserted text isn't replaced again: "a" by "aa" in "aba"
      // gives "aabaa".
      for (size_t at = m.find(mold); at != std::u16string::npos; at = m.find(mold, read)) {
        out += m.substr(read, at - read);
        out += mc;
        read = at + mold.size();
      }
      out += m.substr(read);
      m = out;
      if (!m.empty() && g_utf8Env)
        CHECK(KindOf(s) == (ka == QALStringMainRepMBCS && kold == QALStringMainRepMBCS && kc == QALStringMainRepMBCS
                                ? QALStringMainRepMBCS
                                : QALStringMainRepUCS));
      break;
    }
    case 10: {  // resize
      const uint8_t how = in.Byte();
      const uint8_t nb = in.Byte();
      // Reaches up to 23 units beyond the present length; 255 and 254 stand for the clearing sizes
      // 0 and -1.
      const long long n = nb == 255 ? 0 : (nb == 254 ? -1 : static_cast<long long>(nb % (m.size() + 24)));
      const char32_t fill = how % 3 == 0 ? U' ' : PickCodePoint(in.Byte(), false, false);
      // Only the three-argument form can turn cutting off; then a smaller size leaves the text
      // whole. Sizes below 1 clear it either way.
      const int cut = how % 3 == 2 ? (how / 4) % 2 : 1;
      if (n > static_cast<long long>(kMaxModel)) break;
      HRESULT r;
      if (how % 3 == 0)
        r = s.Resize(static_cast<int>(n));
      else if (how % 3 == 1)
        r = s.Resize(static_cast<int>(n), CharOf(fill));
      else
        r = s.Resize(static_cast<int>(n), CharOf(fill), cut);
      CHECK(r == S_OK);
      const long long len = static_cast<long long>(m.size());
      if (n < 1) {
        m.clear();
      } else if (n < len) {
        if (cut) {
          m.resize(static_cast<size_t>(n));
          CHECK(KindOf(s) == QALStringMainRepUCS);
        }
      } else if (n > len) {
        const long long width = fill >= 0x10000 ? 2 : 1;
        // Only whole characters are added. Growing from 3 to 6 with a two-unit fill adds one
        // character and stops at length 5.
        for (long long k = 0; k < (n - len) / width; ++k) AppendCodePoint(m, fill);
        if (!m.empty()) CHECK(KindOf(s) == QALStringMainRepUCS);
      } else {
        // Asking for the present length must not even change the main view.
        CHECK(KindOf(s) == ka);
      }
      break;
    }
    case 11: {  // sub-strings: general, left and right parts
      const uint8_t how = in.Byte();
      long long start = ReadIndex(in, m.size());
      long long count = ReadIndex(in, m.size());
      if (how % 3 == 1) {  // left
        start = 0;
      } else if (how % 3 == 2) {  // right
        // Clamped first so that the derived start can't become negative or pass the end.
        count = std::clamp<long long>(count, 0, static_cast<long long>(m.size()));
        start = static_cast<long long>(m.size()) - count;
      }
      VEKUnicodeString sub = s.SubString(static_cast<int>(start), static_cast<int>(count));
      std::u16string want;
      // A range that is not fully inside the text gives an empty string, not a shortened piece.
      if (!m.empty() && start >= 0 && count > 0 && start + count <= static_cast<long long>(m.size()))
        want = m.substr(static_cast<size_t>(start), static_cast<size_t>(count));
      CheckText(sub, want);
      if (!want.empty()) CHECK(KindOf(sub) == QALStringMainRepUCS);
      if (how & 0x80) {  // keep it in slot b
        st.slot[b] = sub;
        st.model[b] = want;
      }
      break;
    }
    case 12: {  // searches
      const uint8_t how = in.Byte();
      const long long start = ReadIndex(in, m.size());
      VEKUnicodeString sub = st.slot[b];
      std::u16string msub = mb;
      if (how & 0x40) {  // a piece of the text itself
        const size_t from = m.empty() ? 0 : in.Byte() % m.size();
        const size_t len = in.Byte() % 6;
        msub = m.substr(from, len);
        sub.BuildFromUTF16(msub.data(), static_cast<unsigned>(msub.size()));
      }
      const int mode = how % 4;  // 1 forward, others backward
      CHECK(s.SearchSubString(sub, static_cast<int>(start), static_cast<VEKSearchMode>(mode)) ==
            ModelSearch(m, msub, start, mode));
      CHECK(s.FindPosition(sub, static_cast<int>(start)) == ModelSearch(m, msub, start, 1));
      // Here an empty needle does match, at any position up to and including the end, unlike in
      // the searches. The range test comes first because compare throws for a start past the end.
      const bool at = start >= 0 && start + static_cast<long long>(msub.size()) <= static_cast<long long>(m.size()) &&
                      m.compare(static_cast<size_t>(start), msub.size(), msub) == 0;
      CHECK(QAL::IsSubStringAt(s, static_cast<int>(start), sub) == at);
      break;
    }
    case 13: {  // strip
      const uint8_t how = in.Byte();
      const int mode = 1 + how % 4;
      char32_t c = U' ';
      VEKUnicodeString r;
      if (how & 0x10) {
        // Without arguments Strip removes leading blanks only, hence mode 1 in the model call
        // below.
        r = s.Strip();
        c = U' ';
      } else if (how & 0x20) {
        r = s.Strip(static_cast<VEKUnicodeString::VEKStripMode>(mode));
      } else {
        const uint8_t cb = in.Byte();
        // Byte 0 is reserved for the NUL character, which must leave text and kind unchanged.
        c = cb == 0 ? 0 : PickCodePoint(cb, true, false);
        r = s.Strip(static_cast<VEKUnicodeString::VEKStripMode>(mode), VEKUnicodeChar::BuildFromUCChar32(c));
      }
      const std::u16string want = ModelStrip(m, (how & 0x10) ? 1 : mode, c);
      CheckText(r, want);
      if (!want.empty() && g_utf8Env) {
        // Multibyte survives only for strip characters below 127. The alphabet holds 0x7F, which
        // is ASCII but must already give a UTF-16 result.
        const Kind wantKind = c == 0 ? ka : (ka == QALStringMainRepMBCS && c < 127 ? QALStringMainRepMBCS
                                                                                   : QALStringMainRepUCS);
        CHECK(KindOf(r) == wantKind);
      }
      if (how & 0x80) {
        st.slot[b] = r;
        st.model[b] = want;
      }
      break;
    }
    case 14: {  // case mapping
      const bool lower = in.Byte() & 1;
      CHECK((lower ? s.ToLower() : s.ToUpper()) == S_OK);
      if (ka == QALStringMainRepMBCS) {
        std::string bytes = MultibyteOf(m);
        for (char& ch : bytes) {
          const auto u = static_cast<unsigned char>(ch);
          ch = static_cast<char>(lower ? LowerByte(u) : UpperByte(u));
        }
        // ASCII bytes only change in the runtime's byte tables here.
        std::u16string back;
        for (size_t i = 0; i < m.size(); ++i) {
          const char16_t u = m[i];
          back.push_back(u < 0x80 ? static_cast<char16_t>(lower ? LowerByte(static_cast<unsigned char>(u))
                                                                 : UpperByte(static_cast<unsigned char>(u)))
                                  : u);
        }
        // Ties the two mappings together: mapping each byte must equal mapping only the ASCII
        // units, so bytes of longer UTF-8 sequences have to stay as they are.
        CHECK(MultibyteOf(back) == bytes);
        m = back;
      } else {
        for (char16_t& u : m) u = lower ? LowerUnit(u) : UpperUnit(u);
      }
      if (!m.empty() && g_utf8Env) CHECK(KindOf(s) == ka);
      break;
    }
    case 15: {  // wildcard match against a slot or a fuzzed pattern
      const uint8_t how = in.Byte();
      std::u16string pattern = mb;
      VEKUnicodeString pat = st.slot[b];
      if (how & 0x80) {
        pattern = ReadText(in, true, false);
        pat.BuildFromUTF16(pattern.data(), static_cast<unsigned>(pattern.size()));
      }
      char32_t anySeq = U'*', anyOne = U'?';
      unsigned char r;
      switch (how % 6) {
        case 0: r = s.WildMatch(pat); break;
        case 1: r = s.WildMatch(pat, '*', '?'); break;
        case 2: anySeq = U'a'; anyOne = U'b'; r = s.WildMatch(pat, 'a', 'b'); break;
        // With the apostrophe as sequence wildcard, quoting is out of play; ModelTokens tests
        // wildcards first for the same reason.
        case 3: anySeq = U'\''; r = s.WildMatch(pat, '\'', '?'); break;
        case 4: anySeq = anyOne = U'*'; r = s.WildMatch(pat, '*', '*'); break;
        default:
          // May pick a code point above 0xFFFF or NUL, and may pick the same one twice.
          anySeq = PickCodePoint(in.Byte(), true, false);
          anyOne = PickCodePoint(in.Byte(), true, false);
          r = s.WildMatch(pat, VEKUnicodeChar::BuildFromUCChar32(anySeq), VEKUnicodeChar::BuildFromUCChar32(anyOne));
          break;
      }
      CHECK(r == (ModelWildMatch(m, ModelTokens(pattern, anySeq, anyOne)) ? 1 : 0));
      break;
    }
    case 16: {  // split
      VEKUnicodeString sep;
      std::u16string msep;
      ReadNeedle(in, st.slot[b], mb, m, sep, msep);
      CHECK(QAL::Split(s, sep, st.parts) == S_OK);
      st.partsModel = ModelSplit(m, msep);
      break;
    }
    case 17: {  // copies, moves and assignments between slots
      const uint8_t how = in.Byte();
      switch (how % 8) {
        case 0: st.slot[b] = s; st.model[b] = m; break;
        case 1: QAL::Copy(st.slot[b], s); st.model[b] = m; break;
        case 2:
          // Moving a slot onto itself is left out, because the model steps below would empty the
          // text.
          if (a == b) break;
          QAL::Move(st.slot[b], s);
          st.model[b] = m;
          m.clear();
          // QAL::Move leaves its source empty but set, whereas constructing from a moved string
          // leaves the source unset.
          CHECK(KindOf(s) != QALStringMainRepUnset);
          break;
        case 3: {
          // Move assignment is expected to exchange the two texts, so the models are swapped and
          // neither is cleared.
          st.slot[b] = std::move(s);
          std::swap(st.model[b], st.model[a]);
          break;
        }
        case 4: {
          VEKUnicodeString t(s);
          CHECK(t == s && t.Compare(s) == 2);
          st.slot[b] = t;
          st.model[b] = m;
          break;
        }
        case 5: {
          // The low three bits of how chose the case, so the count comes from the bits above.
          // Count 0 must give an empty text.
          const unsigned count = (how / 8) % 4;
          if (m.size() * count > kMaxModel) break;
          std::u16string rep;
          for (unsigned k = 0; k < count; ++k) rep += m;
          st.slot[b] = VEKUnicodeString(s, count);
          st.model[b] = rep;
          break;
        }
        case 6: s.Reset(); m.clear(); break;
        default: {
          const unsigned count = (how / 8) % 5;
          const char32_t cp = PickCodePoint(in.Byte(), false, false);
          std::u16string rep;
          for (unsigned k = 0; k < count; ++k) AppendCodePoint(rep, cp);
          st.slot[b] = VEKUnicodeString(CharOf(cp), count);
          st.model[b] = rep;
          break;
        }
      }
      break;
    }
    case 18: {  // keep a copy that later writes must not touch
      // Overwrites an earlier snapshot in the same place; text and model have to be stored
      // together.
      st.frozen[b] = s;
      st.frozenModel[b] = m;
      break;
    }
    case 19: {  // isolate, pack
      if (in.Byte() & 1) {
        CHECK(QAL::Isolate(s) == S_OK);
        CHECK(KindOf(s) == ka || m.empty());
      } else {
        const int r = QAL::Pack(s);
        if (!m.empty()) {
          // Pack must change only a UTF-16 string whose units are all ASCII, and return 1 exactly
          // then. For an empty text both result and kind are left open.
          const bool packs = ka == QALStringMainRepUCS && AllBelow(m, 0x80);
          CHECK(r == (packs ? 1 : 0));
          CHECK(KindOf(s) == (packs ? QALStringMainRepMBCS : ka));
        }
      }
      break;
    }
    case 20: {  // comparisons
      const VEKUnicodeString& o = st.slot[b];
      const int cmp = s.Compare(o);
      CHECK(cmp == (a == b ? 2 : ModelCompare(m, ka, mb, kb)));
      CHECK((s == o) == (m == mb));
      CHECK((s != o) == (m != mb));
      const int order = a == b ? 0 : ModelSortCompare(m, ka, mb, kb);
      CHECK(s.SortCompare(o) == order);
      CHECK(s.SortCompare(o, 0) == order);
      CHECK((s < o) == (order < 0) && (s <= o) == (order <= 0));
      CHECK((s > o) == (order > 0) && (s >= o) == (order >= 0));
      // Equality is decided on the text and the sign on the sort order, so two strings of equal
      // text but different kinds must still give 0.
      CHECK(QALSysCompareUnicodeStrings(s, o) == (m == mb ? 0 : (order < 0 ? -1 : 1)));
      CHECK(QALSysCmpUnicodeStrings(&s, &o) == QALSysCompareUnicodeStrings(s, o));
      // A null pointer sorts before any string.
      CHECK(QALSysCmpUnicodeStrings(&s, nullptr) == 1);
      // Locale order: antisymmetric, equal for equal text.
      const int loc = s.SortCompare(o, 1);
      CHECK(loc >= -1 && loc <= 1);
      // Locale order depends on the environment, so only its properties are checked, not a
      // particular order.
      CHECK(o.SortCompare(s, 1) == -loc);
      if (m == mb) CHECK(loc == 0);
      break;
    }
    case 21: {  // both views and the copying readers
      CheckViews(s, m, in);
      break;
    }
    case 22: {  // the moved-from (unset) string
      // From here slot a is unset, with its text in t and later in other. It must be given back
      // before the case ends, since CheckAll rejects an unset slot.
      VEKUnicodeString t(std::move(s));
      // Picks the next slot when a and b are equal, so that the second argument is a set string
      // and not the one just emptied.
      CheckUnset(s, st.slot[b == a ? (a + 1) % kSlots : b]);
      VEKUnicodeString other(std::move(t));
      VEKUnicodeString unsetCopy(t);  // copying an unset string gives an unset string
      CHECK(KindOf(unsetCopy) == QALStringMainRepUnset);
      CHECK(s.Compare(t) == 2 && s.Compare(unsetCopy) == 2);  // both unset
      CHECK(QALSysCmpUnicodeStrings(&s, &t) == 0);
      CHECK(QALSysCompareUnicodeStrings(s, unsetCopy) == 0);
      VEKUnicodeString target("x");
      QAL::Move(target, unsetCopy);  // an unset source leaves both unset
      CHECK(KindOf(target) == QALStringMainRepUnset && KindOf(unsetCopy) == QALStringMainRepUnset);
      // Four ways to return the text to the unset slot. The model m was not touched, so each must
      // restore exactly the old text.
      switch (in.Byte() % 4) {
        case 0:
          s = std::move(other);  // swaps: other becomes unset
          CHECK(KindOf(other) == QALStringMainRepUnset);
          break;
        case 1:
          s = other;
          CheckText(other, m);
          break;
        case 2:
          QAL::Copy(s, other);
          CheckText(other, m);
          break;
        default:
          QAL::Move(s, other);
          // After a move from a set string the source is empty but set, although the target was
          // unset before.
          CheckText(other, std::u16string());
          break;
      }
      break;
    }
    default: {  // the text as the other kind of main view
      if (ka == QALStringMainRepMBCS) {
        // The new string is built in t, so s stays untouched while the units obtained from it are
        // still being read.
        const VEKUC2Bytes* units = s.ConvertToUCChar();
        VEKUnicodeString t;
        t.BuildFromUTF16(units, static_cast<unsigned>(s.GetLengthInChar()));
        s = t;
      } else if (WellFormed(m) && !HasNul(m) && (g_utf8Env || AllBelow(m, 0x80))) {
        // Possible only for text a C string can carry; otherwise the slot keeps its UTF-16 view.
        // The model doesn't change in either direction, so the conversion has to be lossless.
        s = VEKUnicodeString(s.ConvertToChar());
        if (!m.empty()) CHECK(KindOf(s) == QALStringMainRepMBCS);
      }
      break;
    }
  }
  // Every slot is set again after the op.
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // libFuzzer calls this once before the first input, so the environment is taken as fixed for the
  // whole run.
  g_utf8Env = VEKInterUnicodeString::IsUnicodeMBCS();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Larger inputs are dropped whole, not cut.
  if (size > 4096) return 0;
  Input in{data, size};
  // Built anew for each input, so no text carries over and a failing input can be replayed alone.
  State st;
  for (int op = 0; op < kMaxOps && !in.Empty(); ++op) {
    RunOp(st, in);
    // Checking after each operation makes a failure point to the operation that caused it.
    st.CheckAll();
  }
  return 0;
}
