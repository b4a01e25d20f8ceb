#include "VEKInternedNames.h"

#include <array>
#include <cstring>
#include <new>

#include "objectmodel/internal/VEKHash37.h"
#include "objectmodel/internal/VEKSlabPool.h"
#include "platform/base.h"
#include "platform/com.h"
#include "objectmodel/internal/VEKInternedNamesTestHooks.h"

namespace {

using vekom::internal::SlabPool;

constexpr const char* kOneByOneSwitch = "MlkTrackerDeactivateNew";

// ---- string pool ----------------------------------------------------------------------
constexpr uint32_t kStringBuckets = 20480;
constexpr size_t kArenaBytes = VEKInternedTextLimit;
// Each arena starts with one word that links the arenas in creation order.
constexpr size_t kArenaHeader = sizeof(void*);

struct StringNode {
  StringNode* next;
  const char* text;
  size_t length;
};

// Bucket chains are ordered by length, longest first, then by bytes (unsigned, ascending).
constinit StringNode* g_stringBuckets[kStringBuckets] = {};
constinit SlabPool g_stringNodes(2000, kOneByOneSwitch);
constinit unsigned char* g_firstArena = nullptr;
constinit unsigned char* g_currentArena = nullptr;
constinit size_t g_arenaUsed = 0;
constinit int g_arenaCount = 0;

unsigned char* ArenaNext(unsigned char* arena) {
  unsigned char* next;
  std::memcpy(&next, arena, sizeof next);
  return next;
}

// Room for `bytes` bytes in the current arena, starting a new one when they do not fit.
char* ArenaPlace(size_t bytes) {
  if (!g_currentArena || kArenaBytes - g_arenaUsed < bytes) {
    auto* arena = static_cast<unsigned char*>(vekplat::Alloc(kArenaHeader + kArenaBytes));
    if (!arena) return nullptr;
    unsigned char* none = nullptr;
    std::memcpy(arena, &none, sizeof none);
    if (g_currentArena)
      std::memcpy(g_currentArena, &arena, sizeof arena);
    else
      g_firstArena = arena;
    g_currentArena = arena;
    g_arenaUsed = 0;
    ++g_arenaCount;
  }
  char* place = reinterpret_cast<char*>(g_currentArena + kArenaHeader + g_arenaUsed);
  g_arenaUsed += bytes;
  return place;
}

const char* InternText(const char* text) {
  if (!text) return nullptr;
  const size_t length = std::strlen(text);
  if (length >= static_cast<size_t>(VEKInternedTextLimit)) return nullptr;
  StringNode** link = &g_stringBuckets[vekom::internal::NameHash37(text, kStringBuckets)];
  while (*link && (*link)->length > length) link = &(*link)->next;
  while (*link && (*link)->length == length) {
    const int order = std::memcmp((*link)->text, text, length);
    if (order == 0) return (*link)->text;
    if (order > 0) break;
    link = &(*link)->next;
  }
  auto* node = static_cast<StringNode*>(g_stringNodes.Allocate(sizeof(StringNode)));
  if (!node) return nullptr;
  char* copy = ArenaPlace(length + 1);
  if (!copy) {
    g_stringNodes.Release(node);
    return nullptr;
  }
  std::memcpy(copy, text, length + 1);
  node->text = copy;
  node->length = length;
  node->next = *link;
  *link = node;
  return copy;
}

// ---- GUID pool ------------------------------------------------------------------------
constexpr uint32_t kGuidBuckets = 4096;

struct GuidNode {
  GuidNode* next;
  GUID guid;
};

constinit GuidNode* g_guidBuckets[kGuidBuckets] = {};
constinit SlabPool g_guidNodes(1000, kOneByOneSwitch);

// ---- GUID text ------------------------------------------------------------------------
constexpr std::array<unsigned char, 256> MakeDigitTable() {
  std::array<unsigned char, 256> table{};
  for (int c = '0'; c <= '9'; ++c) table[c] = static_cast<unsigned char>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) table[c] = static_cast<unsigned char>(c - 'A' + 10);
  for (int c = 'a'; c <= 'f'; ++c) table[c] = static_cast<unsigned char>(c - 'a' + 10);
  return table;
}
constexpr std::array<unsigned char, 256> kDigits = MakeDigitTable();

uint32_t HexField(const char* text, int first, int count) {
  uint32_t v = 0;
  for (int i = 0; i < count; ++i)
    v = (v << 4) | kDigits[static_cast<unsigned char>(text[first + i])];
  return v;
}

int GuidText(const GUID& value, bool braces, size_t bufferSize, char** out) {
  if (!out) return 1;
  *out = nullptr;
  char* buffer = new (std::nothrow) char[bufferSize];
  if (!buffer) return 1;
  vekplat::FormatGuidText(value, braces, buffer, bufferSize);
  *out = buffer;
  return 0;
}

}  // namespace

const char* AddStringInDico(const char* text, short intern) {
  if (intern == 0) return text;
  return InternText(text);
}

const char* VEKSysAddStringInDico(const char* text, int) { return InternText(text); }

int ComputeStringKey(const char* text, int& length) {
  if (!text) {
    length = 0;
    return 0;
  }
  length = static_cast<int>(std::strlen(text));
  return static_cast<int>(vekom::internal::NameHash37(text, kStringBuckets));
}

const GUID* InternGUID(const GUID* guid) {
  if (!guid) return nullptr;
  GuidNode** link = &g_guidBuckets[vekom::internal::GUIDPoolHash(*guid)];
  for (; *link; link = &(*link)->next)
    if ((*link)->guid == *guid) return &(*link)->guid;
  auto* node = static_cast<GuidNode*>(g_guidNodes.Allocate(sizeof(GuidNode)));
  if (!node) return nullptr;
  node->guid = *guid;
  *link = node;
  return &node->guid;
}

int ConvertGUIDToString(GUID value, char** out) { return GuidText(value, true, 39, out); }

int ConvertGUIDToPlainString(GUID value, char** out) { return GuidText(value, false, 41, out); }

int ConvertStringToGUID(const char* text, GUID& out) {
  if (!text || ::strnlen(text, 39) != 38 || text[0] != '{' || text[37] != '}') return 1;
  GUID g;
  g.Data1 = HexField(text, 1, 8);
  g.Data2 = static_cast<uint16_t>(HexField(text, 10, 4));
  g.Data3 = static_cast<uint16_t>(HexField(text, 15, 4));
  g.Data4[0] = static_cast<uint8_t>(HexField(text, 20, 2));
  g.Data4[1] = static_cast<uint8_t>(HexField(text, 22, 2));
  for (int i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<uint8_t>(HexField(text, 25 + 2 * i, 2));
  out = g;
  return 0;
}

namespace vekom::test {

int StringPoolArenaCount() { return g_arenaCount; }

const void* StringPoolArenaOf(const char* interned) {
  const auto p = reinterpret_cast<uintptr_t>(interned);
  for (unsigned char* arena = g_firstArena; arena; arena = ArenaNext(arena)) {
    const auto begin = reinterpret_cast<uintptr_t>(arena + kArenaHeader);
    if (p >= begin && p < begin + kArenaBytes) return arena;
  }
  return nullptr;
}

int StringPoolArenaFree() {
  return g_currentArena ? static_cast<int>(kArenaBytes - g_arenaUsed) : 0;
}

int StringNodeSlabCount() { return static_cast<int>(g_stringNodes.SlabCount()); }

int GuidNodeSlabCount() { return static_cast<int>(g_guidNodes.SlabCount()); }

}  // namespace vekom::test
