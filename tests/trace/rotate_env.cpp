// The report of a rotation that cannot move the full file, on the thread-debug channel
// (read once per process: VEKThrDebug=STDERR is given by CTest).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "QALSysTraceRotate.h"
#include "VEKThrDebug.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {
size_t Occurrences(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}
}  // namespace

TEST(QALSysTraceRotateReport, FailedMoveIsReportedOnceUntilARotationSucceeds) {
  ASSERT_NE(VEKThrDebugInit(), 0) << "VEKThrDebug=STDERR switches the channel on";
  vektest::TempDir dir;
  const std::string path = dir / "t.log";
  fs::create_directory(dir / "t.1.log");
  std::ofstream(fs::path(dir / "t.1.log") / "blocker") << "x";
  QALSysTraceRotate r(path.c_str(), 8, 1);
  vektest::CaptureStderr capture;
  ASSERT_EQ(r.Open(), 0);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(r.Write("12345678"), 8) << "every write is kept";
  fs::remove_all(dir / "t.1.log");
  ASSERT_EQ(r.Write("12345678"), 8);  // moves the full file aside
  fs::remove(dir / "t.1.log");
  fs::create_directory(dir / "t.1.log");
  std::ofstream(fs::path(dir / "t.1.log") / "blocker") << "x";
  for (int i = 0; i < 5; ++i) ASSERT_EQ(r.Write("12345678"), 8);
  r.Close();
  const std::string err = capture.Finish();
  EXPECT_EQ(Occurrences(err, "evt=tracerotate | cannot move "), 2u) << err;
  EXPECT_NE(err.find(path), std::string::npos) << err;
}
