// The file calls of the files module on Windows paths.
#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include "platform/base.h"
#include "platform/files.h"
#include "platform/files_internal.h"

namespace vekplat {

namespace {

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr long long kFileTimeEpoch = 116444736000000000LL;

// Counts 100-ns ticks, so anything finer is cut off: 1 second and 250 ns after 1970 is 10,000,000
// + 2 ticks on top of the epoch. A time before 1601 would be negative and wrap to a huge unsigned
// value, so it becomes 0.
FILETIME ToFileTime(const statx_timestamp& t) {
  long long ticks = static_cast<long long>(t.tv_sec) * 10'000'000 + t.tv_nsec / 100 + kFileTimeEpoch;
  if (ticks < 0) ticks = 0;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<uint32_t>(static_cast<unsigned long long>(ticks));
  ft.dwHighDateTime = static_cast<uint32_t>(static_cast<unsigned long long>(ticks) >> 32);
  return ft;
}

// Looks at the owner's write bit alone; a directory is not read-only whatever its mode.
bool IsReadOnly(mode_t mode) { return !S_ISDIR(mode) && (mode & S_IWUSR) == 0; }

size_t Length16(const VEKUC2Bytes* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// A success also clears the last error, so a value left by an earlier call does not outlive it.
BOOL Succeed() {
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL FailWith(uint32_t code) {
  SetLastError(code);
  return FALSE;
}

// HOME counts only when it is absolute; otherwise the password entry of the effective user
// decides. The entry's strings lie in the local buffer, so the directory is copied into home
// before returning.
bool HomeDirectory(std::string& home) {
  if (EnvGet("HOME", home) && !home.empty() && home[0] == '/') return true;
  char buffer[4096];
  passwd entry;
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) != 0 || !found ||
      !found->pw_dir || found->pw_dir[0] != '/')
    return false;
  home = found->pw_dir;
  return true;
}

// Copies a regular file or a link to a path on another file system and removes the
// source; a directory is refused.
BOOL MoveAcross(const std::string& from, const std::string& to) {
  struct stat st;
  if (lstat(from.c_str(), &st) != 0) return FailWith(Win32ErrorFromErrno(errno));
  if (S_ISLNK(st.st_mode)) {
    // One byte more than the link's length: readlink cuts a long target without an error, so a
    // completely filled buffer means that the text may be incomplete. For a 5-byte target the
    // buffer holds 6, and a result of 6 is refused.
    std::string target(static_cast<size_t>(st.st_size) + 1, '\0');
    const ssize_t n = readlink(from.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<size_t>(n) >= target.size()) return FailWith(ERROR_NOT_SAME_DEVICE);
    target.resize(static_cast<size_t>(n));
    if (symlink(target.c_str(), to.c_str()) != 0) return FailWith(Win32ErrorFromErrno(errno));
    if (unlink(from.c_str()) != 0) {
      // Kept before the clean-up, whose unlink may overwrite errno. The new link goes away again,
      // so the source stays the only name.
      const int err = errno;
      unlink(to.c_str());
      return FailWith(Win32ErrorFromErrno(err));
    }
    return Succeed();
  }
  if (!S_ISREG(st.st_mode)) return FailWith(ERROR_NOT_SAME_DEVICE);
  // The lstat above saw a regular file; if a link has taken its place since, O_NOFOLLOW makes the
  // open fail rather than copy what the link points to.
  const int in = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return FailWith(Win32ErrorFromErrno(errno));
  // O_EXCL keeps the rule of MoveFileW that an existing target is not replaced. The copy stays
  // readable by its owner alone until the source's mode is applied at the end.
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    const int err = errno;
    close(in);
    return FailWith(Win32ErrorFromErrno(err));
  }
  int err = 0;
  char block[65536];
  for (;;) {
    const ssize_t got = read(in, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    // Zero is the end of the file and leaves err at 0, which the steps below take as a complete
    // copy.
    if (got <= 0) {
      if (got < 0) err = errno;
      break;
    }
    // A write may take only part of the block: if 4096 of 65536 bytes went out, the next round
    // starts at block + 4096.
    for (ssize_t done = 0; done < got && err == 0;) {
      const ssize_t put = write(out, block + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) err = errno;
      else done += put;
    }
    if (err) break;
  }
  // The times come from the lstat made before reading, so the copying itself does not show in the
  // access time. They are set after the last write, which would otherwise move the modification
  // time again.
  const timespec times[2] = {st.st_atim, st.st_mtim};
  if (err == 0 && (fchmod(out, st.st_mode & 07777) != 0 || futimens(out, times) != 0)) err = errno;
  // Closing can still report a failed write, so it is checked before the source is removed.
  if (close(out) != 0 && err == 0) err = errno;
  close(in);
  // The source goes last, and only after a complete copy. If it cannot be removed, the copy is
  // deleted below and the move fails as a whole.
  if (err == 0 && unlink(from.c_str()) != 0) err = errno;
  if (err) {
    unlink(to.c_str());
    return FailWith(Win32ErrorFromErrno(err));
  }
  return Succeed();
}

// The numbers of temporary names that tests set.
struct TempNumbers {
  // Guards queued; g_numbersQueued lies outside so that NextTempNumber can skip the lock when no
  // numbers were set.
  std::mutex lock;
  std::deque<uint64_t> queued;
};
TempNumbers& QueuedNumbers() {
  // Allocated once and not destroyed, so it remains usable while other static objects are torn
  // down.
  static TempNumbers* const numbers = new TempNumbers;
  return *numbers;
}
std::atomic<bool> g_numbersQueued{false};

// Takes the queued numbers in their order, then random ones. The flag stays set after the last
// queued number is taken, so the queue is checked again under the lock.
uint64_t NextTempNumber() {
  if (g_numbersQueued.load(std::memory_order_acquire)) {
    TempNumbers& q = QueuedNumbers();
    std::lock_guard<std::mutex> hold(q.lock);
    if (!q.queued.empty()) {
      const uint64_t n = q.queued.front();
      q.queued.pop_front();
      return n;
    }
  }
  uint64_t n = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted; the loop goes on from the
  // bytes it already has.
  for (size_t got = 0; got < sizeof n;) {
    const ssize_t r = getrandom(reinterpret_cast<char*>(&n) + got, sizeof n - got, 0);
    if (r > 0) got += static_cast<size_t>(r);
  }
  return n;
}

}  // namespace

bool PerUserTempDirectory(std::string& dir, uint32_t& error) {
  std::string base;
  if (!EnvGet("TMPDIR", base) || base.empty() || base[0] != '/') base = "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // With TMPDIR "/var/tmp/" and user 1000 this gives "/var/tmp/vektarnel-1000". A base of "/" is
  // left out so that the path does not start with two slashes.
  dir = (base == "/" ? "" : base) + "/vektarnel-" + std::to_string(geteuid());
  // Creating first and looking afterwards leaves no gap between a check and the creation.
  if (mkdir(dir.c_str(), 0700) == 0) return true;
  if (errno != EEXIST) {
    error = Win32ErrorFromErrno(errno);
    return false;
  }
  struct stat st;
  // The temporary directory is usually shared, so another user may have made this name first. An
  // existing entry is accepted only as a real directory (lstat does not follow a link) that
  // belongs to this user and gives group and others no access.
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & 077) != 0) {
    error = ERROR_ACCESS_DENIED;
    return false;
  }
  return true;
}

