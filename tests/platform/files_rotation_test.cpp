// The file calls of rotated trace files and option files (platform/files.h).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/base.h"
#include "platform/files.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using vektest::TempDir;

namespace {
// A file that cannot be opened reads as an empty string, so a check that a file is gone needs
// fs::exists.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
// The stream is a temporary, destroyed at the end of the statement, so the text is flushed and the
// file closed before the caller goes on.
void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
}  // namespace

TEST(PlatformRotationFiles, CopyRefusesAnExistingTargetAndLeavesNoPartialOne) {
  TempDir dir;
  // Larger than the 50000-byte limit set further down, so the same source serves for the full copy
  // and the interrupted one.
  Write(dir / "src", std::string(100000, 's'));
  Write(dir / "taken", "T");
  EXPECT_FALSE(vekplat::CopyFileNoReplaceA((dir / "src").c_str(), (dir / "taken").c_str()));
  EXPECT_EQ(vekplat::GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_EQ(Read(dir / "taken"), "T");
  ASSERT_TRUE(vekplat::CopyFileNoReplaceA((dir / "src").c_str(), (dir / "copy").c_str()));
  EXPECT_EQ(Read(dir / "copy"), std::string(100000, 's'));
  EXPECT_EQ(vektest::FileMode(dir / "copy"), 0600u);
  // A size limit stops the copy part-way: the target goes.
  ASSERT_NE(signal(SIGXFSZ, SIG_IGN), SIG_ERR);
  const rlimit rl{50000, 50000};
  // The hard limit drops too, and a process without privilege cannot raise it again, so tests that
  // run later in this process have to keep their files below 50000 bytes.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &rl), 0);
  EXPECT_FALSE(vekplat::CopyFileNoReplaceA((dir / "src").c_str(), (dir / "cut").c_str()));
  EXPECT_EQ(vekplat::GetLastError(), ERROR_FILE_TOO_LARGE);
  EXPECT_FALSE(fs::exists(dir / "cut"));
}

TEST(PlatformRotationFiles, RewriteEmptiesAFileAndNeverFollowsALink) {
  TempDir dir;
  Write(dir / "f", "old");
  // Starts as the opposite of the expected answer, so the check fails if the call leaves the flag
  // untouched.
  bool created = true;
  FILE* f = vekplat::OpenFileForRewrite((dir / "f").c_str(), &created);
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(created);
  std::fclose(f);
  EXPECT_EQ(Read(dir / "f"), "");
  f = vekplat::OpenFileForRewrite((dir / "new").c_str(), &created);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(created);
  std::fclose(f);
  EXPECT_EQ(vektest::FileMode(dir / "new"), 0600u);
  Write(dir / "target", "keep");
  fs::create_symlink(dir / "target", dir / "link");
  // The link's target is an ordinary file that could be opened, so the null result comes from the
  // link itself; the read below shows that the target was not emptied.
  EXPECT_EQ(vekplat::OpenFileForRewrite((dir / "link").c_str(), &created), nullptr);
  EXPECT_EQ(Read(dir / "target"), "keep");
  fs::create_directory(dir / "d");
  EXPECT_EQ(vekplat::OpenFileForRewrite((dir / "d").c_str(), &created), nullptr);
}

TEST(PlatformRotationFiles, TruncateDropsWhatAFailedWriteLeft) {
  TempDir dir;
  FILE* f = std::fopen((dir / "f").c_str(), "w+");
  ASSERT_NE(f, nullptr);
  std::fputs("kept", f);
  std::fflush(f);
  // These bytes are still in the stream's buffer while "kept" is already in the file. The call has
  // to deal with both, or fclose would write "buffered" after the cut at 4 bytes.
  std::fputs("buffered", f);
  ASSERT_TRUE(vekplat::TruncateOpenFile(f, 4));
  std::fclose(f);
  EXPECT_EQ(Read(dir / "f"), "kept");
  EXPECT_FALSE(vekplat::TruncateOpenFile(nullptr, 0));
}

TEST(PlatformRotationFiles, ListDirectoryNamesEveryEntryOnce) {
  TempDir dir;
  for (const char* name : {"a", "b.txt", ".hidden"}) Write(dir / name, "");
  fs::create_directory(dir / "sub");
  // A multiset keeps duplicates, so an entry reported twice would make the comparison fail.
  std::multiset<std::string> names;
  // Captures nothing, so it converts to a plain function pointer; the container travels through
  // the context argument.
  auto each = [](const char* name, void* context) {
    static_cast<std::multiset<std::string>*>(context)->insert(name);
    return true;
  };
  EXPECT_EQ(vekplat::ListDirectory(dir.Path().c_str(), each, &names), ERROR_SUCCESS);
  EXPECT_EQ(names, (std::multiset<std::string>{".hidden", "a", "b.txt", "sub"}));
  // Stopping early, and a missing directory.
  int calls = 0;
  auto first = [](const char*, void* context) {
    ++*static_cast<int*>(context);
    return false;
  };
  // Stopping at the callback's request counts as success, not as an error.
  EXPECT_EQ(vekplat::ListDirectory(dir.Path().c_str(), first, &calls), ERROR_SUCCESS);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(vekplat::ListDirectory((dir / "missing").c_str(), each, &names), ERROR_PATH_NOT_FOUND);
}

TEST(PlatformRotationFiles, ReadingOpensExistingFilesOnly) {
  TempDir dir;
  Write(dir / "f", "text");
  FILE* f = vekplat::OpenFileForReading((dir / "f").c_str());
  ASSERT_NE(f, nullptr);
  char buf[8] = {};
  // Asks for 8 bytes and gets 4, the whole file.
  EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 4u);
  std::fclose(f);
  EXPECT_EQ(vekplat::OpenFileForReading((dir / "missing").c_str()), nullptr);
}
