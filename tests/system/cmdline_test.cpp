// The Windows split of a command line and the library's quoting, against the lines that
// Python's subprocess.list2cmdline writes; the process's own command line seen by a child
// started with those arguments; the split into the environment code page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CmdLineSupport.h"
#include "QALSysTSArg.h"
#include "VEKUnicodeString.h"
#include "platform/base.h"
#include "platform/cmdline.h"
#include "platform/modules.h"

using cmdtest::U16;
using cmdtest::U8;

namespace {

// The split of line, or {"<null>"} when it failed.
std::vector<std::u16string> Split(const std::u16string& line) {
  int count = -7;
  VEKUC2Bytes** argv = vekplat::CommandLineToArgvW(line.c_str(), &count);
  if (!argv) return {u"<null>"};
  std::vector<std::u16string> out;
  for (int i = 0; i < count; ++i) out.emplace_back(argv[i]);
  EXPECT_EQ(argv[count], nullptr) << "the array ends with a null pointer";
  vekplat::LocalFree(argv);
  return out;
}

std::vector<std::u16string> U16s(const std::vector<std::string>& texts) {
  std::vector<std::u16string> out;
  for (const std::string& t : texts) out.push_back(U16(t));
  return out;
}

std::u16string Quote(const std::vector<std::string>& argv) {
  std::u16string line;
  for (size_t i = 0; i < argv.size(); ++i)
    EXPECT_TRUE(vekplat::AppendCommandLineArgument(line, U16(argv[i]), i == 0));
  return line;
}

std::u16string ExecutableName() {
  VEKUC2Bytes name[4096];
  const uint32_t n = vekplat::GetModuleFileNameW(nullptr, name, 4096);
  return std::u16string(name, n);
}

}  // namespace

TEST(CommandLineToArgvW, SplitsWhatList2cmdlineWrites) {
  const std::vector<cmdtest::Case> cases = cmdtest::LoadCases();
  ASSERT_GT(cases.size(), 400u) << "the fixture is missing";
  for (const cmdtest::Case& c : cases)
    EXPECT_EQ(Split(U16(c.line)), U16s(c.argv)) << "fixture row " << c.row << ": " << c.line;
}

TEST(CommandLineToArgvW, QuotingWritesWhatList2cmdlineWritesAndSplitsBack) {
  for (const cmdtest::Case& c : cmdtest::LoadCases()) {
    const std::u16string line = Quote(c.argv);
    EXPECT_EQ(U8(line), c.line) << "fixture row " << c.row;
    EXPECT_EQ(Split(line), U16s(c.argv)) << "fixture row " << c.row << ": " << c.line;
  }
}

TEST(CommandLineToArgvW, WindowsRulesBeyondWhatQuotingWrites) {
  struct Row {
    const char16_t* line;
    std::vector<std::u16string> argv;
  } rows[] = {
      {u"p a\"\"\"b c", {u"p", u"a\"b", u"c"}},             // three quotes outside: quote in, pair out
      {u"p \"a\"\"b\"", {u"p", u"a\"b"}},                    // a pair inside quotes: one quote, quoting ends
      {u"p \"a\"\"b c\"", {u"p", u"a\"b", u"c"}},            // ... so the blank after it separates
      {u"p \"\"\"\"", {u"p", u"\""}},                        // four quotes: one quote
      {u"p \"\"\"\"\"\"", {u"p", u"\"\""}},                  // six quotes: two quotes
      {u"p a\"b c\"d e", {u"p", u"ab cd", u"e"}},            // quotes inside an argument
      {u"p \"unterminated arg", {u"p", u"unterminated arg"}},  // quoting open at the end
      {u"p a\\\\\\b", {u"p", u"a\\\\\\b"}},                  // backslashes before no quote stay
      {u"p a\\\\\"b c\"", {u"p", u"a\\b c"}},                // two backslashes and a quote
      {u"p a\\\\\\\"b", {u"p", u"a\\\"b"}},                  // three backslashes and a quote
      {u"p\t\ta\t \tb", {u"p", u"a", u"b"}},                 // tabs separate like blanks
      {u"p a b   ", {u"p", u"a", u"b"}},                     // trailing blanks add nothing
      {u"p a\nb\rc", {u"p", u"a\nb\rc"}},                    // line ends are text
      {u"\"C:\\a b\\\" x", {u"C:\\a b\\", u"x"}},            // program name: no escapes in quotes
      {u"\"a b\"c d", {u"a b", u"c", u"d"}},                 // program name ends at its quote
      {u"a\"b c", {u"a\"b", u"c"}},                          // unquoted program name to the blank
      {u"\"open program", {u"open program"}},                // program name quote never closed
      {u" x", {u"", u"x"}},                                  // leading blank: empty program name
      {u"   ", {u""}},                                       // blanks only
      {u"\"\"", {u""}},                                      // empty quoted program name
      {u"p \"\"", {u"p", u""}},                              // empty argument
      {u"p \"\" \"\"", {u"p", u"", u""}},                    // two empty arguments
  };
  for (const Row& row : rows) EXPECT_EQ(Split(row.line), row.argv) << U8(row.line);
}

