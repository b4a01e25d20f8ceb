// Argument vectors from command lines, the option parser and text replacement.
#include <cstdint>
#include <cstring>

#include "QALSysEnvironment.h"
#include "collections/internal/QALSysTextCopy.h"
#include "platform/base.h"
#include "system/internal/EnvironText.h"

namespace {

using vek::internal::CopyText;

bool Blank(char c) { return c == ' ' || c == '\t'; }

// Pass 1: runs of blanks and tabs become one blank; n backslashes directly before a double
// quote become n / 2 backslashes and the quote; other backslashes stay. The result is
// never longer than the line.
size_t Normalise(const char* line, size_t n, char* out) {
  size_t k = 0;
  for (size_t i = 0; i < n;) {
    const char c = line[i];
    if (Blank(c)) {
      out[k++] = ' ';
      while (i < n && Blank(line[i])) ++i;
      continue;
    }
    if (c == '\\') {
      size_t j = i;
      while (j < n && line[j] == '\\') ++j;
      const size_t run = j - i;
      if (j < n && line[j] == '"') {
        for (size_t r = 0; r < run / 2; ++r) out[k++] = '\\';
        out[k++] = '"';
        i = j + 1;
      } else {
        for (size_t r = 0; r < run; ++r) out[k++] = '\\';
        i = j;
      }
      continue;
    }
    out[k++] = c;
    ++i;
  }
  return k;
}

// A growing array of heap strings; every failure frees what was made.
class ArgumentArray {
 public:
  ~ArgumentArray() {
    for (int i = 0; i < m_count; ++i) vekplat::Free(m_items[i]);
    vekplat::Free(m_items);
  }
  bool Push(const char* text, size_t n) {
    if (m_count == m_capacity) {
      const int capacity = m_capacity ? 2 * m_capacity : 8;
      auto** grown = static_cast<char**>(vekplat::Alloc(sizeof(char*) * static_cast<size_t>(capacity)));
      if (!grown) return false;
      for (int i = 0; i < m_count; ++i) grown[i] = m_items[i];
      vekplat::Free(m_items);
      m_items = grown;
      m_capacity = capacity;
    }
    char* copy = CopyText(text, n);
    if (!copy) return false;
    m_items[m_count++] = copy;
    return true;
  }
  // Hands the array over: exactly count entries.
  char** Release(int* count) {
    *count = m_count;
    char** items = m_items;
    m_items = nullptr;
    m_count = 0;
    return items;
  }

 private:
  char** m_items = nullptr;
  int m_count = 0;
  int m_capacity = 0;
};

// Pass 2 over the normalised text s of length n.
bool Split(const char* s, size_t n, char* current, ArgumentArray& args) {
  size_t length = 0;
  size_t i = 0;
  for (;;) {
    if (i >= n) return args.Push(current, length);
    const char c = s[i];
    if (c == ' ') {
      if (!args.Push(current, length)) return false;
      length = 0;
      ++i;
      continue;
    }
    if (c == '"') {
      // A later quote (not the one right after this one), then the first blank after it.
      const char* later = i + 2 <= n ? static_cast<const char*>(std::memchr(s + i + 2, '"', n - i - 2)) : nullptr;
      if (later) {
        const size_t r = static_cast<size_t>(later - s);
        const char* blank = static_cast<const char*>(std::memchr(s + r + 1, ' ', n - r - 1));
        const size_t b = blank ? static_cast<size_t>(blank - s) : n;
        size_t last = b - 1;
        while (s[last] != '"') --last;  // stops at r at the latest
        std::memcpy(current + length, s + i + 1, last - i - 1);
        length += last - i - 1;
        std::memcpy(current + length, s + last + 1, b - last - 1);
        length += b - last - 1;
        i = b;
        continue;
      }
      // No later quote: the quote is text like any other.
    }
    current[length++] = c;
    ++i;
  }
}

bool IsValue(const char* arg) { return arg[0] != '-' || (arg[1] >= '0' && arg[1] <= '9'); }

}  // namespace

