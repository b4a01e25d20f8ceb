#include "VEKLibraryTable.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

#include "QALDebugBreak.h"
#include "VEKDbgPrint.h"
#include "VEKInternedNames.h"
#include "platform/base.h"
#include "objectmodel/internal/VEKLibraryLoad.h"
#include "platform/modules.h"

namespace {

constexpr int kGrowth = 50;
// Names that failed to load are remembered up to this many; a further failing name is not
// recorded (and is tried again by its next load), so that names from outside cannot grow
// the table without bound.
constexpr int kMaxFailedNames = 1024;

// The records, sorted by the address of their interned name, and an index of pointers to
// them sorted by module handle. Both arrays have room for a multiple of kGrowth records.
constinit lib_chargee* g_records = nullptr;
constinit lib_chargee** g_index = nullptr;
constinit int g_count = 0;
constinit int g_failedCount = 0;  // records in state VEK_LIB_LOAD_FAILED

bool NameBefore(const lib_chargee& a, const lib_chargee& b) {
  return std::less<const char*>()(a.name, b.name);
}
bool ModuleBefore(const lib_chargee* a, const lib_chargee* b) {
  return std::less<HMODULE>()(a->module, b->module);
}

void SortIndex() { std::sort(g_index, g_index + g_count, &ModuleBefore); }

lib_chargee* FindByName(const char* interned) {
  if (!interned || g_count == 0) return nullptr;
  const lib_chargee key{interned, nullptr, 0, 0};
  lib_chargee* at = std::lower_bound(g_records, g_records + g_count, key, &NameBefore);
  return (at != g_records + g_count && at->name == interned) ? at : nullptr;
}

// The record that a close of this module counts against: among the records of the module
// (two names may load one file), the first that holds a use.
lib_chargee* FindLoadedByModule(HMODULE module) {
  const lib_chargee key{nullptr, module, 0, 0};
  lib_chargee** at = std::lower_bound(g_index, g_index + g_count, &key, &ModuleBefore);
  lib_chargee* any = nullptr;
  for (; at != g_index + g_count && (*at)->module == module; ++at) {
    if ((*at)->state == VEK_LIB_LOADED && (*at)->useCount > 0) return *at;
    any = *at;
  }
  return any;
}

// Gives a record its load result: one more use and the handle, or the failed state.
void SetLoaded(lib_chargee& record, HMODULE module) {
  if (record.state == VEK_LIB_LOAD_FAILED) --g_failedCount;
  if (module) ++record.useCount;
  record.module = module;
  record.state = module ? VEK_LIB_LOADED : VEK_LIB_LOAD_FAILED;
  if (!module) ++g_failedCount;
  SortIndex();
}

// Adds a record at its place in both arrays; false (nothing recorded) when the arrays
// cannot grow or when it would be one failed name too many.
bool AddRecord(const char* interned, HMODULE module) {
  if (!module && g_failedCount >= kMaxFailedNames) return false;
  if (g_count % kGrowth == 0) {
    const size_t capacity = static_cast<size_t>(g_count) + kGrowth;
    auto records = static_cast<lib_chargee*>(vekplat::Alloc(capacity * sizeof(lib_chargee)));
    auto index = static_cast<lib_chargee**>(vekplat::Alloc(capacity * sizeof(lib_chargee*)));
    if (!records || !index) {
      vekplat::Free(records);
      vekplat::Free(index);
      return false;
    }
    if (g_count) std::memcpy(records, g_records, g_count * sizeof(lib_chargee));
    // The index follows the records into their new array.
    for (int i = 0; i < g_count; ++i) index[i] = records + (g_index[i] - g_records);
    vekplat::Free(g_records);
    vekplat::Free(g_index);
    g_records = records;
    g_index = index;
  }
  // A failed load is no use: only a loaded library counts one.
  const lib_chargee added{interned, module, module ? 1 : 0,
                          module ? VEK_LIB_LOADED : VEK_LIB_LOAD_FAILED};
  lib_chargee* at = std::lower_bound(g_records, g_records + g_count, added, &NameBefore);
  std::memmove(at + 1, at, static_cast<size_t>(g_records + g_count - at) * sizeof(lib_chargee));
  *at = added;
  // The records behind the new one moved up by one.
  for (int i = 0; i < g_count; ++i)
    if (g_index[i] >= at) ++g_index[i];
  lib_chargee** slot = std::upper_bound(g_index, g_index + g_count, at, &ModuleBefore);
  std::memmove(slot + 1, slot, static_cast<size_t>(g_index + g_count - slot) * sizeof(lib_chargee*));
  *slot = at;
  ++g_count;
  if (!module) ++g_failedCount;
  return true;
}

// The file the loader loads for a name: "libFoo" (no ".") loads "Foo.dll"; any other name
// is used as given.
class LoadName {
 public:
  explicit LoadName(const char* name) : m_file(const_cast<char*>(name)) {
    if (std::strncmp(name, "lib", 3) != 0 || std::strchr(name, '.')) return;
    const size_t rest = std::strlen(name + 3);
    m_owned = static_cast<char*>(vekplat::Alloc(rest + sizeof(".dll")));
    m_file = m_owned;
    if (!m_owned) return;
    std::memcpy(m_owned, name + 3, rest);
    std::memcpy(m_owned + rest, ".dll", sizeof(".dll"));
  }
  ~LoadName() { vekplat::Free(m_owned); }
  LoadName(const LoadName&) = delete;
  LoadName& operator=(const LoadName&) = delete;
  // Null when memory ran out.
  const char* File() const { return m_file; }

