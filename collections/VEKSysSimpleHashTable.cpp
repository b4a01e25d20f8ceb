/*
 * Stores caller-owned pointers in a chained hash table that is looked up by hash and equality
 * function. One allocated block holds the bucket heads followed by as many nodes, and the nodes in
 * use always fill the front of that array, which is what lets Get and Next walk the elements by
 * index. Insertion grows the block when the nodes run out, and Remove shrinks it when it is
 * sparse. Equal elements must have equal hashes, and an element's hash must not change while it is
 * stored, because chains are found again by recomputing it.
 */
#include "VEKSysSimpleHashTable.h"

#include <climits>
#include <cstdint>

#include "platform/base.h"

unsigned int VEKSimpleHashIt(void* element) {
  return static_cast<unsigned int>(reinterpret_cast<uintptr_t>(element) >> 2);
}

// Nonzero means equal, unlike a three-way comparison, and custom compare functions must follow the
// same convention.
int VEKSimpleHashCompare(void* stored, void* probe) { return stored == probe; }

namespace {

constexpr unsigned long long kMinimumCapacity = 11;
constexpr unsigned kSmallPrimes[] = {2, 3, 5, 7, 11, 13, 17, 19};

}  // namespace

// Returns the first number from requested upward that no smaller listed prime divides: 22 gives
// 23, and 24 gives 29. The result need not be prime, since 529 (23 times 23) passes. Zero comes
// back as zero, so a caller needing a usable size has to raise it.
unsigned long long VEKSysSimpleHashTable::UpToNiceModulo(unsigned long long requested) {
  for (unsigned long long n = requested;; ++n) {
    bool nice = true;
    for (unsigned p : kSmallPrimes) {
      if (p < n && n % p == 0) {
        nice = false;
        break;
      }
    }
    if (nice) return n;
  }
}

VEKSysSimpleHashTable::VEKSysSimpleHashTable()
    : VEKSysSimpleHashTable(0, &VEKSimpleHashIt, &VEKSimpleHashCompare) {}

VEKSysSimpleHashTable::VEKSysSimpleHashTable(int requested, VEKSimpleHashFunc hash,
                                             VEKSimpleHashCompareFunc equal)
    : m_equal(equal ? equal : &VEKSimpleHashCompare), m_hash(hash ? hash : &VEKSimpleHashIt) {
  // With both default functions in place, HashOf and Equal skip the calls through pointers.
  m_identity = m_hash == &VEKSimpleHashIt && m_equal == &VEKSimpleHashCompare;
  for (int n = requested;;) {
    unsigned long long capacity = UpToNiceModulo(static_cast<unsigned int>(n));
    if (capacity < kMinimumCapacity) capacity = kMinimumCapacity;
    if (Build(capacity)) break;
    // A failed allocation is retried at half the size. A request for 100 tries 101, 53 and 29
    // buckets, then gives up because 12 is not above 20.
    n /= 2;
    if (n <= 20) break;
  }
}

VEKSysSimpleHashTable::~VEKSysSimpleHashTable() { vekplat::Free(m_heads); }

// A new empty block of that capacity replaces the current one (which the caller keeps or
// releases); false when it cannot be allocated.
bool VEKSysSimpleHashTable::Build(unsigned long long capacity) {
  constexpr unsigned long long perBucket = sizeof(Node*) + sizeof(Node);
  // Dividing SIZE_MAX first keeps the byte count below from overflowing, and the INT_MAX limit
  // lets the capacity fit in m_capacity.
  if (capacity < 1 || capacity > static_cast<unsigned long long>(INT_MAX) ||
      capacity > SIZE_MAX / perBucket)
    return false;
  auto** heads = static_cast<Node**>(vekplat::Alloc(static_cast<size_t>(capacity * perBucket)));
  if (!heads) return false;
  for (unsigned long long i = 0; i < capacity; ++i) heads[i] = nullptr;
  m_heads = heads;
  // The nodes lie in the same block as the heads, so freeing m_heads releases both.
  m_nodes = reinterpret_cast<Node*>(heads + capacity);
  m_capacity = static_cast<int>(capacity);
  m_count = 0;
  return true;
}

unsigned int VEKSysSimpleHashTable::HashOf(void* element) const {
  return m_identity ? VEKSimpleHashIt(element) : m_hash(element);
}

bool VEKSysSimpleHashTable::Equal(void* stored, void* probe) const {
  return m_identity ? stored == probe : m_equal(stored, probe) != 0;
}

VEKSysSimpleHashTable::Node* VEKSysSimpleHashTable::Find(void* probe, unsigned int hash) const {
  for (Node* n = *HeadOf(hash); n; n = n->next)
    if (Equal(n->element, probe)) return n;
  return nullptr;
}

// Returns 1 when the element was added, 0 when an equal one is already stored (handed back in
// found), and -1 for a null element, no block or failed growth.
int VEKSysSimpleHashTable::InsertNode(void* element, void** found) {
  if (!m_heads || !element) return -1;
  const unsigned int hash = HashOf(element);
  for (;;) {
    Node** link = HeadOf(hash);
    Node* last = nullptr;
    for (Node* n = *link; n; n = n->next) {
      if (Equal(n->element, element)) {
        *found = n->element;
        return 0;
      }
      last = n;
    }
    if (m_count < m_capacity) {
      Node* node = NextEmptyBucket();
      node->element = element;
      node->next = nullptr;
      if (last)
        last->next = node;
      else
        *link = node;
      ++m_count;
      return 1;
    }
    // Growing replaces the block, so link and last are stale afterwards and the loop has to search
    // the chain again.
    if (ReAllocate(0) != 0) return -1;
  }
}