// Sets the last error only on failure; after a successful mapping it is left for the calling
// function to set.
void HostPath::Resolve(const VEKUC2Bytes* path, size_t n) {
  if (n > kMaxWindowsPath) {
    m_error = ERROR_FILENAME_EXCED_RANGE;
  } else if (n == 0) {
    m_error = ERROR_PATH_NOT_FOUND;
  } else {
    m_error = NoThrow(ERROR_NOT_ENOUGH_MEMORY, [&] { return ResolveHostPath(path, n, m_resolved); });
  }
  if (m_error != ERROR_SUCCESS) SetLastError(m_error);
}

HostPath::HostPath(const VEKUC2Bytes* path) {
  if (!path) {
    m_error = ERROR_INVALID_PARAMETER;
    SetLastError(m_error);
    return;
  }
  // Stops at kMaxWindowsPath + 1 units, which is enough for Resolve to refuse the path without
  // reading the rest of it.
  size_t n = 0;
  while (n <= kMaxWindowsPath && path[n]) ++n;
  Resolve(path, n);
}

HostPath::HostPath(const char* path) {
  if (!path) {
    m_error = ERROR_INVALID_PARAMETER;
    SetLastError(m_error);
    return;
  }
  std::u16string wide;
  if (!NoThrow(false, [&] {
        AppendWidePath(path, std::strlen(path), wide);
        return true;
      })) {
    m_error = ERROR_NOT_ENOUGH_MEMORY;
    SetLastError(m_error);
    return;
  }
  Resolve(wide.data(), wide.size());
}

