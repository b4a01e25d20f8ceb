// QALSysPath: look-ups, attributes and times, creating, moving and removing, the
// unreachable-server list, logical names and URLs through RL0GROUP, special places.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "QALConvertError.h"
#include "QALSysEnvironment.h"
#include "QALSysPath.h"
#include "QALSysTrace.h"
#include "QALSysUCAlgorithm.h"
#include "VEKResourceLock.h"
#include "VEKThrLibraryManager.h"
#include "platform/base.h"
#include "platform/files.h"
#include "system/internal/PublishOnce.h"
#include "system/internal/QALSysPathInternals.h"

namespace {

using Internals = QALSysPathInternals;

constexpr HRESULT kUnreachable = HRESULT_FROM_WIN32(ERROR_BAD_NETPATH);       // 0x80070035
constexpr HRESULT kNoHttpInfo = HRESULT_FROM_WIN32(ERROR_DLL_INIT_FAILED);    // 0x8007045A
// FILETIME counts 100-nanosecond ticks from the start of 1601. This is the tick count at the start
// of 1970, so Seconds subtracts it before dividing down to Unix seconds.
constexpr long long kFileTimeEpoch = 116444736000000000LL;

// ---- environment --------------------------------------------------------------------------

// The value of an environment variable (the process environment, then the sibling
// library's application-level values).
bool ReadVariable(const char* name, VEKUnicodeString& value) { return QALGetEnvInt(name, &value); }

// "VEKDSTSETTING", read once: whether it is set, and its integer value.
struct DstSetting {
  // Doubles as the publication flag: seconds is stored first and state last with release order, so
  // a reader that loads 1 or 2 with acquire order also sees the matching seconds.
  std::atomic<int> state{0};  // 0 not read, 1 unset, 2 set
  std::atomic<long long> seconds{0};
};
DstSetting g_dst;

// Returns whether the variable is set and puts its number in seconds. A value that does not start
// with a number parses as 0 and still counts as set, so Seconds then does the local-time round
// trip but adds nothing. Threads that meet state 0 together each read the variable; no lock is
// taken because the result is published through state.
bool DstSeconds(long long& seconds) {
  int state = g_dst.state.load(std::memory_order_acquire);
  if (state == 0) {
    // A count that moves during the read means memory ran short meanwhile, so an "unset" answer
    // may be false. Storing it would keep that answer for the life of the process.
    const long before = vekplat::ShortageCount();
    VEKUnicodeString value;
    const bool set = ReadVariable("VEKDSTSETTING", value);
    const long long parsed = set ? std::strtoll(value.ConvertToChar(), nullptr, 10) : 0;
    if (vekplat::ShortageCount() != before) {
      // Not remembered: read again next time.
      seconds = parsed;
      return set;
    }
    g_dst.seconds.store(parsed, std::memory_order_relaxed);
    state = set ? 2 : 1;
    g_dst.state.store(state, std::memory_order_release);
  }
  seconds = g_dst.seconds.load(std::memory_order_relaxed);
  return state == 2;
}

// The operating-system version with "VEKSysPatchedWin2000SP2", read once.
struct VersionRecord {
  std::atomic<bool> read{false};
  std::atomic<uint32_t> major{0}, minor{0}, servicePack{0};
};
VersionRecord g_version;

// Version numbers for the two rules below. On 5.0 with a service pack below 3, the mere presence
// of the variable, whatever its value, raises the service pack to 3. That turns ServerKeyIsEmpty
// from true to false and BadNetNameMarksServer from false to true.
vekplat::OsVersion Version() {
  if (!g_version.read.load(std::memory_order_acquire)) {
    vekplat::OsVersion v = vekplat::GetOsVersion();
    VEKUnicodeString patched;
    if (v.major == 5 && v.minor == 0 && v.servicePackMajor < 3 &&
        ReadVariable("VEKSysPatchedWin2000SP2", patched))
      v.servicePackMajor = 3;
    g_version.major.store(v.major, std::memory_order_relaxed);
    g_version.minor.store(v.minor, std::memory_order_relaxed);
    g_version.servicePack.store(v.servicePackMajor, std::memory_order_relaxed);
    // Stored last: a thread that sees read as true must also see the three numbers written above.
    g_version.read.store(true, std::memory_order_release);
  }
  return vekplat::OsVersion{g_version.major.load(std::memory_order_relaxed),
                            g_version.minor.load(std::memory_order_relaxed),
                            g_version.servicePack.load(std::memory_order_relaxed)};
}

// Old systems share one key for every server.
bool ServerKeyIsEmpty() {
  // True for 5.0 below service pack 3 and for 5.1 without a service pack. On these, one server
  // that fails makes KnownUnreachable true for every canonical UNC path.
  const vekplat::OsVersion v = Version();
  return v.major == 5 && ((v.minor == 0 && v.servicePackMajor < 3) ||
                          (v.minor == 1 && v.servicePackMajor == 0));
}

// Systems on which ERROR_BAD_NET_NAME also tells that the server is unreachable.
bool BadNetNameMarksServer() {
  // Within major version 5 this is the exact opposite of ServerKeyIsEmpty. For other major
  // versions both are false: with 6.1, for example, keys name single servers and only
  // ERROR_BAD_NETPATH puts one on the list.
  const vekplat::OsVersion v = Version();
  return v.major == 5 && ((v.minor == 0 && v.servicePackMajor >= 3) ||
                          (v.minor == 1 && v.servicePackMajor >= 1) || v.minor >= 2);
}

// ---- the unreachable-server list ----------------------------------------------------------

VEKResourceLock* g_listLock = nullptr;
// Guarded by g_listLock: every entry preceded by ':'.
VEKUC2Bytes* g_list = nullptr;
// Length in UTF-16 units without the terminating zero. With \alpha and \beta listed the text is
// ":\alpha:\beta" and the length 13. Entries are added but not removed, so a listed server stays
// listed until the process ends.
size_t g_listLength = 0;

// May give null when the lock could not be created. Callers check for that and go on as if there
// were no list: nothing is found and nothing is remembered.
VEKResourceLock* ListLock() {
  QALCreateResourceLock(g_listLock, 1);
  return std::atomic_ref<VEKResourceLock*>(g_listLock).load(std::memory_order_acquire);
}

// Holds the list's lock, for reading or for writing, for the life of a scope.
class ListHold {
 public:
  // The lock must not be null, since it is used at once. The mode is kept in m_write because the
  // destructor has to release the same kind of lock that was taken here.
  ListHold(VEKResourceLock* lock, bool write) : m_lock(lock), m_write(write) {
    if (m_write) m_lock->WriteLock();
    else m_lock->ReadLock();
  }
  ~ListHold() {
    if (m_write) m_lock->WriteUnlock();
    else m_lock->ReadUnlock();
  }
  ListHold(const ListHold&) = delete;
  ListHold& operator=(const ListHold&) = delete;

