#include "platform/modules.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <unicode/ustring.h>
#include <vector>

#include "platform/base.h"
#include "platform/sync.h"

namespace vekplat {

namespace {

// ---- Built-in modules -------------------------------------------------------------------

struct PseudoSymbol {
  const char* name;
  void* (*address)();
  std::atomic<bool> hidden{false};
};

// The address of a function as a constant, so that the tables stay constant-initialised.
template <auto F>
void* AddressOf() {
  return reinterpret_cast<void*>(F);
}

struct PseudoModule {
  const char* name;  // the documented name
  PseudoSymbol* symbols;
  size_t count;
};

// One table per built-in module; a function that does not exist yet is simply absent.
constinit PseudoSymbol g_kernel32[] = {
    {"GetLastError", &AddressOf<&GetLastError>},
    {"SetLastError", &AddressOf<&SetLastError>},
    {"InitializeSRWLock", &AddressOf<&InitializeSRWLock>},
    {"AcquireSRWLockExclusive", &AddressOf<&AcquireSRWLockExclusive>},
    {"ReleaseSRWLockExclusive", &AddressOf<&ReleaseSRWLockExclusive>},
    {"TryAcquireSRWLockExclusive", &AddressOf<&TryAcquireSRWLockExclusive>},
    {"AcquireSRWLockShared", &AddressOf<&AcquireSRWLockShared>},
    {"ReleaseSRWLockShared", &AddressOf<&ReleaseSRWLockShared>},
    {"TryAcquireSRWLockShared", &AddressOf<&TryAcquireSRWLockShared>},
    {"InitializeConditionVariable", &AddressOf<&InitializeConditionVariable>},
    {"SleepConditionVariableSRW", &AddressOf<&SleepConditionVariableSRW>},
    {"WakeConditionVariable", &AddressOf<&WakeConditionVariable>},
    {"WakeAllConditionVariable", &AddressOf<&WakeAllConditionVariable>},
};

constinit PseudoModule g_pseudoModules[] = {
    {"kernel32.dll", g_kernel32, std::size(g_kernel32)},
    {"Ntdll.dll", nullptr, 0},
    {"User32.dll", nullptr, 0},
    {"Shcore.dll", nullptr, 0},
    {"ucrtbase.dll", nullptr, 0},
};

// ---- Names ------------------------------------------------------------------------------

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

// The name without a trailing ".dll" of any case.
std::string_view Stem(std::string_view name) {
  constexpr std::string_view dll = ".dll";
  if (name.size() >= dll.size() && EqualNoCase(name.substr(name.size() - dll.size()), dll))
    name.remove_suffix(dll.size());
  return name;
}

bool IsPath(std::string_view name) { return name.find_first_of("/\\") != std::string_view::npos; }

PseudoModule* FindPseudoModule(std::string_view name) {
  std::string_view stem = Stem(name);
  for (PseudoModule& m : g_pseudoModules)
    if (EqualNoCase(stem, Stem(m.name))) return &m;
  return nullptr;
}

PseudoModule* AsPseudoModule(HMODULE module) {
  auto* p = reinterpret_cast<PseudoModule*>(module);
  for (PseudoModule& m : g_pseudoModules)
    if (p == &m) return p;
  return nullptr;
}

HMODULE ToHandle(void* dlHandle) { return reinterpret_cast<HMODULE>(dlHandle); }
void* ToDl(HMODULE module) { return reinterpret_cast<void*>(module); }

// The two file names of a stem, in the order they are tried.
void FileNames(std::string_view stem, std::string out[2]) {
  out[0] = "lib";
  out[0].append(stem);
  out[0] += ".so";
  out[1].assign(stem);
  out[1] += ".so";
}

// ---- Directories ------------------------------------------------------------------------

std::string DirectoryOf(const std::string& file) {
  size_t slash = file.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return file.substr(0, slash);
}

std::string AbsoluteFile(const char* name) {
  if (!name || !*name) return {};
  if (name[0] == '/') return name;
  char resolved[PATH_MAX];
  if (realpath(name, resolved)) return resolved;
  return name;
}

const std::string& ExecutableFile() {
  // Process-wide, never destroyed.
  static const std::string* const file = [] {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return new std::string(n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string());
  }();
  return *file;
}

const std::string& LibraryFile() {
  static const std::string* const file = [] {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&LoadLibraryA), &info) && info.dli_fname)
      return new std::string(AbsoluteFile(info.dli_fname));
    return new std::string();
  }();
  return *file;
}