BOOL HostPath::Fail(int err) const {
  // missingParent dates from the resolving of the path, so the parent is not looked up again here.
  uint32_t code = Win32ErrorFromErrno(err);
  if (code == ERROR_FILE_NOT_FOUND && m_resolved.missingParent) code = ERROR_PATH_NOT_FOUND;
  return FailWith(code);
}

// For a link the attributes, times and size are those of its target, with the reparse flag added
// from the link itself.
BOOL GetFileAttributesExW(const VEKUC2Bytes* path, WIN32_FILE_ATTRIBUTE_DATA* data) {
  if (!data) return FailWith(ERROR_INVALID_PARAMETER);
  HostPath host(path);
  if (!host) return FALSE;
  constexpr unsigned kWanted = STATX_BASIC_STATS | STATX_BTIME;
  struct statx own;
  if (statx(AT_FDCWD, host.c_str(), AT_SYMLINK_NOFOLLOW, kWanted, &own) != 0)
    return host.Fail(errno);
  uint32_t attributes = 0;
  struct statx st = own;
  if (S_ISLNK(own.stx_mode)) {
    attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    struct statx target;
    // When the target cannot be reached, st keeps the link's own data and the call still succeeds.
    if (statx(AT_FDCWD, host.c_str(), 0, kWanted, &target) == 0) st = target;
  }
  const bool directory = S_ISDIR(st.stx_mode);
  if (directory) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if (IsReadOnly(st.stx_mode) && !S_ISLNK(st.stx_mode)) attributes |= FILE_ATTRIBUTE_READONLY;
  // NORMAL stands only alone, so it is set when no other attribute applies.
  if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
  data->dwFileAttributes = attributes;
  // stx_mask tells whether the file system supplied a creation time; without one the time of the
  // last status change takes its place.
  data->ftCreationTime = ToFileTime((st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_ctime);
  data->ftLastAccessTime = ToFileTime(st.stx_atime);
  data->ftLastWriteTime = ToFileTime(st.stx_mtime);
  // A directory and a link itself (one that dangles) have no size, as on Windows.
  const uint64_t size = (directory || S_ISLNK(st.stx_mode)) ? 0 : st.stx_size;
  // A size of 5 GiB (5368709120) splits into high 1 and low 1073741824.
  data->nFileSizeHigh = static_cast<uint32_t>(size >> 32);
  data->nFileSizeLow = static_cast<uint32_t>(size);
  return Succeed();
}

BOOL CreateDirectoryW(const VEKUC2Bytes* path) {
  HostPath host(path);
  if (!host) return FALSE;
  if (mkdir(host.c_str(), 0777) != 0) return host.Fail(errno);
  return Succeed();
}

BOOL RemoveDirectoryW(const VEKUC2Bytes* path) {
  HostPath host(path);
  if (!host) return FALSE;
  struct stat st;
  if (lstat(host.c_str(), &st) != 0) return host.Fail(errno);
  // A link to a directory is removed itself, and the directory behind it keeps its contents. A
  // link to a file, or one that dangles, is not a directory here.
  if (S_ISLNK(st.st_mode)) {
    struct stat target;
    if (stat(host.c_str(), &target) != 0 || !S_ISDIR(target.st_mode))
      return FailWith(ERROR_DIRECTORY);
    if (unlink(host.c_str()) != 0) return host.Fail(errno);
    return Succeed();
  }
  if (!S_ISDIR(st.st_mode)) return FailWith(ERROR_DIRECTORY);
  // A directory that is not empty may be reported under either errno; both are turned into one so
  // that callers see a single error.
  if (rmdir(host.c_str()) != 0) return host.Fail(errno == EEXIST ? ENOTEMPTY : errno);
  return Succeed();
}

BOOL DeleteFileW(const VEKUC2Bytes* path) {
  HostPath host(path);
  if (!host) return FALSE;
  struct stat st;
  if (lstat(host.c_str(), &st) != 0) return host.Fail(errno);
  // The host's unlink goes by the permissions of the directory, not of the file, so the read-only
  // rule of Windows has to be checked here. A link passes, even one to a directory, since lstat
  // describes the link.
  if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && IsReadOnly(st.st_mode)))
    return FailWith(ERROR_ACCESS_DENIED);
  if (unlink(host.c_str()) != 0) return host.Fail(errno);
  return Succeed();
}

