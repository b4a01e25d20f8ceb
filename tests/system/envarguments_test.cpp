// Argument vectors from command lines, the option parser of the trace syntaxes and text
// replacement.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "QALSysEnvironment.h"
#include "platform/base.h"

namespace {

// Copies the arguments into strings before the vector is deleted, so the result does not point
// into freed memory. The delete call takes the address of argv because it also sets the pointer to
// null.
std::vector<std::string> Split(const char* line) {
  char** argv = nullptr;
  int argc = -1;
  EXPECT_EQ(QALSysEnvironBuildArgumentFromCommandLine(line, &argv, &argc), 0) << line;
  std::vector<std::string> out;
  for (int i = 0; i < argc; ++i) out.emplace_back(argv[i]);
  QALSysEnvironDeleteArgumentArrayA(&argv, argc);
  EXPECT_EQ(argv, nullptr);
  return out;
}

// The replacement function frees its input when it returns a new string, so the text has to come
// from vekplat::Alloc and cannot be a literal or a std::string buffer.
char* Heap(const char* text) {
  auto* p = static_cast<char*>(vekplat::Alloc(std::strlen(text) + 1));
  std::strcpy(p, text);
  return p;
}

using Args = std::vector<std::string>;

}  // namespace

// Each row gives a raw line and the arguments expected from it. In the row "a"b"c d" e the group
// opens at the first quote, and the first blank after the next quote is the one before d. The last
// quote before that blank stands in front of c and closes the group, which gives a"b with c joined
// to it. Then d" and e follow as plain words.
TEST(QALSysEnvironBuildArgumentFromCommandLine, SplitsLikeTheRules) {
  struct Row {
    const char* what;
    const char* line;
    Args args;
  } rows[] = {
      {"quoted group", "a \"b c\" d", {"a", "b c", "d"}},
      {"two blanks are one", "a  b", {"a", "b"}},
      {"tabs and blanks are one", "a \t b", {"a", "b"}},
      {"leading blank: empty first argument", " a", {"", "a"}},
      {"trailing blank: empty last argument", "a ", {"a", ""}},
      {"empty line: one empty argument", "", {""}},
      {"text after the closing quote joins", "\"a b\"c d", {"a bc", "d"}},
      {"text before the opening quote joins", "x\"a b\" y", {"xa b", "y"}},
      {"inner quotes are kept up to the last before the blank", "\"a\"b\"c\" d", {"a\"b\"c", "d"}},
      {"the group ends at the first blank after the first later quote", "\"a\"b\"c d\" e",
       {"a\"bc", "d\"", "e"}},
      {"a quote right after the opening one does not count", "\"\" x", {"\"\"", "x"}},
      {"no later quote: taken as it stands", "\"a b", {"\"a", "b"}},
      {"quoted group at the end", "a \"b c\"", {"a", "b c"}},
      {"single backslash before a quote is dropped, the quote still groups", "a\\\"b c\"", {"ab c"}},
      {"two backslashes before a quote become one", "\\\\\"a b\"", {"\\a b"}},
      {"three backslashes become one", "\\\\\\\"a b\"", {"\\a b"}},
      {"backslashes elsewhere stay", "c:\\dir\\ x", {"c:\\dir\\", "x"}},
  };
  // The brackets in the message make leading and trailing blanks of a failing line visible.
  for (const Row& row : rows) EXPECT_EQ(Split(row.line), row.args) << row.what << ": [" << row.line << "]";
}

TEST(QALSysEnvironBuildArgumentFromCommandLine, BadArgumentsAndMemoryShortage) {
  char** argv = nullptr;
  int argc = 0;
  EXPECT_EQ(QALSysEnvironBuildArgumentFromCommandLine(nullptr, &argv, &argc), -1);
  EXPECT_EQ(QALSysEnvironBuildArgumentFromCommandLine("a", nullptr, &argc), -1);
  EXPECT_EQ(QALSysEnvironBuildArgumentFromCommandLine("a", &argv, nullptr), -1);
  // Each of the first six allocations is made to fail in turn, and each must turn the whole call
  // into -1. If the splitter came to need fewer allocations for three words, the last rounds would
  // return 0 and fail here.
  for (long n = 1; n <= 6; ++n) {
    vekplat::test::FailNthAllocation(n);
    const int r = QALSysEnvironBuildArgumentFromCommandLine("one two three", &argv, &argc);
    vekplat::test::FailNthAllocation(0);
    EXPECT_EQ(r, -1) << "allocation " << n;  // the leak checker sees what a failure leaves
  }
  // Nothing to delete is a success: a null vector and a count of zero both give 0.
  EXPECT_EQ(QALSysEnvironDeleteArgumentArrayA(nullptr, 3), 0);
  EXPECT_EQ(QALSysEnvironDeleteArgumentArrayA(&argv, 0), 0);
}

