// Expansion of arbitrary text against a small fixed environment, and the command-line
// splitter on the same text. Lines of the input become entries of the dynamic block; the
// pass must end, every entry must stay within 32767 bytes (or as long as it came), and the
// splitter's arguments never hold more bytes than the line.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "QALSysEnvironment.h"
#include "QALSysEnvironmentManager.h"
#include "platform/base.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < size && lines.size() <= 16; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == '\n')
      lines.emplace_back();
    else if (c != '\0')
      lines.back().push_back(c);
  }
  if (lines.size() > 16) lines.resize(16);

  QALSysEnvironmentManager m;
  CHECK(m.PutEnvInTable("A", "1") == 0);
  CHECK(m.PutEnvInTable("B", "${A}${A}") == 0);
  CHECK(m.PutEnvInTable("", "empty") == 0);
  CHECK(m.BuildStaticEnviron(2) == 0);
  CHECK(m.BuildEnvironString(&m.StaticEnviron[0], "S=${B}${B}${S}") == 0);
  CHECK(m.BuildEnvironString(&m.StaticEnviron[1], "PATH=/usr/bin:${PATH}") == 0);
  CHECK(m.BuildDynamicEnviron(static_cast<unsigned>(lines.size())) == 0);
  for (size_t i = 0; i < lines.size(); ++i) m.BuildEnvironString(&m.DynamicEnviron[i], lines[i].c_str());
  const int result = m.ExpandAllEnvironStrings();
  CHECK(result == 0 || result == -1);
  for (size_t i = 0; i < lines.size(); ++i) {
    const size_t length = std::strlen(m.DynamicEnviron[i]);
    CHECK(length <= 32767 || length == lines[i].size());
  }
  CHECK(m.ExpandAllEnvironStrings() >= -1);  // a second pass works on what is there now

  const std::string line = lines[0];
  char** argv = nullptr;
  int argc = 0;
  CHECK(QALSysEnvironBuildArgumentFromCommandLine(line.c_str(), &argv, &argc) == 0);
  CHECK(argc >= 1);
  size_t total = 0;
  for (int i = 0; i < argc; ++i) total += std::strlen(argv[i]);
  CHECK(total <= line.size());
  QALSysEnvironDeleteArgumentArrayA(&argv, argc);
  return 0;
}