BOOL MoveFileW(const VEKUC2Bytes* from, const VEKUC2Bytes* to) {
  HostPath source(from);
  if (!source) return FALSE;
  HostPath target(to);
  if (!target) return FALSE;
  return NoThrow(FALSE, [&]() -> BOOL {
    std::string destination = target.str();
    // Resolving ignores letter case for existing names, so "new.txt" and "New.TXT" give the same
    // host path when only "new.txt" exists.
    if (destination == source.str()) {
      // The same name: only its letter case can change, to the case the caller wrote.
      size_t end = Length16(to);
      while (end > 0 && (to[end - 1] == u'\\' || to[end - 1] == u'/')) --end;
      // end and start enclose the last name without trailing separators: for "C:\dir\New.TXT\"
      // they cut out "New.TXT".
      size_t start = end;
      while (start > 0 && to[start - 1] != u'\\' && to[start - 1] != u'/') --start;
      std::string name;
      if (!AppendHostName(to + start, end - start, name)) return FailWith(ERROR_INVALID_NAME);
      // The directory part keeps its resolved spelling and only the last name changes, as from
      // "/dir/new.txt" to "/dir/New.TXT".
      const size_t slash = destination.rfind('/');
      const std::string renamed =
          slash == std::string::npos ? name : destination.substr(0, slash + 1) + name;
      if (renamed == destination || name == "." || name == "..") return Succeed();
      if (rename(source.c_str(), renamed.c_str()) != 0) return source.Fail(errno);
      return Succeed();
    }
    // The kernel refuses an existing target in the same step as the rename, so no file that
    // appears in between is overwritten.
    if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0)
      return Succeed();
    int err = errno;
    if (err == EINVAL || err == ENOSYS) {
      // A file system without RENAME_NOREPLACE: the check and the rename are two steps.
      struct stat st;
      if (lstat(destination.c_str(), &st) == 0) return FailWith(ERROR_ALREADY_EXISTS);
      if (rename(source.c_str(), destination.c_str()) == 0) return Succeed();
      err = errno;
    }
    if (err == EXDEV) return MoveAcross(source.str(), destination);
    // ENOENT does not say which of the two paths is missing. The source is looked up again so that
    // the error comes from the right path, with that path's missingParent.
    if (err == ENOENT) {
      struct stat st;
      if (lstat(source.c_str(), &st) != 0) return source.Fail(ENOENT);
      return target.Fail(ENOENT);
    }
    return source.Fail(err);
  });
}

