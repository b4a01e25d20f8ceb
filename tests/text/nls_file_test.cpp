// The supported-languages file: where it is found and how its lines become entries.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "QALSysNLS.h"
#include "QALSysNLSCore.h"
#include "support/TestSupport.h"
#include "text/nls_support.h"

namespace {

// A filter function that returns 1 for whatever it is given, so the query hands back the complete
// list.
int All(const QALSysNLSEntry&, const char*) { return 1; }

// The bars keep empty fields visible: a line with two fields shows as "[English|EN||]".
std::string Show(const QALSysNLSEntry& e) {
  return "[" + e.language + "|" + e.second + "|" + e.languageString + "|" + e.codePage + "]";
}

// Every entry of the file, as the list query gives them; hr receives its result.
std::vector<std::string> Entries(HRESULT* hr = nullptr) {
  QALSysNLSFilter filter;
  filter.match = &All;
  // Goes in as a limit far above the cap on entries and comes back as the number found, which is
  // compared with the length of the list below. When the query finds nothing it must come back as
  // 0.
  int count = 1 << 20;
  QALSysNLSNode* list = nullptr;
  const HRESULT r = GetNLSInformationA(filter, 1, count, &list);
  if (hr) *hr = r;
  std::vector<std::string> out;
  while (list) {
    out.push_back(Show(list->entry));
    // The caller owns the nodes. The link has to be read before the node is deleted.
    QALSysNLSNode* next = list->next;
    delete list;
    list = next;
  }
  EXPECT_EQ(static_cast<size_t>(count), out.size());
  return out;
}

}  // namespace

// The rows show that a marker counts anywhere in its line, and that the line holding it yields no
// entry: "header *NT* of the OS" opens the section, "rest *END* here" closes it.
TEST(SupportedLanguagesFile, LinesBecomeEntries) {
  using V = std::vector<std::string>;
  struct Row {
    const char* comment;
    // A text with a NUL inside needs its length given, here 19, or it would stop at the NUL. The
    // long rows sit on the limit without the line end: 505 + 6 = 511 characters are kept, 506 + 6
    // = 512 are skipped.
    std::string text;
    V want;
  } rows[] = {
      {"four fields", "*NT*\nEnglish EN en_US.1252 1252\n*END*\n", V{"[English|EN|en_US.1252|1252]"}},
      {"lines before the section are skipped",
       "English EN en_US.1252 1252\nheader *NT* of the OS\nJapanese JA ja_JP.932 932\n",
       V{"[Japanese|JA|ja_JP.932|932]"}},
      {"up to the end marker", "*NT*\nA B C D\nrest *END* here\nE F G H\n", V{"[A|B|C|D]"}},
      {"runs of blanks separate", "*NT*\n  English    EN   en_US.UTF-8  UTF-8  \n",
       V{"[English|EN|en_US.UTF-8|UTF-8]"}},
      {"two fields: the others empty", "*NT*\nEnglish EN\n", V{"[English|EN||]"}},
      {"further fields are ignored", "*NT*\nA B C D E F\n", V{"[A|B|C|D]"}},
      {"a blank line is an empty entry", "*NT*\n\nA B C D\n", V{"[|||]", "[A|B|C|D]"}},
      {"a tab is part of a field", "*NT*\nA\tB C D\n", V{"[A\tB|C|D|]"}},
      {"a CR before the line end is dropped", "*NT*\r\nA B C D\r\nE F G H\r\n*END*\r\n",
       V{"[A|B|C|D]", "[E|F|G|H]"}},
      {"no line end at the end", "*NT*\nA B C D", V{"[A|B|C|D]"}},
      {"a NUL ends what a line holds", std::string("*NT*\nA B\0 junk\nC D\n", 19),
       V{"[A|B||]", "[C|D||]"}},
      {"a line of 511 characters is one entry", "*NT*\n" + std::string(505, 'x') + " a b c\nA B\n",
       V{"[" + std::string(505, 'x') + "|a|b|c]", "[A|B||]"}},
      {"one of 512 is skipped", "*NT*\n" + std::string(506, 'x') + " a b c\nA B\n", V{"[A|B||]"}},
      {"a longer line is skipped whole", "*NT*\n" + std::string(600, 'y') + " a b c\nA B C D\n",
       V{"[A|B|C|D]"}},
      {"a long line does not open the section", std::string(520, 'z') + "*NT*\nA B C D\n*NT*\nE F G H\n",
       V{"[E|F|G|H]"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.comment);
    vektest::LanguageFile file(r.text);
    // Starts as a failure so that the S_OK checked below must have been written by the query.
    HRESULT hr = E_FAIL;
    EXPECT_EQ(Entries(&hr), r.want);
    EXPECT_EQ(hr, S_OK);
  }
}

TEST(SupportedLanguagesFile, WithoutEntriesTheListIsEmpty) {
  struct Row {
    const char* comment;
    std::string text;
  } rows[] = {
      {"no section", "English EN en_US.1252 1252\n"},
      {"the section marker alone", "*NT*\n"},
      {"the end marker at once", "*NT*\n*END*\nA B C D\n"},
      {"an empty file", ""},
      {"binary bytes", std::string("\x01\xff\0\x80*N\nT*", 9)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.comment);
    vektest::LanguageFile file(r.text);
    HRESULT hr = S_OK;
    EXPECT_TRUE(Entries(&hr).empty());
    // A file that opens but yields no entry is reported as an error, not as success with an empty
    // list.
    EXPECT_EQ(hr, E_UNEXPECTED);
  }
}

TEST(SupportedLanguagesFile, EntriesAreCountedAndCapped) {
  std::string text = "*NT*\n";
  // The numbered names show which entries survive the cap: the first ones, from L0 to the one
  // numbered cap minus 1, while the 50 beyond it are dropped.
  for (size_t i = 0; i < QALSysNLSMaxEntries + 50; ++i) text += "L" + std::to_string(i) + " x y z\n";
  vektest::LanguageFile file(text);
  const std::vector<std::string> entries = Entries();
  // Fatal, because front and back must not be called on an empty vector.
  ASSERT_EQ(entries.size(), QALSysNLSMaxEntries);
  EXPECT_EQ(entries.front(), "[L0|x|y|z]");
  EXPECT_EQ(entries.back(), "[L" + std::to_string(QALSysNLSMaxEntries - 1) + "|x|y|z]");
}

TEST(SupportedLanguagesFile, IsReadAgainWhenNobodyUsesTheList) {
  vektest::LanguageFile file("*NT*\nA B C D\n");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"[A|B|C|D]"}));
  // Entries has already freed its list, so the next query has to read the file anew. The temporary
  // stream closes at the end of this statement, which puts the new text on disk before that query.
  std::ofstream(file.Path(), std::ios::binary | std::ios::trunc) << "*NT*\nE F G H\n";
  EXPECT_EQ(Entries(), (std::vector<std::string>{"[E|F|G|H]"}));
}

