// Size-rotated files on real files: names, the moves and the round robin, a move that
// cannot be made, a file size limit, and eight threads writing through a rotated stream.
#include "QALSysTraceRotate.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "QALSysTrace.h"
#include "QALSysTraceStream.h"
#include "TraceTestSupport.h"
#include "support/TestSupport.h"

using tracetest::Read;
using vektest::TempDir;
namespace fs = std::filesystem;

namespace {

std::string Utf8(const VEKUnicodeString& s) {
  std::string out(static_cast<size_t>(s.GetLengthInChar()) * 3, '\0');
  unsigned n = 0;
  s.ConvertToUTF8(out.data(), &n);
  out.resize(n);
  return out;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);
}

// The files of a directory whose names start with prefix, by name.
std::map<std::string, std::string> Files(const std::string& dir, const std::string& prefix) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(prefix, 0) == 0 && e.is_regular_file()) files[name] = Read(e.path().string());
  }
  return files;
}

// How often each line occurs in all the texts.
std::map<std::string, int> LineCounts(const std::map<std::string, std::string>& files) {
  std::map<std::string, int> counts;
  for (const auto& [name, text] : files) {
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      ++counts[text.substr(start, end - start)];
      start = end + 1;
    }
  }
  return counts;
}

std::string Line(int i) {
  char text[64];
  std::snprintf(text, sizeof text, "line %05d of the rotation test, padded to length\n", i);
  return text;
}

}  // namespace

TEST(QALSysTraceRotate, NumberedNames) {
  struct Row {
    const char* what;
    const char* path;
    unsigned count;
    unsigned number;
    const char* name;
  };
  const Row rows[] = {
      {"count 1: no padding", "C:\\logs\\trace.txt", 1, 1, "C:\\logs\\trace.1.txt"},
      {"count 0 counts as 1", "C:\\logs\\trace.txt", 0, 1, "C:\\logs\\trace.1.txt"},
      {"count 3: one digit", "C:\\logs\\trace.txt", 3, 2, "C:\\logs\\trace.2.txt"},
      {"count 10: one digit", "C:\\logs\\trace.txt", 10, 10, "C:\\logs\\trace.10.txt"},
      {"count 11: two digits", "C:\\logs\\trace.txt", 11, 3, "C:\\logs\\trace.03.txt"},
      {"count 100: two digits", "C:\\logs\\trace.txt", 100, 7, "C:\\logs\\trace.07.txt"},
      {"count 101: three digits", "C:\\logs\\trace.txt", 101, 7, "C:\\logs\\trace.007.txt"},
      {"dots in the directory stay", "C:\\my.dir\\trace.log.gz", 3, 1, "C:\\my.dir\\trace.1.log.gz"},
      {"forward slashes", "/var/my.d/t.x", 3, 1, "/var/my.d/t.1.x"},
      {"no extension", "C:\\logs\\trace", 3, 1, "C:\\logs\\trace.1"},
      {"a leading dot is part of the name", "C:\\logs\\.hidden", 3, 1, "C:\\logs\\.hidden.1"},
      {"a leading dot and an extension", "C:\\logs\\.hidden.txt", 3, 1, "C:\\logs\\.hidden.1.txt"},
      {"UTF-8 path", "C:\\\xc3\xa9t\xc3\xa9\\j\xc3\xa9.txt", 3, 1, "C:\\\xc3\xa9t\xc3\xa9\\j\xc3\xa9.1.txt"},
  };
  for (const auto& row : rows) {
    QALSysTraceRotate r(row.path, 100, row.count);
    EXPECT_EQ(Utf8(r.GetNumberedName(row.number)), row.name) << row.what;
  }
}

TEST(QALSysTraceRotate, WriteThatWouldOverflowMovesTheFileFirst) {
  TempDir dir;
  const std::string path = dir / "t.log";
  WriteFile(path, std::string(1020, 'a'));  // appending starts at its true end
  QALSysTraceRotate r(path.c_str(), 1024, 3);
  ASSERT_EQ(r.Open(), 0);
  EXPECT_FALSE(r.CreatedCurrentFile());
  EXPECT_EQ(r.Write("0123456789"), 10);
  r.Close();
  EXPECT_EQ(Read(dir / "t.1.log"), std::string(1020, 'a'));
  EXPECT_EQ(Read(path), "0123456789");
  // Writes that fit stay in the file.
  ASSERT_EQ(r.Open(), 0);
  EXPECT_EQ(r.Write(std::string(1014, 'b').c_str()), 1014);
  r.Close();
  EXPECT_EQ(Read(path).size(), 1024u);
  EXPECT_FALSE(fs::exists(dir / "t.2.log"));
}

