// The option-line parser of the trace configuration on arbitrary text, against a model of
// the syntax written here: the same calls in the same order, every name within its bound.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "QALSysTraceParse.h"

namespace {

std::vector<std::string> g_calls;

int OnStream(int kind, const char* stream, const char* trace, void*) {
  CHECK(std::strlen(stream) <= 63);
  if (trace) CHECK(*trace && std::strlen(trace) <= 63 && !std::strpbrk(trace, " ,;:|"));
  g_calls.push_back("s" + std::to_string(kind) + " " + stream + (trace ? std::string("|") + trace : ""));
  return 0;
}
int OnOption(const char* stream, int code, int value, void*) {
  g_calls.push_back("o " + std::string(stream) + " " + std::to_string(code) + " " + std::to_string(value));
  return 0;
}

bool Letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
bool White(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// atoi without overflow: leading white space, a sign, digits; saturates at the int range.
int Number(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && White(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  long long v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = std::min<long long>(v * 10 + (s[i] - '0'), 1LL << 31);
  v = negative ? -v : v;
  return static_cast<int>(std::min<long long>(v, INT32_MAX));
}

// The calls the syntax asks for, and the result.
int Model(const std::string& line, std::vector<std::string>& calls) {
  std::string destination;
  int kind = 0;
  bool found = false;
  for (size_t i = 0; i + 1 < line.size() && !found; ++i) {
    if (line[i] != '-' || !Letter(line[i + 1])) continue;
    const char l = Lower(line[i + 1]);
    if (l == 'e' || l == 'o') {
      destination = l == 'e' ? "STDERR" : "STDOUT";
      found = true;
    } else if (l == 'f' || l == 's') {
      kind = l == 's' ? 2 : 0;
      for (size_t k = i + 2; k < line.size() && !White(line[k]) && destination.size() < 63; ++k)
        destination += line[k];
      found = true;
    } else {
      ++i;  // the letter is passed over
    }
  }
  if (!found) return -1;
  calls.push_back("s" + std::to_string(kind) + " " + destination);
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::strchr(" ,;:|", line[i])) ++i;
    const size_t start = i;
    while (i < line.size() && !std::strchr(" ,;:|", line[i])) ++i;
    const std::string w = line.substr(start, i - start);
    if (w.empty()) continue;
    if (w.compare(0, 12, "--local-time") == 0) {
      calls.push_back("o " + destination + " 12 1");
    } else if (w[0] == '-') {
      const char l = w.size() > 1 ? Lower(w[1]) : '\0';
      const int code = l == 'i' ? 9 : l == 'l' ? 8 : l == 'm' ? 10 : 0;
      if (code) {
        const int v = Number(w.substr(2));
        if (v != 0) calls.push_back("o " + destination + " " + std::to_string(code) + " " + std::to_string(v));
      } else if (l == 'n') {
        calls.push_back("o " + destination + " 4 0");
      }
    } else if (w.size() <= 63) {
      calls.push_back("s" + std::to_string(kind) + " " + destination + "|" + w);
    }
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::unique_ptr<char[]> text = vekfuzz::NulTerminated(data, size);
  const std::string line(text.get());
  g_calls.clear();
  const int result = QALSysTraceParseOptionLine(text.get(), OnStream, OnOption, nullptr);
  std::vector<std::string> expected;
  CHECK(result == Model(line, expected));
  CHECK(g_calls == expected);
  return 0;
}
