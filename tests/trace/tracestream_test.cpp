// Trace streams: the trace root and the per-process directories, files and their removal,
// the memory-mapped ring read by another process, names that must not become paths, the
// environment variable "QALSysTrace", 64 threads into one file, and the text helpers.
// Each test runs in its own process.
#include "QALSysTraceStream.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "QALSysTrace.h"
#include "VEKThreads.h"
#include "platform/files.h"
#include "platform/sync.h"
#include "support/TestSupport.h"
#include "trace/TraceTestSupport.h"

using tracetest::kLocalStamp;
using tracetest::kUtcStamp;
using tracetest::ProcessDirectories;
using tracetest::Quote;
using tracetest::Read;
using vektest::TempDir;
using tracetest::ThreadPiece;
using tracetest::TraceFile;

namespace {

// What another process reads from the file: Python, as a peer of the mapping.
std::string ReadInChildProcess(const std::string& path) {
  const std::string command =
      "python3 -c \"import sys; sys.stdout.write(open(sys.argv[1],'rb').read().hex())\" '" +
      path + "'";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return "";
  std::string hex;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) hex.append(buf, n);
  pclose(p);
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

}  // namespace

TEST(QALSysTraceStream, FileStreamLivesInAPrivateDirectoryOfTheProcess) {
  TempDir root;
  vektest::ScopedEnv dir("VEKTraceDir", root.Path());
  ASSERT_EQ(QALSysTraceCreateManager("-fmytrace COMMON2 -l5 --local-time", nullptr), 0);
  QALSysTrace t("COMMON2");
  EXPECT_EQ(t.Info(4, "kept"), 0);
  EXPECT_EQ(t.Info(5, "over the maximum"), -1);
  const std::vector<std::string> dirs = ProcessDirectories(root.Path());
  ASSERT_EQ(dirs.size(), 1u);
  const std::string name = std::filesystem::path(dirs[0]).filename().string();
  EXPECT_EQ(QALSysTraceFilterNameByPid(name.c_str(), static_cast<unsigned>(getpid())), 0);
  const std::string file = dirs[0] + "/mytrace";
  EXPECT_EQ(vektest::FileMode(root / "QALSysTrace"), 0700u);
  EXPECT_EQ(vektest::FileMode(dirs[0]), 0700u);
  EXPECT_EQ(vektest::FileMode(file), 0600u);
  const std::string line = Read(file);
  EXPECT_TRUE(std::regex_match(line, std::regex(R"(\[I\])" + kLocalStamp + Quote("[COMMON2]") +
                                                Quote(ThreadPiece()) + R"(\[00000004\] kept\n)")))
      << line;
}

TEST(QALSysTraceStream, RootFallsBackToThePerUserTemporaryDirectory) {
  TempDir tmp;
  vektest::ScopedEnv temp("TMPDIR", tmp.Path());
  vektest::ScopedEnv missing("VEKTraceDir", tmp / "missing");
  vektest::ScopedEnv noTemp("VEKTemp", std::nullopt);
  char buffer[512];
  ASSERT_EQ(QALSysTraceGetDestinationDirectoryA(buffer, sizeof buffer), 0);
  const std::string perUser = tmp / ("vektarnel-" + std::to_string(geteuid()));
  EXPECT_EQ(std::string(buffer), perUser + "\\QALSysTrace");
  EXPECT_EQ(vektest::FileMode(perUser), 0700u);
  EXPECT_EQ(vektest::FileMode(perUser + "/QALSysTrace"), 0700u);
  {
    vektest::ScopedEnv vekTemp("VEKTemp", tmp / "");  // one trailing separator is removed
    ASSERT_EQ(QALSysTraceGetDestinationDirectoryA(buffer, sizeof buffer), 0);
    EXPECT_EQ(std::string(buffer), tmp.Path() + "\\QALSysTrace");
  }
  char small[8];
  EXPECT_EQ(QALSysTraceGetDestinationDirectoryA(small, sizeof small), -1) << "does not fit";
  EXPECT_EQ(QALSysTraceGetDestinationDirectoryA(nullptr, 10), -1);

  ASSERT_EQ(QALSysTraceCreateManager("-fintemp T", nullptr), 0);
  QALSysTrace t("T");
  EXPECT_EQ(t.Info("x"), 0);
  EXPECT_NE(TraceFile(perUser, "intemp"), "");
}