TEST(SupportedLanguagesFile, SearchOrderOfThePlaces) {
  namespace fs = std::filesystem;
  // The process number keeps runs at the same time from sharing a directory.
  const fs::path root = fs::temp_directory_path() / ("vek-nls-places-" + std::to_string(::getpid()));
  const auto make = [&](const fs::path& file, const std::string& language) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "*NT*\n" << language << " x y z\n";
  };
  // Each file names a different language, so the entry read tells which place was used.
  make(root / "ref2" / "NLS" / "SUPPLANG_K4", "Reffiles");
  make(root / "inst2" / "reffiles" / "NLS" / "SUPPLANG_K4", "Install");
  make(root / "direct" / "languages.txt", "Direct");
  // Makes the first row of the table pass over ref1: a directory bearing the file's name must not
  // count as found, and the search goes on to ref2.
  fs::create_directories(root / "ref1" / "NLS" / "SUPPLANG_K4");  // a directory, not a file
  const std::string r = root.string();
  struct Row {
    const char* comment;
    // The first two variables list directories, the third whole file paths. Below an install path
    // the file lies under reffiles/NLS, so the third row's "ref2", which has NLS directly inside,
    // is not a match. The empty element in "inst1;;" is passed over.
    std::optional<std::string> reffiles, install, nls;
    const char* want;  // the language of the file read; null: none
  } rows[] = {
      {"VEKReffilesPath first", r + "/ref1;" + r + "/ref2", r + "/inst2", r + "/direct/languages.txt",
       "Reffiles"},
      {"then VEKInstallPath", r + "/missing", r + "/inst1;;" + r + "/inst2",
       r + "/direct/languages.txt", "Install"},
      {"then QALSysNLSInstallPath, whole paths", std::nullopt, r + "/ref2",
       r + "/none.txt;" + r + "/direct/languages.txt", "Direct"},
      {"Windows separators", r + "\\ref2", std::nullopt, std::nullopt, "Reffiles"},
      {"nothing opens", r + "/ref1", r, r + "/direct", nullptr},
      {"nothing set", std::nullopt, std::nullopt, std::nullopt, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    // All three variables are set or cleared for every row, so neither the caller's environment
    // nor an earlier row can supply a place.
    vektest::ScopedEnv a("VEKReffilesPath", row.reffiles);
    vektest::ScopedEnv b("VEKInstallPath", row.install);
    vektest::ScopedEnv c("QALSysNLSInstallPath", row.nls);
    HRESULT hr = S_OK;
    const std::vector<std::string> entries = Entries(&hr);
    if (row.want) {
      EXPECT_EQ(entries, (std::vector<std::string>{"[" + std::string(row.want) + "|x|y|z]"}));
    } else {
      // No readable file gives the same result as a file without entries.
      EXPECT_EQ(hr, E_UNEXPECTED);
    }
  }
  // Reached even after a failed row, since the checks above do not leave the function.
  fs::remove_all(root);
}
