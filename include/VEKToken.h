// VEKToken: a tokenizer over its own copy of a VEKUnicodeString. Tokens are runs of UTF-16
// code units between separator units (compared unit by unit, case-sensitive); each call
// returns the next one as a new string. Copies share nothing but the text's representation;
// one object is not for concurrent use.
//
// Modes:
// | one-separator flag | between two tokens                       | "a,,b" by "," | ",a" by "," |
// |--------------------|------------------------------------------|---------------|-------------|
// | 0                  | any run of separators is skipped         | a, b          | a           |
// | not 0              | at most one separator is skipped, so     | a, "", b      | a           |
// |                    | adjacent separators yield empty tokens   |               |             |
// In either mode an empty separator set returns the rest of the text as one token.
#pragma once

#include "VEKTypes.h"
#include "VEKUnicodeString.h"

class VEK_EXPORT VEKToken {
 public:
  VEKToken(const VEKUnicodeString& text, unsigned char oneSeparator);
  VEKToken(const VEKToken& other);
  VEKToken& operator=(const VEKToken& other);
  virtual ~VEKToken();

  // Back to the first token.
  void Reset() { m_position = 0; }

  // The next token; *found (when found is not null) is 1 with a token and 0 at the end,
  // where the empty string is returned. In one-separator mode a separator at the end of
  // the text is followed by one empty token. When memory runs out the result is also the
  // empty string with *found 0, and nothing is consumed: a later call reads the same token.
  VEKUnicodeString GetNextToken(const VEKUnicodeString& separators, unsigned char* found);
  // The same with the separators space, tab and newline.
  VEKUnicodeString GetNextToken(unsigned char* found);

 private:
  VEKUnicodeString _Next(const VEKUC2Bytes* separators, int count, unsigned char* found);

  VEKUnicodeString m_text;
  int m_position;
  unsigned char m_oneSeparator;
};
