// The tokenizer over a VEKUnicodeString.
#include "VEKToken.h"

#include <cstdint>

namespace {

constexpr VEKUC2Bytes kDefaultSeparators[] = {u' ', u'\t', u'\n'};

// A separator set: one bit per ASCII unit; other units are looked up in the set itself.
class SeparatorSet {
 public:
  SeparatorSet(const VEKUC2Bytes* units, int count) : m_units(units), m_count(count) {
    for (int i = 0; i < count; ++i) {
      const VEKUC2Bytes u = units[i];
      // The upper part of the unit picks the word and its low six bits the bit: ',' (44) is bit 44
      // of word 0, 'a' (97) is bit 33 of word 1.
      if (u < 128)
        m_ascii[u >> 6] |= uint64_t{1} << (u & 63);
      else
        m_hasOther = true;
    }
  }

  bool Has(VEKUC2Bytes u) const {
    if (u < 128) return ((m_ascii[u >> 6] >> (u & 63)) & 1) != 0;
    if (!m_hasOther) return false;
    for (int i = 0; i < m_count; ++i)
      if (m_units[i] == u) return true;
    return false;
  }

 private:
  // Borrowed, not copied: the units must outlive the set.
  const VEKUC2Bytes* m_units;
  int m_count;
  uint64_t m_ascii[2] = {0, 0};
  bool m_hasOther = false;
};

void Store(unsigned char* found, unsigned char value) {
  if (found) *found = value;
}

}  // namespace

VEKToken::VEKToken(const VEKUnicodeString& text, unsigned char oneSeparator)
    : m_text(text), m_position(0), m_oneSeparator(oneSeparator) {}

VEKToken::VEKToken(const VEKToken& other)
    : m_text(other.m_text), m_position(other.m_position), m_oneSeparator(other.m_oneSeparator) {}

VEKToken& VEKToken::operator=(const VEKToken& other) {
  m_text = other.m_text;
  m_position = other.m_position;
  m_oneSeparator = other.m_oneSeparator;
  return *this;
}

VEKToken::~VEKToken() = default;

VEKUnicodeString VEKToken::GetNextToken(const VEKUnicodeString& separators, unsigned char* found) {
  const VEKUC2Bytes* units = separators.ConvertToUCChar();
  // Without units the count is 0, and _Next then takes the rest of the text as one token.
  const int count = units ? separators.GetLengthInChar() : 0;
  return _Next(units, count, found);
}

VEKUnicodeString VEKToken::GetNextToken(unsigned char* found) {
  return _Next(kDefaultSeparators, 3, found);
}

VEKUnicodeString VEKToken::_Next(const VEKUC2Bytes* separators, int count, unsigned char* found) {
  const int n = m_text.GetLengthInChar();
  const VEKUC2Bytes* text = m_position < n ? m_text.ConvertToUCChar() : nullptr;
  if (!text) {  // at the end (or the UTF-16 view could not be had)
    Store(found, 0);
    return VEKUnicodeString();
  }
  const SeparatorSet set(separators, count);
  int start = count == 0 ? m_position : -1;
  for (int pos = m_position; start < 0 && pos < n;) {
    if (!set.Has(text[pos])) {
      start = pos;
      break;
    }
    ++pos;
    // In this mode neighbouring separators enclose an empty token. In "a,,b" the call after "a"
    // starts at 1, sets start to 2 and returns an empty token with found 1; the next call returns
    // "b".
    if (m_oneSeparator) start = pos;  // right after the one separator, even at the end
  }
  if (start < 0) {  // only separators were left
    // With the position at the end, later calls stop at the first test.
    m_position = n;
    Store(found, 0);
    return VEKUnicodeString();
  }
  int end = start;
  while (end < n && !set.Has(text[end])) ++end;
  VEKUnicodeString token = m_text.SubString(start, end - start);
  // The position has not moved yet, so a later call can try the same token again.
  if (token.GetLengthInChar() != end - start) {  // no memory for the token
    Store(found, 0);
    return VEKUnicodeString();
  }
  // The position rests on the separator that ended the token; the next call steps over it.
  m_position = end;
  Store(found, 1);
  return token;
}