 private:
  VEKResourceLock* m_lock;
  bool m_write;
};

// Whether the list holds the whole key (letter case ignored). An empty key is held by any
// list that is not empty. Caller holds the lock.
bool ListHolds(const VEKUC2Bytes* key, size_t keyLength) {
  // Walks the entries from ':' to ':'. In ":\alpha:\beta" the key \beta (5 units) is first held
  // against units 1 to 6, which are too long, then against units 8 to 12, which match. Comparing
  // lengths first keeps \alph from matching \alpha.
  if (g_listLength == 0) return false;
  if (keyLength == 0) return true;
  size_t i = 0;
  while (i < g_listLength) {
    const size_t start = i + 1;  // after the ':'
    size_t end = start;
    while (end < g_listLength && g_list[end] != u':') ++end;
    if (end - start == keyLength && vekplat::NamesEqualIgnoreCase(g_list + start, key, keyLength))
      return true;
    // end is at the next ':' or at the end of the list, so the loop either starts on the next
    // entry or stops.
    i = end;
  }
  return false;
}

// The key of a canonical UNC path: "\" and the server name.
void ServerKey(const QALSysPathImpl& p, const VEKUC2Bytes* text, size_t n, const VEKUC2Bytes*& key,
               size_t& keyLength) {
  (void)p;
  // The key points into text and is not a copy, so it lives no longer than the path. For
  // \\?\UNC\alpha\docs it starts at unit 7, the scan stops at unit 13, and the length is 13 - 7 =
  // 6, which is \alpha. The text must be canonical and at least 8 units long, as these offsets are
  // fixed.
  key = text + 7;
  size_t end = 8;
  while (end < n && text[end] != u'\\') ++end;
  keyLength = ServerKeyIsEmpty() ? 0 : end - 7;
}

// ---- RL0GROUP -----------------------------------------------------------------------------

using RealPathFunction = int32_t (*)(const VEKUC2Bytes*, VEKUC2Bytes**, int, int, int);
using HttpInfoFunction = int32_t (*)(const char*, _stat64*);

// Only the pointer is kept, so a name stored here must outlive every look-up that may use it.
std::atomic<const char*> g_siblingName{"RL0GROUP"};

struct SiblingSymbol {
  const char* name;
  std::atomic<int> state{0};  // 0 not looked up, 1 found, 2 missing
  std::atomic<FARPROC> address{nullptr};
};
SiblingSymbol g_realPath{"QALGetRealPath"};
SiblingSymbol g_httpInfo{"HttpInfo"};

// The function, looked up once; a look-up that ran out of memory is not remembered.
FARPROC SiblingFunction(SiblingSymbol& symbol) {
  // States 1 and 2 are final. The library name is read only while the state is 0, so a later
  // change of name has no effect on a function already found or found missing.
  const int state = symbol.state.load(std::memory_order_acquire);
  if (state == 1) return symbol.address.load(std::memory_order_relaxed);
  if (state == 2) return nullptr;
  const long before = vekplat::ShortageCount();
  const FARPROC address = VEKThrLibraryManager::GetFunctionAddress(
                              g_siblingName.load(std::memory_order_acquire), symbol.name)
                              .address;
  if (address) {
    // The address goes in before the state, so a thread that reads state 1 cannot pick up a null
    // address.
    symbol.address.store(address, std::memory_order_relaxed);
    symbol.state.store(1, std::memory_order_release);
  } else if (vekplat::ShortageCount() == before) {
    symbol.state.store(2, std::memory_order_release);
  }
  return address;
}

// ---- conversions --------------------------------------------------------------------------

long long Seconds(const FILETIME& ft) {
  // Turns a file time into whole Unix seconds. A count of kFileTimeEpoch + 25,000,000 ticks gives
  // 2, as the division drops the fraction. With "VEKDSTSETTING" set, the value also goes through
  // local time and back, and the variable's seconds are added if daylight saving time was in force
  // at that moment.
  const unsigned long long ticks =
      (static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  long long seconds = (static_cast<long long>(ticks) - kFileTimeEpoch) / 10'000'000;
  long long dst = 0;
  if (DstSeconds(dst)) {
    bool inForce = false;
    seconds = vekplat::LocalTimeRoundTrip(seconds, &inForce);
    if (inForce) seconds += dst;
  }
  return seconds;
}

// Fills the structure from file attributes alone, without opening the file. Fields not set below
// stay zero. st_ctime carries the creation time, not the time of the last status change.
void ToStat(const WIN32_FILE_ATTRIBUTE_DATA& data, _stat64* status) {
  std::memset(status, 0, sizeof *status);
  status->st_size = static_cast<long long>((static_cast<unsigned long long>(data.nFileSizeHigh) << 32) |
                                           data.nFileSizeLow);
  status->st_atime = Seconds(data.ftLastAccessTime);
  status->st_mtime = Seconds(data.ftLastWriteTime);
  status->st_ctime = Seconds(data.ftCreationTime);
  const uint32_t a = data.dwFileAttributes;
  // The attributes carry no per-user rights, so the mode is a rough one: read-only gives read
  // alone, and everything else gives read, write and execute. CanRead and CanWrite therefore try
  // the file itself.
  status->st_mode = static_cast<uint16_t>(((a & FILE_ATTRIBUTE_DIRECTORY) ? VEK_S_IFDIR : VEK_S_IFREG) |
                                          ((a & FILE_ATTRIBUTE_READONLY)
                                               ? VEK_S_IREAD
                                               : (VEK_S_IREAD | VEK_S_IWRITE | VEK_S_IEXEC)));
}

// Must be called before anything else that may change the thread's last error, such as freeing a
// buffer or a further file call.
HRESULT SystemError() { return QALConvertError(static_cast<int>(vekplat::GetLastError()), VEKErrorFamilySystem); }

bool IsDirectoryText(const VEKUC2Bytes* text) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  return vekplat::GetFileAttributesExW(text, &data) &&
         (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The text of the temporary directory with its trailing separator, in a buffer of the
// library's allocation function.
HRESULT TempDirectoryText(VEKUC2Bytes*& text) {
  // GetTempPathW returns the length without the terminator when the text fits, and the needed size
  // with it when it does not. If it returns 300 here, the next attempt allocates 300 units. The
  // attempts are limited because the setting can grow between two calls. On every failure text is
  // left null, so the caller frees it only after S_OK.
  uint32_t size = 261;
  for (int attempt = 0; attempt < 3; ++attempt) {
    text = static_cast<VEKUC2Bytes*>(vekplat::Alloc(size * sizeof(VEKUC2Bytes)));
    if (!text) return E_OUTOFMEMORY;
    const uint32_t n = vekplat::GetTempPathW(size, text);
    if (n == 0) {
      const HRESULT hr = SystemError();
      vekplat::Free(text);
      text = nullptr;
      return hr;
    }
    if (n < size) return S_OK;
    vekplat::Free(text);
    text = nullptr;
    size = n;
  }
  return E_FAIL;
}

// Returns the length without trailing separators and leaves the text alone; callers write the
// terminator themselves. "C:\Temp\" goes from 8 to 7. The first unit is kept even if it is a
// separator, so a text of separators alone does not become empty.
size_t TrimSeparators(const VEKUC2Bytes* text, size_t n) {
  while (n > 1 && (text[n - 1] == u'\\' || text[n - 1] == u'/')) --n;
  return n;
}

// UTF-8 of UTF-16 text in a new buffer of the library's allocation function.
char* NewUtf8(const VEKUC2Bytes* text, size_t n) {
  // One UTF-16 unit needs at most three bytes, and a surrogate pair needs four for its two units,
  // so 3 * n bytes suffice, plus one for the terminator.
  auto* out = static_cast<char*>(vekplat::Alloc(3 * n + 1));
  if (!out) return nullptr;
  char* end = QALSysUCAlgorithm::unchecked::utf16to8(text, text + n, out);
  *end = '\0';
  return out;
}

// ---- texts computed once ------------------------------------------------------------------

char g_absentMark;
// A unique address that no allocation can return. It lets a slot tell "known to have no text" from
// null, which means "not asked yet".
void* const kAbsent = &g_absentMark;

// The text in slot, made by make() the first time; make gives null with absent set when
// there is no text, or null alone when memory ran out (then nothing is remembered).
template <class Make>
void* CachedText(std::atomic<void*>& slot, Make make) {
  // A filled slot is not changed again and its text is not freed, so callers may keep the returned
  // pointer for the life of the process. The price is that later changes to the environment are
  // not seen.
  void* current = slot.load(std::memory_order_acquire);
  if (current) return current == kAbsent ? nullptr : current;
  bool absent = false;
  void* made = make(absent);
  if (!made && !absent) return nullptr;
  void* value = made ? made : kAbsent;
  // Several threads may run make at once. The first exchange wins; a loser frees its own text and
  // returns the winner's, which the failed exchange has put in current, so all callers get the
  // same pointer.
  if (!slot.compare_exchange_strong(current, value, std::memory_order_acq_rel)) {
    vekplat::Free(made);
    return current == kAbsent ? nullptr : current;
  }
  return made;
}

std::atomic<void*> g_homeText{nullptr};
std::atomic<void*> g_documentText{nullptr};
std::atomic<void*> g_tempTextW{nullptr};
std::atomic<void*> g_tempTextA{nullptr};
std::atomic<void*> g_resourceText{nullptr};

// The home directory's text: "USERPROFILE", else the system's home directory.
bool HomeText(VEKUnicodeString& text) {
  // A variable that is set but gives a null string counts as unset here, so the system is asked
  // instead.
  if (ReadVariable("USERPROFILE", text) && !text.IsNull()) return true;
  std::u16string profile;
  if (!vekplat::GetProfileDirectoryW(profile)) return false;
  return Internals::MakeString(text, profile.data(), profile.size());
}

// ---- the trace "QALSysPath" ---------------------------------------------------------------

std::atomic<QALSysTrace*> g_trace{nullptr};

QALSysTrace* PathTrace() {
  return vek::internal::PublishOnce(
      g_trace, [] { return new QALSysTrace("QALSysPath"); }, [](QALSysTrace* t) { delete t; });
}

}  // namespace

// ---- internals ----------------------------------------------------------------------------

bool QALSysPathInternals::KnownUnreachable(const QALSysPathImpl& p) {
  // The canonical bit is required because ServerKey reads the server name at a fixed place in the
  // text. A path not yet canonical is reported as not known, so callers canonicalize first.
  if (!(p.m_typeMask & QALSysPathTypeUNC) || !(p.m_typeMask & QALSysPathCanonical)) return false;
  VEKResourceLock* lock = ListLock();
  if (!lock) return false;
  const VEKUC2Bytes* key;
  size_t keyLength;
  ServerKey(p, p.m_path, p.m_length, key, keyLength);
  ListHold hold(lock, false);
  return ListHolds(key, keyLength);
}

void QALSysPathInternals::AddUnreachable(const QALSysPathImpl& p) {
  VEKResourceLock* lock = ListLock();
  if (!lock) return;
  const VEKUC2Bytes* key;
  size_t keyLength;
  ServerKey(p, p.m_path, p.m_length, key, keyLength);
  ListHold hold(lock, true);
  // Checked again under the write lock, because another thread may have added the same server
  // since the caller looked. Without this the list would collect duplicates.
  if (ListHolds(key, keyLength)) return;
  // Old text, one ':' and the key: ":\alpha" (7) with \beta (5) gives 7 + 1 + 5 = 13. The new
  // buffer is complete before the old one is freed, so a failed allocation leaves the list as it
  // was.
  const size_t length = g_listLength + 1 + keyLength;
  auto* list = static_cast<VEKUC2Bytes*>(vekplat::Alloc((length + 1) * sizeof(VEKUC2Bytes)));
  if (!list) return;  // not remembered; the look-up still fails
  if (g_listLength) std::memcpy(list, g_list, g_listLength * sizeof(VEKUC2Bytes));
  list[g_listLength] = u':';
  std::memcpy(list + g_listLength + 1, key, keyLength * sizeof(VEKUC2Bytes));
  list[length] = 0;
  vekplat::Free(g_list);
  g_list = list;
  g_listLength = length;
}

HRESULT QALSysPathInternals::Translate(QALSysPathImpl& p) {
  // The real path is asked for once per object and then kept in m_translatedName. A failure is not
  // kept, so the next call asks again.
  if (!p.m_translatedName.IsNull()) return S_OK;
  const auto realPath = reinterpret_cast<RealPathFunction>(SiblingFunction(g_realPath));
  if (!realPath) return E_FAIL;
  VEKUC2Bytes* real = nullptr;
  HRESULT hr = realPath(p.m_path, &real, 0, 0, 1);
  if (SUCCEEDED(hr) && real && !MakeString(p.m_translatedName, real, Length(real)))
    hr = E_OUTOFMEMORY;
  // This buffer comes from the sibling library and is released with the C runtime's free, not with
  // vekplat::Free as the buffers allocated here are.
  std::free(real);
  // Success codes other than S_OK count as failure too. They are turned into E_FAIL, since callers
  // test with FAILED and would otherwise go on without a translated name.
  if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
  return p.m_translatedName.IsNull() ? E_FAIL : S_OK;
}

// Gives the text to hand to the file system: the canonical path itself, or the translated name for
// a logical one. The pointer belongs to p and must not be freed; it becomes stale once p's path or
// translated name changes.
HRESULT QALSysPathInternals::Target(QALSysPathImpl& p, const VEKUC2Bytes*& target) {
  HRESULT hr = Canonicalize(p);
  if (FAILED(hr)) return hr;
  if (!(p.m_typeMask & QALSysPathTypeDLName)) {
    target = p.m_path;
    return S_OK;
  }
  hr = Translate(p);
  if (FAILED(hr)) return hr;
  target = p.m_translatedName.ConvertToUCChar();
  return target ? S_OK : E_OUTOFMEMORY;
}

// The common look-up behind Stat, Exists and the tests below. URLs go to the sibling library on
// every call and bypass the cache. Other paths are answered from m_attributes unless refresh is
// set; otherwise they are looked up and the cache is renewed, or marked invalid if the look-up
// fails.
HRESULT QALSysPathInternals::Lookup(QALSysPathImpl& p, _stat64* status, bool refresh) {
  if (!p.m_path) return E_FAIL;
  HRESULT hr = Canonicalize(p);
  if (FAILED(hr)) return hr;
  if (IsUrl(p.m_typeMask)) {
    const auto httpInfo = reinterpret_cast<HttpInfoFunction>(SiblingFunction(g_httpInfo));
    if (!httpInfo) return kNoHttpInfo;
    VEKUnicodeString url;
    if (!MakeString(url, p.m_path, p.m_length)) return E_OUTOFMEMORY;
    // The sibling function is always given a buffer to fill, even when the caller wants no status.
    _stat64 local;
    return httpInfo(url.ConvertToChar(), status ? status : &local);
  }
  if (p.m_cacheValid && !refresh) {
    if (status) ToStat(p.m_attributes, status);
    return S_OK;
  }
  // Comes before the file system call, which can block for a long time on a dead server. It also
  // applies with refresh set, so a refresh does not retry a listed server. A valid cache is used
  // first, so cached attributes can still be returned for such a server.
  if (KnownUnreachable(p)) return kUnreachable;
  const VEKUC2Bytes* target = nullptr;
  hr = Target(p, target);
  if (FAILED(hr)) {
    p.m_cacheValid = 0;
    return hr;
  }
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!vekplat::GetFileAttributesExW(target, &data)) {
    // Read at once, because AddUnreachable makes calls of its own that could replace the last
    // error.
    const uint32_t error = vekplat::GetLastError();
    p.m_cacheValid = 0;
    if ((p.m_typeMask & QALSysPathTypeUNC) &&
        (error == ERROR_BAD_NETPATH || (error == ERROR_BAD_NET_NAME && BadNetNameMarksServer())))
      AddUnreachable(p);
    return QALConvertError(static_cast<int>(error), VEKErrorFamilySystem);
  }
  p.m_attributes = data;
  p.m_cacheValid = 1;
  if (status) ToStat(data, status);
  return S_OK;
}

void QALSysPathInternals::TracePath(const char* text, const QALSysPathImpl* p) {
  QALSysTrace* trace = PathTrace();
  // Tested before the path is converted, so that a trace that is off costs no allocation. If the
  // conversion runs out of memory, the line is still written, with an empty path.
  if (!trace || !trace->IsActive() || !trace->IsConfigured()) return;
  char* path = p && p->m_path ? NewUtf8(p->m_path, p->m_length) : nullptr;
  trace->Info("%s : Path is %s", text ? text : "", path ? path : "");
  vekplat::Free(path);
}

// ---- QALSysPath: file system --------------------------------------------------------------

HRESULT QALSysPath::Stat(_stat64* status, bool refresh) {
  if (!m_impl) return E_POINTER;
  return Internals::Lookup(*m_impl, status, refresh);
}

// False means that the look-up failed for whatever reason, including an unreachable server, a
// failed translation or lack of memory, and not only that the path is absent.
bool QALSysPath::Exists(bool refresh) { return SUCCEEDED(Stat(nullptr, refresh)); }

bool QALSysPath::IsDirectory(bool refresh) {
  if (!m_impl) return false;
  _stat64 status;
  if (FAILED(Internals::Lookup(*m_impl, &status, refresh))) return false;
  return (status.st_mode & VEK_S_IFDIR) != 0;
}

bool QALSysPath::IsFile(bool refresh) {
  if (!m_impl) return false;
  _stat64 status;
  if (FAILED(Internals::Lookup(*m_impl, &status, refresh))) return false;
  return (status.st_mode & VEK_S_IFREG) != 0;
}

bool QALSysPath::CanRead(bool refresh) {
  if (!m_impl) return false;
  if (FAILED(Internals::Lookup(*m_impl, nullptr, refresh))) return false;
  if (IsUrl()) return true;
  const uint32_t a = m_impl->m_attributes.dwFileAttributes;
  // Directories and read-only files count as readable without a test. Any other file is opened for
  // reading to find out, so a file that cannot be opened at the moment is reported as not
  // readable.
  if (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) return true;
  const VEKUC2Bytes* target = nullptr;
  return SUCCEEDED(Internals::Target(*m_impl, target)) && vekplat::CanOpenFileW(target, false);
}

bool QALSysPath::CanWrite(bool refresh) {
  if (!m_impl || IsUrl()) return false;
  if (FAILED(Internals::Lookup(*m_impl, nullptr, refresh))) return false;
  const uint32_t a = m_impl->m_attributes.dwFileAttributes;
  if (a & FILE_ATTRIBUTE_READONLY) return false;
  const VEKUC2Bytes* target = nullptr;
  if (FAILED(Internals::Target(*m_impl, target))) return false;
  if (!(a & FILE_ATTRIBUTE_DIRECTORY)) return vekplat::CanOpenFileW(target, true);
  // A directory's attributes do not tell whether files may be created in it, so one is created
  // there and deleted again. The call thus touches the disk and can change the directory's write
  // time.
  std::u16string probe;
  if (!vekplat::CreateTempFileW(target, u"QALSysPathImpl::canWrite", probe)) return false;
  (void)vekplat::DeleteFileW(probe.c_str());
  return true;
}

// For files the unreachable list is consulted before the cache, the other way round from Lookup,
// so cached times are not given out for a listed server. On failure both outputs keep their old
// values.
HRESULT QALSysPath::GetTimes(long long& lastWrite, long long& lastAccess) {
  if (!m_impl) return E_POINTER;
  if (IsUrl()) {
    _stat64 status;
    if (FAILED(Internals::Lookup(*m_impl, &status, false))) return E_FAIL;
    lastWrite = status.st_mtime;
    lastAccess = status.st_atime;
    return S_OK;
  }
  if (FAILED(Internals::Canonicalize(*m_impl))) return E_FAIL;
  if (Internals::KnownUnreachable(*m_impl)) return kUnreachable;
  if (!m_impl->m_cacheValid && FAILED(Internals::Lookup(*m_impl, nullptr, true))) return E_FAIL;
  lastWrite = Seconds(m_impl->m_attributes.ftLastWriteTime);
  lastAccess = Seconds(m_impl->m_attributes.ftLastAccessTime);
  return S_OK;
}

HRESULT QALSysPath::SetTimes(long long modification, long long access) {
  if (!m_impl) return E_POINTER;
  if (IsUrl()) return E_FAIL;
  HRESULT hr = Internals::Canonicalize(*m_impl);
  if (FAILED(hr)) return hr;
  if (Internals::KnownUnreachable(*m_impl)) return kUnreachable;
  const VEKUC2Bytes* target = nullptr;
  hr = Internals::Target(*m_impl, target);
  if (FAILED(hr)) return hr;
  // The helper takes the access time first, the reverse of this method's parameters. Its result is
  // a C runtime error number, hence the runtime family in the conversion instead of SystemError.
  const int err = vekplat::WUtime64(target, access, modification);
  if (err != 0) return QALConvertError(err, VEKErrorFamilyRuntimeFile);
  // The cached attributes still hold the old times, so the next query has to read them again.
  m_impl->m_cacheValid = 0;
  return S_OK;
}

HRESULT QALSysPath::Chmod(int mode) {
  if (!m_impl) return E_POINTER;
  if (IsUrl()) return E_FAIL;
  const VEKUC2Bytes* target = nullptr;
  const HRESULT hr = Internals::Target(*m_impl, target);
  if (FAILED(hr)) return hr;
  if (vekplat::WChmod(target, mode) != 0) return SystemError();
  m_impl->m_cacheValid = 0;
  return S_OK;
}

HRESULT QALSysPath::MakeDir() {
  if (!m_impl) return E_POINTER;
  if (IsUrl()) return E_FAIL;
  HRESULT hr = Internals::Canonicalize(*m_impl);
  if (FAILED(hr)) return hr;
  m_impl->m_cacheValid = 0;
  // For a logical name the real path is parsed into an object of its own, because parentEnd needs
  // the type and prefix length of the real path. It must live as long as path points to it.
  QALSysPathImpl translated;
  QALSysPathImpl* path = m_impl;
  if (m_impl->m_typeMask & QALSysPathTypeDLName) {
    const VEKUC2Bytes* target = nullptr;
    hr = Internals::Target(*m_impl, target);
    if (FAILED(hr)) return hr;
    hr = Internals::Build(translated, target, Internals::Length(target));
    if (FAILED(hr)) return hr;
    path = &translated;
  }
  const VEKUC2Bytes* text = path->m_path;
  const size_t n = path->m_length;
  const size_t prefix = path->m_prefixLength;
  auto* scratch = static_cast<VEKUC2Bytes*>(vekplat::Alloc((n + 1) * sizeof(VEKUC2Bytes)));
  if (!scratch) return E_OUTOFMEMORY;
  std::memcpy(scratch, text, (n + 1) * sizeof(VEKUC2Bytes));
  // Creates the directory scratch[0, end); S_OK also when it is there already.
  auto create = [&](size_t end, uint32_t& error) {
    // The text is cut by a zero at end and restored afterwards, so one buffer serves every level.
    // The error is saved before IsDirectoryText, whose file call may replace it. A file of the
    // same name is still a failure.
    const VEKUC2Bytes saved = scratch[end];
    scratch[end] = 0;
    bool made = vekplat::CreateDirectoryW(scratch);
    error = made ? ERROR_SUCCESS : vekplat::GetLastError();
    if (!made && error == ERROR_ALREADY_EXISTS && IsDirectoryText(scratch)) made = true;
    scratch[end] = saved;
    return made;
  };
  // The end of the parent of scratch[0, end), or 0 when it has none; a drive root keeps
  // its separator.
  auto parentEnd = [&](size_t end) -> size_t {
    for (size_t i = end; i > prefix; --i) {
      if (text[i - 1] != u'\\') continue;
      const size_t q = i - 1;
      if (q == prefix && (path->m_typeMask & QALSysPathTypeDrive) && q >= 1 && text[q - 1] == u':')
        return q + 1 < end ? q + 1 : 0;
      return q;
    }
    return 0;
  };
  // Up from the path to the first directory that exists or can be made ...
  size_t end = n;
  uint32_t error = ERROR_SUCCESS;
  hr = S_OK;
  while (!create(end, error)) {
    const size_t up = parentEnd(end);
    // Only a missing parent is a reason to climb. Any other error, such as denied access, would
    // not be cured by making a parent, so it is reported at once.
    if ((error != ERROR_PATH_NOT_FOUND && error != ERROR_FILE_NOT_FOUND) || up == 0) {
      hr = QALConvertError(static_cast<int>(error), VEKErrorFamilySystem);
      break;
    }
    end = up;
  }
  // ... then down again, one component at a time.
  while (SUCCEEDED(hr) && end < n) {
    size_t next = end + 1;
    while (next < n && text[next] != u'\\') ++next;
    end = next;
    if (!create(end, error)) hr = QALConvertError(static_cast<int>(error), VEKErrorFamilySystem);
  }
  vekplat::Free(scratch);
  return hr;
}

// Both paths must be plain file system paths; logical names are refused, not translated.
// Afterwards this object still holds the source path, so a later look-up asks for the old place.
HRESULT QALSysPath::Move(const QALSysPath& target) {
  if (!m_impl || !target.m_impl) return E_POINTER;
  for (const uint32_t type : {GetTypeMask() & 0xFF, target.GetTypeMask() & 0xFF})
    if (type == QALSysPathTypeInvalid || type == QALSysPathTypeDLName ||
        type == QALSysPathTypeHttp || type == QALSysPathTypeHttps)
      return E_FAIL;
  if (FAILED(Internals::Canonicalize(*m_impl)) || FAILED(Internals::Canonicalize(*target.m_impl)))
    return E_FAIL;
  m_impl->m_cacheValid = 0;
  if (!vekplat::MoveFileW(m_impl->m_path, target.m_impl->m_path)) return SystemError();
  return S_OK;
}

// Only the value 1 asks for the contents to be removed too; any other number, even a non-zero one,
// passes false. The attributes are read afresh instead of from the cache, since the choice between
// link, directory and file depends on what is there now.
HRESULT QALSysPath::Remove(int recursive) {
  if (!m_impl) return E_POINTER;
  if (IsUrl()) return E_FAIL;
  const VEKUC2Bytes* target = nullptr;
  const HRESULT hr = Internals::Target(*m_impl, target);
  if (FAILED(hr)) return hr;
  // Dropped before the attempt, because a recursive removal that fails halfway may already have
  // changed the directory.
  m_impl->m_cacheValid = 0;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!vekplat::GetFileAttributesExW(target, &data)) return E_FAIL;
  const uint32_t a = data.dwFileAttributes;
  BOOL removed;
  if (a & FILE_ATTRIBUTE_REPARSE_POINT) {
    // A link: the link itself, never what it points to.
    removed = (a & FILE_ATTRIBUTE_DIRECTORY) ? vekplat::RemoveDirectoryW(target)
                                             : vekplat::DeleteFileW(target);
  } else if (a & FILE_ATTRIBUTE_DIRECTORY) {
    removed = vekplat::RemoveDirectoryTreeW(target, recursive == 1);
  } else {
    removed = vekplat::DeleteFileW(target);
  }
  return removed ? S_OK : SystemError();
}

