// Shared pieces of the command-line tests: the table of argument vectors that Python's
// subprocess.list2cmdline quoted (fixtures/cmdline_cases.txt, made by
// fixtures/gen_cmdline.py) and UTF-8 / UTF-16 conversions of test text.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ProcessSupport.h"
#include "QALSysUCAlgorithm.h"
#include "support/TestSupport.h"

namespace cmdtest {

struct Case {
  int row;                        // line number in the fixture
  std::string line;               // list2cmdline's command line, UTF-8
  std::vector<std::string> argv;  // the vector it was made from, UTF-8
};

inline std::vector<Case> LoadCases() {
  std::vector<Case> cases;
  std::ifstream in(vektest::DataPath("system/fixtures/cmdline_cases.txt"));
  std::string text;
  int row = 0;
  while (std::getline(in, text)) {
    ++row;
    if (text.empty() || text[0] == '#') continue;
    std::istringstream fields(text);
    std::string field;
    Case c{row, {}, {}};
    bool first = true;
    while (fields >> field) {
      std::string value = proctest::Unhex(field.substr(1));
      if (first)
        c.line = value;
      else
        c.argv.push_back(value);
      first = false;
    }
    cases.push_back(c);
  }
  return cases;
}

inline std::u16string U16(const std::string& utf8) {
  std::u16string out(utf8.size() + 1, u'\0');
  VEKUC2Bytes* end = QALSysUCAlgorithm::unchecked::utf8to16(utf8.data(), utf8.data() + utf8.size(), out.data());
  out.resize(static_cast<size_t>(end - out.data()));
  return out;
}

inline std::string U8(const std::u16string& units) {
  std::string out(3 * units.size() + 1, '\0');
  char* end = QALSysUCAlgorithm::unchecked::utf16to8(units.data(), units.data() + units.size(), out.data());
  out.resize(static_cast<size_t>(end - out.data()));
  return out;
}

// The values the child program prints under one tag, as text.
inline std::vector<std::string> Tagged(const std::string& out, const std::string& tag) {
  std::vector<std::string> values;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line))
    if (line.compare(0, tag.size() + 1, tag + " ") == 0) values.push_back(proctest::Unhex(line.substr(tag.size() + 1)));
  return values;
}

}  // namespace cmdtest