TEST(QALSysTraceRotate, LongWriteRotatesThenGoesWholeIntoTheNewFile) {
  TempDir dir;
  const std::string path = dir / "t.log";
  QALSysTraceRotate r(path.c_str(), 16, 3);
  ASSERT_EQ(r.Open(), 0);
  EXPECT_TRUE(r.CreatedCurrentFile());
  const std::string text(40, 'x');
  EXPECT_EQ(r.Write(text.c_str()), 40);
  r.Close();
  EXPECT_EQ(Read(path), text) << "written whole, beyond the maximum";
  ASSERT_TRUE(fs::exists(dir / "t.1.log")) << "the empty current file is moved as well";
  EXPECT_EQ(Read(dir / "t.1.log"), "");
}

TEST(QALSysTraceRotate, RoundRobinOverwritesOldestFirst) {
  struct Row {
    const char* what;
    unsigned count;
    int writes;
    // After the writes: the text of each numbered file, and of the current one.
    std::vector<std::string> numbered;
    std::string current;
  };
  // Each write is one 8-byte text "wN......"; the maximum size holds one.
  const Row rows[] = {
      {"count 3 fills 1, 2, 3", 3, 4, {"w0", "w1", "w2"}, "w3"},
      {"then overwrites 1", 3, 5, {"w3", "w1", "w2"}, "w4"},
      {"then 2, then 3", 3, 7, {"w3", "w4", "w5"}, "w6"},
      {"and 1 again", 3, 8, {"w6", "w4", "w5"}, "w7"},
      {"count 1 replaces its one file", 1, 5, {"w3"}, "w4"},
      {"count 0 counts as 1", 0, 3, {"w1"}, "w2"},
  };
  for (const auto& row : rows) {
    TempDir dir;
    const std::string path = dir / "r.txt";
    QALSysTraceRotate r(path.c_str(), 8, row.count);
    ASSERT_EQ(r.Open(), 0) << row.what;
    for (int i = 0; i < row.writes; ++i) {
      char text[32];
      std::snprintf(text, sizeof text, "w%d......", i);
      ASSERT_EQ(r.Write(text), 8) << row.what << " write " << i;
    }
    r.Close();
    for (size_t i = 0; i < row.numbered.size(); ++i)
      EXPECT_EQ(Read(Utf8(r.GetNumberedName(static_cast<unsigned>(i + 1)))).substr(0, 2), row.numbered[i])
          << row.what << ", number " << i + 1;
    EXPECT_EQ(Read(path).substr(0, 2), row.current) << row.what;
    EXPECT_EQ(Files(dir.Path(), "r.").size(), row.numbered.size() + 1) << row.what;
  }
}

TEST(QALSysTraceRotate, TakenNamesAreNeverUsedOrRemoved) {
  TempDir dir;
  const std::string path = dir / "t.log";
  // A dangling link and a directory hold numbers 1 and 2: both count as taken, although
  // neither can be read as a file.
  fs::create_symlink(dir / "nowhere", dir / "t.1.log");
  fs::create_directory(dir / "t.2.log");
  QALSysTraceRotate r(path.c_str(), 8, 3);
  ASSERT_EQ(r.Open(), 0);
  ASSERT_EQ(r.Write("aaaaaaaa"), 8);
  ASSERT_EQ(r.Write("bbbbbbbb"), 8);
  r.Close();
  EXPECT_TRUE(fs::is_symlink(dir / "t.1.log"));
  EXPECT_TRUE(fs::is_directory(dir / "t.2.log"));
  EXPECT_EQ(Read(dir / "t.3.log"), "aaaaaaaa");
  EXPECT_EQ(Read(path), "bbbbbbbb");
}

