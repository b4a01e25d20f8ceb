// The narrow file calls of the trace streams, on the files module's one path mapping.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdio_ext.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base.h"
#include "platform/files.h"
#include "platform/files_internal.h"

namespace vekplat {

namespace {

BOOL Succeed() {
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

// Copies text and its NUL into buffer when it fits: the Windows length rules.
uint32_t CopyOut(const char* text, size_t length, uint32_t size, char* buffer) {
  SetLastError(ERROR_SUCCESS);
  if (!buffer || length + 1 > size) return static_cast<uint32_t>(length + 1);
  std::memcpy(buffer, text, length + 1);
  return static_cast<uint32_t>(length);
}

// Opens a regular file: a new one exclusively, an existing one without following a link.
int OpenRegular(const char* host, int flags, bool* created) {
  int fd = open(host, flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    *created = true;
    return fd;
  }
  if (errno != EEXIST) return -1;
  fd = open(host, flags | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = EISDIR;
    return -1;
  }
  *created = false;
  return fd;
}

// The stream over a descriptor just opened on host (-1: the open failed, errno tells
// why); when the stream cannot be made the descriptor is closed and a file it created
// removed.
FILE* StreamOf(int fd, const char* mode, const HostPath& host, bool created) {
  if (fd < 0) {
    host.Fail(errno);
    return nullptr;
  }
  FILE* f = fdopen(fd, mode);
  if (!f) {
    SetLastErrorFromErrno(errno);
    close(fd);
    if (created) unlink(host.c_str());
    return nullptr;
  }
  Succeed();
  return f;
}

// Writes all n bytes, retrying after interruptions.
bool WriteAll(int fd, const char* bytes, size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, bytes, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = ENOSPC;
      return false;
    }
    bytes += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

bool HostPathOf(const char* path, char* buffer, size_t size) {
  if (!buffer || size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  HostPath host(path);
  if (!host) return false;
  if (host.str().size() + 1 > size) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  std::memcpy(buffer, host.c_str(), host.str().size() + 1);
  return Succeed();
}

uint32_t GetTempPathA(uint32_t size, char* buffer) {
  return NoThrow(0u, [&]() -> uint32_t {
    std::string dir;
    uint32_t error = ERROR_SUCCESS;
    if (!PerUserTempDirectory(dir, error)) {
      SetLastError(error);
      return 0u;
    }
    dir += '/';
    return CopyOut(dir.c_str(), dir.size(), size, buffer);
  });
}

uint32_t GetCurrentDirectoryA(uint32_t size, char* buffer) {
  char dir[4096];
  if (!getcwd(dir, sizeof dir)) {
    SetLastErrorFromErrno(errno);
    return 0;
  }
  return CopyOut(dir, std::strlen(dir), size, buffer);
}

bool PathExists(const char* path) {
  HostPath host(path);
  if (!host) return false;
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return host.Fail(errno);
  return Succeed();
}

BOOL CreateDirectoryA(const char* path, SECURITY_ATTRIBUTES*) {
  HostPath host(path);
  if (!host) return FALSE;
  if (mkdir(host.c_str(), 0700) != 0) return host.Fail(errno);
  return Succeed();
}

bool IsOwnDirectory(const char* path) {
  HostPath host(path);
  if (!host) return false;
  struct stat st;
  if (lstat(host.c_str(), &st) != 0) return host.Fail(errno);
  const bool own = S_ISDIR(st.st_mode) && st.st_uid == geteuid();
  SetLastError(own ? ERROR_SUCCESS : ERROR_ACCESS_DENIED);
  return own;
}

BOOL RemoveDirectoryA(const char* path) {
  HostPath host(path);
  if (!host) return FALSE;
  if (rmdir(host.c_str()) != 0) return host.Fail(errno);
  return Succeed();
}

BOOL DeleteFileA(const char* path) {
  HostPath host(path);
  if (!host) return FALSE;
  if (unlink(host.c_str()) != 0) return host.Fail(errno);
  return Succeed();
}

bool GetRegularFileSize(const char* path, uint64_t* size) {
  HostPath host(path);
  if (!host || !size) return false;
  struct stat st;
  if (lstat(host.c_str(), &st) != 0) return host.Fail(errno);
  if (!S_ISREG(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  *size = static_cast<uint64_t>(st.st_size);
  return Succeed();
}

FILE* OpenFileForAppend(const char* path, bool* created) {
  HostPath host(path);
  if (!host || !created) return nullptr;
  *created = false;
  return StreamOf(OpenRegular(host.c_str(), O_RDWR | O_APPEND, created), "a+", host, *created);
}

bool WriteAllUnbuffered(FILE* file, const void* data, size_t n) {
  if (!file || (!data && n)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const int fd = fileno(file);
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t written = write(fd, p, n);
    if (written < 0) {
      if (errno == EINTR) continue;
      SetLastErrorFromErrno(errno);
      return false;
    }
    p += written;
    n -= static_cast<size_t>(written);
  }
  SetLastError(ERROR_SUCCESS);
  return true;
}

void* MapNewFileShared(const char* path, size_t size) {
  HostPath host(path);
  if (!host) return nullptr;
  if (size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  bool created = false;
  const int fd = OpenRegular(host.c_str(), O_RDWR, &created);
  if (fd < 0) {
    host.Fail(errno);
    return nullptr;
  }
  void* view = MAP_FAILED;
  if (ftruncate(fd, 0) == 0 && ftruncate(fd, static_cast<off_t>(size)) == 0)
    view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  const int err = errno;
  close(fd);
  if (view == MAP_FAILED) {
    SetLastErrorFromErrno(err);
    return nullptr;
  }
  Succeed();
  return view;
}

BOOL UnmapFileView(void* view, size_t size) {
  if (!view || munmap(view, size) != 0) {
    SetLastErrorFromErrno(view ? errno : EINVAL);
    return FALSE;
  }
  return Succeed();
}

// ---- Rotated trace files and option files ------------------------------------------------

FILE* OpenFileForRewrite(const char* path, bool* created) {
  HostPath host(path);
  if (!host || !created) return nullptr;
  *created = false;
  int fd = OpenRegular(host.c_str(), O_RDWR, created);
  if (fd >= 0 && !*created && ftruncate(fd, 0) != 0) {
    const int err = errno;
    close(fd);
    fd = -1;
    errno = err;
  }
  return StreamOf(fd, "w+", host, *created);
}

FILE* OpenFileForReading(const char* path) {
  HostPath host(path);
  if (!host) return nullptr;
  return StreamOf(open(host.c_str(), O_RDONLY | O_CLOEXEC), "rb", host, false);
}

BOOL CopyFileNoReplaceA(const char* from, const char* to) {
  HostPath source(from), target(to);
  if (!source || !target) return FALSE;
  const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return source.Fail(errno);
  struct stat st;
  const int statErr = fstat(in, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EISDIR;
  if (statErr != 0) {
    close(in);
    return source.Fail(statErr);
  }
  const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    const int err = errno;
    close(in);
    if (err != EEXIST) return target.Fail(err);
    SetLastError(ERROR_FILE_EXISTS);
    return FALSE;
  }
  char buffer[65536];
  bool ok = true;
  for (;;) {
    const ssize_t r = read(in, buffer, sizeof buffer);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      ok = r == 0;
      break;
    }
    if (!WriteAll(out, buffer, static_cast<size_t>(r))) {
      ok = false;
      break;
    }
  }
  int err = ok ? 0 : errno;
  if (close(out) != 0 && ok) {
    ok = false;
    err = errno;
  }
  close(in);
  if (!ok) {
    unlink(target.c_str());
    return target.Fail(err);
  }
  return Succeed();
}

BOOL TruncateOpenFile(FILE* file, uint64_t size) {
  if (!file) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  __fpurge(file);
  if (ftruncate(fileno(file), static_cast<off_t>(size)) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return Succeed();
}

uint32_t ListDirectory(const char* path, bool (*each)(const char* name, void* context), void* context) {
  HostPath host(path);
  if (!host) return GetLastError();
  if (!each) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return ERROR_INVALID_PARAMETER;
  }
  DIR* dir = opendir(host.c_str());
  if (!dir) {
    const uint32_t code = errno == ENOENT ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(errno);
    SetLastError(code);
    return code;
  }
  uint32_t result = ERROR_SUCCESS;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (!entry) {
      if (errno != 0) result = Win32ErrorFromErrno(errno);
      break;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    if (!each(entry->d_name, context)) break;
  }
  closedir(dir);
  SetLastError(result);
  return result;
}

}  // namespace vekplat