// The own directories searched before the loader's default search.
std::vector<std::string> SearchDirectories() {
  std::vector<std::string> dirs;
  if (!ExecutableFile().empty()) dirs.push_back(DirectoryOf(ExecutableFile()));
  if (!LibraryFile().empty()) {
    std::string dir = DirectoryOf(LibraryFile());
    if (dirs.empty() || dirs[0] != dir) dirs.push_back(dir);
  }
  return dirs;
}

bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// For each of the two file names, the file of the directory whose name equals it but for
// letter case (empty when none); when several do, the smallest name by bytes, so that the
// choice does not depend on the directory order. One pass over the directory.
void FindNoCase(const std::string& dir, const std::string names[2], std::string found[2]) {
  found[0].clear();
  found[1].clear();
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    for (int i = 0; i < 2; ++i)
      if (EqualNoCase(e->d_name, names[i]) &&
          (found[i].empty() || std::strcmp(e->d_name, found[i].c_str()) < 0))
        found[i] = e->d_name;
  }
  closedir(d);
  for (int i = 0; i < 2; ++i)
    if (!found[i].empty()) found[i] = dir + "/" + found[i];
}

// ---- Loaded objects ---------------------------------------------------------------------

// Serialises this layer's calls into the loader. The loader locks itself, but its writes to
// the object list are invisible to the thread sanitizer; recursive, since a constructor run
// by dlopen may load a module in turn (the loader's own lock is recursive in the same way).
std::recursive_mutex& LoaderLock() {
  static std::recursive_mutex* const lock = new std::recursive_mutex;
  return *lock;
}
using LoaderGuard = std::lock_guard<std::recursive_mutex>;

struct LoadedMatch {
  const std::string* names;  // the two file names to match
  std::string path;
};

// "libX.so" matches "libx.so" and a versioned "libx.so.0" or "libx.so.1.2".
bool MatchesFileName(std::string_view base, std::string_view name) {
  if (base.size() < name.size() || !EqualNoCase(base.substr(0, name.size()), name)) return false;
  std::string_view version = base.substr(name.size());
  if (version.empty()) return true;
  if (version.size() < 2 || version[0] != '.') return false;
  for (char c : version.substr(1))
    if (c != '.' && (c < '0' || c > '9')) return false;
  return true;
}

int MatchLoaded(dl_phdr_info* info, size_t, void* data) {
  auto* match = static_cast<LoadedMatch*>(data);
  const char* full = info->dlpi_name;
  if (!full || !*full) return 0;
  const char* slash = std::strrchr(full, '/');
  std::string_view base = slash ? slash + 1 : full;
  if (MatchesFileName(base, match->names[0]) || MatchesFileName(base, match->names[1])) {
    match->path = full;
    return 1;
  }
  return 0;
}

// The file of a loaded object whose file name is one of the stem's two names (letter case
// ignored, a version suffix allowed); empty when none. The loader's list is walked without calling into the loader.
std::string FindLoadedFile(std::string_view stem) {
  std::string names[2];
  FileNames(stem, names);
  LoadedMatch match{names, {}};
  dl_iterate_phdr(&MatchLoaded, &match);
  return match.path;
}

void* DlOpen(const std::string& file, int extra) {
  return dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | extra);
}

// Whether the loader's last failure was a shortage of memory (the loader reports errno
// texts).
bool LoaderRanOutOfMemory() {
  const char* error = dlerror();
  return error && std::strstr(error, std::strerror(ENOMEM));
}

// The loader's map of a module that dlopen returned.
link_map* MapOf(void* handle) {
  link_map* map = nullptr;
  return dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 ? map : nullptr;
}