TEST(QALSysTraceStream, ClosingRemovesOnlyAnEmptyFileTheStreamMade) {
  TempDir root;
  vektest::ScopedEnv dir("VEKTraceDir", root.Path());
  ASSERT_EQ(QALSysTraceCreateManager("-fempty E", nullptr), 0);
  ASSERT_EQ(QALSysTraceManagerAddStreamTrace("full", "F", 0, 0), 0);
  {
    QALSysTrace f("F");
    EXPECT_EQ(f.Info("written"), 0);
  }
  ASSERT_NE(TraceFile(root.Path(), "empty"), "");
  const std::string full = TraceFile(root.Path(), "full");
  ASSERT_NE(full, "");
  QALSysTraceDestroyManager();
  EXPECT_EQ(TraceFile(root.Path(), "empty"), "") << "removed";
  EXPECT_TRUE(std::filesystem::exists(full)) << "a file with lines stays";

  // Alone in its directory, the empty file takes the directory with it.
  TempDir other;
  vektest::ScopedEnv dir2("VEKTraceDir", other.Path());
  ASSERT_EQ(QALSysTraceCreateManager("-falone A", nullptr), 0);
  ASSERT_EQ(ProcessDirectories(other.Path()).size(), 1u);
  QALSysTraceDestroyManager();
  EXPECT_TRUE(ProcessDirectories(other.Path()).empty());
  EXPECT_TRUE(std::filesystem::is_directory(other / "QALSysTrace")) << "the root stays";
}

TEST(QALSysTraceStream, ConsoleNamesNeverRemoveFilesOfThatName) {
  TempDir cwd;
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(cwd.Path());
  for (const char* name : {"STDOUT", "STDERR"}) std::ofstream(cwd / name).close();
  ASSERT_EQ(QALSysTraceCreateManager("-e ERRS", nullptr), 0);
  QALSysTraceDestroyManager();
  EXPECT_TRUE(std::filesystem::exists(cwd / "STDOUT"));
  EXPECT_TRUE(std::filesystem::exists(cwd / "STDERR"));
  std::filesystem::current_path(before);
}

TEST(QALSysTraceStream, NamesAndLinksNeverLeadOutOfTheTraceTree) {
  TempDir root;
  vektest::ScopedEnv dir("VEKTraceDir", root.Path());
  ASSERT_EQ(std::filesystem::create_directory(root / "elsewhere"), true);
  struct Row {
    const char* line;
    const char* what;
  } rows[] = {
      {"-f..\\escape X1", "a name with a backslash"},
      {"-f../escape X2", "a name with a slash"},
      {"-f.. X3", "the parent directory"},
      {"-f. X4", "the directory itself"},
  };
  ASSERT_EQ(QALSysTraceCreateManager(nullptr, nullptr), 0);
  for (const Row& r : rows) {
    QALSysTraceDestroyManager();
    EXPECT_EQ(QALSysTraceCreateManager(r.line, nullptr), -1) << r.what;
  }
  QALSysTraceDestroyManager();
  EXPECT_FALSE(std::filesystem::exists(root / "QALSysTrace/escape"));
  EXPECT_FALSE(std::filesystem::exists(root / "escape"));

  // A link planted in place of the trace tree is not followed.
  TempDir planted;
  vektest::ScopedEnv dir2("VEKTraceDir", planted.Path());
  ASSERT_TRUE(std::filesystem::create_directory(planted / "elsewhere"));
  std::filesystem::create_directory_symlink(planted / "elsewhere", planted / "QALSysTrace");
  EXPECT_EQ(QALSysTraceCreateManager("-fx X", nullptr), -1);
  QALSysTrace x("X");
  EXPECT_EQ(x.Info("nowhere"), -1);
  EXPECT_TRUE(std::filesystem::is_empty(planted / "elsewhere"));
}

TEST(QALSysTraceStream, RingKeepsTheNewestTextAndAnotherProcessReadsIt) {
  TempDir root;
  vektest::ScopedEnv dir("VEKTraceDir", root.Path());
  ASSERT_EQ(QALSysTraceCreateManager("-m16 -fring R", nullptr), 0);
  QALSysVEKTrace raw("R");
  // The prefix of a raw trace is one blank: 20 bytes in a ring of 16.
  EXPECT_EQ(raw.TraPut("0123456789abcdefghi"), 0);
  const std::string ring = TraceFile(root.Path(), "ring");
  ASSERT_NE(ring, "");
  EXPECT_EQ(vektest::FileMode(ring), 0600u);
  EXPECT_EQ(ReadInChildProcess(ring), "fghi3456789abcde")
      << "the last 4 bytes at the start, the 12 before them at the end";
}