TEST(QALSysEnvironParseCommandOptionA, LongAndShortOptions) {
  // The counts start at 9, a value no call here produces, so a count of 0 shows a reset and a
  // remaining 9 shows that the parser did not touch it.
  int countLevel = 9, countFlag = 9, countAny = 9, countQuiet = 9;
  char** firstLevel = reinterpret_cast<char**>(1);
  char** firstAny = nullptr;
  int a = 9, b = 9;
  // The second field is the kind. The rows below show that kind 1 takes no value, that kind 2 may
  // not be followed directly by another option, and that kind 3 may. The row with a null name ends
  // the table.
  QALSysEnvironCommandLongOptionStructA longs[] = {
      {"level", 2, &firstLevel, &countLevel},
      {"flag", 1, nullptr, &countFlag},
      {"any", 3, &firstAny, &countAny},
      {"never", 2, nullptr, nullptr},  // no count: never matched
      {nullptr, 0, nullptr, nullptr},
  };
  // The row with letter 0 ends this table, so its count pointer is not written.
  QALSysEnvironCommandShortOptionStruct shorts[] = {{'a', &a}, {'b', &b}, {0, &countQuiet}};
  // The vector lives on after a call: the first-value pointers point into it.
  std::vector<std::string> keep;
  std::vector<char*> argv;
  auto parse = [&](std::vector<const char*> args) {
    keep.assign(args.begin(), args.end());
    argv.clear();
    // The pointers are taken only after keep holds all its strings, because growth of the vector
    // could move them and leave argv dangling.
    for (std::string& s : keep) argv.push_back(s.data());
    // No row expects -7, so the 0 expected on success must have been written by the call.
    int bad = -7;
    const int r = QALSysEnvironParseCommandOptionA(static_cast<int>(argv.size()), argv.data(), longs,
                                                   shorts, &bad);
    return std::make_pair(r, bad);
  };
  // The bad index counts from the program name at 0: in p --flag x the word x is refused at index
  // 2. In p --any -a v the letter does not end the long option, so v still belongs to --any. The
  // value -3 starts with a dash and is nevertheless not read as a short letter.
  struct Row {
    const char* what;
    std::vector<const char*> args;
    int result;
    int bad;
  } rows[] = {
      {"kind 2 with two values", {"p", "--level", "x", "y"}, 0, 0},
      {"kind 2 followed by another option", {"p", "--level", "--flag"}, -1, 2},
      {"a plain word first", {"p", "word"}, -1, 1},
      {"kind 2 last, without value", {"p", "--level"}, 0, 0},
      {"negative number is a value", {"p", "--any", "-3"}, 0, 0},
      {"a value after a flag", {"p", "--flag", "x"}, -1, 2},
      {"unknown long option", {"p", "--nope"}, -1, 1},
      {"a row without count", {"p", "--never"}, -1, 1},
      {"repeated long option", {"p", "--flag", "--flag"}, -1, 2},
      {"short letters", {"p", "-ab"}, 0, 0},
      {"short letter twice", {"p", "-a", "-a"}, -1, 2},
      {"unknown letter", {"p", "-c"}, -1, 1},
      {"a dash alone", {"p", "-"}, 0, 0},
      {"short letters keep the long option", {"p", "--any", "-a", "v"}, 0, 0},
      {"only the program", {"p"}, 0, 0},
  };
  for (const Row& row : rows) {
    const auto [r, bad] = parse(row.args);
    EXPECT_EQ(r, row.result) << row.what;
    EXPECT_EQ(bad, row.bad) << row.what;
  }
  // Counts and first values of the first row.
  auto [r, bad] = parse({"p", "--level", "x", "y"});
  ASSERT_EQ(r, 0);
  // A count includes the option itself: 1 for --level plus 2 for x and y.
  EXPECT_EQ(countLevel, 3);
  ASSERT_NE(firstLevel, nullptr);
  EXPECT_STREQ(*firstLevel, "x");
  EXPECT_EQ(countFlag, 0) << "reset by the call";
  // Earlier rows gave --any a value, so null here shows that a call also resets the first-value
  // pointers.
  EXPECT_EQ(firstAny, nullptr);
  std::tie(r, bad) = parse({"p", "-ab", "--any", "v", "w"});
  ASSERT_EQ(r, 0);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 1);
  // One for --any plus the values v and w.
  EXPECT_EQ(countAny, 3);
  EXPECT_EQ(countQuiet, 9) << "the row with letter 0 ends the table";
  int badIndex = 0;
  char* none[] = {nullptr};
  // An argument count below 1 is refused, and so is a null pointer for the bad index.
  EXPECT_EQ(QALSysEnvironParseCommandOptionA(0, none, longs, shorts, &badIndex), -1);
  EXPECT_EQ(QALSysEnvironParseCommandOptionA(1, none, longs, shorts, nullptr), -1);
  char p[] = "p", dd[] = "--level", x[] = "x";
  char* noTables[] = {p, dd, x};
  EXPECT_EQ(QALSysEnvironParseCommandOptionA(3, noTables, nullptr, nullptr, &badIndex), -1)
      << "without long table the option is ignored and x has no option";
  EXPECT_EQ(badIndex, 2);
}