// The files that a name maps to, in the order they are tried.
std::vector<std::string> CandidateFiles(std::string_view name) {
  std::vector<std::string> files;
  std::string path(name);
  for (char& c : path)
    if (c == '\\') c = '/';
  if (IsPath(name)) {
    size_t slash = path.rfind('/');
    std::string dir = path.substr(0, slash + 1);
    std::string names[2];
    FileNames(Stem(std::string_view(path).substr(slash + 1)), names);
    files.push_back(dir + names[0]);
    files.push_back(dir + names[1]);
    files.push_back(path);
    return files;
  }
  std::string names[2];
  FileNames(Stem(name), names);
  for (const std::string& dir : SearchDirectories()) {
    bool exact = false;
    for (const std::string& n : names) {
      std::string file = dir + "/" + n;
      if (FileExists(file)) {
        files.push_back(file);
        exact = true;
      }
    }
    if (exact) continue;
    std::string found[2];
    FindNoCase(dir, names, found);
    for (const std::string& f : found)
      if (!f.empty()) files.push_back(f);
  }
  // The loader's default search takes a name without "/".
  files.push_back(names[0]);
  files.push_back(names[1]);
  return files;
}

HMODULE ExecutableHandle() {
  static void* const self = dlopen(nullptr, RTLD_NOW);
  return ToHandle(self);
}

// UTF-16 name to UTF-8; false for text that is not valid UTF-16.
bool NarrowName(const VEKUC2Bytes* name, std::string& out) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strToUTF8(nullptr, 0, &length, name, -1, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return false;
  out.assign(static_cast<size_t>(length), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), length, nullptr, name, -1, &status);
  return U_SUCCESS(status) || status == U_STRING_NOT_TERMINATED_WARNING;
}

std::string ModuleFile(HMODULE module) {
  if (!module || module == ExecutableHandle()) return ExecutableFile();
  if (AsPseudoModule(module)) return LibraryFile();
  link_map* map = MapOf(ToDl(module));
  if (!map) return {};
  if (!map->l_name || !*map->l_name) return ExecutableFile();
  return AbsoluteFile(map->l_name);
}

HMODULE Fail(uint32_t code) {
  SetLastError(code);
  return nullptr;
}

}  // namespace