// Gives the real path for logical names only; for other types it returns false and leaves real
// unchanged.
bool QALSysPath::getTranslatedPath(VEKUnicodeString& real) {
  if (!m_impl || !(m_impl->m_typeMask & QALSysPathTypeDLName)) return false;
  if (FAILED(Internals::Canonicalize(*m_impl)) || FAILED(Internals::Translate(*m_impl))) return false;
  real = m_impl->m_translatedName;
  return true;
}

// ---- special places -----------------------------------------------------------------------

HRESULT QALSysPath::getTempDirectory(QALSysPath& directory) {
  if (!directory.m_impl) return E_POINTER;
  VEKUC2Bytes* text = nullptr;
  HRESULT hr = TempDirectoryText(text);
  if (FAILED(hr)) return hr;
  text[TrimSeparators(text, Internals::Length(text))] = 0;
  hr = directory.Set(text);
  vekplat::Free(text);
  return hr;
}

// The temporary file is created on disk, not just named, and it is the caller's to delete. Without
// a directory the system's temporary directory is used.
HRESULT QALSysPath::GetTempFilePath(QALSysPath& path, const VEKUC2Bytes* prefix,
                                    const QALSysPath* directory) {
  if (!path.m_impl) return E_POINTER;
  VEKUC2Bytes* temp = nullptr;
  const VEKUC2Bytes* dir = nullptr;
  if (directory) {
    if (!directory->m_impl) return E_POINTER;
    if (directory->IsUrl()) return E_FAIL;
    const HRESULT hr = Internals::Target(*directory->m_impl, dir);
    if (FAILED(hr)) return hr;
  } else {
    const HRESULT hr = TempDirectoryText(temp);
    if (FAILED(hr)) return hr;
    dir = temp;
  }
  std::u16string name;
  const bool made = vekplat::CreateTempFileW(dir, prefix, name);
  // Worked out before temp is freed, so that freeing cannot change the last error. When a
  // directory was given, dir points into that object and temp is still null.
  const HRESULT hr = made ? path.Set(name.c_str()) : SystemError();
  vekplat::Free(temp);
  return hr;
}

