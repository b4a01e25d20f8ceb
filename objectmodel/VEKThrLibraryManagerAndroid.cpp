#include "VEKThrLibraryManagerAndroid.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "VEKMutex.h"
#include "objectmodel/internal/ElfNeededNames.h"
#include "platform/base.h"
#include "platform/modules.h"

namespace {

constexpr size_t kDirectoryTextSize = 4096;
constexpr int kRingSlots = 7;
constexpr size_t kRingNameSize = 512;
// A name that stands this many levels higher on the walk's own path ends the walk as a
// cycle. Shorter cycles are caught by the ring of recent names; this stops the ones the
// ring cannot see (seven or more objects, each named once in the ring's window).
constexpr int kPathCycleDistance = kRingSlots;
// The names on the walk's path are found by hash in this many buckets.
constexpr uint32_t kPathBuckets = 4096;
// The directory text is split at both separators: ';' as documented, ':' as Linux writes
// search paths.
constexpr const char* kSeparators = ";:";

bool IsSeparator(char c) { return c == ';' || c == ':'; }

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

using vekplat::CopyText;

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

// False when memory ran out.
bool AddRecord(WalkState& state, int flags, int depth, const char* name, int result) {
  Record* record = vekplat::New<Record>();
  if (!record) return false;
  record->name = CopyText(name);
  if (!record->name) {
    vekplat::Delete(record);
    return false;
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
  return true;
}

const Record* FindRecord(const WalkState& state, const char* name) {
  for (const Record* r = state.head; r; r = r->next)
    if (std::strcmp(r->name, name) == 0) return r;
  return nullptr;
}

// The path where the object lies (from vekplat::Alloc), or null when it is not found;
// *shortage is set when a path could not be allocated.
char* Search(const char* name, bool* shortage) {
  char** list = g_searchList.load(std::memory_order_acquire);
  if (!list) return nullptr;
  if (name[0] == '/') {
    if (!vekplat::IsRegularFile(name)) return nullptr;
    char* path = CopyText(name);
    if (!path) *shortage = true;
    return path;
  }
  const size_t nameLength = std::strlen(name);
  for (char** directory = list + 1; *directory; ++directory) {
    const size_t directoryLength = std::strlen(*directory);
    char* path = static_cast<char*>(vekplat::Alloc(directoryLength + 1 + nameLength + 1));
    if (!path) {
      *shortage = true;
      return nullptr;
    }
    std::memcpy(path, *directory, directoryLength);
    path[directoryLength] = '/';
    std::memcpy(path + directoryLength + 1, name, nameLength + 1);
    if (vekplat::IsRegularFile(path)) return path;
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

// One object of the walk's path, from the named object down to the one being walked.
struct Frame {
  const char* name;   // the top-level name, or an entry of the parent's needed names
  uint32_t hash;      // of the whole name, for the path's buckets
  int depth;
  int prevInBucket;   // the frame below with the same bucket, or -1
  vekom::internal::NeededNames needed;
  size_t next;        // the next needed name to walk
};

uint32_t PathHash(const char* name) {
  uint32_t h = 2166136261u;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
    h = (h ^ *p) * 16777619u;
  return h;
}

// The walk's path as an explicit stack: a chain of any depth costs no machine stack.
class Path {
 public:
  Path() { for (int& b : m_buckets) b = -1; }
  ~Path() {
    while (m_size) Pop();
    vekplat::Free(m_frames);
  }
  Path(const Path&) = delete;
  Path& operator=(const Path&) = delete;

  bool Empty() const { return m_size == 0; }
  Frame& Top() { return m_frames[m_size - 1]; }
  // False when memory ran out.
  bool Push(const char* name, int depth) {
    if (m_size == m_capacity) {
      const size_t capacity = m_capacity ? m_capacity * 2 : 64;
      auto* grown = static_cast<Frame*>(vekplat::Alloc(capacity * sizeof(Frame)));
      if (!grown) return false;
      if (m_size) std::memcpy(grown, m_frames, m_size * sizeof(Frame));
      vekplat::Free(m_frames);
      m_frames = grown;
      m_capacity = capacity;
    }
    const uint32_t hash = PathHash(name);
    int& bucket = m_buckets[hash % kPathBuckets];
    m_frames[m_size] = Frame{name, hash, depth, bucket, nullptr, 0};
    bucket = static_cast<int>(m_size++);
    return true;
  }
  void Pop() {
    Frame& top = Top();
    m_buckets[top.hash % kPathBuckets] = top.prevInBucket;
    vekom::internal::FreeNeededNames(top.needed);
    --m_size;
  }
  // Whether the top frame's name stands kPathCycleDistance or more levels higher on the
  // path.
  bool TopStandsFarAbove() {
    const Frame& top = Top();
    for (int i = top.prevInBucket; i >= 0; i = m_frames[i].prevInBucket) {
      const Frame& f = m_frames[i];
      if (f.hash == top.hash && top.depth - f.depth >= kPathCycleDistance &&
          std::strcmp(f.name, top.name) == 0)
        return true;
    }
    return false;
  }

 private:
  Frame* m_frames = nullptr;
  size_t m_size = 0;
  size_t m_capacity = 0;
  int m_buckets[kPathBuckets];
};

// How a top-level walk ended.
enum class WalkEnd { kDone, kNoMemory, kOverCaps };

// The walk of one name, depth first, with an explicit stack. Each object met is recorded
// when its own walk ends (its needs first), which gives the order of the reports.
WalkEnd Walk(WalkState& state, const char* topName, int& result) {
  result = 0;
  Path path;
  if (!path.Push(topName, 0)) return WalkEnd::kNoMemory;
  bool started = false;  // whether the top frame has been searched
  while (!path.Empty()) {
    Frame& frame = path.Top();
    if (!started) {
      started = true;
      const bool nested = frame.depth > 0;
      if (nested && FindRecord(state, frame.name)) {
        path.Pop();
        continue;
      }
      int flags = 0;
      bool shortage = false;
      char* found = Search(frame.name, &shortage);
      if (shortage) return WalkEnd::kNoMemory;
      bool walkNeeds = false;
      if (!found) {
        flags = VEK_ANDROID_NOT_FOUND;
      } else if (RingFindsCycle(state, frame.name)) {
        g_cycle.load()(frame.name, state.partner);
        flags = VEK_ANDROID_CYCLE;
      } else if (path.TopStandsFarAbove()) {
        state.partner[0] = '\0';
        EmptyRing(state);
        g_cycle.load()(frame.name, state.partner);
        flags = VEK_ANDROID_CYCLE;
      } else {
        walkNeeds = true;
        const vekom::internal::ElfNeeds read =
            vekom::internal::ReadElfNeededNamesOfFile(found, frame.needed);
        if (read == vekom::internal::ElfNeeds::kNoMemory) {
          vekplat::Free(found);
          return WalkEnd::kNoMemory;
        }
        if (read == vekom::internal::ElfNeeds::kOverCaps) {
          vekplat::Free(found);
          return WalkEnd::kOverCaps;
        }
      }
      vekplat::Free(found);
      if (!walkNeeds) {
        if (!AddRecord(state, flags, frame.depth, frame.name, 0)) return WalkEnd::kNoMemory;
        path.Pop();
        continue;
      }
    }
    if (frame.needed && frame.needed[frame.next]) {
      const char* child = frame.needed[frame.next++];
      if (!path.Push(child, frame.depth + 1)) return WalkEnd::kNoMemory;
      started = false;
      continue;
    }
    if (!AddRecord(state, 0, frame.depth, frame.name, VEK_ANDROID_FOUND_TOKEN))
      return WalkEnd::kNoMemory;
    if (frame.depth == 0) result = VEK_ANDROID_FOUND_TOKEN;
    path.Pop();
  }
  return WalkEnd::kDone;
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
    if (!IsSeparator(next)) {
      char* last = nullptr;
      for (char* p = text; *p; ++p)
        if (IsSeparator(*p)) last = p;
      if (last) *last = '\0';
      else text[0] = '\0';
    }
  }

  int pieces = text[0] ? 1 : 0;
  for (const char* p = text; *p; ++p)
    if (IsSeparator(*p)) ++pieces;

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
    const size_t length = std::strcspn(piece, kSeparators);
    const char* end = piece[length] ? piece + length : nullptr;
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

  // The walk's own allocations are watched too: a walk that ran short of memory anywhere
  // has missed objects, and is a failure rather than an incomplete answer.
  const long shortages = vekplat::ShortageCount();
  WalkState state;
  int result = 0;
  WalkEnd end = Walk(state, name, result);
  if (end == WalkEnd::kDone && vekplat::ShortageCount() != shortages) end = WalkEnd::kNoMemory;
  if (end == WalkEnd::kDone) {
    const VEKThrLibraryManagerAndroidReport reportTo = g_report.load();
    for (const Record* r = state.head; r; r = r->next)
      reportTo(r->name, r->result, r->flags, r->depth);
  } else {
    result = 0;
  }
  FreeRecords(state);
  if (end != WalkEnd::kDone)
    vekplat::SetLastError(end == WalkEnd::kNoMemory ? ERROR_NOT_ENOUGH_MEMORY
                                                    : ERROR_FILE_TOO_LARGE);

  if (mutex) mutex->Unlock();
  return result;
}
