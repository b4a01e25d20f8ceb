#include "VEKThrLibraryManagerAndroid.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "VEKMutex.h"
#include "objectmodel/internal/ElfNeededNames.h"
#include "platform/base.h"

namespace {

constexpr size_t kDirectoryTextSize = 4096;
constexpr int kRingSlots = 7;
constexpr size_t kRingNameSize = 512;
// A name that stands this many levels higher on the walk's own path ends the walk as a
// cycle. Shorter cycles are caught by the ring of recent names; this stops the ones the
// ring cannot see (seven or more objects, each named once in the ring's window).
constexpr int kPathCycleDistance = kRingSlots;

// Process-wide state: fixed once, never freed.
std::atomic<char**> g_searchList{nullptr};
std::atomic<VEKMutex*> g_loaderMutex{nullptr};
std::atomic<VEKThrLibraryManagerAndroidReport> g_report{nullptr};
std::atomic<VEKThrLibraryManagerAndroidCycle> g_cycle{nullptr};

void IgnoreReport(const char*, int, int, int) {}
void IgnoreCycle(const char*, const char*) {}

struct Record {
  int flags;
  int depth;
  char* name;
  int result;
  Record* next;      // next older
  Record* previous;  // next newer
};

struct RingSlot {
  uint32_t hash;
  char name[kRingNameSize];
};

// Everything one top-level walk reads and writes. Each top-level walk has its own, so a
// callback that starts another walk leaves the one being reported intact.
struct WalkState {
  Record* head = nullptr;  // newest
  Record* tail = nullptr;  // oldest
  RingSlot ring[kRingSlots] = {};
  int ringIndex = 0;
  char partner[kRingNameSize] = {};
};

// One object on the path from the named object down to the one being walked.
struct PathFrame {
  const char* name;
  int depth;
  const PathFrame* parent;
};

char* CopyText(const char* text) {
  const size_t length = std::strlen(text) + 1;
  char* copy = static_cast<char*>(vekplat::Alloc(length));
  if (copy) std::memcpy(copy, text, length);
  return copy;
}

// Copies text into a fixed buffer, cut to fit and always terminated.
void CopyCut(char* buffer, size_t size, const char* text) {
  std::snprintf(buffer, size, "%s", text);
}

void FreeList(char** list) {
  if (!list) return;
  for (char** p = list; *p; ++p) vekplat::Free(*p);
  vekplat::Free(list);
}

void FreeRecords(WalkState& state) {
  for (Record* r = state.head; r;) {
    Record* next = r->next;
    vekplat::Free(r->name);
    vekplat::Delete(r);
    r = next;
  }
  state.head = state.tail = nullptr;
}

void AddRecord(WalkState& state, int flags, int depth, const char* name, int result) {
  Record* record = vekplat::New<Record>();
  if (!record) return;
  record->name = CopyText(name);
  if (!record->name) {
    vekplat::Delete(record);
    return;
  }
  record->flags = flags;
  record->depth = depth;
  record->result = result;
  record->previous = nullptr;
  record->next = state.head;
  if (state.head)
    state.head->previous = record;
  else
    state.tail = record;
  state.head = record;
}

const Record* FindRecord(const WalkState& state, const char* name) {
  for (const Record* r = state.head; r; r = r->next)
    if (std::strcmp(r->name, name) == 0) return r;
  return nullptr;
}

bool IsRegularFile(const char* path) {
  try {
    std::error_code error;
    return std::filesystem::is_regular_file(std::filesystem::path(path), error);
  } catch (...) {
    return false;
  }
}

// The path where the object lies (from vekplat::Alloc), or null when it is not found.
char* Search(const char* name) {
  char** list = g_searchList.load(std::memory_order_acquire);
  if (!list) return nullptr;
  if (name[0] == '/') return IsRegularFile(name) ? CopyText(name) : nullptr;
  const size_t nameLength = std::strlen(name);
  for (char** directory = list + 1; *directory; ++directory) {
    const size_t directoryLength = std::strlen(*directory);
    char* path = static_cast<char*>(vekplat::Alloc(directoryLength + 1 + nameLength + 1));
    if (!path) continue;
    std::memcpy(path, *directory, directoryLength);
    path[directoryLength] = '/';
    std::memcpy(path + directoryLength + 1, name, nameLength + 1);
    if (IsRegularFile(path)) return path;
    vekplat::Free(path);
  }
  return nullptr;
}

// Skips the first three characters; a shorter name hashes as empty.
uint32_t RingHash(const char* name) {
  uint32_t h = 5381;
  const size_t length = std::strlen(name);
  for (size_t i = 3; i < length; ++i)
    h = h * 33u + static_cast<uint32_t>(static_cast<signed char>(name[i]));
  return h;
}

void EmptyRing(WalkState& state) {
  for (RingSlot& slot : state.ring) slot.hash = 0;
  state.ringIndex = 0;
}

// Records the name among the seven most recent and tells whether two of them repeat.
bool RingFindsCycle(WalkState& state, const char* name) {
  RingSlot& slot = state.ring[state.ringIndex];
  CopyCut(slot.name, sizeof slot.name, name);
  slot.hash = RingHash(name);
  state.ringIndex = (state.ringIndex + 1) % kRingSlots;
  if (state.ring[kRingSlots - 1].hash == 0) return false;
  for (int i = 0; i < kRingSlots; ++i) {
    for (int j = i + 1; j < kRingSlots; ++j) {
      if (state.ring[i].hash != state.ring[j].hash) continue;
      if (j == i + 2)
        CopyCut(state.partner, sizeof state.partner, state.ring[i + 1].name);
      else
        state.partner[0] = '\0';
      EmptyRing(state);
      return true;
    }
  }
  return false;
}

bool StandsFarAbove(const PathFrame* frame, const char* name, int depth) {
  for (; frame; frame = frame->parent)
    if (depth - frame->depth >= kPathCycleDistance && std::strcmp(frame->name, name) == 0)
      return true;
  return false;
}

int Walk(WalkState& state, const char* name, const PathFrame* parent, int depth) {
  if (parent) {
    if (const Record* known = FindRecord(state, name)) return known->result;
  }
  int flags = 0;
  int result = 0;
  char* path = Search(name);
  if (!path) {
    flags = VEK_ANDROID_NOT_FOUND;
  } else if (RingFindsCycle(state, name)) {
    g_cycle.load()(name, state.partner);
    flags = VEK_ANDROID_CYCLE;
  } else if (StandsFarAbove(parent, name, depth)) {
    state.partner[0] = '\0';
    EmptyRing(state);
    g_cycle.load()(name, state.partner);
    flags = VEK_ANDROID_CYCLE;
  } else {
    vekom::internal::NeededNames needed = vekom::internal::ReadElfNeededNamesOfFile(path);
    vekplat::Free(path);
    path = nullptr;
    const PathFrame frame{name, depth, parent};
    for (char** n = needed; n && *n; ++n) Walk(state, *n, &frame, depth + 1);
    vekom::internal::FreeNeededNames(needed);
    result = VEK_ANDROID_FOUND_TOKEN;
  }
  vekplat::Free(path);
  AddRecord(state, flags, depth, name, result);
  return result;
}

template <class F>
void FillOnce(std::atomic<F>& slot, F given, F fallback) {
  F expected = nullptr;
  slot.compare_exchange_strong(expected, given ? given : fallback);
}

VEKMutex* LoaderMutex() {
  VEKMutex* mutex = g_loaderMutex.load(std::memory_order_acquire);
  if (mutex) return mutex;
  VEKMutex* made = new VEKMutex(0, 1, 0);  // null when memory is exhausted
  if (!made) return nullptr;
  if (g_loaderMutex.compare_exchange_strong(mutex, made, std::memory_order_acq_rel)) return made;
  delete made;
  return mutex;
}

}  // namespace

