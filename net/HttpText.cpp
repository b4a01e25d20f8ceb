#include "net/internal/HttpText.h"

#include <cstring>

#include "platform/base.h"

namespace vek::net {

namespace {
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

char* DupRange(const char* text, size_t length) {
  if (!text) return nullptr;
  char* copy = static_cast<char*>(vekplat::Alloc(length + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

char* DupText(const char* text) { return text ? DupRange(text, std::strlen(text)) : nullptr; }

void FreeText(char*& text) {
  vekplat::Free(text);
  text = nullptr;
}

bool HasLineBreak(const char* text) { return text && std::strpbrk(text, "\r\n") != nullptr; }

bool HasLineBreak(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (text[i] == '\r' || text[i] == '\n') return true;
  }
  return false;
}

const char* FindInRange(const char* text, size_t length, const char* needle) {
  size_t n = std::strlen(needle);
  if (n == 0) return text;
  if (n > length) return nullptr;
  const char* last = text + (length - n);
  for (const char* p = text; p <= last; ++p) {
    p = static_cast<const char*>(std::memchr(p, needle[0], static_cast<size_t>(last - p) + 1));
    if (!p) return nullptr;
    if (std::memcmp(p, needle, n) == 0) return p;
  }
  return nullptr;
}

const char* FindLineEnd(const char* text, size_t length) { return FindInRange(text, length, "\r\n"); }

bool StartsWith(const char* text, size_t length, const char* prefix) {
  size_t n = std::strlen(prefix);
  return n <= length && std::memcmp(text, prefix, n) == 0;
}

bool EqualsNoCase(const char* a, size_t length, const char* b) {
  if (std::strlen(b) != length) return false;
  for (size_t i = 0; i < length; ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool ContainsNoCase(const char* text, size_t length, const char* needle) {
  size_t n = std::strlen(needle);
  if (n > length) return false;
  for (size_t i = 0; i + n <= length; ++i) {
    if (EqualsNoCase(text + i, n, needle)) return true;
  }
  return false;
}

}  // namespace vek::net