int VEKSysSimpleHashTable::Insert(void* element) {
  void* found = nullptr;
  return InsertNode(element, &found);
}

// A result other than the argument means that an equal element was there first; null means
// failure.
void* VEKSysSimpleHashTable::InsertAndReturn(void* element) {
  void* found = nullptr;
  switch (InsertNode(element, &found)) {
    case 1:
      return element;
    case 0:
      return found;
    default:
      return nullptr;
  }
}

void* VEKSysSimpleHashTable::Locate(void* probe) const {
  auto* node = static_cast<Node*>(LocateBucket(probe));
  return node ? node->element : nullptr;
}

void* VEKSysSimpleHashTable::LocateBucket(void* probe) const {
  if (!m_heads || !probe) return nullptr;
  return Find(probe, HashOf(probe));
}

void* VEKSysSimpleHashTable::KeyLocate(unsigned int hash) const {
  if (!m_heads) return nullptr;
  // One chain can mix different hashes, so the full hash is compared. NextWithKey resumes after a
  // given element, and together they visit the elements that share a hash.
  for (Node* n = *HeadOf(hash); n; n = n->next)
    if (HashOf(n->element) == hash) return n->element;
  return nullptr;
}

void* VEKSysSimpleHashTable::NextWithKey(void* element) const {
  if (!m_heads || !element) return nullptr;
  const unsigned int hash = HashOf(element);
  Node* n = Find(element, hash);
  if (!n) return nullptr;
  for (n = n->next; n; n = n->next)
    if (HashOf(n->element) == hash) return n->element;
  return nullptr;
}

// Null starts the walk and null ends it. Order is storage order, which Remove changes by moving
// the last node, so removing during a walk can skip elements.
void* VEKSysSimpleHashTable::Next(void* element) const {
  if (!element) return m_count > 0 ? m_nodes[0].element : nullptr;
  auto* node = static_cast<Node*>(LocateBucket(element));
  if (!node) return nullptr;
  const ptrdiff_t next = node - m_nodes + 1;
  return next < m_count ? m_nodes[next].element : nullptr;
}

void* VEKSysSimpleHashTable::Get(int i) const {
  return i >= 0 && i < m_count ? m_nodes[i].element : nullptr;
}

void* VEKSysSimpleHashTable::Remove(void* probe) {
  if (!m_heads || !probe || m_count == 0) return nullptr;
  Node** link = HeadOf(HashOf(probe));
  while (*link && !Equal((*link)->element, probe)) link = &(*link)->next;
  Node* removed = *link;
  if (!removed) return nullptr;
  void* element = removed->element;
  *link = removed->next;  // also when it was the head of its bucket
  // The last node in use moves into the freed one, so the nodes stay dense.
  Node* last = m_nodes + (m_count - 1);
  if (last != removed) {
    // The removed node is already out of its chain here, so this search is right even when both
    // nodes share a chain. It must also come before the copy, which overwrites removed->next.
    Node** toLast = HeadOf(HashOf(last->element));
    while (*toLast != last) toLast = &(*toLast)->next;
    *toLast = removed;
    removed->element = last->element;
    removed->next = last->next;
  }
  --m_count;
  // Dropping from 16 to 15 elements at capacity 47 shrinks the table, as 45 is below 47: the
  // request is 16 and the new capacity 17. The result can be ignored because a failed ReAllocate
  // leaves the old block in use.
  if (3 * m_count < m_capacity && m_count >= 12)
    ReAllocate(static_cast<int>(static_cast<double>(m_count) * 1.1));
  return element;
}

void VEKSysSimpleHashTable::RemoveAll() {
  m_count = 0;
  for (int i = 0; i < m_capacity; ++i) m_heads[i] = nullptr;
}

// A request below 1 means doubling, so capacity 11 asks for 22 and gets 23.
int VEKSysSimpleHashTable::ReAllocate(int requested) {
  unsigned long long capacity = UpToNiceModulo(
      requested < 1 ? 2ULL * static_cast<unsigned long long>(m_capacity)
                    : static_cast<unsigned long long>(requested));
  // Growing again and again while re-inserting ends at the first capacity in this series
  // that holds every element; taking it at once means one allocation that either works or
  // leaves the table untouched.
  while (capacity < static_cast<unsigned long long>(m_count)) capacity = UpToNiceModulo(2 * capacity);
  // Build overwrites these members, so the old block is kept here until its elements are
  // re-inserted.
  Node** oldHeads = m_heads;
  Node* oldNodes = m_nodes;
  const int oldCount = m_count;
  if (!Build(capacity)) return -1;  // Build changes nothing when it fails
  // Re-insert in storage order; the elements are distinct, so each goes to its chain's end.
  for (int i = 0; i < oldCount; ++i) {
    void* element = oldNodes[i].element;
    Node** link = HeadOf(HashOf(element));
    while (*link) link = &(*link)->next;
    Node* node = NextEmptyBucket();
    node->element = element;
    node->next = nullptr;
    *link = node;
    ++m_count;
  }
  vekplat::Free(oldHeads);
  return 0;
}