int VEKThrLibraryManagerAndroidInit(const char* directories) {
  if (!directories || g_searchList.load(std::memory_order_acquire)) return -1;
  LoaderMutex();

  char text[kDirectoryTextSize];
  std::string fromEnvironment;
  int full = 0;
  const bool joined = vekplat::EnvGet("LD_LIBRARY_PATH", fromEnvironment) &&
                      fromEnvironment.size() < kDirectoryTextSize;
  if (joined)
    full = std::snprintf(text, sizeof text, "%s%c%s", fromEnvironment.c_str(), ';', directories);
  else
    full = std::snprintf(text, sizeof text, "%s", directories);
  if (full < 0 || static_cast<size_t>(full) >= sizeof text) {
    // A directory cut short would name another one: the cut piece is dropped, unless the
    // cut falls on the separator after it.
    const size_t cut = sizeof text - 1;  // first character of the full text not kept
    const size_t envLength = joined ? fromEnvironment.size() : 0;
    const char next = full < 0          ? '\0'
                      : !joined         ? directories[cut]
                      : cut == envLength ? ';'
                                         : directories[cut - envLength - 1];
    if (next != ';') {
      char* last = std::strrchr(text, ';');
      if (last) *last = '\0';
      else text[0] = '\0';
    }
  }

  int pieces = text[0] ? 1 : 0;
  for (const char* p = text; *p; ++p)
    if (*p == ';') ++pieces;

  auto list = static_cast<char**>(vekplat::Alloc((pieces + 2) * sizeof(char*)));
  if (!list) return pieces + 1;
  list[0] = CopyText(directories);
  list[1] = nullptr;
  if (!list[0]) {
    FreeList(list);
    return pieces + 1;
  }
  int used = 1;
  for (const char* piece = text; *piece;) {
    const char* end = std::strchr(piece, ';');
    const size_t length = end ? static_cast<size_t>(end - piece) : std::strlen(piece);
    if (length == 0) break;  // an empty piece ends the list
    char* copy = static_cast<char*>(vekplat::Alloc(length + 1));
    if (!copy) {
      FreeList(list);
      return pieces + 1;
    }
    std::memcpy(copy, piece, length);
    copy[length] = '\0';
    list[used++] = copy;
    list[used] = nullptr;
    if (!end) break;
    piece = end + 1;
  }

  char** expected = nullptr;
  if (!g_searchList.compare_exchange_strong(expected, list, std::memory_order_acq_rel)) {
    FreeList(list);
    return -1;
  }
  return pieces + 1;
}

int VEKThrLibraryManagerAndroidDlopen(const char* name, VEKThrLibraryManagerAndroidReport report,
                                      VEKThrLibraryManagerAndroidCycle cycle) {
  if (!name) return 0;
  VEKMutex* mutex = g_loaderMutex.load(std::memory_order_acquire);
  if (mutex) mutex->Lock();

  FillOnce(g_report, report, &IgnoreReport);
  FillOnce(g_cycle, cycle, &IgnoreCycle);

  WalkState state;
  const int result = Walk(state, name, nullptr, 0);
  const VEKThrLibraryManagerAndroidReport reportTo = g_report.load();
  for (const Record* r = state.head; r; r = r->next)
    reportTo(r->name, r->result, r->flags, r->depth);
  FreeRecords(state);

  if (mutex) mutex->Unlock();
  return result;
}