TEST(QALSysTraceRotate, OpenOnAFullOpenFileRotatesIt) {
  TempDir dir;
  const std::string path = dir / "t.log";
  WriteFile(path, std::string(20, 'z'));
  QALSysTraceRotate r(path.c_str(), 10, 2);
  ASSERT_EQ(r.Open(), 0);
  EXPECT_TRUE(fs::exists(path) && !fs::exists(dir / "t.1.log")) << "the first open only opens";
  ASSERT_EQ(r.Open(), 0);
  r.Close();
  EXPECT_EQ(Read(dir / "t.1.log"), std::string(20, 'z'));
  EXPECT_EQ(Read(path), "");
}

TEST(QALSysTraceRotate, RefusesWithoutFileOrText) {
  TempDir dir;
  QALSysTraceRotate r((dir / "t.log").c_str(), 10, 2);
  EXPECT_EQ(r.Write("x"), -1) << "not opened";
  ASSERT_EQ(r.Open(), 0);
  EXPECT_EQ(r.Write(nullptr), -1);
  EXPECT_EQ(r.Write(""), 0);
  QALSysTraceRotate none(nullptr, 10, 2);
  EXPECT_EQ(none.Open(), -1);
  QALSysTraceRotate missing((fs::path(dir / "no") / "t.log").string().c_str(), 10, 2);
  EXPECT_EQ(missing.Open(), -1);
}

// The destination made unwritable: a non-empty directory stands at the only number, so
// the full file can be neither moved nor copied there. The writes go on into the current
// file, and the first rotation after the obstacle is gone moves everything aside.
TEST(QALSysTraceRotate, FailedMoveKeepsEveryLine) {
  TempDir dir;
  const std::string path = dir / "t.log";
  fs::create_directory(dir / "t.1.log");
  WriteFile(fs::path(dir / "t.1.log") / "blocker", "x");
  const std::string line = Line(0);
  QALSysTraceRotate r(path.c_str(), static_cast<unsigned>(line.size() * 4), 1);
  ASSERT_EQ(r.Open(), 0);
  int next = 0;
  for (; next < 20; ++next) ASSERT_EQ(r.Write(Line(next).c_str()), static_cast<int>(line.size())) << next;
  EXPECT_EQ(LineCounts(Files(dir.Path(), "t.log")).size(), 20u) << "all in the current file";
  fs::remove_all(dir / "t.1.log");
  for (; next < 40; ++next) ASSERT_EQ(r.Write(Line(next).c_str()), static_cast<int>(line.size())) << next;
  r.Close();
  // Count 1 keeps one numbered file: the lines of the last full file and the current one.
  // The first rotation moved the 20 kept lines aside whole; later rotations replaced them.
  const auto counts = LineCounts(Files(dir.Path(), "t."));
  for (const auto& [text, n] : counts) EXPECT_EQ(n, 1) << text;
  for (int i = 36; i < 40; ++i) EXPECT_EQ(counts.count(Line(i).substr(0, line.size() - 1)), 1u) << i;
  EXPECT_LE(Read(path).size(), line.size() * 4);
}

// The same with a count of 3: nothing is overwritten, so every line is found exactly once.
TEST(QALSysTraceRotate, FailedMoveThenRecoveryLosesNothing) {
  TempDir dir;
  const std::string path = dir / "t.log";
  for (const char* n : {"t.1.log", "t.2.log", "t.3.log"}) {
    fs::create_directory(dir / n);
    WriteFile(fs::path(dir / n) / "blocker", "x");
  }
  const std::string line = Line(0);
  QALSysTraceRotate r(path.c_str(), static_cast<unsigned>(line.size() * 5), 3);
  ASSERT_EQ(r.Open(), 0);
  for (int i = 0; i < 30; ++i) ASSERT_EQ(r.Write(Line(i).c_str()), static_cast<int>(line.size())) << i;
  fs::remove_all(dir / "t.1.log");
  for (int i = 30; i < 34; ++i) ASSERT_EQ(r.Write(Line(i).c_str()), static_cast<int>(line.size())) << i;
  r.Close();
  const auto counts = LineCounts(Files(dir.Path(), "t."));
  EXPECT_EQ(counts.size(), 34u);
  for (const auto& [text, n] : counts) EXPECT_EQ(n, 1) << text;
  // The kept file moved whole: the first lines, from line 0 on, at least the 30 written
  // while every number was blocked.
  const std::string moved = Read(dir / "t.1.log");
  EXPECT_GE(moved.size(), line.size() * 30);
  EXPECT_EQ(moved.substr(0, line.size() * 2), Line(0) + Line(1));
}

