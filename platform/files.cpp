/*
 * Maps narrow Windows paths to host paths and runs Linux file calls on them, reporting the outcome
 * as a Win32 last-error code. A call that takes a path first builds a HostPath, which converts the
 * name through HostPathOf into its own buffer, and gives up when that fails, the code being set by
 * then. System call failures reach the last error through errno, so errno is translated or saved
 * before a cleaning close or unlink can overwrite it. Calls that may create a file try an
 * exclusive create first; the result tells them whether a later failure may remove the file.
 */
#include "platform/files.h"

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

#include "platform/base.h"

namespace vekplat {

namespace {

// Counts the NUL, so a converted path has at most 4095 bytes.
constexpr size_t kHostPathSize = 4096;

// A host path of the Windows path, or false with the last error set.
class HostPath {
 public:
  explicit HostPath(const char* path) {
    // A null path skips HostPathOf, which is why the next line sets the error itself; for other
    // paths the code from HostPathOf stands.
    m_ok = path && HostPathOf(path, m_path, sizeof m_path);
    if (!path) SetLastError(ERROR_INVALID_PARAMETER);
  }
  explicit operator bool() const { return m_ok; }
  // Holds a path only when the object tests true, and only while the object lives, since the
  // pointer leads into its own buffer.
  const char* c_str() const { return m_path; }