HRESULT QALSysPath::QALSysPathHome(QALSysPath& home) {
  if (!home.m_impl) return E_POINTER;
  VEKUnicodeString text;
  if (!HomeText(text)) return SystemError();
  return home.Set(text);
}

HRESULT QALSysPath::QALSysPathDocument(QALSysPath& documents) {
  if (!documents.m_impl) return E_POINTER;
  std::u16string folder;
  const HRESULT hr =
      vekplat::SHGetFolderPathW(vekplat::CSIDL_COMMON_DOCUMENTS | vekplat::CSIDL_FLAG_CREATE, folder);
  if (FAILED(hr)) return hr;
  return documents.Set(folder.c_str());
}

const char* QALSysPathImplGetHomeDirectoryPathA() {
  return static_cast<const char*>(CachedText(g_homeText, [](bool& absent) -> void* {
    VEKUnicodeString text;
    if (!HomeText(text)) {
      // Lack of memory is the one failure that is not final. Any other one is stored, and later
      // calls then return null without asking the system again.
      absent = vekplat::GetLastError() != ERROR_NOT_ENOUGH_MEMORY;
      return nullptr;
    }
    const VEKUC2Bytes* units = text.ConvertToUCChar();
    return units ? NewUtf8(units, static_cast<size_t>(text.GetLengthInChar())) : nullptr;
  }));
}

