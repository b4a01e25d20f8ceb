// Helpers of the trace tests: file reading, the trace files of this process, and the prefix
// patterns.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "VEKThreads.h"

namespace tracetest {

inline std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The per-process directories of this process below root/QALSysTrace.
inline std::vector<std::string> ProcessDirectories(const std::string& root) {
  std::vector<std::string> dirs;
  const std::string tree = root + "/QALSysTrace";
  if (!std::filesystem::is_directory(tree)) return dirs;
  const std::regex name("D\\d{8}_T\\d{6}_P" + [] {
    char pid[16];
    std::snprintf(pid, sizeof pid, "%08d", static_cast<int>(getpid()));
    return std::string(pid);
  }() + "_I");
  for (const auto& e : std::filesystem::directory_iterator(tree))
    if (std::regex_match(e.path().filename().string(), name)) dirs.push_back(e.path().string());
  return dirs;
}

// The one file of that name in the process directories of root, or "".
inline std::string TraceFile(const std::string& root, const std::string& name) {
  for (const std::string& d : ProcessDirectories(root))
    if (std::filesystem::exists(d + "/" + name)) return d + "/" + name;
  return "";
}

// "[xxxxxxxx]" of the calling thread.
inline std::string ThreadPiece() {
  char buf[16];
  std::snprintf(buf, sizeof buf, "[%08x]", VEKThreads::GetCurrentThreadId());
  return buf;
}

inline const std::string kUtcStamp = R"(\[\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z\])";
inline const std::string kLocalStamp = R"(\[\d{4}-\d{2}-\d{2}@\d{2}:\d{2}:\d{2}\.\d{3}\])";

// text with the regular-expression characters escaped.
inline std::string Quote(const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
}

}  // namespace tracetest