// When something is replaced, the call takes over the input and returns a new string; otherwise it
// returns the same pointer. With search aa and replacement b, the text aaa matches at 0, the scan
// resumes at 2, and the last a stays, which gives ba. Resuming after the inserted text also lets a
// replacement contain the search text without being replaced again.
TEST(QALSysEnvironStringReplaceA, ReplacesEveryOccurrenceOnce) {
  struct Row {
    const char* what;
    const char* text;
    const char* search;
    const char* replacement;
    const char* result;
  } rows[] = {
      {"every occurrence", "a-b-c", "-", "+", "a+b+c"},
      {"resumes after the inserted text", "aa", "a", "aa", "aaaa"},
      {"removal", "x--y", "--", "", "xy"},
      {"longer search", "abcabc", "bc", "X", "aXaX"},
      {"non-overlapping from the left", "aaa", "aa", "b", "ba"},
  };
  for (const Row& row : rows) {
    // Not freed in this loop, since the successful call below has already done so. Only the result
    // is released.
    char* text = Heap(row.text);
    char* out = QALSysEnvironStringReplaceA(text, row.search, row.replacement);
    ASSERT_NE(out, nullptr) << row.what;
    EXPECT_NE(out, text) << row.what << ": a new string (the input was freed)";
    EXPECT_STREQ(out, row.result) << row.what;
    vekplat::Free(out);
  }
  // One text serves all the cases without a replacement. Each must hand it back unfreed, or the
  // next would work on freed memory.
  char* text = Heap("unchanged");
  EXPECT_EQ(QALSysEnvironStringReplaceA(text, "zz", "y"), text) << "nothing to replace";
  EXPECT_EQ(QALSysEnvironStringReplaceA(text, "", "y"), text);
  EXPECT_EQ(QALSysEnvironStringReplaceA(text, nullptr, "y"), text);
  EXPECT_EQ(QALSysEnvironStringReplaceA(text, "u", nullptr), text);
  EXPECT_EQ(QALSysEnvironStringReplaceA(nullptr, "u", "y"), nullptr);
  vekplat::test::FailNthAllocation(1);
  // A null result here leaves the input with the caller, unlike a successful replacement, so the
  // text is still freed at the end.
  EXPECT_EQ(QALSysEnvironStringReplaceA(text, "n", "NN"), nullptr) << "no memory: reported";
  vekplat::test::FailNthAllocation(0);
  EXPECT_STREQ(text, "unchanged") << "the input is left as it was";
  vekplat::Free(text);
}
