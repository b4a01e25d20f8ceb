// What the language core needs of files and processes: reading the supported-languages
// file by its Windows path, and the process identifier of its printer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/base.h"
#include "platform/nls.h"

namespace vekplat {

namespace {

bool IsSeparator(VEKUC2Bytes c) { return c == u'\\' || c == u'/'; }

// The host path of a Windows path: separators become "/", "C:" the root.
bool HostPath(const VEKUC2Bytes* path, std::string& out) {
  if (!path || !*path) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  if (IsSeparator(path[0]) && IsSeparator(path[1])) {
    SetLastError(ERROR_BAD_NETPATH);
    return false;
  }
  const VEKUC2Bytes* rest = path;
  if (((path[0] | 0x20) >= u'a' && (path[0] | 0x20) <= u'z') && path[1] == u':') {
    if ((path[0] | 0x20) != u'c') {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return false;
    }
    rest = path + 2;
    out = "/";
  }
  int units = 0;
  while (rest[units]) ++units;
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, rest, units, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  std::string tail(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, rest, units, tail.data(), bytes, nullptr, nullptr);
  for (char& c : tail)
    if (c == '\\') c = '/';
  if (tail.find('\0') != std::string::npos) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  out += tail;
  return true;
}

std::FILE* OpenBody(const VEKUC2Bytes* path) {
  std::string host;
  if (!HostPath(path, host)) return nullptr;
  const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    SetLastErrorFromErrno(errno);
    return nullptr;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  std::FILE* f = ::fdopen(fd, "r");
  if (!f) {
    SetLastErrorFromErrno(errno);
    ::close(fd);
  }
  return f;
}

}  // namespace

std::FILE* OpenTextFileForReading(const VEKUC2Bytes* path) {
  return NoThrow<std::FILE*>(nullptr, [&] { return OpenBody(path); });
}

uint32_t NLSProcessId() { return static_cast<uint32_t>(::getpid()); }

}  // namespace vekplat