const char* QALSysPathImplGetDocumentDirectoryPathA() {
  return static_cast<const char*>(CachedText(g_documentText, [](bool& absent) -> void* {
    std::u16string folder;
    const HRESULT hr = vekplat::SHGetFolderPathW(
        vekplat::CSIDL_COMMON_DOCUMENTS | vekplat::CSIDL_FLAG_CREATE, folder);
    if (FAILED(hr)) {
      absent = hr != E_OUTOFMEMORY;
      return nullptr;
    }
    return NewUtf8(folder.data(), folder.size());
  }));
}

const VEKUC2Bytes* QALSysPathImplGetTemporaryDirectoryPathW() {
  return static_cast<const VEKUC2Bytes*>(CachedText(g_tempTextW, [](bool& absent) -> void* {
    VEKUC2Bytes* text = nullptr;
    const HRESULT hr = TempDirectoryText(text);
    if (FAILED(hr)) {
      absent = hr != E_OUTOFMEMORY;
      return nullptr;
    }
    text[TrimSeparators(text, Internals::Length(text))] = 0;
    return text;
  }));
}

const char* QALSysPathImplGetTemporaryDirectoryPathA() {
  return static_cast<const char*>(CachedText(g_tempTextA, [](bool& absent) -> void* {
    const VEKUC2Bytes* wide = QALSysPathImplGetTemporaryDirectoryPathW();
    if (!wide) {
      // A null wide text has two meanings. The slot tells them apart: kAbsent is final and is
      // passed on, while an empty slot means that memory ran out, so the next call tries again.
      absent = g_tempTextW.load(std::memory_order_acquire) == kAbsent;
      return nullptr;
    }
    return NewUtf8(wide, Internals::Length(wide));
  }));
}