 private:
  char* m_file;
  char* m_owned = nullptr;
};

// The library's load: null when it does not load (a debugger break, see QALDebugBreak),
// *shortage telling whether that was for want of memory.
HMODULE Load(const LoadName& name, bool* shortage) {
  HMODULE module = vekom::internal::LoadComponentLibrary(name.File(), false, shortage);
  if (!module) QALDebugBreak(0);
  return module;
}

// Joins directory, "\" and name (name alone without directory); null when memory runs out.
char* JoinedName(const char* directory, const char* name, const char* suffix) {
  const size_t dirLength = directory ? std::strlen(directory) + 1 : 0;
  const size_t nameLength = std::strlen(name);
  const size_t suffixLength = std::strlen(suffix);
  char* file = static_cast<char*>(vekplat::Alloc(dirLength + nameLength + suffixLength + 1));
  if (!file) return nullptr;
  if (directory) {
    std::memcpy(file, directory, dirLength - 1);
    file[dirLength - 1] = '\\';
  }
  std::memcpy(file + dirLength, name, nameLength);
  std::memcpy(file + dirLength + nameLength, suffix, suffixLength + 1);
  return file;
}

LibraryHandler EntryPoint(const char* library, const char* suffix, const char* symbol,
                          const char* directory, int verbose, int retry) {
  if (!library) return {nullptr, nullptr};
  char* file = JoinedName(directory, library, suffix);
  if (!file) return {nullptr, nullptr};
  HMODULE module = VEKInternLibraryLoad(file, retry);
  vekplat::Free(file);
  if (!module) return {nullptr, nullptr};
  if (!symbol) return {nullptr, module};
  FARPROC address = VEKThrLibraryManager::_FindSymbolInLibrary(symbol, module);
  if (!address && verbose) VEKDbgPrint(stderr, "Invalid Symbol %s in DLL\n", symbol);
  std::fflush(stderr);
  return {address, module};
}

}  // namespace

HMODULE VEKInternLibraryLoad(const char* fileName, int retry) {
  if (!fileName) return nullptr;
  const char* interned = AddStringInDico(fileName, 1);
  if (lib_chargee* record = FindByName(interned)) {
    if (record->state == VEK_LIB_LOADED) {
      ++record->useCount;
      return record->module;
    }
    if (record->state == VEK_LIB_LOAD_FAILED && !retry) return nullptr;
  }
  const LoadName name(fileName);
  if (!name.File()) return nullptr;  // no memory: nothing tried, nothing recorded
  bool shortage = false;
  HMODULE module = Load(name, &shortage);
  // A shortage of memory is reported for this call only: the next load tries again.
  if (!module && shortage) return nullptr;
  // The library's load-time code may have loaded through the table: the records may have
  // moved, and this very name may have been loaded meanwhile.
  lib_chargee* record = FindByName(interned);
  if (!record) {
    // A name that cannot be interned, or a table that cannot grow, leaves the library
    // unrecorded; the handle is still returned.
    if (interned) AddRecord(interned, module);
    return module;
  }
  if (record->state == VEK_LIB_LOADED) {
    // Loaded again from inside its own load: one record counts both uses and holds one
    // reference of the loader.
    if (!module) return nullptr;
    ++record->useCount;
    if (record->module == module) (void)vekplat::FreeLibrary(module);
    return record->module;
  }
  SetLoaded(*record, module);
  return module;
}

const lib_chargee* QueryLoadedLib(const char* name) {
  return name ? FindByName(AddStringInDico(name, 1)) : nullptr;
}

LibraryHandler VEKGetEntryPoint(const char* library, const char* symbol, const char* directory,
                                int verbose, int, int retry) {
  return EntryPoint(library, "", symbol, directory, verbose, retry);
}

LibraryHandler VEKGetFunctionAddress(const char* library, const char* symbol, const char* directory,
                                     int verbose, int, int retry) {
  return EntryPoint(library, ".dll", symbol, directory, verbose, retry);
}

int VEKCloseLibrary(LibraryHandler handler) {
  HMODULE module = handler.module;
  if (!module) return 1;
  if (module == reinterpret_cast<HMODULE>(static_cast<intptr_t>(-1))) return -1;
  lib_chargee* record = g_count ? FindLoadedByModule(module) : nullptr;
  if (!record || record->useCount == 0 || record->state != VEK_LIB_LOADED) return -1;
  if (record->useCount > 1) {
    --record->useCount;
    return 1;
  }
  if (!vekplat::FreeLibrary(module)) return 1;
  record->useCount = 0;
  record->module = nullptr;
  record->state = VEK_LIB_FREED;
  SortIndex();
  return 0;
}
