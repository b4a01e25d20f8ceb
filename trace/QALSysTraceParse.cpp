#include "QALSysTraceParse.h"

#include <cstring>
#include <string>

#include "QALSysTraceStream.h"
#include "threads/internal/EnvLookup.h"
#include "trace/internal/TraceManager.h"

namespace {

constexpr size_t kNameMax = 63;
constexpr size_t kEnvironmentMax = 510;

bool IsWhite(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsWordSeparator(char c) { return c == ' ' || c == ',' || c == ';' || c == ':' || c == '|'; }

// The destination of the line: the first "-" followed by e, o, f or s (any case).
bool FindDestination(const char* line, char (&destination)[kNameMax + 1], int& kind) {
  for (const char* p = line; *p; ++p) {
    if (p[0] != '-' || !IsLetter(p[1])) continue;
    switch (Lower(p[1])) {
      case 'e':
        std::strcpy(destination, "STDERR");
        kind = 0;
        return true;
      case 'o':
        std::strcpy(destination, "STDOUT");
        kind = 0;
        return true;
      case 'f':
      case 's': {
        kind = Lower(p[1]) == 's' ? 2 : 0;
        size_t n = 0;
        for (const char* q = p + 2; *q && !IsWhite(*q) && n < kNameMax; ++q) destination[n++] = *q;
        destination[n] = '\0';
        return true;
      }
      default:
        ++p;  // the letter is skipped
        break;
    }
  }
  return false;
}

// One word of the word pass, n bytes at w: 0, or -1 when a callback failed.
int ParseWord(const char* w, size_t n, const char* destination, int kind,
              QALSysTraceStreamCallback onStream, QALSysTraceOptionCallback onOption,
              void* context) {
  if (n >= 12 && std::strncmp(w, "--local-time", 12) == 0) {
    onOption(destination, QALSysTraceOptionLocalTime, 1, context);  // a failure is ignored
    return 0;
  }
  if (w[0] == '-') {
    const char letter = n > 1 ? Lower(w[1]) : '\0';
    int code = 0;
    if (letter == 'i') code = QALSysTraceOptionMinLevel;
    else if (letter == 'l') code = QALSysTraceOptionMaxLevel;
    else if (letter == 'm') code = QALSysTraceOptionRing;
    if (code) {
      const int value = vek::internal::AtoiSaturated(w + 2, n - 2);
      return value != 0 && onOption(destination, code, value, context) != 0 ? -1 : 0;
    }
    if (letter == 'n')
      return onOption(destination, QALSysTraceOptionEnabled, 0, context) != 0 ? -1 : 0;
    return 0;  // other options, the destination among them
  }
  if (n > kNameMax) return 0;
  char name[kNameMax + 1];
  std::memcpy(name, w, n);
  name[n] = '\0';
  return onStream(kind, destination, name, context) != 0 ? -1 : 0;
}

}  // namespace

int QALSysTraceParseOptionLine(const char* line, QALSysTraceStreamCallback onStream,
                               QALSysTraceOptionCallback onOption, void* context) {
  if (!line || !onStream || !onOption) return -1;
  char destination[kNameMax + 1] = {};
  int kind = 0;
  if (!FindDestination(line, destination, kind)) return -1;
  if (onStream(kind, destination, nullptr, context) != 0) return -1;
  int result = 0;
  const char* p = line;
  while (*p) {
    while (*p && IsWordSeparator(*p)) ++p;
    const char* w = p;
    while (*p && !IsWordSeparator(*p)) ++p;
    if (p > w && ParseWord(w, static_cast<size_t>(p - w), destination, kind, onStream, onOption,
                           context) != 0)
      result = -1;
  }
  return result;
}

int QALSysTraceParseEnvironment(QALSysTraceManager* manager) {
  if (!manager) return -1;
  std::string value;
  if (vek::internal::EnvLookup("QALSysTrace", value) != vek::internal::EnvResult::Present)
    return -1;
  if (value.empty() || value.size() > kEnvironmentMax) return -1;
  char piece[kEnvironmentMax + 1];
  const char* p = value.c_str();
  while (*p) {
    const size_t n = std::strcspn(p, ",;:|");
    if (n > 0) {
      std::memcpy(piece, p, n);
      piece[n] = '\0';
      if (QALSysTraceParseOptionLine(piece, &QALSysTraceManager::StreamCallback,
                                     &QALSysTraceManager::OptionCallback, manager) != 0)
        return -1;
    }
    p += n;
    if (*p) ++p;
  }
  return 0;
}
