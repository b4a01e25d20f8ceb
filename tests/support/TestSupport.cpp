#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace vektest {

CaptureFd::CaptureFd(int fd) : m_fd(fd) {
  std::fflush(nullptr);
  std::cout.flush();
  std::cerr.flush();
  char name[] = "/tmp/vekcaptureXXXXXX";
  m_file = mkstemp(name);
  if (m_file < 0) {
    // Without the file every capture would read as empty: a check for "nothing written"
    // must not pass because of that.
    ADD_FAILURE() << "no temporary file to capture descriptor " << fd;
    return;
  }
  unlink(name);
  m_saved = dup(fd);
  dup2(m_file, fd);
}

CaptureFd::~CaptureFd() { Finish(); }

std::string CaptureFd::Finish() {
  std::string out;
  if (m_done || m_file < 0) return out;
  m_done = true;
  std::fflush(nullptr);
  std::cout.flush();
  std::cerr.flush();
  dup2(m_saved, m_fd);
  close(m_saved);
  lseek(m_file, 0, SEEK_SET);
  char buf[4096];
  ssize_t n;
  while ((n = read(m_file, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(m_file);
  return out;
}

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : m_name(name) {
  if (const char* old = std::getenv(name)) m_old = old;
  if (value)
    setenv(name, value->c_str(), 1);
  else
    unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (m_old)
    setenv(m_name.c_str(), m_old->c_str(), 1);
  else
    unsetenv(m_name.c_str());
}

TempDir::TempDir() {
  char name[] = "/tmp/vektestXXXXXX";
  if (mkdtemp(name)) m_path = name;
  else ADD_FAILURE() << "no temporary directory";
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
}

unsigned FileMode(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0;
}

std::string DataPath(const std::string& relative) {
  const char* root = std::getenv("VEK_TEST_DATA");
  return std::string(root ? root : ".") + "/" + relative;
}

}  // namespace vektest
