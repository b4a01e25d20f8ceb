// Text helpers of the HTTP classes: copies through the library's allocation function and
// searches over counted ranges (the texts they read need not be NUL-terminated).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vek::net {

// A NUL-terminated copy (malloc-compatible, release with Free); null for null or no memory.
char* DupText(const char* text);
char* DupRange(const char* text, size_t length);
void FreeText(char*& text);

// Whether a CR or an LF occurs.
bool HasLineBreak(const char* text);
bool HasLineBreak(const char* text, size_t length);

// The first occurrence of needle (NUL-terminated) in [text, text + length), or null.
const char* FindInRange(const char* text, size_t length, const char* needle);
// The first CR LF in the range, or null.
const char* FindLineEnd(const char* text, size_t length);

// Whether the range begins with prefix.
bool StartsWith(const char* text, size_t length, const char* prefix);
// ASCII comparison without regard to letter case.
bool EqualsNoCase(const char* a, size_t length, const char* b);
bool ContainsNoCase(const char* text, size_t length, const char* needle);

}  // namespace vek::net
