// QALSysPath on real trees made by the test: look-ups and attributes, times, creating,
// moving and removing (links, read-only files, names that need the private-use mapping),
// temporary names, logical names and URLs through the sibling library RL0GROUP.
#include "QALSysPath.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "PathSupport.h"
#include "VEKThrLibraryManager.h"
#include "platform/base.h"
#include "platform/siblings/RL0GROUP.h"
#include "support/TestSupport.h"

using pathtest::Hex;
using pathtest::Text;
using pathtest::Exists;
using pathtest::Read;
using pathtest::U16;
using pathtest::Write;
using pathtest::Utf8;

namespace fs = std::filesystem;

namespace {

// Runs QALSysPath against real files in temporary directories, and against RL0GROUP for logical
// names and URLs. PathOf turns a host path into its Windows form and wraps it, and the effects are
// then checked on the host with std::filesystem and the helpers, so the library is not the only
// witness of its own work. A path object keeps the attributes of a successful look-up, so it
// matters whether a case reuses an object, passes true to refresh it or makes a new one. Sibling
// fetches the functions with which a case registers names and pages before a path asks for them.
QALSysPath PathOf(const std::string& host) {
  QALSysPath path;
  EXPECT_EQ(path.Set(pathtest::WindowsPath(host).c_str()), S_OK) << host;
  return path;
}

// The steering functions of RL0GROUP, from the module the library loads by name.
template <class F>
F Sibling(const char* name) {
  // Nothing checks F against the exported function, so the caller must spell out its exact
  // signature, and must test the result for null before calling it.
  return reinterpret_cast<F>(VEKThrLibraryManager::GetFunctionAddress("RL0GROUP", name).address);
}

}  // namespace

TEST(QALSysPathFiles, LookUpsOnATree) {
  vektest::TempDir tmp;
  fs::create_directory(tmp / "dir");
  Write(tmp / "file", "12345");
  Write(tmp / "ro", "x");
  pathtest::MakeReadOnly(tmp / "ro");
  fs::create_symlink(tmp / "file", tmp / "to-file");
  fs::create_symlink(tmp / "dir", tmp / "to-dir");
  fs::create_symlink(tmp / "nothing", tmp / "dangling");
  Write(tmp / "a:b*c", "y");  // a name Windows forbids
  struct Row {
    std::string name;
    bool exists, directory, file, readable, writable;
    // File type and owner permissions together: 0x4000 marks a directory and 0x8000 a regular
    // file, 0x1C0 is octal 0700 and 0x100 is octal 0400. The read-only file is therefore expected
    // as 0x8100.
    uint16_t mode;
    long long size;
    const char* what;
  } rows[] = {
      {"dir", true, true, false, true, true, 0x4000 | 0x1C0, 0, "directory"},
      {"file", true, false, true, true, true, 0x8000 | 0x1C0, 5, "file"},
      {"ro", true, false, true, true, false, 0x8000 | 0x100, 1, "read-only file"},
      {"to-file", true, false, true, true, true, 0x8000 | 0x1C0, 5, "link to a file"},
      {"to-dir", true, true, false, true, true, 0x4000 | 0x1C0, 0, "link to a directory"},
      {"dangling", true, false, true, false, false, 0x8000 | 0x1C0, 0, "dangling link"},
      {"a:b*c", true, false, true, true, true, 0x8000 | 0x1C0, 1, "private-use name"},
      {"missing", false, false, false, false, false, 0, 0, "missing"},
  };
  for (const Row& r : rows) {
    // One object answers all the questions of a row, so the later ones also check that kept
    // attributes agree with the first answer. For the dangling link, the link itself counts as the
    // entry: it exists as a file of size 0 but can be neither read nor written.
    QALSysPath path = PathOf(tmp / r.name);
    EXPECT_EQ(path.Exists(), r.exists) << r.what;
    EXPECT_EQ(path.IsDirectory(), r.directory) << r.what;
    EXPECT_EQ(path.IsFile(), r.file) << r.what;
    EXPECT_EQ(path.CanRead(), r.readable) << r.what;
    EXPECT_EQ(path.CanWrite(), r.writable) << r.what;
    _stat64 st{};
    const HRESULT hr = path.Stat(&st);
    // A missing entry has no attributes to compare, only its error code.
    if (!r.exists) {
      EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) << r.what;
      continue;
    }
    ASSERT_EQ(hr, S_OK) << r.what;
    EXPECT_EQ(st.st_mode, r.mode) << r.what;
    EXPECT_EQ(st.st_size, r.size) << r.what;
  }
  // A writable directory leaves no probe behind.
  EXPECT_TRUE(fs::is_empty(tmp / "dir"));
  // A missing parent is told apart from a missing last name: this is ERROR_PATH_NOT_FOUND, while
  // the row "missing" above gives ERROR_FILE_NOT_FOUND.
  QALSysPath below = PathOf(tmp / "missing/x");
  EXPECT_EQ(below.Stat(nullptr), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
  // Names in another letter case find the entries.
  QALSysPath upper = PathOf(tmp / "DIR");
  EXPECT_TRUE(upper.IsDirectory());
}