TEST(QALSysTraceStream, RingLinesOfATraceEndInCarriageReturnLineFeed) {
  TempDir root;
  vektest::ScopedEnv dir("VEKTraceDir", root.Path());
  ASSERT_EQ(QALSysTraceCreateManager("-m100000 -fring R", nullptr), 0);  // at most 8192
  QALSysTrace t("R");
  EXPECT_EQ(t.Info("first %d", 1), 0);
  EXPECT_EQ(t.Error("e.cpp", 3, "second"), 0);
  const std::string ring = TraceFile(root.Path(), "ring");
  ASSERT_NE(ring, "");
  const std::string text = ReadInChildProcess(ring);
  ASSERT_EQ(text.size(), 8192u);
  const std::string p = kUtcStamp + Quote("[R]" + ThreadPiece());
  const std::string written = text.substr(0, text.find('\0'));
  EXPECT_TRUE(std::regex_match(written, std::regex(p + " first 1\r\n" + p +
                                                   R"(\(e\.cpp : 3\) second\r\n)")))
      << written;
  EXPECT_EQ(text.find_first_not_of('\0', written.size()), std::string::npos) << "zero-filled";
  QALSysTraceDestroyManager();
  EXPECT_TRUE(std::filesystem::exists(ring)) << "a ring stays";
}

TEST(QALSysTraceStream, RingOnTheConsoleNeverOpens) {
  EXPECT_EQ(QALSysTraceCreateManager("-o -m64 RO", nullptr), -1);
  QALSysTrace t("RO");
  vektest::CaptureStdout capture;
  EXPECT_EQ(t.Info("x"), -1);
  EXPECT_EQ(QALSysTraceManagerAddStreamTrace("STDOUT", "RO2", 0, 0), -1) << "fails every time";
  EXPECT_EQ(capture.Finish(), "");
}

TEST(QALSysTraceStream, EnvironmentSendsATraceToStandardError) {
  vektest::ScopedEnv env("QALSysTrace", "-e RPC");
  QALSysTrace rpc("RPC");
  vektest::CaptureStderr capture;
  EXPECT_EQ(rpc.Info("to stderr"), 0);
  const std::string out = capture.Finish();
  EXPECT_TRUE(std::regex_match(
      out, std::regex(R"(\[I\])" + kUtcStamp + Quote("[RPC]" + ThreadPiece()) + " to stderr\n")))
      << out;
}

TEST(QALSysTraceStream, EnvironmentPiecesAndLimits) {
  struct Row {
    std::string value;
    const char* what;
    bool a, b;  // whether traces A and B are attached
  } rows[] = {
      {"-e A,-o B", "two pieces", true, true},
      {"-e A;COMMONX|-o B", "a rejected piece ends the parse", true, false},
      {"-e A:" + std::string(505, 'x'), "510 characters", true, false},
      {"-e A:" + std::string(506, 'x'), "511 characters are refused", false, false},
      {"", "empty", false, false},
  };
  for (const Row& r : rows) {
    vektest::ScopedEnv env("QALSysTrace", r.value);
    QALSysTraceDestroyManager();
    QALSysTrace a("A"), b("B");
    EXPECT_EQ(a.IsConfigured(), r.a ? 1 : 0) << r.what;
    EXPECT_EQ(b.IsConfigured(), r.b ? 1 : 0) << r.what;
  }
  vektest::ScopedEnv env("QALSysTrace", "-o ENV");
  QALSysTraceDestroyManager();
  ASSERT_EQ(QALSysTraceCreateManager("-e HOST", nullptr), 0);
  QALSysTrace host("HOST"), fromEnv("ENV");
  EXPECT_EQ(host.IsConfigured(), 1) << "the host's line is the first source";
  EXPECT_EQ(fromEnv.IsConfigured(), 0) << "the environment is read only when it fails";
}

TEST(QALSysTraceStream, SixtyFourThreadsLoseAndInterleaveNoLine) {
  constexpr int kThreads = 64;
  constexpr int kLines = 10000;
  TempDir root;
  vektest::ScopedEnv dir("VEKTraceDir", root.Path());
  ASSERT_EQ(QALSysTraceCreateManager("-fmany M", nullptr), 0);
  QALSysTrace shared("M");
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&shared, i] {
      QALSysTrace own("M");
      QALSysTrace& t = i % 2 ? shared : own;  // one trace shared by half of the threads
      for (int n = 0; n < kLines; ++n)
        if (t.Info("t=%02d n=%05d %s", i, n, "payload-payload-payload") != 0) return;
    });
  for (auto& th : threads) th.join();
  const std::string file = TraceFile(root.Path(), "many");
  ASSERT_NE(file, "");
  std::istringstream in(Read(file));
  const std::regex line(R"(\[I\])" + kUtcStamp +
                        R"(\[M\]\[[0-9a-f]{8}\] t=(\d\d) n=(\d{5}) payload-payload-payload)");
  std::vector<int> next(kThreads, 0);
  std::string text;
  long lines = 0, bad = 0;
  std::smatch m;
  while (std::getline(in, text)) {
    ++lines;
    if (!std::regex_match(text, m, line)) {
      if (++bad < 5) ADD_FAILURE() << "line " << lines << ": " << text;
      continue;
    }
    const int t = std::stoi(m[1]), n = std::stoi(m[2]);
    if (t >= kThreads || next[t] != n) {
      if (++bad < 5) ADD_FAILURE() << "line " << lines << " out of order: " << text;
      continue;
    }
    ++next[t];
  }
  EXPECT_EQ(lines, static_cast<long>(kThreads) * kLines);
  EXPECT_EQ(bad, 0);
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kLines) << "thread " << t;
}

