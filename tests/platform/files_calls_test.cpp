// The files module's calls on Windows paths, on real trees made by the test: attributes,
// directories, deleting, moving, removing trees with links and read-only files, opening,
// permissions, times and temporary files.
#include "platform/files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/base.h"
#include "support/TestSupport.h"
#include "system/PathSupport.h"

using pathtest::Exists;
using pathtest::Read;
using pathtest::U16;
using pathtest::Write;
using pathtest::Utf8;
using vekplat::GetLastError;

namespace fs = std::filesystem;

namespace {

// The tests build their trees with host paths, while the calls under test take Windows paths; this
// turns one into the other.
std::u16string Win(const std::string& host) { return pathtest::WindowsPath(host); }

}  // namespace

// Each kind of entry gets its attributes from the entry itself, so a link is marked as a reparse
// point, while the size of a link to a file and the directory flag come from its target. A
// dangling link still succeeds, with size 0.
TEST(PlatformFilesCalls, Attributes) {
  vektest::TempDir tmp;
  ASSERT_EQ(mkdir((tmp / "dir").c_str(), 0755), 0);
  Write(tmp / "file", "12345");
  Write(tmp / "ro", "x");
  pathtest::MakeReadOnly(tmp / "ro");
  ASSERT_EQ(symlink((tmp / "file").c_str(), (tmp / "to-file").c_str()), 0);
  ASSERT_EQ(symlink((tmp / "dir").c_str(), (tmp / "to-dir").c_str()), 0);
  ASSERT_EQ(symlink((tmp / "nothing").c_str(), (tmp / "dangling").c_str()), 0);
  ASSERT_EQ(mkfifo((tmp / "fifo").c_str(), 0600), 0);
  struct Row {
    std::string name;
    uint32_t attributes;
    uint32_t size;
    const char* what;
  } rows[] = {
      {"dir", FILE_ATTRIBUTE_DIRECTORY, 0, "directory"},
      {"file", FILE_ATTRIBUTE_NORMAL, 5, "file"},
      {"ro", FILE_ATTRIBUTE_READONLY, 1, "without the owner's write permission"},
      {"to-file", FILE_ATTRIBUTE_REPARSE_POINT, 5, "link to a file: the target's size"},
      {"to-dir", FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY, 0, "link to a directory"},
      {"dangling", FILE_ATTRIBUTE_REPARSE_POINT, 0, "dangling link"},
      {"fifo", FILE_ATTRIBUTE_NORMAL, 0, "FIFO"},
  };
  for (const Row& r : rows) {
    // Fresh and zeroed for each row, so values from the row before can't pass the checks.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(vekplat::GetFileAttributesExW(Win(tmp / r.name).c_str(), &data)) << r.what;
    EXPECT_EQ(data.dwFileAttributes, r.attributes) << r.what;
    EXPECT_EQ(data.nFileSizeLow, r.size) << r.what;
    EXPECT_EQ(data.nFileSizeHigh, 0u) << r.what;
  }
  // Times: 100-ns units since 1601.
  fs::last_write_time(tmp / "file", fs::file_time_type::clock::now());
  struct stat st;
  ASSERT_EQ(stat((tmp / "file").c_str(), &st), 0);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  ASSERT_TRUE(vekplat::GetFileAttributesExW(Win(tmp / "file").c_str(), &data));
  const unsigned long long write =
      (static_cast<unsigned long long>(data.ftLastWriteTime.dwHighDateTime) << 32) |
      data.ftLastWriteTime.dwLowDateTime;
  // Seconds are moved to the 1601 epoch and scaled to 100-ns units; the nanoseconds are divided by
  // 100 and cut, so 123456789 ns add 1234567 units.
  EXPECT_EQ(write, (static_cast<unsigned long long>(st.st_mtim.tv_sec) + 11644473600ull) * 10000000ull +
                       static_cast<unsigned long long>(st.st_mtim.tv_nsec) / 100);
  // Missing names.
  EXPECT_FALSE(vekplat::GetFileAttributesExW(Win(tmp / "missing").c_str(), &data));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(vekplat::GetFileAttributesExW(Win(tmp / "missing/below").c_str(), &data));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND) << "below a missing directory";
  EXPECT_FALSE(vekplat::GetFileAttributesExW(Win(tmp / "file/below").c_str(), &data));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND) << "below a file";
  EXPECT_FALSE(vekplat::GetFileAttributesExW(u"C:\\x", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(vekplat::GetFileAttributesExW(u"", &data));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(PlatformFilesCalls, DirectoriesAndFiles) {
  vektest::TempDir tmp;
  const std::u16string dir = Win(tmp / "d");
  ASSERT_TRUE(vekplat::CreateDirectoryW(dir.c_str()));
  EXPECT_FALSE(vekplat::CreateDirectoryW(dir.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(vekplat::CreateDirectoryW(Win(tmp / "no/d").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  Write(tmp / "d/f", "x");
  // A directory with content must be emptied first, and neither delete call accepts the other's
  // kind of entry.
  EXPECT_FALSE(vekplat::RemoveDirectoryW(dir.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  EXPECT_FALSE(vekplat::RemoveDirectoryW(Win(tmp / "d/f").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY) << "a file is no directory";
  EXPECT_FALSE(vekplat::DeleteFileW(dir.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << "a directory is no file";
  Write(tmp / "d/ro", "x");
  pathtest::MakeReadOnly(tmp / "d/ro");
  // POSIX looks at the directory's permissions when a file is unlinked, not at the file's own, so
  // the refusal has to come from a check of the file.
  EXPECT_FALSE(vekplat::DeleteFileW(Win(tmp / "d/ro").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << "read-only file";
  EXPECT_TRUE(Exists(tmp / "d/ro"));
  // Links go, what they point to stays.
  ASSERT_EQ(symlink((tmp / "d").c_str(), (tmp / "to-d").c_str()), 0);
  ASSERT_EQ(symlink((tmp / "d/f").c_str(), (tmp / "to-f").c_str()), 0);
  // A link is removed by the call that fits its target: RemoveDirectoryW for a link to a
  // directory, DeleteFileW for a link to a file.
  EXPECT_TRUE(vekplat::RemoveDirectoryW(Win(tmp / "to-d").c_str()));
  EXPECT_FALSE(Exists(tmp / "to-d"));
  EXPECT_TRUE(vekplat::DeleteFileW(Win(tmp / "to-f").c_str()));
  EXPECT_FALSE(Exists(tmp / "to-f"));
  EXPECT_EQ(Read(tmp / "d/f"), "x");
  // D/F doesn't exist on the host in this spelling; the call has to find d/f without regard to
  // case.
  EXPECT_TRUE(vekplat::DeleteFileW(Win(tmp / "D/F").c_str())) << "another letter case";
  EXPECT_FALSE(Exists(tmp / "d/f"));
  EXPECT_FALSE(vekplat::DeleteFileW(Win(tmp / "d/f").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(PlatformFilesCalls, NamesThatNeedThePrivateUseMapping) {
  vektest::TempDir tmp;
  // Host names with characters that Windows paths reserve or forbid, bytes that are not valid
  // UTF-8, and a name that is itself a private-use character, U+F03A. Each has to survive the way
  // to a Windows path and back.
  const std::string names[] = {"a:b", "q?*", "back\\slash", "tab\tname", "\xFF\xFE", "\xEF\x80\xBA"};
  for (const std::string& name : names) {
    const std::u16string win = Win(tmp / name);
    ASSERT_TRUE(vekplat::CreateDirectoryW(win.c_str())) << name;
    struct stat st;
    // lstat looks for the exact host bytes, so a directory created under a mapped or altered name
    // would be missed here.
    EXPECT_EQ(lstat((tmp / name).c_str(), &st), 0) << "the host name is the one asked: " << name;
    EXPECT_TRUE(vekplat::RemoveDirectoryW(win.c_str())) << name;
  }
  // Nothing may be left over under another spelling.
  EXPECT_TRUE(fs::is_empty(tmp.Path()));
}

TEST(PlatformFilesCalls, Move) {
  vektest::TempDir tmp;
  Write(tmp / "a", "A");
  Write(tmp / "b", "B");
  // POSIX rename would silently replace b, so the call must refuse an existing target.
  EXPECT_FALSE(vekplat::MoveFileW(Win(tmp / "a").c_str(), Win(tmp / "b").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS) << "never replaced";
  EXPECT_EQ(Read(tmp / "b"), "B");
  EXPECT_TRUE(vekplat::MoveFileW(Win(tmp / "a").c_str(), Win(tmp / "c").c_str()));
  EXPECT_EQ(Read(tmp / "c"), "A");
  // Without regard to case the target c/C already exists, as the source itself. This must not
  // count as a collision, or a file's letter case could never be changed.
  EXPECT_TRUE(vekplat::MoveFileW(Win(tmp / "c").c_str(), Win(tmp / "C").c_str()))
      << "letter case only";
  EXPECT_EQ(Read(tmp / "C"), "A");
  EXPECT_FALSE(Exists(tmp / "c"));
  ASSERT_EQ(mkdir((tmp / "d").c_str(), 0755), 0);
  Write(tmp / "d/in", "I");
  EXPECT_TRUE(vekplat::MoveFileW(Win(tmp / "d").c_str(), Win(tmp / "e").c_str())) << "directory";
  EXPECT_EQ(Read(tmp / "e/in"), "I");
  // The relative target "e" still resolves after the move, so following the link would have moved
  // the directory instead.
  ASSERT_EQ(symlink("e", (tmp / "link").c_str()), 0);
  EXPECT_TRUE(vekplat::MoveFileW(Win(tmp / "link").c_str(), Win(tmp / "moved").c_str()));
  EXPECT_TRUE(fs::is_symlink(tmp / "moved")) << "the link itself moves";
  EXPECT_FALSE(vekplat::MoveFileW(Win(tmp / "missing").c_str(), Win(tmp / "x").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // The source exists here, so the error describes the target's missing parent.
  EXPECT_FALSE(vekplat::MoveFileW(Win(tmp / "b").c_str(), Win(tmp / "no/x").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

// A rename can't cross file systems, so files and links have to be recreated on the other side and
// the source removed. The content, the mode and the link text must survive this.
TEST(PlatformFilesCalls, MoveAcrossFileSystems) {
  // /dev/shm is a file system of its own on this machine.
  vektest::TempDir tmp;
  // mkdtemp writes the real name over the X characters, so the array has to be writable.
  char pattern[] = "/dev/shm/vekmoveXXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string other = pattern;
  struct stat a, b;
  ASSERT_EQ(stat(tmp.Path().c_str(), &a), 0);
  ASSERT_EQ(stat(other.c_str(), &b), 0);
  // On a single file system a plain rename would do and the test would prove nothing, so it stops
  // here.
  ASSERT_NE(a.st_dev, b.st_dev) << "the test needs two file systems";
  // Large enough for a copy that ends after a first small block to show up in the comparison.
  Write(tmp / "f", std::string(200000, 'q'));
  fs::permissions(tmp / "f", fs::perms(0640));
  ASSERT_EQ(symlink("somewhere", (tmp / "l").c_str()), 0);
  ASSERT_EQ(mkdir((tmp / "d").c_str(), 0755), 0);
  EXPECT_TRUE(vekplat::MoveFileW(Win(tmp / "f").c_str(), Win(other + "/f").c_str()));
  EXPECT_EQ(Read(other + "/f"), std::string(200000, 'q'));
  EXPECT_EQ(vektest::FileMode(other + "/f"), 0640u);
  EXPECT_FALSE(Exists(tmp / "f"));
  EXPECT_TRUE(vekplat::MoveFileW(Win(tmp / "l").c_str(), Win(other + "/l").c_str()));
  // The link is recreated with its text, although nothing exists at "somewhere".
  EXPECT_EQ(fs::read_symlink(other + "/l"), "somewhere");
  EXPECT_FALSE(vekplat::MoveFileW(Win(tmp / "d").c_str(), Win(other + "/d").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SAME_DEVICE) << "a directory is not copied";
  // The refused move must leave the source in place.
  EXPECT_TRUE(Exists(tmp / "d"));
  Write(other + "/taken", "T");
  Write(tmp / "g", "G");
  // The rule that a target is never replaced holds for the copying path too.
  EXPECT_FALSE(vekplat::MoveFileW(Win(tmp / "g").c_str(), Win(other + "/taken").c_str()));
  EXPECT_EQ(Read(other + "/taken"), "T");
  // TempDir looks after its own directory only, so the one on the other file system is removed by
  // hand.
  fs::remove_all(other);
}

// The tree holds a link to a directory at its top, a link to a file at its deepest level, a
// dangling link and a FIFO. Removing it must delete these entries themselves and leave everything
// under outside alone.
TEST(PlatformFilesCalls, RemovingATreeNeverFollowsLinks) {
  vektest::TempDir tmp;
  // Outside the tree: what links in it point to.
  ASSERT_EQ(mkdir((tmp / "outside").c_str(), 0755), 0);
  Write(tmp / "outside/keep", "K");
  // The tree, deeper than the descriptors the walk keeps open.
  std::string deep = tmp / "tree";
  ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  // Builds 80 nested directories, n0 to n79, each with a file in it; afterwards deep names the
  // innermost one.
  for (int i = 0; i < 80; ++i) {
    deep += "/n" + std::to_string(i);
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    Write(deep + "/f", "x");
  }
  ASSERT_EQ(symlink((tmp / "outside").c_str(), (tmp / "tree/to-outside").c_str()), 0);
  ASSERT_EQ(symlink((tmp / "outside/keep").c_str(), (deep + "/to-keep").c_str()), 0);
  ASSERT_EQ(symlink("nothing", (tmp / "tree/dangling").c_str()), 0);
  ASSERT_EQ(mkfifo((tmp / "tree/fifo").c_str(), 0600), 0);

  // With false, only an empty directory may go, so the call must fail before it touches the
  // content.
  EXPECT_FALSE(vekplat::RemoveDirectoryTreeW(Win(tmp / "tree").c_str(), false));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY) << "not recursive";
  EXPECT_TRUE(Exists(tmp / "tree/n0/f")) << "nothing removed";
  EXPECT_TRUE(vekplat::RemoveDirectoryTreeW(Win(tmp / "tree").c_str(), true));
  EXPECT_FALSE(Exists(tmp / "tree"));
  EXPECT_EQ(Read(tmp / "outside/keep"), "K") << "links were removed, not followed";
  // A read-only file stops the walk.
  ASSERT_EQ(mkdir((tmp / "t2").c_str(), 0755), 0);
  Write(tmp / "t2/ro", "x");
  pathtest::MakeReadOnly(tmp / "t2/ro");
  // Recursion doesn't override the read-only rule of DeleteFileW: the file stays, and so does the
  // directory that holds it.
  EXPECT_FALSE(vekplat::RemoveDirectoryTreeW(Win(tmp / "t2").c_str(), true));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(Exists(tmp / "t2/ro"));
  // The tree itself must be a directory, not a link to one.
  ASSERT_EQ(symlink((tmp / "outside").c_str(), (tmp / "t3").c_str()), 0);
  // Unlike RemoveDirectoryW, which removes a link to a directory, the tree call refuses one as its
  // starting point.
  EXPECT_FALSE(vekplat::RemoveDirectoryTreeW(Win(tmp / "t3").c_str(), true));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  EXPECT_EQ(Read(tmp / "outside/keep"), "K");
  ASSERT_EQ(mkdir((tmp / "empty").c_str(), 0755), 0);
  EXPECT_TRUE(vekplat::RemoveDirectoryTreeW(Win(tmp / "empty").c_str(), false));
  // The second call shows that the first one really removed the directory.
  EXPECT_FALSE(vekplat::RemoveDirectoryTreeW(Win(tmp / "empty").c_str(), false));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(PlatformFilesCalls, OpenPermissionsAndTimes) {
  vektest::TempDir tmp;
  Write(tmp / "f", "x");
  ASSERT_EQ(mkfifo((tmp / "fifo").c_str(), 0600), 0);
  EXPECT_TRUE(vekplat::CanOpenFileW(Win(tmp / "f").c_str(), false));
  EXPECT_TRUE(vekplat::CanOpenFileW(Win(tmp / "f").c_str(), true));
  // Opening a FIFO for reading normally waits for a writer. A non-blocking open returns at once,
  // but for writing it fails as long as nobody reads.
  EXPECT_TRUE(vekplat::CanOpenFileW(Win(tmp / "fifo").c_str(), false)) << "without blocking";
  EXPECT_FALSE(vekplat::CanOpenFileW(Win(tmp / "fifo").c_str(), true)) << "no reader: ENXIO";
  EXPECT_FALSE(vekplat::CanOpenFileW(Win(tmp / "missing").c_str(), false));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Read(tmp / "f"), "x") << "opening for writing keeps the content";

  // Without the 0x80 bit the file becomes read-only; with it, as 0x180 below, the owner can write
  // again.
  EXPECT_EQ(vekplat::WChmod(Win(tmp / "f").c_str(), 0x100), 0);
  EXPECT_EQ(vektest::FileMode(tmp / "f") & 0222, 0u) << "read-only";
  WIN32_FILE_ATTRIBUTE_DATA data{};
  // The mode change must show in the attributes, since both rest on the owner's write permission.
  ASSERT_TRUE(vekplat::GetFileAttributesExW(Win(tmp / "f").c_str(), &data));
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(vekplat::WChmod(Win(tmp / "f").c_str(), 0x180), 0);
  EXPECT_NE(vektest::FileMode(tmp / "f") & 0200, 0u) << "writable again";
  EXPECT_EQ(vekplat::WChmod(Win(tmp / "missing").c_str(), 0x180), -1);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  // The access time comes first, then the modification time, both in Unix seconds; the different
  // values would show a swap.
  EXPECT_EQ(vekplat::WUtime64(Win(tmp / "f").c_str(), 1000000000, 1200000000), 0);
  struct stat st;
  ASSERT_EQ(stat((tmp / "f").c_str(), &st), 0);
  EXPECT_EQ(st.st_atime, 1000000000);
  EXPECT_EQ(st.st_mtime, 1200000000);
  // WUtime64 returns the error number itself, where WChmod returns -1 and leaves the reason to
  // GetLastError.
  EXPECT_EQ(vekplat::WUtime64(Win(tmp / "missing").c_str(), 1, 1), 2) << "ENOENT";
  EXPECT_EQ(vekplat::WUtime64(u"D:\\x", 1, 1), 2) << "unmapped drive";
}

TEST(PlatformFilesCalls, TemporaryDirectoryAndFiles) {
  vektest::TempDir tmp;
  // Moves the temporary directory into the test's own tree until the end of the test.
  vektest::ScopedEnv env("TMPDIR", tmp.Path());
  VEKUC2Bytes buffer[512];
  const uint32_t n = vekplat::GetTempPathW(512, buffer);
  ASSERT_GT(n, 0u);
  // The calls use a subdirectory that carries the effective user id and that only its owner can
  // enter, so users who share TMPDIR don't share files.
  const std::string dir = tmp / ("vektarnel-" + std::to_string(geteuid()));
  // The returned length counts the closing backslash but not the NUL.
  EXPECT_EQ(std::u16string(buffer, n), Win(dir) + u"\\");
  EXPECT_EQ(vektest::FileMode(dir), 0700u);
  VEKUC2Bytes small[4];
  // With a buffer that is too small, the result is the size to allocate, NUL included, hence n +
  // 1. A caller can tell the cases apart by comparing the result with its buffer size.
  EXPECT_EQ(vekplat::GetTempPathW(4, small), n + 1) << "the size needed";

  std::u16string path;
  ASSERT_TRUE(vekplat::CreateTempFileW(Win(dir).c_str(), u"Prefix", path));
  const std::string name = Utf8(path.substr(path.rfind(u'\\') + 1));
  // Three characters of the prefix, 16 hexadecimal digits and ".TMP". "Prefix" is cut to "Pre",
  // the digits fill positions 3 to 18, and the dot stands at 19.
  EXPECT_EQ(name.size(), 3u + 16u + 4u) << name;
  EXPECT_EQ(name.substr(0, 3), "Pre");
  EXPECT_EQ(name.substr(19), ".TMP");
  EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF", 3), 19u);
  EXPECT_EQ(vektest::FileMode(dir + "/" + name), 0600u);
  // The file already exists, empty, when the call returns, so its name is taken.
  EXPECT_EQ(Read(dir + "/" + name), "");

  // A name that exists (a planted link) is passed over; the link's target is untouched.
  Write(tmp / "victim", "V");
  ASSERT_EQ(symlink((tmp / "victim").c_str(), (dir + "/tmp0000000000000001.TMP").c_str()), 0);
  // Fixes the numbers used for the next names. 1 gives the name of the link planted above, so the
  // call has to go on to 2.
  const uint64_t numbers[] = {1, 2};
  vekplat::test::SetTempNameNumbers(numbers, 2);
  ASSERT_TRUE(vekplat::CreateTempFileW(Win(dir).c_str(), u"tmp", path));
  // Ends the fixed sequence, so later names are not drawn from the local array.
  vekplat::test::SetTempNameNumbers(nullptr, 0);
  EXPECT_EQ(Utf8(path.substr(path.rfind(u'\\') + 1)), "tmp0000000000000002.TMP");
  EXPECT_EQ(Read(tmp / "victim"), "V");
  // The link was neither replaced nor removed.
  EXPECT_TRUE(fs::is_symlink(dir + "/tmp0000000000000001.TMP"));

  // A separator would let the prefix lead out of the given directory.
  EXPECT_FALSE(vekplat::CreateTempFileW(Win(dir).c_str(), u"a\\b", path));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << "a separator in the prefix";
  EXPECT_FALSE(vekplat::CreateTempFileW(Win(tmp / "missing").c_str(), nullptr, path));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(PlatformFilesCalls, ProfileAndDocuments) {
  vektest::TempDir tmp;
  vektest::ScopedEnv home("HOME", tmp.Path());
  // Unset for the first half, so that the documents folder is derived from HOME whatever the
  // caller's environment holds.
  vektest::ScopedEnv documents("VEKTARNEL_COMMON_DOCUMENTS", std::nullopt);
  std::u16string path;
  ASSERT_TRUE(vekplat::GetProfileDirectoryW(path));
  EXPECT_EQ(path, Win(tmp.Path()));
  // Without the create flag a missing folder is an error; the same request with the flag makes it
  // and succeeds.
  EXPECT_EQ(vekplat::SHGetFolderPathW(vekplat::CSIDL_COMMON_DOCUMENTS, path),
            HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
      << "missing and not to be created";
  EXPECT_EQ(vekplat::SHGetFolderPathW(vekplat::CSIDL_COMMON_DOCUMENTS | vekplat::CSIDL_FLAG_CREATE, path), S_OK);
  EXPECT_EQ(path, Win(tmp / "Documents"));
  EXPECT_TRUE(fs::is_directory(tmp / "Documents"));
  EXPECT_EQ(vekplat::SHGetFolderPathW(0x05, path), E_INVALIDARG) << "another folder";
  // Once set, the variable takes precedence over the folder below HOME. The guards are undone in
  // reverse order, so this one goes first and the caller's value comes back last.
  vektest::ScopedEnv common("VEKTARNEL_COMMON_DOCUMENTS", tmp / "shared");
  EXPECT_EQ(vekplat::SHGetFolderPathW(vekplat::CSIDL_COMMON_DOCUMENTS | vekplat::CSIDL_FLAG_CREATE, path), S_OK);
  EXPECT_EQ(path, Win(tmp / "shared"));
}