TEST(QALSysPathFiles, TimesAndTheKeptAttributes) {
  vektest::TempDir tmp;
  Write(tmp / "f", "x");
  QALSysPath path = PathOf(tmp / "f");
  // The order is write time, then access time. The two values differ so that a swap would show.
  ASSERT_EQ(path.SetTimes(1500000000, 1400000000), S_OK);
  long long write = 0, access = 0;
  ASSERT_EQ(path.GetTimes(write, access), S_OK);
  EXPECT_EQ(write, 1500000000);
  EXPECT_EQ(access, 1400000000);
  _stat64 st{};
  ASSERT_EQ(path.Stat(&st), S_OK);
  EXPECT_EQ(st.st_mtime, 1500000000);
  EXPECT_EQ(st.st_atime, 1400000000);
  // Setting the times forgets the kept attributes, so the new ones are read.
  ASSERT_EQ(path.SetTimes(1600000000, 1600000001), S_OK);
  ASSERT_EQ(path.GetTimes(write, access), S_OK);
  EXPECT_EQ(write, 1600000000);
  // A kept answer is used until refresh is asked.
  fs::remove(tmp / "f");
  EXPECT_TRUE(path.Exists()) << "kept";
  EXPECT_FALSE(path.Exists(true)) << "refreshed";
  EXPECT_FALSE(path.Exists()) << "a failed look-up keeps nothing";
  EXPECT_EQ(path.GetTimes(write, access), E_FAIL);
  EXPECT_EQ(path.SetTimes(1, 1), static_cast<HRESULT>(0x80030002)) << "errno ENOENT, family 3";
  // Chmod: read-only and back.
  Write(tmp / "g", "y");
  QALSysPath g = PathOf(tmp / "g");
  ASSERT_TRUE(g.CanWrite());
  // 0x100 is the owner's read bit alone; 0x180 further down adds the write bit 0x80.
  ASSERT_EQ(g.Chmod(0x100), S_OK);
  EXPECT_FALSE(g.CanWrite()) << "Chmod forgets the kept attributes";
  ASSERT_EQ(g.Stat(&st), S_OK);
  EXPECT_EQ(st.st_mode, 0x8000 | 0x100);
  ASSERT_EQ(g.Chmod(0x180), S_OK);
  EXPECT_TRUE(g.CanWrite());
  EXPECT_EQ(PathOf(tmp / "none").Chmod(0x180), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

TEST(QALSysPathFiles, MakeDir) {
  vektest::TempDir tmp;
  // The forbidden colon sits in a middle level, so the name mapping must work for created parents
  // and not just for the last name.
  QALSysPath deep = PathOf(tmp / "a/b/c:d/e");
  ASSERT_EQ(deep.MakeDir(), S_OK);
  EXPECT_TRUE(fs::is_directory(tmp / "a/b/c:d/e"));
  EXPECT_EQ(deep.MakeDir(), S_OK) << "an existing directory";
  // The directory a/b already stands there, so the call has to find it without regard to letter
  // case instead of creating A/B beside it.
  EXPECT_EQ(PathOf(tmp / "A/B").createDirectory(), S_OK) << "exists in another letter case";
  EXPECT_FALSE(Exists(tmp / "A")) << "no second directory";
  Write(tmp / "file", "x");
  EXPECT_EQ(PathOf(tmp / "file").MakeDir(), HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS))
      << "an existing file is no directory";
  EXPECT_EQ(PathOf(tmp / "file/sub").MakeDir(), HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS))
      << "a file where a parent should be";
  // Relative to the current directory.
  const fs::path before = fs::current_path();
  fs::current_path(tmp.Path());
  QALSysPath relative(VEKUnicodeString("rel\\x\\y"));
  // EXPECT and not ASSERT: a fatal failure would return before the current directory, which the
  // whole process shares, is put back.
  EXPECT_EQ(relative.MakeDir(), S_OK);
  fs::current_path(before);
  EXPECT_TRUE(fs::is_directory(tmp / "rel/x/y"));
  // Deep paths: every level is made without recursion; beyond the host's limit on the
  // length of a path, nothing is made.
  std::string text = tmp / "deep";
  // Each level adds two characters, so 300 levels add 600: more than the classic Windows limit of
  // 260, but well within the 4096 of a Linux host.
  for (int i = 0; i < 300; ++i) text += "/d";
  QALSysPath deeper = PathOf(text);
  ASSERT_TRUE(deeper.IsValid());
  EXPECT_EQ(deeper.MakeDir(), S_OK);
  EXPECT_TRUE(fs::is_directory(text));
  // Continues from the text above: 2400 levels in all make 4800 characters, past the host's 4096.
  // The path object still accepts the text; it is MakeDir that refuses.
  for (int i = 0; i < 2100; ++i) text += "/d";
  QALSysPath tooDeep = PathOf(text);
  ASSERT_TRUE(tooDeep.IsValid());
  EXPECT_EQ(tooDeep.MakeDir(), HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE));
  QALSysPath url(VEKUnicodeString("http://h/x"));
  EXPECT_EQ(url.MakeDir(), E_FAIL);
}

