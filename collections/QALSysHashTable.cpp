/*
 * Maps text keys to values in a fixed number of slots, each holding a linked chain sorted by key.
 * The key's hash modulo the slot count picks the chain, which Add, GetPair and Remove then walk;
 * Get and Replace go through GetPair. The table owns copies of its keys and values, and values are
 * copied and released only through the ChildCopyValue and ChildDeleteValue hooks. When the table
 * could not be created or has been erased, m_table is null and the operations fail or do nothing.
 * Nothing here locks, so callers sharing a table between threads must serialise their calls.
 */
#include "QALSysHashTable.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "VEKDbgPrint.h"
#include "VEKThrDebug.h"
#include "collections/internal/QALSysTextCopy.h"
#include "platform/base.h"

namespace {

// A fixed base name keeps the prefix the same whatever path the build uses.
constexpr const char* kSource = "QALSysHashTable.cpp";

// One diagnostic line on the thread-debug channel, behind the source-location prefix.
void Diagnose(int line, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The caller passes its own __LINE__, so the prefix points at the place that reports. Text beyond
// 767 characters is cut off.
void Diagnose(int line, const char* format, ...) {
  if (!VEKThrDebugHasOutput()) return;  // nothing to format for
  char message[768];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(message, sizeof message, format, ap);
  va_end(ap);
  VEKThrDebugPrintf("%s(%8d) : %s\n", kSource, line, message);
}

// A value is shown by its length, never by its text.
size_t Length(const void* value) { return value ? std::strlen(static_cast<const char*>(value)) : 0; }

// One line of Print on standard output.
void PrintLine(int line, const char* format, ...) __attribute__((format(printf, 2, 3)));
void PrintLine(int line, const char* format, ...) {
  char message[768];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(message, sizeof message, format, ap);
  va_end(ap);
  VEKDbgPrint(stdout, "%s(%8d) : ", kSource, line);
  // The finished text goes through "%s", so a percent sign in a key is not read as a format.
  VEKDbgPrint(stdout, "%s", message);
  VEKDbgPrint(stdout, "\n");
  std::fflush(stdout);
}

// Compares byte by byte and respects case. It decides both equality and chain order, and keys it
// calls equal must also hash alike, or a lookup would search the wrong slot.
int CompareKeys(const char* a, const char* b) { return std::strcmp(a, b); }

}  // namespace

// A slot count below 1 or a failed allocation leaves m_table null, and Add then returns -1.
QALSysHashTable::QALSysHashTable(int slotCount, int collisionsAllowed) {
  CreateTable(&m_table, slotCount, collisionsAllowed);
}

// Values still stored are not released here, so a subclass has to call Erase in its own
// destructor, while its ChildDeleteValue can still run.
QALSysHashTable::~QALSysHashTable() {
  // The subclass's hooks are gone: release keys, entries and slots only. A subclass that
  // erased the table in its destructor leaves nothing here.
  if (!m_table) return;
  for (int s = 0; s < m_table->slotCount; ++s) {
    for (Entry* e = m_table->slots[s]; e;) {
      Entry* next = e->next;
      vekplat::Free(e->key);
      vekplat::Free(e);
      e = next;
    }
  }
  vekplat::Free(m_table->slots);
  vekplat::Free(m_table);
  m_table = nullptr;
}

int QALSysHashTable::CreateTable(Table** table, int slots, int flag) {
  *table = nullptr;
  if (slots < 1) return -1;
  auto* t = static_cast<Table*>(vekplat::Alloc(sizeof(Table)));
  if (!t) return -1;
  t->slots = static_cast<Entry**>(vekplat::Alloc(sizeof(Entry*) * static_cast<size_t>(slots)));
  if (!t->slots) {
    vekplat::Free(t);
    return -1;
  }
  // The slots must be null before use, since a null head marks an empty chain.
  for (int s = 0; s < slots; ++s) t->slots[s] = nullptr;
  t->collisionsAllowed = flag;
  t->slotCount = slots;
  *table = t;
  return 0;
}

int QALSysHashTable::DestroyTable(Table** table) {
  Table* t = *table;
  if (!t) return 0;
  for (int s = t->slotCount - 1; s >= 0; --s) DelPair(&t->slots[s]);
  vekplat::Free(t->slots);
  vekplat::Free(t);
  *table = nullptr;
  return 0;
}

// Releases the whole chain from the given entry on, not just one pair, and clears the caller's
// pointer.
void QALSysHashTable::DelPair(Entry** chain) {
  Entry* e = *chain;
  if (e && e->next) Diagnose(__LINE__, "!! Collision slot for key '%s' !!", e->key ? e->key : "");
  while (e) {
    Entry* next = e->next;
    vekplat::Free(e->key);
    if (e->value) ChildDeleteValue(e->value);
    vekplat::Free(e);
    e = next;
  }
  *chain = nullptr;
}

// Returns an unlinked entry with its own copies, or null with nothing left allocated. The value is
// copied only once the key copy exists, so a failed key copy leaves no value to release.
QALSysHashTable::Entry* QALSysHashTable::NewPair(const char* key, const void* value) {
  if (!key || !value) return nullptr;
  auto* e = static_cast<Entry*>(vekplat::Alloc(sizeof(Entry)));
  if (!e) return nullptr;
  e->key = vek::internal::CopyText(key);
  e->value = e->key ? ChildCopyValue(value) : nullptr;
  e->next = nullptr;
  if (!e->key || !e->value) {
    vekplat::Free(e->key);
    vekplat::Free(e);
    return nullptr;
  }
  return e;
}

// Computes h * 33 + byte from 5381, wrapping at 32 bits: "a" gives 177670 and "k" gives 177680, so
// with 10 slots both land in slot 0. The signed char cast gives bytes from 0x80 up the same hash
// whether plain char is signed or not.
uint32_t QALSysHashTable::ChildHashFunction(const char* key) const {
  uint32_t h = 5381;
  for (const char* p = key; *p; ++p) h = h * 33u + static_cast<uint32_t>(static_cast<signed char>(*p));
  return h;
}

int QALSysHashTable::GetHashSlotIndex(const char* key) {
  if (!m_table) return -1;
  // The unsigned modulo keeps the index between 0 and slotCount - 1, where a signed one could go
  // negative. The key must not be null.
  return static_cast<int>(ChildHashFunction(key) % static_cast<uint32_t>(m_table->slotCount));
}

int QALSysHashTable::Add(const char* key, const void* value) {
  if (!m_table || !key) return -1;
  const int slot = GetHashSlotIndex(key);
  Entry** head = &m_table->slots[slot];
  Entry* before = nullptr;
  Entry* stop = *head;
  // Stops at the first key not less than the new one, so stop is either the match or the entry
  // that will follow, and before is the one that will precede.
  while (stop && stop->key && CompareKeys(stop->key, key) < 0) {
    before = stop;
    stop = stop->next;
  }
  if (stop && stop->key && CompareKeys(stop->key, key) == 0) {
    // The copy first: a copy that fails leaves the old value in place.
    if (!value) return -1;
    void* copy = ChildCopyValue(value);
    if (!copy) return -1;
    if (stop->value) ChildDeleteValue(stop->value);
    stop->value = copy;
    return 0;
  }
  if (before && !m_table->collisionsAllowed) return -1;  // checked before anything is made
  Entry* e = NewPair(key, value);
  if (!e) return -1;
  e->next = stop;
  if (!before) {
    *head = e;
    return 0;
  }
  Diagnose(__LINE__, "Collision @ %d ('%s' <--> '%s')", slot, before->key, key);
  before->next = e;
  return 0;
}

QALSysHashTable::Entry* QALSysHashTable::GetPair(const char* key) {
  if (!m_table || !m_table->slots || !key) return nullptr;
  for (Entry* e = m_table->slots[GetHashSlotIndex(key)]; e; e = e->next) {
    if (!e->key) return nullptr;
    if (CompareKeys(e->key, key) == 0) return e;
    Diagnose(__LINE__, "Duplicated pair '%s' == [%zu bytes]", e->key, Length(e->value));
  }
  return nullptr;
}

// The pointer is the table's own value, valid until that key is updated or removed or the table is
// erased. Stored values are non-null, so null means the key was not found.
void* QALSysHashTable::Get(const char* key) {
  Entry* e = GetPair(key);
  return e ? e->value : nullptr;
}

int QALSysHashTable::Replace(const char* key, const void* value) {
  Entry* e = GetPair(key);
  if (!e || !value) return -1;
  // The old value is released only after the copy, so a pointer obtained from Get for this key can
  // be passed in.
  void* copy = ChildCopyValue(value);
  if (!copy) return -1;
  if (e->value) ChildDeleteValue(e->value);
  e->value = copy;
  return 0;
}

int QALSysHashTable::Remove(const char* key) {
  if (!m_table || !key) return -1;
  // Walks the links rather than the entries, so removing the head needs no special case.
  for (Entry** link = &m_table->slots[GetHashSlotIndex(key)]; *link; link = &(*link)->next) {
    Entry* e = *link;
    if (e->key && CompareKeys(e->key, key) != 0) continue;
    Diagnose(__LINE__, "Duplicated pair '%s' == [%zu bytes]", e->key ? e->key : "", Length(e->value));
    *link = e->next;
    // Cuts the entry off from its successors; DelPair would otherwise free the rest of the chain,
    // which is still in use.
    e->next = nullptr;
    DelPair(&e);
    return 0;
  }
  return -1;
}

// Shows the address of each value, not its contents; an empty slot prints just its heading.
void QALSysHashTable::Print() {
  if (!m_table || !m_table->slots) return;
  PrintLine(__LINE__, "%s", "==========================================");
  for (int s = 0; s < m_table->slotCount; ++s) {
    PrintLine(__LINE__, "Slot [%d]", s);
    for (Entry* e = m_table->slots[s]; e; e = e->next)
      PrintLine(__LINE__, "Key '%s' (0x%" PRIxPTR ")", e->key ? e->key : "",
                reinterpret_cast<uintptr_t>(e->value));
  }
  PrintLine(__LINE__, "%s", "------------------------------------------");
}

// Releases the values through the hook and leaves m_table null, so a second call does nothing.
void QALSysHashTable::Erase() { DestroyTable(&m_table); }