int QALSysEnvironBuildArgumentFromCommandLine(const char* line, char*** argv, int* argc) {
  if (!line || !argv || !argc) return -1;
  const size_t n = std::strlen(line);
  auto* normalised = static_cast<char*>(vekplat::Alloc(n + 1));
  auto* current = static_cast<char*>(vekplat::Alloc(n + 1));
  int result = -1;
  if (normalised && current) {
    const size_t k = Normalise(line, n, normalised);
    ArgumentArray args;
    if (Split(normalised, k, current, args)) {
      *argv = args.Release(argc);
      result = 0;
    }
  }
  vekplat::Free(normalised);
  vekplat::Free(current);
  return result;
}

int QALSysEnvironDeleteArgumentArrayA(char*** argv, int argc) {
  if (!argv || !*argv || argc < 1) return 0;
  for (int i = 0; i < argc; ++i) vekplat::Free((*argv)[i]);
  vekplat::Free(*argv);
  *argv = nullptr;
  return 0;
}

int QALSysEnvironParseCommandOptionA(int argc, char** argv,
                                     QALSysEnvironCommandLongOptionStructA* longOptions,
                                     QALSysEnvironCommandShortOptionStruct* shortOptions,
                                     int* badIndex) {
  if (argc < 1 || !badIndex || !argv) return -1;
  if (shortOptions)
    for (auto* row = shortOptions; row->count && row->letter; ++row) *row->count = 0;
  if (longOptions) {
    for (auto* row = longOptions; row->name; ++row) {
      if (row->count) *row->count = 0;
      if (row->firstValue) *row->firstValue = nullptr;
    }
  }
  *badIndex = 0;
  QALSysEnvironCommandLongOptionStructA* current = nullptr;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    auto fail = [&] {
      *badIndex = i;
      return -1;
    };
    if (!arg) return fail();
    if (IsValue(arg)) {
      if (!current) return fail();
      if (++*current->count == 2 && current->firstValue) *current->firstValue = &argv[i];
      continue;
    }
    if (current && current->kind == 2 && *current->count == 1) return fail();
    if (arg[1] == '-') {
      current = nullptr;
      if (!longOptions) continue;
      QALSysEnvironCommandLongOptionStructA* row = longOptions;
      while (row->name && (!row->count || std::strcmp(row->name, arg + 2) != 0)) ++row;
      if (!row->name || *row->count != 0) return fail();
      *row->count = 1;
      if (row->kind != 1) current = row;
      continue;
    }
    if (!shortOptions) continue;
    for (const char* letter = arg + 1; *letter; ++letter) {
      QALSysEnvironCommandShortOptionStruct* row = shortOptions;
      while (row->count && row->letter && row->letter != static_cast<unsigned char>(*letter)) ++row;
      if (!row->count || !row->letter || *row->count != 0) return fail();
      *row->count = 1;
    }
  }
  return 0;
}

char* vek::internal::ReplaceAllCopy(const char* text, const char* search, const char* replacement,
                                    size_t limit, bool* tooLong) {
  const size_t searchLength = std::strlen(search);
  const size_t replacementLength = std::strlen(replacement);
  const size_t textLength = std::strlen(text);
  // The length first, so that the result is either whole or not made at all.
  size_t length = textLength;
  for (const char* p = std::strstr(text, search); p; p = std::strstr(p + searchLength, search)) {
    length -= searchLength;
    if (replacementLength > SIZE_MAX - 1 - length) {
      if (tooLong) *tooLong = true;
      return nullptr;
    }
    length += replacementLength;
  }
  if (length > limit) {
    if (tooLong) *tooLong = true;
    return nullptr;
  }
  auto* out = static_cast<char*>(vekplat::Alloc(length + 1));
  if (!out) return nullptr;
  char* w = out;
  const char* from = text;
  for (const char* p = std::strstr(text, search); p; p = std::strstr(p + searchLength, search)) {
    std::memcpy(w, from, static_cast<size_t>(p - from));
    w += p - from;
    std::memcpy(w, replacement, replacementLength);
    w += replacementLength;
    from = p + searchLength;
  }
  std::memcpy(w, from, textLength - static_cast<size_t>(from - text) + 1);
  return out;
}

char* QALSysEnvironStringReplaceA(char* text, const char* search, const char* replacement) {
  if (!text || !search || !replacement || !*search || !std::strstr(text, search)) return text;
  char* replaced = vek::internal::ReplaceAllCopy(text, search, replacement, SIZE_MAX - 1);
  if (!replaced) return nullptr;  // the input stays as it was
  vekplat::Free(text);
  return replaced;
}