TEST(QALSysPathFiles, Move) {
  vektest::TempDir tmp;
  Write(tmp / "a", "A");
  Write(tmp / "b", "B");
  QALSysPath a = PathOf(tmp / "a");
  // An existing target is never overwritten; the next check shows that its content survived.
  EXPECT_EQ(a.Move(PathOf(tmp / "b")), HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(Read(tmp / "b"), "B");
  ASSERT_EQ(a.Move(PathOf(tmp / "q:c")), S_OK);
  EXPECT_EQ(Read(tmp / "q:c"), "A");
  // The object still names the old place after the move, and it must not answer from attributes
  // kept before it.
  EXPECT_FALSE(a.Exists());
  struct Row {
    const char* target;
    const char* what;
  } rows[] = {
      {"http://h/x", "URL"},
      {"\x01\x02\\name", "logical name"},
  };
  for (const Row& r : rows) {
    QALSysPath target;
    ASSERT_EQ(target.Set(r.target), S_OK) << r.what;
    // Each kind is tried as target and as source, because both ends of a move have to be files.
    // The refused moves leave b in place for the next row.
    EXPECT_EQ(PathOf(tmp / "b").Move(target), E_FAIL) << r.what;
    EXPECT_EQ(target.Move(PathOf(tmp / "b")), E_FAIL) << r.what;
  }
  QALSysPath empty;
  EXPECT_EQ(PathOf(tmp / "b").Move(empty), E_FAIL) << "empty target";
  // Starts as a good path to an existing file, so only SetInvalid can be the reason for the
  // failure.
  QALSysPath invalid = PathOf(tmp / "b");
  invalid.SetInvalid();
  EXPECT_EQ(invalid.Move(PathOf(tmp / "z")), E_FAIL) << "invalid path";
}

TEST(QALSysPathFiles, Remove) {
  vektest::TempDir tmp;
  fs::create_directories(tmp / "outside");
  Write(tmp / "outside/keep", "K");
  fs::create_directories(tmp / "tree/sub/deeper");
  Write(tmp / "tree/f", "1");
  Write(tmp / "tree/sub/g", "2");
  Write(tmp / "tree/sub/deeper/h:i", "3");
  fs::create_directory_symlink(tmp / "outside", tmp / "tree/sub/to-outside");
  fs::create_symlink(tmp / "outside/keep", tmp / "tree/to-keep");

  QALSysPath tree = PathOf(tmp / "tree");
  // The refusal has to come before anything is deleted, which the next line checks on a file
  // inside the tree.
  EXPECT_EQ(tree.Remove(0), HRESULT_FROM_WIN32(ERROR_DIR_NOT_EMPTY)) << "not recursive";
  EXPECT_EQ(Read(tmp / "tree/f"), "1") << "nothing deleted";
  EXPECT_EQ(tree.removeDirectory(2), HRESULT_FROM_WIN32(ERROR_DIR_NOT_EMPTY))
      << "only 1 means recursive";
  // The tree holds a link to a directory, a link to a file and a name with a colon, so the walk
  // must remove links as entries and map names back at every depth.
  ASSERT_EQ(tree.Remove(1), S_OK);
  EXPECT_FALSE(Exists(tmp / "tree"));
  EXPECT_EQ(Read(tmp / "outside/keep"), "K") << "links were removed, not followed";
  EXPECT_EQ(tree.Remove(1), E_FAIL) << "nothing there";

  fs::create_directory(tmp / "empty");
  EXPECT_EQ(PathOf(tmp / "empty").removeFile(), S_OK) << "an empty directory whatever the argument";
  Write(tmp / "file", "x");
  EXPECT_EQ(PathOf(tmp / "file").removeFile(), S_OK);
  Write(tmp / "ro", "x");
  pathtest::MakeReadOnly(tmp / "ro");
  // On the host, deleting a file depends on the permissions of its directory, so the library
  // itself has to refuse read-only files as Windows does.
  EXPECT_EQ(PathOf(tmp / "ro").Remove(), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(Exists(tmp / "ro"));
  fs::create_directories(tmp / "t2");
  Write(tmp / "t2/ro", "x");
  pathtest::MakeReadOnly(tmp / "t2/ro");
  EXPECT_EQ(PathOf(tmp / "t2").Remove(1), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED))
      << "a read-only file stops the walk";
  // A link given itself is removed, not what it points to.
  fs::create_directory_symlink(tmp / "outside", tmp / "dirlink");
  EXPECT_EQ(PathOf(tmp / "dirlink").Remove(1), S_OK);
  EXPECT_FALSE(Exists(tmp / "dirlink"));
  EXPECT_EQ(Read(tmp / "outside/keep"), "K");
  fs::create_symlink(tmp / "nothing", tmp / "dangling");
  // The target does not exist, so this works only if the link itself is looked up and not what it
  // points to.
  EXPECT_EQ(PathOf(tmp / "dangling").Remove(), S_OK);
  EXPECT_FALSE(Exists(tmp / "dangling"));
}

TEST(QALSysPathFiles, TemporaryPlaces) {
  vektest::TempDir tmp;
  // Has to be in place before the first call, so that the temporary directory is made inside the
  // test's own tree and goes away with it.
  vektest::ScopedEnv env("TMPDIR", tmp.Path());
  QALSysPath dir;
  ASSERT_EQ(QALSysPath::getTempDirectory(dir), S_OK);
  const std::string host = tmp / ("vektarnel-" + std::to_string(geteuid()));
  EXPECT_TRUE(dir == PathOf(host));
  EXPECT_EQ(vektest::FileMode(host), 0700u);

  QALSysPath file;
  ASSERT_EQ(QALSysPath::GetTempFilePath(file, u"abcdef"), S_OK);
  EXPECT_TRUE(file.IsFile()) << "the file is made";
  QALSysPath parent;
  VEKUnicodeString name;
  ASSERT_EQ(file.split(parent, name), S_OK);
  EXPECT_TRUE(parent == dir);
  // Only the first three characters of the prefix are used: "abcdef" gives a name that starts with
  // "abc".
  EXPECT_EQ(Utf8(name).substr(0, 3), "abc");
  EXPECT_EQ(vektest::FileMode(host + "/" + Utf8(name)), 0600u);

  // In a given directory.
  fs::create_directory(tmp / "here");
  QALSysPath here = PathOf(tmp / "here");
  // A null prefix is allowed, and a given directory takes the place of the temporary one.
  ASSERT_EQ(QALSysPath::getTempFilePath(file, nullptr, &here), S_OK);
  ASSERT_EQ(file.split(parent, name), S_OK);
  EXPECT_TRUE(parent == here);
  // A given directory that does not exist is reported and not created.
  QALSysPath missing = PathOf(tmp / "missing");
  EXPECT_EQ(QALSysPath::GetTempFilePath(file, nullptr, &missing),
            HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
}

TEST(QALSysPathFiles, TemporaryNamesCannotBePlanted) {
  // The names a thread id + rand() scheme seeded with process id + thread id + a counter
  // would give are planted as links to a victim before each call: the calls never hand
  // one out, never write through one, and their files are new and owner-only.
  vektest::TempDir tmp;
  fs::create_directory(tmp / "shared");
  Write(tmp / "victim", "V");
  const unsigned pid = static_cast<unsigned>(getpid());
  const unsigned tid = static_cast<unsigned>(gettid());
  for (unsigned counter = 0; counter < 16; ++counter) {
    std::srand(pid + tid + counter);
    char planted[64];
    // Only the low 16 bits are used: a thread id of 0x1234 and a random number of 0x7000F add up
    // to 0x71243, which gives "tmp1243.TMP".
    std::snprintf(planted, sizeof planted, "tmp%X.TMP", (tid + std::rand()) & 0xFFFF);
    std::error_code ec;
    // Two counters may lead to the same name. The error code overload lets the second attempt fail
    // quietly instead of throwing.
    fs::create_symlink(tmp / "victim", tmp / ("shared/" + std::string(planted)), ec);
  }
  QALSysPath shared = PathOf(tmp / "shared");
  for (int i = 0; i < 16; ++i) {
    QALSysPath file;
    ASSERT_EQ(QALSysPath::GetTempFilePath(file, u"tmp", &shared), S_OK);
    VEKUnicodeString text;
    // The way back to a host path: the text without its extended-length prefix, then the host
    // form, where 0 means success.
    ASSERT_EQ(QALSysPathImpl::ToString_NoExtendedLengthPrefix(file, text), S_OK);
    std::string host;
    const std::u16string w = U16(Utf8(text));
    ASSERT_EQ(vekplat::HostPathFromWindowsPath(w.data(), w.size(), host), 0u);
    EXPECT_FALSE(fs::is_symlink(host)) << host;
    // symlink_status looks at the entry itself; a plain is_regular_file(host) would follow a link
    // and accept it.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(host))) << host;
    EXPECT_EQ(vektest::FileMode(host), 0600u);
  }
  EXPECT_EQ(Read(tmp / "victim"), "V");
}

TEST(QALSysPathFiles, LogicalNamesThroughRL0GROUP) {
  vektest::TempDir tmp;
  fs::create_directories(tmp / "real/sub");
  Write(tmp / "real/sub/f.txt", "x");
  auto setName = Sibling<int (*)(const VEKUC2Bytes*, const VEKUC2Bytes*)>("RL0GROUPSetLogicalName");
  auto record = Sibling<void (*)(RL0GROUPRecord*)>("RL0GROUPGetRecord");
  ASSERT_NE(setName, nullptr) << "RL0GROUP is loaded by name";
  ASSERT_NE(record, nullptr);
  const std::u16string real = pathtest::WindowsPath(tmp / "real");
  // The name must be registered before a path uses it. It is written in upper case here and in
  // lower case in the path below, so letter case must not matter.
  ASSERT_EQ(setName(u"DATA", real.c_str()), 0);

  QALSysPath logical;
  ASSERT_EQ(logical.Set(u"\u0001\u0002\\data\\sub\\f.txt"), S_OK);
  EXPECT_EQ(logical.getType(), QALSysPathTypeDLName);
  // The record counts calls over the life of the library, so the case compares the counts before
  // and after instead of expecting a fixed number.
  RL0GROUPRecord before{};
  record(&before);
  EXPECT_TRUE(logical.IsFile());
  // The refresh reads the attributes again but must not translate the name again; the same holds
  // for Stat below, so three questions cost one translation.
  EXPECT_TRUE(logical.CanRead(true));
  _stat64 st{};
  EXPECT_EQ(logical.Stat(&st, true), S_OK);
  EXPECT_EQ(st.st_size, 1);
  RL0GROUPRecord after{};
  record(&after);
  EXPECT_EQ(after.realPathCalls - before.realPathCalls, 1) << "translated once";
  EXPECT_EQ(after.reserved[0], 0);
  EXPECT_EQ(after.reserved[1], 0);
  EXPECT_EQ(after.reserved[2], 1);
  VEKUnicodeString translated;
  ASSERT_TRUE(logical.getTranslatedPath(translated));
  EXPECT_EQ(Utf8(translated), Utf8(real) + "\\sub\\f.txt");
  EXPECT_EQ(logical.AddExtension(u"bak"), S_OK);
  // Nothing exists under the new name, while an answer kept from the old one would say true.
  EXPECT_FALSE(logical.Exists()) << "a changed name is translated again";

  QALSysPath made;
  ASSERT_EQ(made.Set(u"\u0001\u0002\\Data\\new\\dir"), S_OK);
  // Neither "new" nor "dir" exists yet, so the name is translated first and both levels are then
  // made below the real directory.
  EXPECT_EQ(made.MakeDir(), S_OK);
  EXPECT_TRUE(fs::is_directory(tmp / "real/new/dir"));
  EXPECT_EQ(made.Remove(1), S_OK);
  EXPECT_FALSE(Exists(tmp / "real/new/dir"));

  QALSysPath unknown;
  // No such name was registered, so the failure comes from the translation and is reported like a
  // missing file.
  ASSERT_EQ(unknown.Set(u"\u0001\u0002\\nowhere\\x"), S_OK);
  EXPECT_EQ(unknown.Stat(nullptr), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(unknown.getTranslatedPath(translated));
  QALSysPath plain = PathOf(tmp / "real");
  EXPECT_FALSE(plain.getTranslatedPath(translated)) << "not a logical name";
  ASSERT_EQ(setName(u"DATA", nullptr), 0);
}

TEST(QALSysPathFiles, UrlsThroughRL0GROUP) {
  auto setInfo = Sibling<int (*)(const char*, const _stat64*)>("RL0GROUPSetHttpInfo");
  ASSERT_NE(setInfo, nullptr);
  _stat64 page{};
  page.st_mode = 0x8000 | 0x100;
  page.st_size = 1234;
  page.st_mtime = 1700000000;
  ASSERT_EQ(setInfo("http://host/page.html", &page), 0);
  _stat64 folder{};
  // Only the type bits are set; they are enough for the URL to count as a directory.
  folder.st_mode = 0x4000;
  ASSERT_EQ(setInfo("https://host/folder", &folder), 0);
  QALSysPath url(VEKUnicodeString("http://host/page.html"));
  _stat64 st{};
  ASSERT_EQ(url.Stat(&st), S_OK);
  EXPECT_EQ(st.st_size, 1234);
  EXPECT_TRUE(url.IsFile());
  EXPECT_FALSE(url.IsDirectory());
  EXPECT_TRUE(url.CanRead());
  EXPECT_FALSE(url.CanWrite()) << "URLs are never writable";
  long long write = 0, access = 0;
  EXPECT_EQ(url.GetTimes(write, access), S_OK);
  EXPECT_EQ(write, 1700000000);
  QALSysPath dir(VEKUnicodeString("https://host/folder"));
  EXPECT_TRUE(dir.IsDirectory());
  // Never registered, so it must be reported as missing and not as an empty page.
  QALSysPath missing(VEKUnicodeString("http://host/none"));
  EXPECT_EQ(missing.Stat(nullptr), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(missing.Exists());
  // The same URL was found just above, so these failures come from its kind and not from a failed
  // look-up.
  EXPECT_EQ(url.SetTimes(1, 1), E_FAIL) << "files only";
  EXPECT_EQ(url.Chmod(0), E_FAIL);
  EXPECT_EQ(url.Remove(), E_FAIL);
}

TEST(QALSysPathFiles, UrlsWithoutTheSiblingLibrary) {
  // With a library name that cannot be loaded, both look-ups must fail with a code instead of
  // calling a null function. The codes differ: a URL passes on a Win32 code, a logical name gives
  // plain E_FAIL.
  vek::test::SetPathSiblingLibrary("VEKNoSuchSibling");
  QALSysPath url(VEKUnicodeString("http://host/page.html"));
  EXPECT_EQ(url.Stat(nullptr), static_cast<HRESULT>(0x8007045A));
  QALSysPath logical;
  ASSERT_EQ(logical.Set(u"\u0001\u0002\\data\\x"), S_OK);
  EXPECT_EQ(logical.Stat(nullptr), E_FAIL);
}

TEST(QALSysPathFiles, HomeAndOfficialVariables) {
  vektest::TempDir tmp;
  {
    vektest::ScopedEnv profile("USERPROFILE", "C:\\Users\\someone");
    QALSysPath home;
    ASSERT_EQ(QALSysPath::QALSysPathHome(home), S_OK);
    EXPECT_EQ(Text(home), "\\\\?\\C:\\Users\\someone");
  }
  {
    // Has to be unset, because HOME counts only when USERPROFILE gives nothing.
    vektest::ScopedEnv profile("USERPROFILE", std::nullopt);
    vektest::ScopedEnv homeDir("HOME", tmp.Path());
    QALSysPath home;
    ASSERT_EQ(QALSysPath::QALSysPathHome(home), S_OK);
    EXPECT_TRUE(home == PathOf(tmp.Path())) << "the system's home directory";
    // Without this variable the documents directory falls back to "Documents" below the home
    // directory, which here lies inside the test's tree.
    vektest::ScopedEnv documents("VEKTARNEL_COMMON_DOCUMENTS", std::nullopt);
    QALSysPath docs;
    ASSERT_EQ(QALSysPath::QALSysPathDocument(docs), S_OK);
    EXPECT_TRUE(docs == PathOf(tmp / "Documents"));
    EXPECT_TRUE(docs.IsDirectory()) << "created";
  }
  QALSysOfficialVariableManager manager;
  QALSysPath dir = PathOf(tmp.Path()), file = PathOf(tmp / "f");
  Write(tmp / "f", "x");
  const auto index = static_cast<QALSysOfficialPathVariable>(3);
  // The file exists, so it is refused for its kind and not for being absent.
  EXPECT_EQ(manager.setOfficialVariable(index, file), E_FAIL) << "not a directory";
  EXPECT_EQ(manager.setOfficialVariable(index, dir), S_OK);
  QALSysPath got;
  EXPECT_EQ(manager.getPathFromOfficialVariable(index, got), S_OK);
  EXPECT_TRUE(got == dir);
  EXPECT_EQ(manager.getPathFromOfficialVariable(static_cast<QALSysOfficialPathVariable>(0), got), S_OK);
  // got still held dir from the call above, so the empty answer shows that a variable never set
  // clears the result and is no error.
  EXPECT_EQ(got.GetTypeMask(), 1u) << "never set: empty";
  // Indexes outside the table, 9 here and -1 below, are refused both when setting and when
  // reading.
  EXPECT_EQ(manager.setOfficialVariable(static_cast<QALSysOfficialPathVariable>(9), dir), E_FAIL);
  EXPECT_EQ(manager.getPathFromOfficialVariable(static_cast<QALSysOfficialPathVariable>(-1), got), E_FAIL);
  QALSysOfficialVariableManager copy(manager);
  // The copy carries the path that was set before it was made.
  EXPECT_EQ(copy.getPathFromOfficialVariable(index, got), S_OK);
  EXPECT_TRUE(got == dir);
}