 private:
  char m_path[kHostPathSize];
  bool m_ok;
};

// For use directly after the failed call, while errno is still its own. The FALSE result lets
// callers fail in one return statement, also those returning bool.
BOOL FromErrno() {
  SetLastErrorFromErrno(errno);
  return FALSE;
}

// Copies text and its NUL into buffer when it fits: the Windows length rules.
uint32_t CopyOut(const char* text, size_t length, uint32_t size, char* buffer) {
  // The two results differ by the NUL: a text of length 5 needs size 6 and then returns 5, while
  // size 5 or a null buffer returns 6. A caller detects the short buffer by a result above the
  // length it can hold.
  if (!buffer || length + 1 > size) {
    SetLastError(ERROR_SUCCESS);
    return static_cast<uint32_t>(length + 1);
  }
  std::memcpy(buffer, text, length + 1);
  SetLastError(ERROR_SUCCESS);
  return static_cast<uint32_t>(length);
}

// Opens a regular file: a new one exclusively, an existing one without following a link.
int OpenRegular(const char* host, int flags, bool* created) {
  // O_EXCL makes the create fail on an existing name, a link included, so success proves that the
  // file is new.
  int fd = open(host, flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    *created = true;
    return fd;
  }
  if (errno != EEXIST) return -1;
  // Without O_CREAT: if the name has gone since the first attempt, this fails instead of creating
  // a file that would be reported as existing.
  fd = open(host, flags | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  // Checks the descriptor, not the name, so the object examined is the one the caller gets even if
  // the name is replaced meanwhile.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    // Set after close, which may change errno.
    errno = EISDIR;
    return -1;
  }
  *created = false;
  return fd;
}

// Writes all n bytes, retrying after interruptions.
bool WriteAll(int fd, const char* bytes, size_t n) {
  while (n > 0) {
    // A write may take only part of the bytes; the loop goes on from where it stopped.
    const ssize_t w = write(fd, bytes, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // A write of 0 bytes sets no errno, so one is supplied for the caller to report.
      if (w == 0) errno = ENOSPC;
      return false;
    }
    bytes += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// For failures whose errno was saved before clean-up calls ran.
BOOL FailWith(int err) {
  SetLastErrorFromErrno(err);
  return FALSE;
}

BOOL Succeeded() {
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

}  // namespace

// Converts by text alone, without looking at the file system: "C:\a\b" becomes "/a/b", "C:name"
// becomes "/name", "a\b" stays relative as "a/b", and "D:\a" is refused with ERROR_PATH_NOT_FOUND.
// On failure the buffer may hold an unterminated part of the path, so it must not be used.
bool HostPathOf(const char* path, char* buffer, size_t size) {
  if (!path || !buffer || size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const char* p = path;
  size_t n = 0;
  if (((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':') {
    if (p[0] != 'C' && p[0] != 'c') {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return false;
    }
    p += 2;
    if (*p != '\\' && *p != '/') {
      // "C:name" is relative to the current directory of drive C: the root here.
      if (n + 1 >= size) return SetLastError(ERROR_FILENAME_EXCED_RANGE), false;
      buffer[n++] = '/';
    }
  }
  for (; *p; ++p) {
    // Keeps one byte for the NUL: with size 4, three characters fit and the fourth fails.
    if (n + 1 >= size) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return false;
    }
    buffer[n++] = *p == '\\' ? '/' : *p;
  }
  // Only an empty path gets here with nothing written; "C:" alone has already produced "/".
  if (n == 0) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  buffer[n] = '\0';
  SetLastError(ERROR_SUCCESS);
  return true;
}

uint32_t GetTempPathA(uint32_t size, char* buffer) {
  const char* base = std::getenv("TMPDIR");
  // A relative TMPDIR is ignored, since the result would depend on the current directory.
  if (!base || base[0] != '/') base = "/tmp";
  char dir[kHostPathSize];
  const int n = std::snprintf(dir, sizeof dir, "%s%svektarnel-%u", base,
                              base[std::strlen(base) - 1] == '/' ? "" : "/",
                              static_cast<unsigned>(geteuid()));
  // The 2 leaves room for the slash and the NUL added below; n is the length snprintf wanted, so
  // this also catches a cut-off text.
  if (n < 0 || static_cast<size_t>(n) + 2 > sizeof dir) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return 0;
  }
  // Creating first and examining only on EEXIST leaves no gap between a check and the creation.
  if (mkdir(dir, 0700) != 0) {
    if (errno != EEXIST) {
      SetLastErrorFromErrno(errno);
      return 0;
    }
    struct stat st;
    // lstat makes a link fail the directory test. Any group or other permission bit is refused as
    // well, so mode 0755 fails and 0700 passes.
    if (lstat(dir, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 077) != 0) {
      SetLastError(ERROR_ACCESS_DENIED);
      return 0;
    }
  }
  // Overwrites the NUL. With n = 19 the slash goes to index 19, the NUL to 20, and the length
  // passed on is 20.
  dir[n] = '/';
  dir[n + 1] = '\0';
  return CopyOut(dir, static_cast<size_t>(n) + 1, size, buffer);
}

uint32_t GetCurrentDirectoryA(uint32_t size, char* buffer) {
  char dir[kHostPathSize];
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
  if (stat(host.c_str(), &st) != 0) return FromErrno();
  SetLastError(ERROR_SUCCESS);
  return true;
}

BOOL CreateDirectoryA(const char* path, SECURITY_ATTRIBUTES*) {
  HostPath host(path);
  if (!host) return FALSE;
  if (mkdir(host.c_str(), 0700) != 0) return FromErrno();
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

bool IsOwnDirectory(const char* path) {
  HostPath host(path);
  if (!host) return false;
  struct stat st;
  if (lstat(host.c_str(), &st) != 0) return FromErrno();
  // lstat describes the link itself, so a link to an own directory gives false with
  // ERROR_ACCESS_DENIED.
  const bool own = S_ISDIR(st.st_mode) && st.st_uid == geteuid();
  SetLastError(own ? ERROR_SUCCESS : ERROR_ACCESS_DENIED);
  return own;
}

BOOL RemoveDirectoryA(const char* path) {
  HostPath host(path);
  if (!host) return FALSE;
  if (rmdir(host.c_str()) != 0) return FromErrno();
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL DeleteFileA(const char* path) {
  HostPath host(path);
  if (!host) return FALSE;
  if (unlink(host.c_str()) != 0) return FromErrno();
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

bool GetRegularFileSize(const char* path, uint64_t* size) {
  HostPath host(path);
  if (!host || !size) return false;
  struct stat st;
  if (lstat(host.c_str(), &st) != 0) return FromErrno();
  if (!S_ISREG(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  *size = static_cast<uint64_t>(st.st_size);
  SetLastError(ERROR_SUCCESS);
  return true;
}

FILE* OpenFileForAppend(const char* path, bool* created) {
  HostPath host(path);
  if (!host || !created) return nullptr;
  const int fd = OpenRegular(host.c_str(), O_RDWR | O_APPEND, created);
  if (fd < 0) {
    SetLastErrorFromErrno(errno);
    return nullptr;
  }
  // The stream mode has to agree with the descriptor's O_RDWR and O_APPEND. On success the stream
  // owns the descriptor, and fclose closes both.
  FILE* f = fdopen(fd, "a+");
  if (!f) {
    SetLastErrorFromErrno(errno);
    close(fd);
    // Removes only a file made by this call; an existing one keeps its name and contents.
    if (*created) unlink(host.c_str());
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return f;
}

bool WriteAllUnbuffered(FILE* file, const void* data, size_t n) {
  if (!file || (!data && n)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // Works below the stream, so bytes still in its buffer would land after these.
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
  // mmap rejects a length of 0.
  if (size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  bool created = false;
  const int fd = OpenRegular(host.c_str(), O_RDWR, &created);
  if (fd < 0) {
    SetLastErrorFromErrno(errno);
    return nullptr;
  }
  void* view = MAP_FAILED;
  // Cutting to 0 first drops old contents, so the whole view reads as zeros. If either step fails,
  // view stays MAP_FAILED and errno tells why.
  if (ftruncate(fd, 0) == 0 && ftruncate(fd, static_cast<off_t>(size)) == 0)
    view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  const int err = errno;
  // The mapping outlives the descriptor, so closing it here is right on success too.
  close(fd);
  if (view == MAP_FAILED) {
    SetLastErrorFromErrno(err);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return view;
}

BOOL UnmapFileView(void* view, size_t size) {
  if (!view || munmap(view, size) != 0) {
    // With a null view munmap was not called and errno would be stale, hence the fixed EINVAL.
    SetLastErrorFromErrno(view ? errno : EINVAL);
    return FALSE;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

// ---- Rotated trace files and option files ------------------------------------------------

bool NameExists(const char* path) {
  HostPath host(path);
  if (!host) return false;
  struct stat st;
  // Unlike PathExists, counts a dangling link as existing, because the name is taken.
  if (lstat(host.c_str(), &st) != 0) return FromErrno();
  return Succeeded();
}

FILE* OpenFileForRewrite(const char* path, bool* created) {
  HostPath host(path);
  if (!host || !created) return nullptr;
  int fd = open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  *created = fd >= 0;
  if (fd < 0 && errno == EEXIST) {
    // O_TRUNC is left out so that nothing is emptied before fstat has shown a regular file;
    // ftruncate then does it. The "w+" given to fdopen does not truncate.
    fd = open(host.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      struct stat st;
      int err = 0;
      if (fstat(fd, &st) != 0)
        err = errno;
      else if (!S_ISREG(st.st_mode))
        err = EISDIR;
      else if (ftruncate(fd, 0) != 0)
        err = errno;
      if (err != 0) {
        close(fd);
        fd = -1;
        // Restores the cause after close, for the FromErrno call below.
        errno = err;
      }
    }
  }
  if (fd < 0) {
    FromErrno();
    return nullptr;
  }
  FILE* f = fdopen(fd, "w+");
  if (!f) {
    FromErrno();
    close(fd);
    if (*created) unlink(host.c_str());
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return f;
}

FILE* OpenFileForReading(const char* path) {
  HostPath host(path);
  if (!host) return nullptr;
  // Follows links, unlike the calls here that open for writing.
  const int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    FromErrno();
    return nullptr;
  }
  FILE* f = fdopen(fd, "rb");
  if (!f) {
    FromErrno();
    close(fd);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return f;
}

BOOL MoveFileA(const char* from, const char* to) {
  HostPath source(from), target(to);
  if (!source || !target) return FALSE;
  // RENAME_NOREPLACE makes the existence test and the rename one step, so a target appearing at
  // the last moment is not overwritten.
  if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return Succeeded();
  if (errno != EINVAL && errno != ENOSYS) return FromErrno();
  // A file system without the exclusive rename: a new link, then the old name goes.
  if (link(source.c_str(), target.c_str()) != 0) return FromErrno();
  if (unlink(source.c_str()) != 0) {
    const int err = errno;
    // Takes the new name back, so a failed move leaves the file under its old name only.
    unlink(target.c_str());
    return FailWith(err);
  }
  return Succeeded();
}

BOOL CopyFileNoReplaceA(const char* from, const char* to) {
  HostPath source(from), target(to);
  if (!source || !target) return FALSE;
  const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return FromErrno();
  struct stat st;
  const int statErr = fstat(in, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EISDIR;
  if (statErr != 0) {
    close(in);
    return FailWith(statErr);
  }
  const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    const int err = errno;
    close(in);
    if (err != EEXIST) return FailWith(err);
    // Set directly so that an existing target gives this code whatever the errno table makes of
    // EEXIST.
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
  // Some file systems report a failed write only at close, so its result counts; an earlier error
  // is kept as the cause.
  if (close(out) != 0 && ok) {
    ok = false;
    err = errno;
  }
  close(in);
  if (!ok) {
    // Reached only after the exclusive create succeeded, so the file removed is this call's own
    // partial copy.
    unlink(target.c_str());
    return FailWith(err);
  }
  return Succeeded();
}

BOOL TruncateOpenFile(FILE* file, uint64_t size) {
  if (!file) return FailWith(EINVAL);
  // Must come before the cut: output left in the buffer would otherwise be written by a later
  // flush and lengthen the file again.
  __fpurge(file);
  if (ftruncate(fileno(file), static_cast<off_t>(size)) != 0) return FromErrno();
  return Succeeded();
}

uint32_t ListDirectory(const char* path, bool (*each)(const char* name, void* context),
                       void* context) {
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
    // readdir returns null both at the end and on an error; only errno tells them apart, and the
    // callback may have changed it.
    errno = 0;
    const dirent* entry = readdir(dir);
    if (!entry) {
      if (errno != 0) result = Win32ErrorFromErrno(errno);
      break;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    // A stop asked for by the callback is not an error: the result stays ERROR_SUCCESS.
    if (!each(entry->d_name, context)) break;
  }
  closedir(dir);
  // Set last, since the callback may have changed the last error.
  SetLastError(result);
  return result;
}

}  // namespace vekplat
