// The option-file reader on arbitrary bytes: every line parsed exactly as the option-line
// parser parses it alone, after losing only its line end (LF or CR LF); a line of more than
// 511 characters (without its line end) is refused whole; nothing after a NUL in a line is
// read.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "QALSysTrace.h"
#include "QALSysTraceParse.h"

namespace {

std::vector<std::string> g_calls;

int OnStream(int kind, const char* stream, const char* trace, void*) {
  g_calls.push_back("s" + std::to_string(kind) + " " + stream + (trace ? std::string("|") + trace : ""));
  return 0;
}
int OnOption(const char* stream, int code, int value, void*) {
  g_calls.push_back("o " + std::string(stream) + " " + std::to_string(code) + " " + std::to_string(value));
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 14) return 0;
  static const bool manager = QALSysTraceCreateManager("-o COMMON", nullptr) == 0;
  CHECK(manager);

  // The lines as they should be read, each parsed on its own.
  std::vector<std::string> expected;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    const bool ended = end != std::string::npos;
    if (!ended) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    start = end + 1;
    if (ended && !line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 511) continue;
    line = line.c_str();  // up to a NUL
    g_calls.clear();
    QALSysTraceParseOptionLine(line.c_str(), OnStream, OnOption, nullptr);
    expected.insert(expected.end(), g_calls.begin(), g_calls.end());
  }

  std::string copy = bytes;
  std::FILE* file = fmemopen(copy.data(), copy.size() ? copy.size() : 1, "rb");
  CHECK(file);
  if (size == 0) std::fgetc(file);  // an empty stream
  g_calls.clear();
  CHECK(QALSysTraceOpFileParser(file, OnStream, OnOption, nullptr, nullptr) == 0);
  std::fclose(file);
  CHECK(g_calls == expected);
  return 0;
}