static HMODULE LoadLibraryABody(const char* name) {
  LoaderGuard guard(LoaderLock());
  if (!name) return Fail(ERROR_INVALID_PARAMETER);
  if (PseudoModule* m = FindPseudoModule(name)) return reinterpret_cast<HMODULE>(m);
  std::string_view view(name);
  if (Stem(view).empty()) return Fail(ERROR_MOD_NOT_FOUND);
  if (!IsPath(view)) {
    // A module already loaded under this name is the one Windows would give.
    std::string loaded = FindLoadedFile(Stem(view));
    if (!loaded.empty()) {
      if (void* h = DlOpen(loaded, 0)) return ToHandle(h);
    }
  }
  bool shortage = false;
  for (const std::string& file : CandidateFiles(view)) {
    if (void* h = DlOpen(file, 0)) return ToHandle(h);
    shortage = LoaderRanOutOfMemory() || shortage;
  }
  if (shortage) {
    NoteShortage();
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  return Fail(ERROR_MOD_NOT_FOUND);
}

static HMODULE LoadLibraryWBody(const VEKUC2Bytes* name) {
  if (!name) return Fail(ERROR_INVALID_PARAMETER);
  std::string narrow;
  if (!NarrowName(name, narrow)) return Fail(ERROR_INVALID_NAME);
  return LoadLibraryA(narrow.c_str());
}

HMODULE LoadLibraryBareName(const char* name) {
  if (!name) return Fail(ERROR_INVALID_PARAMETER);
  if (!IsBareName(name)) return Fail(ERROR_INVALID_NAME);
  return LoadLibraryA(name);
}

bool IsBareName(const char* name) {
  return name && *name && !std::strpbrk(name, "/\\") && !std::strstr(name, "..");
}

static HMODULE GetModuleHandleABody(const char* name) {
  LoaderGuard guard(LoaderLock());
  if (!name) return ExecutableHandle();
  if (PseudoModule* m = FindPseudoModule(name)) return reinterpret_cast<HMODULE>(m);
  std::string_view view(name);
  if (Stem(view).empty()) return Fail(ERROR_MOD_NOT_FOUND);
  if (!IsPath(view)) {
    std::string loaded = FindLoadedFile(Stem(view));
    if (!loaded.empty()) {
      if (void* h = DlOpen(loaded, RTLD_NOLOAD)) {
        dlclose(h);  // the reference that RTLD_NOLOAD added
        return ToHandle(h);
      }
    }
    return Fail(ERROR_MOD_NOT_FOUND);
  }
  for (const std::string& file : CandidateFiles(view)) {
    if (void* h = DlOpen(file, RTLD_NOLOAD)) {
      dlclose(h);
      return ToHandle(h);
    }
  }
  return Fail(ERROR_MOD_NOT_FOUND);
}

static HMODULE GetModuleHandleWBody(const VEKUC2Bytes* name) {
  if (!name) return ExecutableHandle();
  std::string narrow;
  if (!NarrowName(name, narrow)) return Fail(ERROR_INVALID_NAME);
  return GetModuleHandleA(narrow.c_str());
}

static uint32_t GetModuleFileNameWBody(HMODULE module, VEKUC2Bytes* buffer, uint32_t size,
                                       bool real) {
  if (!buffer && size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string file;
  {
    LoaderGuard guard(LoaderLock());
    file = ModuleFile(module);
  }
  if (real && !file.empty()) {
    char resolved[PATH_MAX];
    if (realpath(file.c_str(), resolved)) file = resolved;
  }
  if (file.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8WithSub(nullptr, 0, &length, file.data(), static_cast<int32_t>(file.size()), 0xFFFD,
                       nullptr, &status);
  std::u16string wide(static_cast<size_t>(length), u'\0');
  status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(wide.data(), length, nullptr, file.data(), static_cast<int32_t>(file.size()),
                       0xFFFD, nullptr, &status);
  if (size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (wide.size() < size) {
    std::memcpy(buffer, wide.data(), wide.size() * sizeof(VEKUC2Bytes));
    buffer[wide.size()] = u'\0';
    SetLastError(ERROR_SUCCESS);
    return static_cast<uint32_t>(wide.size());
  }
  std::memcpy(buffer, wide.data(), (size - 1) * sizeof(VEKUC2Bytes));
  buffer[size - 1] = u'\0';
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return size;
}

HMODULE LoadLibraryA(const char* name) {
  return NoThrow<HMODULE>(nullptr, [&] { return LoadLibraryABody(name); });
}

HMODULE LoadLibraryW(const VEKUC2Bytes* name) {
  return NoThrow<HMODULE>(nullptr, [&] { return LoadLibraryWBody(name); });
}

HMODULE GetModuleHandleA(const char* name) {
  return NoThrow<HMODULE>(nullptr, [&] { return GetModuleHandleABody(name); });
}

HMODULE GetModuleHandleW(const VEKUC2Bytes* name) {
  return NoThrow<HMODULE>(nullptr, [&] { return GetModuleHandleWBody(name); });
}

uint32_t GetModuleFileNameW(HMODULE module, VEKUC2Bytes* buffer, uint32_t size) {
  return NoThrow<uint32_t>(0, [&] { return GetModuleFileNameWBody(module, buffer, size, false); });
}

uint32_t GetModuleRealFileNameW(HMODULE module, VEKUC2Bytes* buffer, uint32_t size) {
  return NoThrow<uint32_t>(0, [&] { return GetModuleFileNameWBody(module, buffer, size, true); });
}

FARPROC GetProcAddress(HMODULE module, const char* symbol) {
  if (!module) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Ordinals (values below 0x10000) are not served.
  if (reinterpret_cast<uintptr_t>(symbol) < 0x10000) {
    SetLastError(symbol ? ERROR_PROC_NOT_FOUND : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (PseudoModule* m = AsPseudoModule(module)) {
    for (size_t i = 0; i < m->count; ++i) {
      PseudoSymbol& s = m->symbols[i];
      if (std::strcmp(s.name, symbol) == 0 && !s.hidden.load(std::memory_order_acquire))
        return reinterpret_cast<FARPROC>(s.address());
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  void* handle = ToDl(module);
  LoaderGuard guard(LoaderLock());
  void* address = dlsym(handle, symbol);
  // dlsym also searches the module's dependencies; only a definition inside the module
  // itself is answered.
  if (!address || !ModuleContainsAddress(module, address)) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(address);
}

bool ModuleContainsAddress(HMODULE module, const void* address) {
  if (!module || !address || AsPseudoModule(module)) return false;
  LoaderGuard guard(LoaderLock());
  link_map* own = MapOf(ToDl(module));
  link_map* owner = nullptr;
  Dl_info info{};
  return own && dladdr1(address, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) &&
         owner == own;
}

BOOL FreeLibrary(HMODULE module) {
  LoaderGuard guard(LoaderLock());
  if (!module) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (AsPseudoModule(module) || module == ExecutableHandle()) return TRUE;
  if (dlclose(ToDl(module)) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

namespace {

struct RangeSearch {
  uintptr_t base;     // the link map's load address
  uintptr_t dynamic;  // its dynamic section, which identifies the object
  uintptr_t begin = UINTPTR_MAX;
  uintptr_t end = 0;
};

int FindRange(dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<RangeSearch*>(data);
  if (info->dlpi_addr != search->base) return 0;
  bool same = false;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& ph = info->dlpi_phdr[i];
    if (ph.p_type == PT_DYNAMIC && info->dlpi_addr + ph.p_vaddr == search->dynamic) same = true;
  }
  if (!same) return 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    const uintptr_t from = info->dlpi_addr + ph.p_vaddr;
    if (from < search->begin) search->begin = from;
    if (from + ph.p_memsz > search->end) search->end = from + ph.p_memsz;
  }
  return 1;
}

}  // namespace

bool GetModuleAddressRange(HMODULE module, uintptr_t* begin, uintptr_t* end) {
  if (!module || !begin || !end || AsPseudoModule(module)) return false;
  LoaderGuard guard(LoaderLock());
  link_map* map = nullptr;
  if (dlinfo(ToDl(module), RTLD_DI_LINKMAP, &map) != 0 || !map) return false;
  RangeSearch search{static_cast<uintptr_t>(map->l_addr), reinterpret_cast<uintptr_t>(map->l_ld)};
  if (!dl_iterate_phdr(&FindRange, &search) || search.begin >= search.end) return false;
  *begin = search.begin;
  *end = search.end;
  return true;
}


bool IsRegularFile(const char* path) {
  struct stat st {};
  return path && ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

int OpenObjectFile(const char* path, uint64_t* size) {
  if (!path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    SetLastErrorFromErrno(errno);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    SetLastError(ERROR_FILE_NOT_FOUND);
    return -1;
  }
  if (size) *size = static_cast<uint64_t>(st.st_size);
  return fd;
}

bool ReadObjectFile(int fd, uint64_t offset, void* buffer, size_t size) {
  auto* out = static_cast<char*>(buffer);
  while (size > 0) {
    if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
    const ssize_t got = ::pread(fd, out, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    offset += static_cast<uint64_t>(got);
    size -= static_cast<size_t>(got);
  }
  return true;
}

void CloseObjectFile(int fd) {
  if (fd >= 0) ::close(fd);
}

namespace test {
bool HidePseudoSymbol(const char* module, const char* symbol, bool hide) {
  if (!module || !symbol) return false;
  PseudoModule* m = FindPseudoModule(module);
  if (!m) return false;
  for (size_t i = 0; i < m->count; ++i) {
    if (std::strcmp(m->symbols[i].name, symbol) == 0) {
      m->symbols[i].hidden.store(hide, std::memory_order_release);
      return true;
    }
  }
  return false;
}
std::vector<std::string> ModuleFileCandidates(const char* name) {
  if (!name) return {};
  return CandidateFiles(name);
}

std::vector<std::string> ModuleSearchDirectories() { return SearchDirectories(); }
}  // namespace test

}  // namespace vekplat
