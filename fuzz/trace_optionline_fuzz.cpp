// The option-line syntax of the trace configuration against a model written from its rules:
// the destination is the first "-" followed by e, o, f or s (any case), anywhere in the
// line; the words between " ,;:|" are options or trace names. The parser's calls must be
// the model's, in the same order, and every name it hands out must be a word of 1 to 63
// characters without separators.
//
// Input: the line (up to the first NUL byte).
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "QALSysTraceParse.h"

namespace {

using Calls = std::vector<std::string>;

// The trace names the parser handed out.
std::vector<std::string> g_names;

int OnStream(int kind, const char* stream, const char* trace, void* context) {
  std::string call = "S" + std::to_string(kind) + "|" + stream + "|";
  if (trace) {
    call += std::string("T") + trace;
    g_names.push_back(trace);
  }
  static_cast<Calls*>(context)->push_back(call);
  return 0;
}

int OnOption(const char* stream, int code, int value, void* context) {
  static_cast<Calls*>(context)->push_back("O|" + std::string(stream) + "|" +
                                          std::to_string(code) + "|" + std::to_string(value));
  return 0;
}

bool White(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
bool Letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// atoi without overflow: values beyond int saturate.
int Value(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && White(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  long long v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = std::min(v * 10 + (s[i] - '0'), 1LL << 31);
  v = negative ? -v : v;
  return static_cast<int>(std::min(v, static_cast<long long>(INT32_MAX)));
}

// -1 when the line is rejected, else 0; calls receives what the parser must call.
int Model(const std::string& line, Calls& calls) {
  std::string dest;
  int kind = 0;
  bool found = false;
  for (size_t i = 0; i + 1 < line.size() && !found; ++i) {
    if (line[i] != '-' || !Letter(line[i + 1])) continue;
    const char c = Lower(line[i + 1]);
    if (c == 'e') dest = "STDERR", found = true;
    else if (c == 'o') dest = "STDOUT", found = true;
    else if (c == 'f' || c == 's') {
      kind = c == 's' ? 2 : 0;
      for (size_t j = i + 2; j < line.size() && !White(line[j]) && dest.size() < 63; ++j)
        dest.push_back(line[j]);
      found = true;
    } else {
      ++i;
    }
  }
  if (!found) return -1;
  calls.push_back("S" + std::to_string(kind) + "|" + dest + "|");
  std::string word;
  for (size_t i = 0; i <= line.size(); ++i) {
    const bool separator = i == line.size() || std::string(" ,;:|").find(line[i]) != std::string::npos;
    if (!separator) {
      word.push_back(line[i]);
      continue;
    }
    if (word.empty()) continue;
    if (word.compare(0, 12, "--local-time") == 0) {
      calls.push_back("O|" + dest + "|12|1");
    } else if (word[0] == '-') {
      const char c = word.size() > 1 ? Lower(word[1]) : '\0';
      const int code = c == 'i' ? 9 : c == 'l' ? 8 : c == 'm' ? 10 : 0;
      if (code) {
        const int v = Value(word.substr(2));
        if (v != 0) calls.push_back("O|" + dest + "|" + std::to_string(code) + "|" + std::to_string(v));
      } else if (c == 'n') {
        calls.push_back("O|" + dest + "|4|0");
      }
    } else if (word.size() <= 63) {
      calls.push_back("S" + std::to_string(kind) + "|" + dest + "|T" + word);
    }
    word.clear();
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);
  line = line.substr(0, line.find('\0'));
  Calls got, expected;
  g_names.clear();
  const int result = QALSysTraceParseOptionLine(line.c_str(), &OnStream, &OnOption, &got);
  const int modelResult = Model(line, expected);
  CHECK(result == modelResult);
  CHECK(got == expected);
  for (const std::string& name : g_names) {
    CHECK(!name.empty() && name.size() <= 63 && name[0] != '-');
    CHECK(name.find_first_of(" ,;:|") == std::string::npos);
  }
  return 0;
}
