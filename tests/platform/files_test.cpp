// The platform's file calls of the trace streams: the per-user temporary directory,
// owner-only directories and files, exclusive creation without following links, shared
// file mappings, and the Windows path form.
#include "platform/files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/base.h"
#include "support/TestSupport.h"

using namespace vekplat;

namespace {

using vektest::TempDir;

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(VekplatFiles, TempPathIsAPerUserDirectoryOfItsOwn) {
  TempDir tmp;
  // Points the call into the test's own directory, so the result does not depend on a per-user
  // directory that already exists on the machine.
  vektest::ScopedEnv env("TMPDIR", tmp.Path());
  char buffer[512];
  const uint32_t n = GetTempPathA(sizeof buffer, buffer);
  const std::string expected = tmp / ("vektarnel-" + std::to_string(geteuid())) + "/";
  // The returned length leaves out the NUL but includes the trailing slash, which the mode check
  // below cuts off again with n - 1.
  ASSERT_EQ(n, expected.size());
  EXPECT_EQ(std::string(buffer), expected);
  EXPECT_EQ(vektest::FileMode(expected.substr(0, n - 1)), 0700u);
  EXPECT_EQ(GetTempPathA(sizeof buffer, buffer), n) << "an existing one of the user";
  char small[4];
  // When the buffer is too small the result counts the NUL as well, so a caller can allocate
  // exactly that much; a result above the size passed in means that the path did not fit.
  EXPECT_EQ(GetTempPathA(sizeof small, small), n + 1) << "the size needed";
}

TEST(VekplatFiles, TempPathRefusesADirectoryOthersCanReachOrALink) {
  struct Row {
    const char* what;
    bool link;
    mode_t mode;
  } rows[] = {
      {"readable by the group and others", false, 0755},
      {"writable by everyone", false, 0777},
      {"a link to a directory of the user", true, 0700},
  };
  // A new TempDir for each row, because the per-user directory has the same name every time and
  // must not exist yet.
  for (const Row& r : rows) {
    TempDir tmp;
    vektest::ScopedEnv env("TMPDIR", tmp.Path());
    const std::string dir = tmp / ("vektarnel-" + std::to_string(geteuid()));
    if (r.link) {
      // The target is the user's own directory with mode 0700 and would be accepted by itself, so
      // only the link can be the reason for the refusal.
      ASSERT_EQ(mkdir((tmp / "elsewhere").c_str(), 0700), 0);
      ASSERT_EQ(symlink((tmp / "elsewhere").c_str(), dir.c_str()), 0);
    } else {
      ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
      // mkdir filters its mode through the umask (0777 with umask 022 gives 0755); chmod sets the
      // exact bits the row asks for.
      ASSERT_EQ(chmod(dir.c_str(), r.mode), 0);
    }
    char buffer[512];
    EXPECT_EQ(GetTempPathA(sizeof buffer, buffer), 0u) << r.what;
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << r.what;
  }
}

TEST(VekplatFiles, DirectoriesAreOwnerOnly) {
  TempDir tmp;
  const std::string dir = tmp / "d";
  ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
  EXPECT_EQ(vektest::FileMode(dir), 0700u);
  EXPECT_TRUE(IsOwnDirectory(dir.c_str()));
  EXPECT_FALSE(CreateDirectoryA(dir.c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  ASSERT_EQ(symlink(dir.c_str(), (tmp / "link").c_str()), 0);
  EXPECT_FALSE(IsOwnDirectory((tmp / "link").c_str())) << "a link is not the directory";
  // Puts a file into the directory so that the removal fails first; it succeeds below once the
  // file is deleted.
  std::ofstream(tmp / "d/f") << "x";
  EXPECT_FALSE(RemoveDirectoryA(dir.c_str())) << "not empty";
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  uint64_t size = 0;
  EXPECT_TRUE(GetRegularFileSize((tmp / "d/f").c_str(), &size));
  EXPECT_EQ(size, 1u);
  EXPECT_TRUE(DeleteFileA((tmp / "d/f").c_str()));
  EXPECT_TRUE(RemoveDirectoryA(dir.c_str()));
  EXPECT_FALSE(PathExists(dir.c_str()));
}

TEST(VekplatFiles, AppendFileIsNewAndPrivateOrAnExistingRegularFile) {
  TempDir tmp;
  const std::string path = tmp / "log";
  bool created = false;
  FILE* f = OpenFileForAppend(path.c_str(), &created);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(created);
  EXPECT_EQ(vektest::FileMode(path), 0600u);
  std::fputs("one\n", f);
  std::fclose(f);
  f = OpenFileForAppend(path.c_str(), &created);
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(created);
  std::fputs("two\n", f);
  std::fclose(f);
  // The second open adds to the end and does not empty the file.
  EXPECT_EQ(Read(path), "one\ntwo\n");

  std::ofstream(tmp / "target") << "keep";
  ASSERT_EQ(symlink((tmp / "target").c_str(), (tmp / "planted").c_str()), 0);
  EXPECT_EQ(OpenFileForAppend((tmp / "planted").c_str(), &created), nullptr)
      << "a link is never followed";
  // A directory is refused like a link: an existing target has to be a regular file.
  EXPECT_EQ(OpenFileForAppend(tmp.Path().c_str(), &created), nullptr) << "a directory";
  EXPECT_EQ(Read(tmp / "target"), "keep");
}

TEST(VekplatFiles, SharedMappingIsTheFile) {
  TempDir tmp;
  const std::string path = tmp / "ring";
  std::ofstream(path) << std::string(100, 'z');  // an existing file is emptied first
  auto* view = static_cast<char*>(MapNewFileShared(path.c_str(), 16));
  ASSERT_NE(view, nullptr);
  // The 100 old bytes are gone and the file has exactly the mapped size, filled with zeros: it was
  // cut to nothing and then extended to 16.
  EXPECT_EQ(Read(path), std::string(16, '\0'));
  std::memcpy(view, "abc", 3);
  // Read opens the file anew while the view is still mapped, so the bytes must be visible without
  // an unmap or an explicit flush. A private mapping would fail here.
  EXPECT_EQ(Read(path).substr(0, 3), "abc") << "a reader of the file sees the writes";
  EXPECT_TRUE(UnmapFileView(view, 16));
  ASSERT_EQ(symlink(path.c_str(), (tmp / "planted").c_str()), 0);
  EXPECT_EQ(MapNewFileShared((tmp / "planted").c_str(), 16), nullptr);
  // A mapping of zero bytes is not possible, so the size is refused.
  EXPECT_EQ(MapNewFileShared((tmp / "zero").c_str(), 0), nullptr);
}

TEST(VekplatFiles, WindowsPathsMapToHostPaths) {
  struct Row {
    const char* path;
    const char* host;  // null: refused
  } rows[] = {
      {"C:\\tmp\\a", "/tmp/a"},      // drive C is the root
      {"c:/tmp/a", "/tmp/a"},        // either case, either separator
      {"C:tmp", "tmp"},              // relative to the current directory, which is on C:
      {"\\tmp\\a", "/tmp/a"},        // rooted on the current drive
      {"rel\\dir/x", "rel/dir/x"},   // relative to the current directory
      {"D:\\tmp", nullptr},          // another drive
      {"", nullptr},                 // nothing
  };
  // The expected result is compared with null first, and the text only when the call succeeded, so
  // a refused path never has its buffer read.
  for (const Row& r : rows) {
    char buffer[64];
    const bool ok = HostPathOf(r.path, buffer, sizeof buffer);
    EXPECT_EQ(ok, r.host != nullptr) << r.path;
    if (ok && r.host) {
      EXPECT_STREQ(buffer, r.host) << r.path;
    }
  }
  char tiny[4];
  // "/long" needs 6 bytes with its NUL and the buffer has 4; the call fails with an error and does
  // not hand back a shortened path, which could name another file.
  EXPECT_FALSE(HostPathOf("C:\\long", tiny, sizeof tiny));
  EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
}
