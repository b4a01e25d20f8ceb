// Windows paths to host paths and back: the drive and UNC settings, the private-use
// mapping of names and the case-insensitive look-up of existing names.
#include <dirent.h>
#include <sys/stat.h>
#include <unicode/uchar.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base.h"
#include "platform/files.h"
#include "platform/files_internal.h"

namespace vekplat {

namespace {

constexpr int kDriveC = 'C' - 'A';

bool IsSeparator(VEKUC2Bytes c) { return c == u'\\' || c == u'/'; }
bool IsLetter(VEKUC2Bytes c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
int DriveIndex(VEKUC2Bytes c) { return (c >= u'a' ? c - u'a' : c - u'A'); }

// ---- Settings, read once ------------------------------------------------------------------

struct FileSettings {
  std::string drives[26];  // host directory of each drive; empty: not mapped
  std::string uncRoot;     // empty: UNC paths are unreachable
};

// An absolute host directory without trailing "/" ("/" itself stays); empty when the text
// is not absolute.
std::string HostDirectory(std::string text) {
  if (text.empty() || text[0] != '/') return std::string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

FileSettings* ReadSettings() {
  auto* settings = New<FileSettings>();
  if (!settings) return nullptr;
  const bool ok = NoThrow(false, [&] {
    settings->drives[kDriveC] = "/";
    std::string value;
    if (EnvGet("VEKTARNEL_DRIVES", value)) {
      size_t start = 0;
      while (start <= value.size()) {
        size_t end = value.find(';', start);
        if (end == std::string::npos) end = value.size();
        std::string entry = value.substr(start, end - start);
        if (entry.size() >= 3 && entry[1] == '=' &&
            IsLetter(static_cast<unsigned char>(entry[0]))) {
          const int drive = DriveIndex(static_cast<unsigned char>(entry[0]));
          std::string dir = HostDirectory(entry.substr(2));
          if (drive != kDriveC && !dir.empty()) settings->drives[drive] = dir;
        }
        start = end + 1;
      }
    }
    if (EnvGet("VEKTARNEL_UNC_ROOT", value)) settings->uncRoot = HostDirectory(value);
    return true;
  });
  if (!ok) {
    Delete(settings);
    return nullptr;
  }
  return settings;
}

std::atomic<FileSettings*> g_settings{nullptr};

// Null only when memory ran out (nothing is remembered then).
const FileSettings* Settings() {
  FileSettings* current = g_settings.load(std::memory_order_acquire);
  if (current) return current;
  FileSettings* made = ReadSettings();
  if (!made) return nullptr;
  if (!g_settings.compare_exchange_strong(current, made, std::memory_order_acq_rel)) {
    Delete(made);
    return current;
  }
  return made;
}

// ---- Names --------------------------------------------------------------------------------

// Bytes that a private-use character U+F000 + byte stands for: the ASCII characters that
// Windows forbids in names, and every byte that is not ASCII.
bool IsMappedByte(uint32_t b) {
  if (b >= 0x80) return b <= 0xFF;
  if (b >= 1 && b < 32) return true;
  switch (b) {
    case '"': case '*': case ':': case '<': case '>': case '?': case '\\': case '|':
      return true;
    default:
      return false;
  }
}

constexpr uint32_t kPrivateBase = 0xF000;

bool IsMappedUnit(uint32_t u) {
  return u >= kPrivateBase && u <= kPrivateBase + 0xFF && IsMappedByte(u - kPrivateBase);
}

void AppendUtf8(uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The well-formed UTF-8 sequence at s (shortest form, no surrogates, at most U+10FFFF):
// its length, with the code point in cp; 0 when the bytes there are not one.
size_t ReadUtf8(const unsigned char* s, size_t n, uint32_t& cp) {
  const unsigned char b = s[0];
  if (b < 0x80) {
    cp = b;
    return 1;
  }
  size_t len;
  uint32_t min;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2, cp = b & 0x1F, min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3, cp = b & 0x0F, min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4, cp = b & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (len > n) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((s[k] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (s[k] & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

bool IsDotName(const VEKUC2Bytes* s, size_t n) {
  return (n == 1 && s[0] == u'.') || (n == 2 && s[0] == u'.' && s[1] == u'.');
}

}  // namespace

bool AppendHostName(const VEKUC2Bytes* s, size_t n, std::string& out) {
  for (size_t i = 0; i < n; ++i) {
    const uint32_t u = s[i];
    if (u == 0) return false;
    if (IsMappedUnit(u)) {
      out += static_cast<char>(u - kPrivateBase);
    } else if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= n || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF) return false;
      AppendUtf8(0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00), out);
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return false;
    } else {
      AppendUtf8(u, out);
    }
  }
  return true;
}

namespace {

void AppendUtf16(uint32_t cp, std::u16string& out) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

// ---- Resolving existing names ---------------------------------------------------------------

bool Exists(const std::string& host) {
  struct stat st;
  return lstat(host.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& host) {
  struct stat st;
  return stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir == "/") return "/" + name;
  return dir + "/" + name;
}

// The entry of dir whose Windows name equals the wanted one without regard to case; the
// smallest by bytes when several do. Empty when none does (or dir cannot be read).
std::string FindNameIgnoringCase(const std::string& dir, const VEKUC2Bytes* wanted, size_t n) {
  std::string best;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return best;
  std::u16string name;
  while (dirent* e = readdir(d)) {
    const char* entry = e->d_name;
    if (std::strcmp(entry, ".") == 0 || std::strcmp(entry, "..") == 0) continue;
    name.clear();
    AppendWindowsName(entry, std::strlen(entry), name);
    if (name.size() != n || !NamesEqualIgnoreCase(name.data(), wanted, n)) continue;
    if (best.empty() || std::strcmp(entry, best.c_str()) < 0) best = entry;
  }
  closedir(d);
  return best;
}

struct Component {
  const VEKUC2Bytes* text;
  size_t length;
};

// The existing name in dir for the component: exactly as asked, else in another letter
// case; empty when there is none.
std::string ExistingName(const std::string& dir, const Component& c, const std::string& asked) {
  if (Exists(Join(dir, asked))) return asked;
  return FindNameIgnoringCase(dir, c.text, c.length);
}

}  // namespace

// ---- Names (shared with the other files sources) ------------------------------------------

void AppendWindowsName(const char* name, size_t n, std::u16string& out) {
  const auto* s = reinterpret_cast<const unsigned char*>(name);
  size_t i = 0;
  while (i < n) {
    uint32_t cp;
    const size_t len = ReadUtf8(s + i, n - i, cp);
    if (len == 0) {
      out += static_cast<char16_t>(kPrivateBase + s[i]);
      ++i;
      continue;
    }
    if (cp < 0x80 && IsMappedByte(cp)) {
      out += static_cast<char16_t>(kPrivateBase + cp);
    } else if (IsMappedUnit(cp)) {
      // The host's own spelling of a private-use character: byte by byte, so that it
      // does not read back as the character it stands for.
      for (size_t k = 0; k < len; ++k) out += static_cast<char16_t>(kPrivateBase + s[i + k]);
    } else {
      AppendUtf16(cp, out);
    }
    i += len;
  }
}

void AppendWidePath(const char* path, size_t n, std::u16string& out) {
  const auto* s = reinterpret_cast<const unsigned char*>(path);
  size_t i = 0;
  while (i < n) {
    uint32_t cp;
    const size_t len = ReadUtf8(s + i, n - i, cp);
    if (len == 0) {
      out += static_cast<char16_t>(kPrivateBase + s[i]);
      ++i;
    } else {
      AppendUtf16(cp, out);
      i += len;
    }
  }
}

uint32_t ResolveHostPath(const VEKUC2Bytes* p, size_t n, ResolvedPath& out) {
  if (!p) return ERROR_INVALID_PARAMETER;
  const FileSettings* settings = Settings();
  if (!settings) return ERROR_NOT_ENOUGH_MEMORY;

  enum class Kind { kRelative, kDrive, kUnc } kind = Kind::kRelative;
  int drive = kDriveC;
  bool rooted = false;  // the components hang below the root of the drive
  size_t i = 0;
  if (n >= 4 && IsSeparator(p[0]) && IsSeparator(p[1]) && (p[2] == u'?' || p[2] == u'.') &&
      IsSeparator(p[3])) {
    i = 4;
    if (n - i >= 3 && UpcaseNameUnit(p[i]) == u'U' && UpcaseNameUnit(p[i + 1]) == u'N' &&
        UpcaseNameUnit(p[i + 2]) == u'C' && (n - i == 3 || IsSeparator(p[i + 3]))) {
      kind = Kind::kUnc;
      i += 3;
    } else if (n - i >= 2 && IsLetter(p[i]) && p[i + 1] == u':') {
      kind = Kind::kDrive;
      drive = DriveIndex(p[i]);
      rooted = true;
      i += 2;
    } else {
      return ERROR_PATH_NOT_FOUND;  // volume and device names
    }
  } else if (n >= 2 && IsSeparator(p[0]) && IsSeparator(p[1])) {
    kind = Kind::kUnc;
    i = 2;
  } else if (n >= 2 && IsLetter(p[0]) && p[1] == u':') {
    kind = Kind::kDrive;
    drive = DriveIndex(p[0]);
    i = 2;
    // "C:x" is relative to the current directory (which lies on C:); "D:x" to D:'s root.
    rooted = (i < n && IsSeparator(p[i])) || drive != kDriveC;
    if (!rooted) kind = Kind::kRelative;
  } else if (n >= 1 && IsSeparator(p[0])) {
    kind = Kind::kDrive;
    rooted = true;
  }

  std::vector<Component> parts;
  while (i < n) {
    while (i < n && IsSeparator(p[i])) ++i;
    const size_t start = i;
    while (i < n && !IsSeparator(p[i])) ++i;
    if (i > start) parts.push_back(Component{p + start, i - start});
  }

  std::string base;
  size_t first = 0;
  if (kind == Kind::kUnc) {
    if (settings->uncRoot.empty() || parts.empty() || IsDotName(parts[0].text, parts[0].length))
      return ERROR_BAD_NETPATH;
    std::string server;
    if (!AppendHostName(parts[0].text, parts[0].length, server)) return ERROR_INVALID_NAME;
    server = ExistingName(settings->uncRoot, parts[0], server);
    if (server.empty() || !IsDirectory(Join(settings->uncRoot, server))) return ERROR_BAD_NETPATH;
    base = Join(settings->uncRoot, server);
    first = 1;
    if (parts.size() > 1) {
      if (IsDotName(parts[1].text, parts[1].length)) return ERROR_BAD_NET_NAME;
      std::string share;
      if (!AppendHostName(parts[1].text, parts[1].length, share)) return ERROR_INVALID_NAME;
      share = ExistingName(base, parts[1], share);
      if (share.empty() || !IsDirectory(Join(base, share))) return ERROR_BAD_NET_NAME;
      base = Join(base, share);
      first = 2;
    }
  } else if (kind == Kind::kDrive) {
    base = settings->drives[drive];
    if (base.empty()) return ERROR_PATH_NOT_FOUND;
  }

  // "." and ".." by their text; below a root ".." stops there, a relative path keeps the
  // ".." that lead out of the current directory.
  std::vector<Component> names;
  for (size_t k = first; k < parts.size(); ++k) {
    const Component& c = parts[k];
    if (c.length == 1 && c.text[0] == u'.') continue;
    if (c.length == 2 && c.text[0] == u'.' && c.text[1] == u'.') {
      const bool up = !names.empty() && !IsDotName(names.back().text, names.back().length);
      if (up) {
        names.pop_back();
      } else if (kind == Kind::kRelative) {
        names.push_back(c);
      }
      continue;
    }
    names.push_back(c);
  }

  std::vector<std::string> hostNames(names.size());
  std::string full = base;
  for (size_t k = 0; k < names.size(); ++k) {
    if (!AppendHostName(names[k].text, names[k].length, hostNames[k])) return ERROR_INVALID_NAME;
    full = Join(full, hostNames[k]);
  }
  out.missingParent = false;
  if (full.empty()) full = ".";
  if (names.empty() || Exists(full)) {
    out.host = std::move(full);
    return ERROR_SUCCESS;
  }

  // The longest prefix that exists as written (every shorter one does too): found by
  // halving, so that a deep path that is missing costs few look-ups.
  auto prefix = [&](size_t k) {
    std::string p = base;
    for (size_t i = 0; i < k; ++i) p = Join(p, hostNames[i]);
    return p;
  };
  size_t low = 0, high = names.size();  // prefix(low) exists (or is the base); full does not
  while (high - low > 1) {
    const size_t mid = low + (high - low) / 2;
    if (Exists(prefix(mid))) low = mid;
    else high = mid;
  }
  std::string current = prefix(low);
  for (size_t k = low; k < names.size(); ++k) {
    if (IsDotName(names[k].text, names[k].length)) {
      current = Join(current, hostNames[k]);
      continue;
    }
    const std::string exact = Join(current, hostNames[k]);
    struct stat st;
    if (lstat(exact.c_str(), &st) == 0) {
      current = exact;
      continue;
    }
    std::string other;
    if (errno == ENOENT) other = FindNameIgnoringCase(current, names[k].text, names[k].length);
    if (!other.empty()) {
      current = Join(current, other);
      continue;
    }
    // Missing: the rest keeps its letters.
    out.missingParent = k + 1 < names.size();
    current = exact;
    for (size_t r = k + 1; r < names.size(); ++r) current = Join(current, hostNames[r]);
    break;
  }
  out.host = std::move(current);
  return ERROR_SUCCESS;
}

uint32_t HostPathFromWindowsPath(const VEKUC2Bytes* path, size_t length,
                                 std::string& host) noexcept {
  return NoThrow(ERROR_NOT_ENOUGH_MEMORY, [&]() -> uint32_t {
    ResolvedPath resolved;
    const uint32_t err = ResolveHostPath(path, length, resolved);
    if (err == ERROR_SUCCESS) host = std::move(resolved.host);
    return err;
  });
}

uint32_t WindowsPathFromHostPath(const char* host, size_t length, std::u16string& path) noexcept {
  if (!host || length == 0) return ERROR_INVALID_PARAMETER;
  return NoThrow(ERROR_NOT_ENOUGH_MEMORY, [&]() -> uint32_t {
    const FileSettings* settings = Settings();
    if (!settings) return ERROR_NOT_ENOUGH_MEMORY;
    const std::string text(host, length);
    std::u16string out;
    size_t rest = 0;
    bool unc = false;
    if (text[0] == '/') {
      // The directory that holds the path, the longest that does.
      auto under = [&](const std::string& dir) {
        if (dir.empty() || dir == "/") return false;
        return text.compare(0, dir.size(), dir) == 0 &&
               (text.size() == dir.size() || text[dir.size()] == '/');
      };
      size_t best = 0;
      int bestDrive = kDriveC;
      for (int d = 0; d < 26; ++d) {
        const std::string& dir = settings->drives[d];
        if (d != kDriveC && under(dir) && dir.size() > best) best = dir.size(), bestDrive = d;
      }
      const std::string& root = settings->uncRoot;
      if (under(root) && root.size() > best && text.find_first_not_of('/', root.size()) !=
                                                   std::string::npos) {
        best = root.size();
        unc = true;
      }
      if (unc) {
        out = u"\\\\";
      } else {
        out += static_cast<char16_t>(u'A' + bestDrive);
        out += u":\\";
      }
      rest = bestDrive == kDriveC && !unc ? 1 : best;
    }
    bool firstName = true;
    size_t i = rest;
    while (i < text.size()) {
      while (i < text.size() && text[i] == '/') ++i;
      const size_t start = i;
      while (i < text.size() && text[i] != '/') ++i;
      if (i == start) break;
      if (!firstName) out += u'\\';
      firstName = false;
      AppendWindowsName(text.data() + start, i - start, out);
    }
    if (out.empty()) out = u".";
    path = std::move(out);
    return ERROR_SUCCESS;
  });
}

VEKUC2Bytes UpcaseNameUnit(VEKUC2Bytes unit) {
  if (unit < 0x80) return (unit >= u'a' && unit <= u'z') ? unit - 0x20 : unit;
  if (unit >= 0xD800 && unit <= 0xDFFF) return unit;
  const UChar32 upper = u_toupper(unit);
  return upper <= 0xFFFF ? static_cast<VEKUC2Bytes>(upper) : unit;
}

bool NamesEqualIgnoreCase(const VEKUC2Bytes* a, const VEKUC2Bytes* b, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if (a[i] != b[i] && UpcaseNameUnit(a[i]) != UpcaseNameUnit(b[i])) return false;
  return true;
}

}  // namespace vekplat
