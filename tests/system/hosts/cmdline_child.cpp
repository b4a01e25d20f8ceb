// Started by the command-line tests with an argument vector of their choice: prints what
// the library finds of its own command line, each text as hex digits of its bytes.
//   argc <n>            QALSysGetCmdLineArgs (count and array)
//   arg <hex>           one line per argument, in the environment code page
//   uargc <n>           QALSysGetCmdLineArgs (strings)
//   uarg <hex>          one line per string, as UTF-8
#include <cstdio>
#include <string>
#include <vector>

#include "QALSysTSArg.h"
#include "VEKUnicodeString.h"

namespace {

void PrintHex(const char* tag, const char* bytes, size_t n) {
  std::printf("%s ", tag);
  for (size_t i = 0; i < n; ++i) std::printf("%02x", static_cast<unsigned char>(bytes[i]));
  std::printf("\n");
}

}  // namespace

int main() {
  int argc = -1;
  char** argv = nullptr;
  QALSysGetCmdLineArgs(argc, argv);
  std::printf("argc %d\n", argc);
  for (int i = 0; argv && i < argc; ++i) PrintHex("arg", argv[i], std::string(argv[i]).size());

  int count = -1;
  VEKUnicodeString* strings = QALSysGetCmdLineArgs(count);
  std::printf("uargc %d\n", strings ? count : -1);
  for (int i = 0; strings && i < count; ++i) {
    std::vector<char> utf8(3 * static_cast<size_t>(strings[i].GetLengthInChar()) + 1);
    unsigned n = 0;
    strings[i].ConvertToUTF8(utf8.data(), &n);
    PrintHex("uarg", utf8.data(), n);
  }
  delete[] strings;
  return 0;
}
