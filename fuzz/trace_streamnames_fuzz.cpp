// Stream names and the text helpers of the trace streams, fed arbitrary bytes:
//  - a name becomes a stream of a real trace manager, whose files go below a trace root of
//    this run; whatever the name, nothing may appear outside the trace tree, a file only
//    directly inside a per-process directory, and closing leaves no empty file behind;
//  - QALSysTraceFilterNameByPid reads the name without running past it;
//  - QALSysStrCat and QALSysTraceStrFastCat never write past the size they are given.
//
// Input: byte 0 gives the size for the text helpers (0 to 63); the rest, up to a NUL, the
// name (at most 80 bytes are taken).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "QALSysTrace.h"
#include "QALSysTraceStream.h"

namespace fs = std::filesystem;

namespace {

const std::string& Root() {
  static const std::string root = [] {
    char name[] = "/tmp/vektracefuzzXXXXXX";
    std::string r = mkdtemp(name);
    setenv("VEKTraceDir", r.c_str(), 1);
    setenv("QALSysTrace", "", 1);  // no configuration from outside
    return r;
  }();
  return root;
}

// Everything below the root lies in root/QALSysTrace/<process directory>/<file>.
void CheckTree() {
  for (const auto& e : fs::recursive_directory_iterator(Root())) {
    const fs::path rel = fs::relative(e.path(), Root());
    auto it = rel.begin();
    CHECK(*it == "QALSysTrace");
    const size_t depth = static_cast<size_t>(std::distance(rel.begin(), rel.end()));
    CHECK(depth <= 3);
    if (depth == 3) CHECK(e.is_regular_file() && !e.is_symlink());
    if (depth < 3) CHECK(e.is_directory() && !e.is_symlink());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Root();
  const unsigned helperSize = data[0] % 64;
  std::string name(reinterpret_cast<const char*>(data + 1), size - 1);
  name = name.substr(0, name.find('\0')).substr(0, 80);

  QALSysTraceCreateManager(nullptr, nullptr);
  if (QALSysTraceManagerAddStreamTrace(name.c_str(), "FUZZ", 0, 0) == 0) {
    QALSysTrace t("FUZZ");
    if (name != "STDOUT" && name != "STDERR" && name != "STDOUT_COMMON") t.Info("line");
  }
  CheckTree();
  QALSysTraceDestroyManager();
  CheckTree();
  for (const auto& e : fs::recursive_directory_iterator(Root()))
    if (e.is_regular_file()) CHECK(fs::file_size(e.path()) > 0);  // empty files are removed
  fs::remove_all(fs::path(Root()) / "QALSysTrace");

  QALSysTraceFilterNameByPid(name.c_str(), static_cast<unsigned>(getpid()));

  // The helpers into a buffer with a guard after the size given.
  char buffer[128];
  std::memset(buffer, '#', sizeof buffer);
  const size_t start = name.size() / 2 < helperSize ? name.size() / 2 : 0;
  std::memcpy(buffer, name.data(), start);
  buffer[start] = '\0';
  QALSysStrCat(buffer, helperSize, name.c_str());
  for (size_t i = helperSize > start + 1 ? helperSize : start + 1; i < sizeof buffer; ++i)
    CHECK(buffer[i] == '#');
  buffer[start] = '\0';
  char* end = QALSysTraceStrFastCat(buffer, helperSize, name.c_str());
  if (end) CHECK(end < buffer + helperSize && *end == '\0');
  for (size_t i = helperSize > start + 1 ? helperSize : start + 1; i < sizeof buffer; ++i)
    CHECK(buffer[i] == '#');
  return 0;
}