const char* QALSysPathImplGetResourceDirectoryPathA() {
  return static_cast<const char*>(CachedText(g_resourceText, [](bool& absent) -> void* {
    VEKUnicodeString value;
    const char* text = ReadVariable("VEKInstallPath", value) ? value.ConvertToChar() : "";
    // An empty first entry counts as no directory at all, even if others follow it. Otherwise the
    // text up to the first ';' is taken: "C:\App;D:\App" gives the 6 characters "C:\App".
    if (!text[0] || text[0] == ';') {
      absent = true;
      return nullptr;
    }
    const size_t n = std::strcspn(text, ";");
    auto* copy = static_cast<char*>(vekplat::Alloc(n + 1));
    if (!copy) return nullptr;
    std::memcpy(copy, text, n);
    copy[n] = '\0';
    return copy;
  }));
}

// ---- official variables -------------------------------------------------------------------

HRESULT QALSysOfficialVariableManager::setOfficialVariable(QALSysOfficialPathVariable index,
                                                           const QALSysPath& path) {
  if (index < 0 || index >= QALSysOfficialPathVariableCount) return E_FAIL;
  // All checks run on a copy, which is moved into the slot only once they have passed, so a
  // refused path leaves the previous value in place.
  QALSysPath copy(path);
  if (!Internals::Impl(copy)) return E_OUTOFMEMORY;
  if (!copy.IsDirectory()) return E_FAIL;
  m_paths[index] = std::move(copy);
  return S_OK;
}

