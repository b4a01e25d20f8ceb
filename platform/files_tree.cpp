// Removal of a directory with its contents, on descriptors opened without following links.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base.h"
#include "platform/files.h"
#include "platform/files_internal.h"

namespace vekplat {

namespace {

// Descriptors the walk keeps open at most; higher levels are closed and found again
// through ".." of the level below (checked by device and inode).
constexpr size_t kOpenLevels = 32;

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct Level {
  int fd = -1;
  dev_t dev = 0;
  ino_t ino = 0;
  std::string name;  // in the level above
  std::vector<std::string> entries;
  size_t next = 0;
};

// The entries of the directory (without "." and ".."); the descriptor stays open.
int ReadEntries(int fd, std::vector<std::string>& entries) {
  const int copy = dup(fd);
  if (copy < 0) return errno;
  DIR* d = fdopendir(copy);
  if (!d) {
    const int err = errno;
    close(copy);
    return err;
  }
  errno = 0;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
      entries.emplace_back(e->d_name);
    errno = 0;
  }
  const int err = errno;
  closedir(d);
  return err;
}

// Opens a directory below parent (not a link) and reads it into level.
int OpenLevel(int parent, const char* name, Level& level) {
  level.fd = openat(parent, name, kDirectoryFlags);
  if (level.fd < 0) return errno;
  struct stat st;
  if (fstat(level.fd, &st) != 0) return errno;
  level.dev = st.st_dev;
  level.ino = st.st_ino;
  return ReadEntries(level.fd, level.entries);
}

void CloseLevels(std::vector<Level>& levels) {
  for (Level& l : levels)
    if (l.fd >= 0) close(l.fd);
  levels.clear();
}

// The walk below an open directory; 0 or the errno / Win32 failure (in *win32).
int RemoveBelow(std::vector<Level>& levels, uint32_t* win32) {
  while (!levels.empty()) {
    Level& top = levels.back();
    if (top.next < top.entries.size()) {
      const std::string& name = top.entries[top.next++];
      struct stat st;
      if (fstatat(top.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) continue;  // gone meanwhile
        return errno;
      }
      if (S_ISDIR(st.st_mode)) {
        Level child;
        child.name = name;
        const int err = OpenLevel(top.fd, name.c_str(), child);
        if (err == ELOOP || err == ENOTDIR) {
          // Replaced by a link or a file since the check: removed as such.
          --top.next;
          if (child.fd >= 0) close(child.fd);
          continue;
        }
        if (err != 0) {
          if (child.fd >= 0) close(child.fd);
          return err;
        }
        levels.push_back(std::move(child));
        if (levels.size() > kOpenLevels) {
          Level& far = levels[levels.size() - 1 - kOpenLevels];
          if (far.fd >= 0) close(far.fd), far.fd = -1;
        }
        continue;
      }
      if (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) {
        *win32 = ERROR_ACCESS_DENIED;
        return -1;
      }
      if (unlinkat(top.fd, name.c_str(), 0) != 0 && errno != ENOENT) return errno;
      continue;
    }
    // Every entry of the level is gone: remove it from its parent.
    if (levels.size() == 1) return 0;
    Level done = std::move(levels.back());
    levels.pop_back();
    Level& parent = levels.back();
    if (parent.fd < 0) {
      parent.fd = openat(done.fd, "..", kDirectoryFlags);
      struct stat st;
      if (parent.fd < 0 || fstat(parent.fd, &st) != 0 || st.st_dev != parent.dev ||
          st.st_ino != parent.ino) {
        close(done.fd);
        *win32 = ERROR_ACCESS_DENIED;  // the tree was moved while it was removed
        return -1;
      }
    }
    close(done.fd);
    if (unlinkat(parent.fd, done.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
      return errno;
  }
  return 0;
}

}  // namespace

BOOL RemoveDirectoryTreeW(const VEKUC2Bytes* path, bool recursive) {
  HostPath host(path);
  if (!host) return FALSE;
  return NoThrow(FALSE, [&]() -> BOOL {
    std::vector<Level> levels;
    Level root;
    int err = OpenLevel(AT_FDCWD, host.c_str(), root);
    if (err == ELOOP || err == ENOTDIR) {
      if (root.fd >= 0) close(root.fd);
      SetLastError(ERROR_DIRECTORY);
      return FALSE;
    }
    if (err != 0) {
      if (root.fd >= 0) close(root.fd);
      return host.Fail(err);
    }
    if (!recursive && !root.entries.empty()) {
      close(root.fd);
      SetLastError(ERROR_DIR_NOT_EMPTY);
      return FALSE;
    }
    levels.push_back(std::move(root));
    uint32_t win32 = ERROR_SUCCESS;
    try {
      err = RemoveBelow(levels, &win32);
    } catch (...) {
      CloseLevels(levels);
      throw;
    }
    CloseLevels(levels);
    if (err == -1) {
      SetLastError(win32);
      return FALSE;
    }
    if (err != 0) return host.Fail(err);
    if (rmdir(host.c_str()) != 0) return host.Fail(errno == EEXIST ? ENOTEMPTY : errno);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  });
}

}  // namespace vekplat