BOOL CanOpenFileW(const VEKUC2Bytes* path, bool forWriting) {
  HostPath host(path);
  if (!host) return FALSE;
  // Without O_CREAT and O_TRUNC the trial changes nothing. O_NONBLOCK keeps the open from waiting
  // for the other end of a pipe, and O_NOCTTY keeps a terminal from becoming the controlling one.
  const int fd = open(host.c_str(),
                      (forWriting ? O_WRONLY : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return host.Fail(errno);
  close(fd);
  return Succeed();
}

int WChmod(const VEKUC2Bytes* path, int mode) {
  HostPath host(path);
  if (!host) return -1;
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return host.Fail(errno), -1;
  mode_t bits = st.st_mode & 07777;
  // Setting gives back the owner's write bit only, while clearing takes all three: 0664 becomes
  // 0444 and then 0644, not 0664 again.
  bits = (mode & 0x80) ? (bits | S_IWUSR) : (bits & ~static_cast<mode_t>(0222));
  if (chmod(host.c_str(), bits) != 0) return host.Fail(errno), -1;
  Succeed();
  return 0;
}

// Returns the error number itself, not -1, and sets the last error as well.
int WUtime64(const VEKUC2Bytes* path, long long accessTime, long long modificationTime) {
  HostPath host(path);
  if (!host) {
    // A path that could not be mapped has no errno of its own, so one is chosen from the Win32
    // error.
    switch (host.error()) {
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
      case ERROR_BAD_NETPATH:
      case ERROR_BAD_NET_NAME:
        return MsvcErrnoFromErrno(ENOENT);
      case ERROR_NOT_ENOUGH_MEMORY:
        return MsvcErrnoFromErrno(ENOMEM);
      default:
        return MsvcErrnoFromErrno(EINVAL);
    }
  }
  // The zeroed nanoseconds make both times whole seconds; utimensat expects the access time first.
  timespec times[2] = {};
  times[0].tv_sec = static_cast<time_t>(accessTime);
  times[1].tv_sec = static_cast<time_t>(modificationTime);
  if (utimensat(AT_FDCWD, host.c_str(), times, 0) != 0) {
    const int err = errno;
    host.Fail(err);
    return MsvcErrnoFromErrno(err);
  }
  Succeed();
  return 0;
}

uint32_t GetTempPathW(uint32_t size, VEKUC2Bytes* buffer) {
  return NoThrow(0u, [&]() -> uint32_t {
    std::string dir;
    uint32_t error = ERROR_SUCCESS;
    if (!PerUserTempDirectory(dir, error)) return FailWith(error), 0u;
    std::u16string path;
    error = WindowsPathFromHostPath(dir.data(), dir.size(), path);
    if (error != ERROR_SUCCESS) return FailWith(error), 0u;
    path += u'\\';
    Succeed();
    // A buffer that is too small is not an error: the return value then counts the terminating
    // NUL, and otherwise it does not. For a path of 20 units, a size of 21 copies it and returns
    // 20, while a size of 20 returns 21 and leaves the buffer alone. Zero means failure.
    if (!buffer || path.size() + 1 > size) return static_cast<uint32_t>(path.size() + 1);
    std::memcpy(buffer, path.c_str(), (path.size() + 1) * sizeof(VEKUC2Bytes));
    return static_cast<uint32_t>(path.size());
  });
}

BOOL CreateTempFileW(const VEKUC2Bytes* directory, const VEKUC2Bytes* prefix,
                     std::u16string& path) {
  if (!directory) return FailWith(ERROR_INVALID_PARAMETER);
  return NoThrow(FALSE, [&]() -> BOOL {
    std::u16string pre;
    // Uses at most the first three units of the prefix; a null prefix counts as empty. A separator
    // among them would lead into another directory.
    for (size_t i = 0; prefix && prefix[i] && i < 3; ++i) {
      if (prefix[i] == u'\\' || prefix[i] == u'/') return FailWith(ERROR_INVALID_PARAMETER);
      pre += prefix[i];
    }
    std::u16string dir(directory, Length16(directory));
    while (!dir.empty() && (dir.back() == u'\\' || dir.back() == u'/')) dir.pop_back();
    if (dir.empty()) return FailWith(ERROR_PATH_NOT_FOUND);
    // The separator is put back because a bare "C:" resolves to the current directory, while "C:\"
    // is the root of the drive.
    HostPath dirHost((dir + u'\\').c_str());
    if (!dirHost) return FALSE;
    std::string hostPre;
    if (!AppendHostName(pre.data(), pre.size(), hostPre)) return FailWith(ERROR_INVALID_NAME);
    for (int attempt = 0; attempt < 100; ++attempt) {
      char number[24];
      // Sixteen digits, ".TMP" and the NUL take 21 of the 24 bytes.
      std::snprintf(number, sizeof number, "%016llX.TMP",
                    static_cast<unsigned long long>(NextTempNumber()));
      const std::string host = dirHost.str() + (dirHost.str() == "/" ? "" : "/") + hostPre + number;
      // Creating the file is also the test that the name is free: an existing name gives EEXIST
      // and the next number is tried, up to 100 times.
      const int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd < 0) {
        if (errno == EEXIST) continue;
        // A file below a directory that is missing: its path is not found.
        return errno == ENOENT ? FailWith(ERROR_PATH_NOT_FOUND) : dirHost.Fail(errno);
      }
      // The empty file stays behind and reserves the name for the caller.
      close(fd);
      // The result keeps the caller's spelling of the directory, not the host's; path is untouched
      // when the call fails.
      path = dir + u'\\' + pre;
      path.append(number, number + std::strlen(number));
      return Succeed();
    }
    return FailWith(ERROR_FILE_EXISTS);
  });
}

BOOL GetProfileDirectoryW(std::u16string& path) {
  return NoThrow(FALSE, [&]() -> BOOL {
    std::string home;
    if (!HomeDirectory(home)) return FailWith(ERROR_FILE_NOT_FOUND);
    const uint32_t error = WindowsPathFromHostPath(home.data(), home.size(), path);
    if (error != ERROR_SUCCESS) return FailWith(error);
    return Succeed();
  });
}

HRESULT SHGetFolderPathW(int folder, std::u16string& path) {
  // The create flag is masked out before the comparison, so the one supported folder is accepted
  // with or without it.
  if ((folder & ~CSIDL_FLAG_CREATE) != CSIDL_COMMON_DOCUMENTS) return E_INVALIDARG;
  return NoThrow(E_OUTOFMEMORY, [&]() -> HRESULT {
    std::string dir;
    if (!EnvGet("VEKTARNEL_COMMON_DOCUMENTS", dir) || dir.empty() || dir[0] != '/') {
      if (!HomeDirectory(dir)) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
      dir += "/Documents";
    }
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) {
      if (errno != ENOENT || !(folder & CSIDL_FLAG_CREATE))
        return HRESULT_FROM_WIN32(Win32ErrorFromErrno(errno));
      // Creates the last level only, so a missing parent is an error. EEXIST is accepted because
      // another process may have made the directory since the stat.
      if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
        return HRESULT_FROM_WIN32(Win32ErrorFromErrno(errno));
    } else if (!S_ISDIR(st.st_mode)) {
      return HRESULT_FROM_WIN32(ERROR_DIRECTORY);
    }
    const uint32_t error = WindowsPathFromHostPath(dir.data(), dir.size(), path);
    return error == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(error);
  });
}

namespace test {
// Replaces what was queued before; null numbers or a count of zero bring back random names. The
// flag is stored while the lock is held, so that concurrent calls cannot leave it at odds with the
// queue.
void SetTempNameNumbers(const uint64_t* numbers, size_t count) {
  TempNumbers& q = QueuedNumbers();
  std::lock_guard<std::mutex> hold(q.lock);
  q.queued.clear();
  if (numbers) q.queued.insert(q.queued.end(), numbers, numbers + count);
  g_numbersQueued.store(!q.queued.empty(), std::memory_order_release);
}
}  // namespace test

}  // namespace vekplat