HRESULT QALSysOfficialVariableManager::getPathFromOfficialVariable(QALSysOfficialPathVariable index,
                                                                   QALSysPath& path) const {
  if (index < 0 || index >= QALSysOfficialPathVariableCount) return E_FAIL;
  QALSysPath copy(m_paths[index]);
  // A copy without an implementation is an error only if the stored path has one, for then the
  // copying ran out of memory. A slot that has none itself is handed out as it is, with S_OK.
  if (!Internals::Impl(copy) && Internals::Impl(m_paths[index])) return E_OUTOFMEMORY;
  path = std::move(copy);
  return S_OK;
}

// ---- test hooks ---------------------------------------------------------------------------

namespace vek::test {

// Call this before the first look-up of a logical name or URL, as functions already resolved are
// kept. The text is not copied and must stay valid; null restores the default name.
void SetPathSiblingLibrary(const char* name) {
  g_siblingName.store(name ? name : "RL0GROUP", std::memory_order_release);
}

// Returns a copy made under the read lock, in the list's own form with a ':' before each entry.
// The text is null if the lock could not be created.
VEKUnicodeString UnreachableServerList() {
  VEKUnicodeString text;
  VEKResourceLock* lock = ListLock();
  if (!lock) return text;
  ListHold hold(lock, false);
  Internals::MakeString(text, g_list, g_listLength);
  return text;
}

}  // namespace vek::test
