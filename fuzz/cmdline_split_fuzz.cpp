// The Windows split of a command line (vekplat::CommandLineToArgvW):
//  - it reads nothing past the line's NUL (the line lies at the end of its own block);
//  - its block is bounded: at most one text unit per line unit plus a NUL per argument,
//    and at most one argument per two line units (plus the program name); every pointer
//    lies inside the block, in order, each text NUL-terminated;
//  - quoting the arguments it found (the library's own quoting) gives a line that splits
//    into the same arguments, the program name included when it holds no double quote.
//
// Input: each byte is one unit of the line, from a small alphabet in which blanks, tabs,
// double quotes and backslashes are frequent; no NUL.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "platform/cmdline.h"

namespace {

char16_t UnitOf(uint8_t b) {
  static constexpr char16_t kUnits[] = {u' ', u'\t', u'"', u'\\', u'a', u'b', u'"', u'\\',
                                        u' ', u'\u00e9', 0xD83D, 0xDE00, u'\n', u'x', u'"', u'\\'};
  return kUnits[b % (sizeof kUnits / sizeof kUnits[0])];
}

std::vector<std::u16string> Split(const char16_t* line, size_t lineUnits) {
  int count = -1;
  VEKUC2Bytes** argv = vekplat::CommandLineToArgvW(line, &count);
  CHECK(argv != nullptr);
  CHECK(count >= 1);
  CHECK(argv[count] == nullptr);
  const size_t count_ = static_cast<size_t>(count);
  if (lineUnits > 0) CHECK(count_ <= lineUnits / 2 + 2);
  const auto* text = reinterpret_cast<const VEKUC2Bytes*>(argv + count_ + 1);
  std::vector<std::u16string> args;
  size_t units = 0;
  for (size_t i = 0; i < count_; ++i) {
    CHECK(argv[i] == text + units);  // packed in order after the pointers
    const size_t n = std::char_traits<char16_t>::length(argv[i]);
    units += n + 1;
    args.emplace_back(argv[i], n);
  }
  if (lineUnits > 0) CHECK(units <= lineUnits + count_);
  vekplat::LocalFree(argv);
  return args;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  // The line ends its block: a read past the NUL is a read past the block.
  std::unique_ptr<char16_t[]> line(new char16_t[size + 1]);
  for (size_t i = 0; i < size; ++i) line[i] = UnitOf(data[i]);
  line[size] = 0;
  if (size == 0) return 0;  // the executable's name: nothing of the input
  const std::vector<std::u16string> args = Split(line.get(), size);

  std::u16string quoted;
  for (size_t i = 0; i < args.size(); ++i) CHECK(vekplat::AppendCommandLineArgument(quoted, args[i], i == 0));
  const std::vector<std::u16string> again = Split(quoted.c_str(), quoted.size());
  CHECK(again.size() == args.size());
  for (size_t i = 1; i < args.size(); ++i) CHECK(again[i] == args[i]);
  if (args[0].find(u'"') == std::u16string::npos) CHECK(again[0] == args[0]);
  return 0;
}