TEST(QALSysTraceStream, KilledThreadLeavesTheManagerUsable) {
  TempDir root;
  vektest::ScopedEnv dir("VEKTraceDir", root.Path());
  ASSERT_EQ(QALSysTraceCreateManager("-fkilled K", nullptr), 0);
  std::atomic<long> printed{0};
  VEKThreads t;
  t.SetFunction(
      [](void* p) -> int32_t {
        QALSysTrace k("K");
        for (;;) {
          k.Info("looping");
          static_cast<std::atomic<long>*>(p)->fetch_add(1);
          pthread_testcancel();
        }
      },
      &printed);
  const long objects = vekplat::test::KernelObjectCount();
  ASSERT_EQ(t.Run(), 0);
  while (printed.load() < 100) std::this_thread::yield();
  t.Kill(1);
  while (vekplat::test::KernelObjectCount() >= objects + 1) std::this_thread::yield();
  QALSysTrace k("K");
  EXPECT_EQ(k.Info("after the kill"), 0) << "the lock was not left held";
}

TEST(QALSysTraceStream, FilterNameByPid) {
  struct Row {
    const char* name;
    unsigned pid;
    int result;
  } rows[] = {
      {"D20240131_T120000_P00004321_I", 4321, 0},   // a directory of process 4321
      {"D20240131_T120000_P00004321_I", 4322, -1},  // another process
      {"P4321_", 4321, 0},                          // digits without leading zeros
      {"P_", 0, -1},                                // no digits between P and _
      {"D2024_T12_4321_I", 4321, -1},               // no P
      {"P4321", 4321, -1},                          // no _ after the P
      {"xP00000000_", 0, 0},                        // pid 0
      {"P99999999999999999999_", 4321, -1},         // beyond int: no overflow
  };
  for (const Row& r : rows)
    EXPECT_EQ(QALSysTraceFilterNameByPid(r.name, r.pid), r.result) << r.name << " " << r.pid;
  EXPECT_EQ(QALSysTraceFilterNameByPid(nullptr, 1), -1);
  const std::string sixtyFour = "P" + std::string(64, '1') + "_";
  EXPECT_EQ(QALSysTraceFilterNameByPid(sixtyFour.c_str(), 1), -1) << "64 characters";
}

TEST(QALSysTraceStream, StrCatAndFastCat) {
  struct Row {
    const char* start;
    unsigned size;
    const char* src;
    const char* result;
  } rows[] = {
      {"ab", 8, "cdef", "abcdef"},  // fits
      {"ab", 5, "cdef", "abcd"},    // cut at size - 1
      {"abcd", 5, "x", "abcd"},     // no room
      {"", 1, "x", ""},             // room for the NUL only
      {"ab", 8, "", "ab"},          // nothing to append
  };
  for (const Row& r : rows) {
    char a[16] = {}, b[16] = {};
    std::strcpy(a, r.start);
    std::strcpy(b, r.start);
    EXPECT_EQ(QALSysStrCat(a, r.size, r.src), 0) << r.start << "+" << r.src;
    EXPECT_STREQ(a, r.result) << r.start << "+" << r.src;
    EXPECT_EQ(QALSysTraceStrCat(b, r.size, r.src), 0);
    EXPECT_STREQ(b, r.result);
    char c[16] = {};
    std::strcpy(c, r.start);
    char* end = QALSysTraceStrFastCat(c, r.size, r.src);
    ASSERT_NE(end, nullptr);
    EXPECT_STREQ(c, r.result);
    EXPECT_EQ(end, c + std::strlen(r.result)) << "the new end";
  }
  char unterminated[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(QALSysStrCat(unterminated, 4, "x"), 0);
  EXPECT_EQ(std::string(unterminated, 4), "abcd") << "nothing written past the size";
  EXPECT_EQ(QALSysTraceStrFastCat(unterminated, 4, "x"), nullptr);
  EXPECT_EQ(QALSysStrCat(nullptr, 4, "x"), -1);
  EXPECT_EQ(QALSysStrCat(unterminated, 4, nullptr), -1);
  EXPECT_EQ(QALSysTraceStrFastCat(nullptr, 4, "x"), nullptr);
  char zero[1] = {'q'};
  EXPECT_EQ(QALSysTraceStrFastCat(zero, 0, "x"), nullptr);
  EXPECT_EQ(zero[0], 'q');
}
