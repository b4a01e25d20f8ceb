// Test helpers: capture of what the code under test writes to standard output or
// standard error, and an environment variable set for the lifetime of a scope.
#pragma once

#include <optional>
#include <string>

namespace vektest {

// Redirects file descriptor 1 or 2 into a temporary file until Finish() (or destruction);
// flushes the C and C++ streams on both ends.
class CaptureFd {
 public:
  explicit CaptureFd(int fd);
  ~CaptureFd();
  CaptureFd(const CaptureFd&) = delete;
  CaptureFd& operator=(const CaptureFd&) = delete;
  // Restores the descriptor and returns everything written meanwhile (NUL bytes included).
  std::string Finish();

 private:
  int m_fd;
  int m_saved = -1;
  int m_file = -1;
  bool m_done = false;
};

struct CaptureStdout : CaptureFd {
  CaptureStdout() : CaptureFd(1) {}
};
struct CaptureStderr : CaptureFd {
  CaptureStderr() : CaptureFd(2) {}
};

// Sets (or, with nullopt, unsets) one variable and restores the old state at scope end.
// Only for code that reads the variable on every call; variables read once per process
// are given to the test by CTest (vek_add_env_case).
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string m_name;
  std::optional<std::string> m_old;
};

// A new directory under /tmp, removed with everything in it at scope end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return m_path; }
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

// The permission bits of the path itself (a link is not followed); 0 when it is missing.
unsigned FileMode(const std::string& path);

// Path of a file in the source directory of the running test (VEK_TEST_DATA).
std::string DataPath(const std::string& relative);

}  // namespace vektest