TEST(CommandLineToArgvW, EmptyOrNullLineGivesTheExecutable) {
  const std::vector<std::u16string> expected = {ExecutableName()};
  ASSERT_FALSE(expected[0].empty());
  EXPECT_EQ(Split(u""), expected);
  int count = 0;
  VEKUC2Bytes** argv = vekplat::CommandLineToArgvW(nullptr, &count);
  ASSERT_NE(argv, nullptr);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(std::u16string(argv[0]), expected[0]);
  EXPECT_EQ(vekplat::LocalFree(argv), nullptr);
}

TEST(CommandLineToArgvW, RefusesANullCountAndReportsShortage) {
  vekplat::SetLastError(0);
  EXPECT_EQ(vekplat::CommandLineToArgvW(u"p a", nullptr), nullptr);
  EXPECT_EQ(vekplat::GetLastError(), ERROR_INVALID_PARAMETER);
  int count = -7;
  vekplat::test::FailNthAllocation(1);
  EXPECT_EQ(vekplat::CommandLineToArgvW(u"p a", &count), nullptr);
  vekplat::test::FailNthAllocation(0);
  EXPECT_EQ(vekplat::GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(count, -7) << "the count is untouched";
}

TEST(AppendCommandLineArgument, ProgramNamesThatCannotCarryAQuoteLoseIt) {
  struct Row {
    const char16_t* name;
    const char16_t* line;
    const char16_t* splitBack;
  } rows[] = {
      {u"plain", u"plain", u"plain"},             // as it is
      {u"a\"b", u"a\"b", u"a\"b"},                // a quote inside an unquoted name stays
      {u"a b\\", u"\"a b\\\"", u"a b\\"},         // no escapes in a quoted name
      {u"\"x", u"\"x\"", u"x"},                   // a leading quote cannot be written
      {u"a \"b\"", u"\"a b\"", u"a b"},           // nor a quote in a name with a blank
      {u"", u"\"\"", u""},                        // the empty name
  };
  for (const Row& row : rows) {
    std::u16string line;
    ASSERT_TRUE(vekplat::AppendCommandLineArgument(line, row.name, true));
    EXPECT_EQ(line, row.line) << U8(row.name);
    EXPECT_EQ(Split(line), std::vector<std::u16string>{row.splitBack}) << U8(row.name);
  }
}

TEST(GetCommandLineW, QuotesTheProcessArguments) {
  const VEKUC2Bytes* line = vekplat::GetCommandLineW();
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(vekplat::GetCommandLineW(), line) << "built once";
  // The test's own arguments, as the kernel keeps them.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::u16string> expected;
  size_t begin = 0;
  while (begin < bytes.size()) {
    const size_t end = bytes.find('\0', begin);
    expected.push_back(U16(bytes.substr(begin, end - begin)));
    begin = end + 1;
  }
  ASSERT_GE(expected.size(), 1u);
  EXPECT_EQ(Split(line), expected);
}

// Every vector of the table, given to a child process as its arguments, comes back from
// both forms of QALSysGetCmdLineArgs.
TEST(QALSysGetCmdLineArgs, ChildFindsTheArgumentsItWasStartedWith) {
  int checked = 0;
  for (const cmdtest::Case& c : cmdtest::LoadCases()) {
    // A program name that quoting cannot carry is left out of the table already.
    const proctest::Outcome o = proctest::Run(VEK_CMDLINE_CHILD, c.argv);
    ASSERT_EQ(o.status, 0) << "fixture row " << c.row << "\n" << o.out;
    const std::string count = "argc " + std::to_string(c.argv.size()) + "\n";
    EXPECT_NE(o.out.find(count), std::string::npos) << "fixture row " << c.row << "\n" << o.out;
    EXPECT_EQ(cmdtest::Tagged(o.out, "arg"), c.argv) << "fixture row " << c.row << ": " << c.line;
    EXPECT_EQ(cmdtest::Tagged(o.out, "uarg"), c.argv) << "fixture row " << c.row << ": " << c.line;
    ++checked;
  }
  EXPECT_GT(checked, 400);
}

TEST(QALSysGetCmdLineArgs, KeepsOneCopyAndFillsTheTable) {
  int argc = 0;
  char** argv = nullptr;
  QALSysGetCmdLineArgs(argc, argv);
  ASSERT_NE(argv, nullptr);
  ASSERT_GE(argc, 1);
  EXPECT_EQ(argv[argc], nullptr);
  int again = 0;
  char** same = nullptr;
  QALSysGetCmdLineArgs(again, same);
  EXPECT_EQ(same, argv);
  EXPECT_EQ(again, argc);
  // CTest runs the test with --gtest_filter=<suite>.<name>: the table has it as a value.
  int hasValue = -1;
  VEKUnicodeString value("untouched");
  bool filtered = false;
  for (int i = 1; i < argc; ++i)
    filtered = filtered || std::string(argv[i]).rfind("--gtest_filter=", 0) == 0;
  if (filtered) {
    ASSERT_EQ(QALSysTSGetArg("gtest_filter", hasValue, value), S_OK);
    EXPECT_EQ(hasValue, 1);
    EXPECT_STREQ(value.ConvertToChar(), "QALSysGetCmdLineArgs.KeepsOneCopyAndFillsTheTable");
  } else {
    int setByProgram = -1;
    EXPECT_EQ(QALSysTSGetArg("gtest_filter", hasValue, setByProgram, value), VEK_E_NOTFOUND);
  }
}

TEST(QALSysParseCmdLineArgs, SplitsIntoTheEnvironmentCodePage) {
  int argc = -1;
  char** argv = nullptr;
  QALSysParseCmdLineArgs(u"prog \"a b\" \u00e9t\u00e9 \"\" \\\\\"q\"", argc, argv);
  ASSERT_NE(argv, nullptr);
  const std::vector<std::string> expected = {"prog", "a b", "\xc3\xa9t\xc3\xa9", "", "\\q"};
  ASSERT_EQ(argc, static_cast<int>(expected.size()));
  for (int i = 0; i < argc; ++i) EXPECT_EQ(std::string(argv[i]), expected[static_cast<size_t>(i)]) << i;
  EXPECT_EQ(argv[argc], nullptr);
  for (int i = 0; i < argc; ++i) delete[] argv[i];
  delete[] argv;
}

TEST(QALSysParseCmdLineArgs, MemoryShortageGivesNothingAndLeaksNothing) {
  int succeededAt = 0;
  for (int n = 1; n < 64 && !succeededAt; ++n) {
    int argc = -1;
    char** argv = reinterpret_cast<char**>(&argc);
    vekplat::test::FailNthAllocation(n);
    QALSysParseCmdLineArgs(u"prog one two three", argc, argv);
    vekplat::test::FailNthAllocation(0);
    if (argv) {
      EXPECT_EQ(argc, 4);
      for (int i = 0; i < argc; ++i) delete[] argv[i];
      delete[] argv;
      succeededAt = n;
    } else {
      EXPECT_EQ(argc, 0) << "allocation " << n;
    }
  }
  EXPECT_GT(succeededAt, 1) << "the split allocates through the library";
}
