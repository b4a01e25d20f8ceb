#include "VEKThrLibraryManager.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "QALDebugBreak.h"
#include "QALSysTimer.h"
#include "VEKSmartMutex.h"
#include "platform/base.h"
#include "objectmodel/internal/VEKLibraryLoad.h"
#include "platform/modules.h"
#include "system/internal/LoadTimeSteps.h"
#include "platform/Immortal.h"
#include "objectmodel/internal/VEKThrLibraryManagerTestHooks.h"

VEKThrLoadedLib* VEKThrLibraryManager::_loadedLibraries = nullptr;
int VEKThrLibraryManager::_nbLibs = 0;
VEKThrFoundSymbol* VEKThrLibraryManager::_foundSymbols = nullptr;
int VEKThrLibraryManager::_nbSymbols = 0;

namespace {

constexpr int kGrowth = 10;
// Libraries that failed to load are remembered up to this many; a further failing name is
// not recorded (its next call tries again), so that names from outside, such as message
// classes, cannot grow the cache without bound.
constexpr int kMaxFailedNames = 1024;
constinit int g_failedCount = 0;  // recorded libraries with a null module (under the lock)

// The lock of both caches: constant-initialised in the lazy form, built at load time
// (LibraryManagerLockInit), never destroyed.
constinit vek::internal::Immortal<VEKSmartMutex> g_lock(1);
std::atomic<long long> g_lastLoadMicroseconds{-1};

class Locked {
 public:
  Locked() { g_lock.value.Lock(); }
  ~Locked() { g_lock.value.Unlock(); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
};

char* CopyText(const char* text, const char* suffix = "") {
  const size_t length = std::strlen(text);
  const size_t suffixLength = std::strlen(suffix);
  char* copy = static_cast<char*>(vekplat::Alloc(length + suffixLength + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, text, length);
  std::memcpy(copy + length, suffix, suffixLength + 1);
  return copy;
}

// Makes room for one more record: at every multiple of kGrowth a new array of
// count + kGrowth records receives the old ones. False when memory runs out.
template <class Record>
bool Reserve(Record*& array, int count) {
  if (count % kGrowth != 0) return true;
  auto grown = static_cast<Record*>(vekplat::Alloc((count + kGrowth) * sizeof(Record)));
  if (!grown) return false;
  if (count) std::memcpy(grown, array, count * sizeof(Record));
  vekplat::Free(array);
  array = grown;
  return true;
}

// Inserts the record at its sorted place (after equal ones): the array stays sorted without
// sorting it again.
template <class Record>
void InsertSorted(Record* array, int& count, const Record& record,
                  int (*compare)(const void*, const void*)) {
  int low = 0, high = count;
  while (low < high) {
    const int middle = low + (high - low) / 2;
    if (compare(&array[middle], &record) <= 0)
      low = middle + 1;
    else
      high = middle;
  }
  std::memmove(array + low + 1, array + low, static_cast<size_t>(count - low) * sizeof(Record));
  array[low] = record;
  ++count;
}

}  // namespace

int VEKThrLibraryManager::_CompareLib(const void* a, const void* b) {
  return std::strcmp(static_cast<const VEKThrLoadedLib*>(a)->name,
                     static_cast<const VEKThrLoadedLib*>(b)->name);
}

int VEKThrLibraryManager::_CompareSymbols(const void* a, const void* b) {
  auto x = static_cast<const VEKThrFoundSymbol*>(a);
  auto y = static_cast<const VEKThrFoundSymbol*>(b);
  const int bySymbol = std::strcmp(x->symbol, y->symbol);
  return bySymbol ? bySymbol : std::strcmp(x->library, y->library);
}

int VEKThrLibraryManager::_QueryLoadedLib(const char* name, HMODULE& module,
                                          VEKThrLoadedLib** record) {
  if (!_nbLibs) return 0;
  VEKThrLoadedLib key{const_cast<char*>(name), nullptr};
  auto found = static_cast<VEKThrLoadedLib*>(
      std::bsearch(&key, _loadedLibraries, _nbLibs, sizeof(VEKThrLoadedLib), &_CompareLib));
  if (!found) return 0;
  module = found->module;
  if (record) *record = found;
  return 1;
}

FARPROC VEKThrLibraryManager::_QueryFoundSymbol(const char* library, const char* symbol) {
  if (!_nbSymbols) return nullptr;
  VEKThrFoundSymbol key{const_cast<char*>(library), const_cast<char*>(symbol), nullptr};
  auto found = static_cast<VEKThrFoundSymbol*>(
      std::bsearch(&key, _foundSymbols, _nbSymbols, sizeof(VEKThrFoundSymbol), &_CompareSymbols));
  return found ? found->address : nullptr;
}

void VEKThrLibraryManager::_AddLoadedLib(const char* name, HMODULE module) {
  if (!name || (!module && g_failedCount >= kMaxFailedNames)) return;
  static bool cleanupRegistered = false;  // under the lock
  char* copy = CopyText(name);
  if (!copy) return;
  if (!Reserve(_loadedLibraries, _nbLibs)) {
    vekplat::Free(copy);
    return;
  }
  InsertSorted(_loadedLibraries, _nbLibs, VEKThrLoadedLib{copy, module}, &_CompareLib);
  if (!module) ++g_failedCount;
  if (!cleanupRegistered) {
    cleanupRegistered = true;
    std::atexit(&_Cleanup);
  }
}

void VEKThrLibraryManager::_AddFoundSymbol(const char* library, const char* symbol,
                                           FARPROC address) {
  if (!library || !symbol) return;
  char* libraryCopy = CopyText(library);
  char* symbolCopy = CopyText(symbol);
  Locked lock;
  if (!libraryCopy || !symbolCopy || !Reserve(_foundSymbols, _nbSymbols)) {
    vekplat::Free(libraryCopy);
    vekplat::Free(symbolCopy);
    return;
  }
  InsertSorted(_foundSymbols, _nbSymbols, VEKThrFoundSymbol{libraryCopy, symbolCopy, address},
               &_CompareSymbols);
}

void VEKThrLibraryManager::_Cleanup() {
  Locked lock;
  for (int i = 0; i < _nbLibs; ++i) vekplat::Free(_loadedLibraries[i].name);
  vekplat::Free(_loadedLibraries);
  _loadedLibraries = nullptr;
  _nbLibs = 0;
  g_failedCount = 0;
  for (int i = 0; i < _nbSymbols; ++i) {
    vekplat::Free(_foundSymbols[i].library);
    vekplat::Free(_foundSymbols[i].symbol);
  }
  vekplat::Free(_foundSymbols);
  _foundSymbols = nullptr;
  _nbSymbols = 0;
}

FARPROC VEKThrLibraryManager::_FindSymbolInLibrary(const char* symbol, HMODULE module) {
  return vekplat::GetProcAddress(module, symbol);
}

HMODULE VEKThrLibraryManager::LoadLibraryW(const char* library, int bareNameOnly) {
  if (!library || (bareNameOnly && !vekplat::IsBareName(library))) return nullptr;
  {
    Locked lock;
    HMODULE recorded = nullptr;
    if (_QueryLoadedLib(library, recorded, nullptr)) return recorded;
  }

  // Without memory for the file name nothing was tried: nothing is recorded either.
  char* file = CopyText(library, ".dll");
  if (!file) return nullptr;
  // The load runs outside the lock: two threads may load the same library at once.
  QALSysTimer timer;
  timer.GetTime(nullptr, nullptr);
  bool shortage = false;
  HMODULE module = vekom::internal::LoadComponentLibrary(file, bareNameOnly != 0, &shortage);
  long long elapsed = 0;
  timer.GetTime(&elapsed, nullptr);
  g_lastLoadMicroseconds.store(elapsed, std::memory_order_relaxed);
  vekplat::Free(file);
  if (!module) QALDebugBreak(0);
  // A shortage of memory is reported for this call only: the next call tries again.
  if (!module && shortage) return nullptr;

  Locked lock;
  VEKThrLoadedLib* record = nullptr;
  HMODULE recorded = nullptr;
  if (_QueryLoadedLib(library, recorded, &record)) {
    // Recorded meanwhile by another thread.
    if (!record->module && module) --g_failedCount;
    if (record->module && !module) ++g_failedCount;
    record->module = module;
  } else {
    _AddLoadedLib(library, module);
  }
  return module;
}

VEKThrLibraryHandler VEKThrLibraryManager::GetFunctionAddress(const char* library,
                                                              const char* symbol,
                                                              int bareNameOnly) {
  if (!library || (bareNameOnly && !vekplat::IsBareName(library))) return {nullptr, nullptr};
  if (symbol) {
    Locked lock;
    if (FARPROC cached = _QueryFoundSymbol(library, symbol)) return {cached, nullptr};
  }
  HMODULE module = LoadLibraryW(library, bareNameOnly);
  if (!module || !symbol) return {nullptr, module};
  FARPROC address = _FindSymbolInLibrary(symbol, module);
  if (address) _AddFoundSymbol(library, symbol, address);
  return {address, module};
}

class VEKThrLibraryManagerInternals {
 public:
  static int LibraryCount() { return VEKThrLibraryManager::_nbLibs; }
  static int SymbolCount() { return VEKThrLibraryManager::_nbSymbols; }
  static void Cleanup() { VEKThrLibraryManager::_Cleanup(); }
};

namespace vek::loadtime {
void LibraryManagerLockInit() {
  if (!g_lock.value.IsCreated()) ::new (&g_lock.value) VEKSmartMutex(0);
}
}  // namespace vek::loadtime

namespace vekom::test {
int LibraryManagerLibraryCount() {
  Locked lock;
  return VEKThrLibraryManagerInternals::LibraryCount();
}
int LibraryManagerSymbolCount() {
  Locked lock;
  return VEKThrLibraryManagerInternals::SymbolCount();
}
long long LibraryManagerLastLoadMicroseconds() {
  return g_lastLoadMicroseconds.load(std::memory_order_relaxed);
}
void LibraryManagerCleanup() { VEKThrLibraryManagerInternals::Cleanup(); }
}  // namespace vekom::test