// A file size limit below the maximum size: the write that meets it fails and leaves none
// of its text behind; every write reported whole is in the files exactly once.
TEST(QALSysTraceRotate, FileSizeLimitNeverLeavesPartOfALine) {
  TempDir dir;
  ASSERT_NE(signal(SIGXFSZ, SIG_IGN), SIG_ERR);
  const std::string line = Line(0);
  const rlim_t limit = line.size() * 10 + line.size() / 2;
  const rlimit rl{limit, limit};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &rl), 0);
  // Files smaller than the limit: rotation keeps every write within it.
  {
    QALSysTraceRotate r((dir / "a.log").c_str(), static_cast<unsigned>(line.size() * 4), 50);
    ASSERT_EQ(r.Open(), 0);
    for (int i = 0; i < 60; ++i) ASSERT_EQ(r.Write(Line(i).c_str()), static_cast<int>(line.size())) << i;
    r.Close();
    const auto counts = LineCounts(Files(dir.Path(), "a."));
    EXPECT_EQ(counts.size(), 60u);
    for (const auto& [text, n] : counts) EXPECT_EQ(n, 1) << text;
  }
  // A maximum beyond the limit: the eleventh write meets it.
  {
    QALSysTraceRotate r((dir / "b.log").c_str(), static_cast<unsigned>(line.size() * 100), 3);
    ASSERT_EQ(r.Open(), 0);
    int written = 0;
    for (int i = 0; i < 15; ++i)
      if (r.Write(Line(i).c_str()) == static_cast<int>(line.size())) ++written;
    r.Close();
    EXPECT_EQ(written, 10);
    const std::string text = Read(dir / "b.log");
    EXPECT_EQ(text.size(), line.size() * 10) << "no part of a failed line";
    std::string expected;
    for (int i = 0; i < 10; ++i) expected += Line(i);
    EXPECT_EQ(text, expected);
  }
}

// Eight threads print through one rotated stream: every line is in the rotated set exactly
// once, whole.
TEST(QALSysTraceRotate, EightThreadsThroughARotatedStream) {
  TempDir root;
  vektest::ScopedEnv dir("VEKTraceDir", root.Path());
  ASSERT_EQ(QALSysTraceCreateManager("-o COMMON", nullptr), 0);
  ASSERT_EQ(QALSysTraceManagerAddStreamTrace("rot.log", "ROT", 500, 2048), 0);
  constexpr int kThreads = 8, kLines = 400;
  {
    QALSysTrace trace("ROT");
    ASSERT_EQ(trace.IsConfigured(), 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&trace, t] {
        for (int i = 0; i < kLines; ++i) EXPECT_EQ(trace.Info("thread %d line %d", t, i), 0);
      });
    for (auto& th : threads) th.join();
  }
  QALSysTraceDestroyManager();
  const std::vector<std::string> dirs = tracetest::ProcessDirectories(root.Path());
  ASSERT_EQ(dirs.size(), 1u);
  const auto files = Files(dirs[0], "rot.");
  EXPECT_GT(files.size(), 50u) << "the stream rotated";
  EXPECT_LE(files.size(), 501u);
  std::map<std::pair<int, int>, int> seen;
  const std::regex shape(R"(\[I\].* thread (\d+) line (\d+))");
  for (const auto& [text, n] : LineCounts(files)) {
    if (text.empty()) continue;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, shape)) << text;
    seen[{std::stoi(m[1]), std::stoi(m[2])}] += n;
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
  for (const auto& [key, n] : seen) EXPECT_EQ(n, 1) << key.first << " " << key.second;
  for (const auto& [name, text] : files)
    EXPECT_LE(text.size(), 2048u) << name << ": no file beyond the maximum (no line is longer)";
}
