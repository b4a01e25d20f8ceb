// Hash set of untyped, non-null pointers whose hash and equality functions the caller
// gives (address identity by default). One block holds the bucket heads and the entry
// nodes; the nodes are packed densely in storage order, so the set can be walked by
// position (Get, Next) as well as by hash. The table never owns the elements and never
// copies them. Not copyable; no locking: users guard a shared table themselves.
//
// Capacity is the number of buckets and the most elements held before the table grows
// (load factor 1). Capacities are "nice": not divisible by 2, 3, 5, 7, 11, 13, 17 or 19
// unless equal to one of them (12 -> 13, 22 -> 23, 32 -> 37, 1000 -> 1009).
//
// A table whose block could not be allocated holds nothing: Insert returns -1, the
// look-ups return null and Size 0.
#pragma once

#include "VEKTypes.h"

// Non-zero when the stored element and the probe are equal.
using VEKSimpleHashCompareFunc = int (*)(void* stored, void* probe);
using VEKSimpleHashFunc = unsigned int (*)(void* element);

// Default hash: the element's address shifted right by 2 bits.
VEK_EXPORT unsigned int VEKSimpleHashIt(void* element);
// Default equality: identical addresses.
VEK_EXPORT int VEKSimpleHashCompare(void* stored, void* probe);

class VEK_EXPORT VEKSysSimpleHashTable {
 public:
  // Capacity max(nice(requested), 11); requested is taken as unsigned. When the block
  // cannot be allocated, requested is halved and tried again while it stays above 20.
  VEKSysSimpleHashTable();
  VEKSysSimpleHashTable(int requested, VEKSimpleHashFunc hash, VEKSimpleHashCompareFunc equal);
  ~VEKSysSimpleHashTable();
  VEKSysSimpleHashTable(const VEKSysSimpleHashTable&) = delete;
  VEKSysSimpleHashTable& operator=(const VEKSysSimpleHashTable&) = delete;

  // 1 stored; 0 when an equal element is already stored (nothing changes); -1 when the
  // table had to grow and could not, or the element is null (nothing stored).
  int Insert(void* element);
  // The stored element equal to the given one, else stores the given one and returns it;
  // null when growing failed or the element is null.
  void* InsertAndReturn(void* element);
  // The stored element equal to the probe, or null.
  void* Locate(void* probe) const;
  // The entry node that holds the element equal to the probe, or null.
  void* LocateBucket(void* probe) const;
  // The first element, in chain order, of the bucket of hash whose own hash is exactly
  // hash; NextWithKey gives the following ones. Null when there is none.
  void* KeyLocate(unsigned int hash) const;
  // The next element after the given one in its chain with the same hash; null at the
  // end, for null, or when the element is not stored.
  void* NextWithKey(void* element) const;
  // Storage order: null gives the first element; otherwise the element after the given
  // one; null after the last or when the element is not stored.
  void* Next(void* element) const;
  // The element in node i for 0 <= i < Size(), else null.
  void* Get(int i) const;
  int Size() const { return m_count; }
  // Removes the element equal to the probe and returns it; null when absent. The last
  // element in storage order takes the removed element's position. A table at most a
  // third full with 12 or more elements left shrinks to nice(count * 1.1).
  void* Remove(void* probe);
  // Empties the table; the capacity stays.
  void RemoveAll();
  // Rebuilds with capacity nice(requested), or nice(2 * capacity) for requested < 1; the
  // storage order is kept. 0, or -1 when the new block cannot be allocated (the table
  // stays as it was).
  int ReAllocate(int requested);
  // Does nothing.
  void PrintStats() const {}

  // The number of buckets (0 without a block).
  int Capacity() const { return m_capacity; }

 private:
  struct Node {
    void* element;
    Node* next;
  };

  static unsigned long long UpToNiceModulo(unsigned long long requested);
  // Node number count: where the next element goes.
  Node* NextEmptyBucket() const { return m_nodes + m_count; }

  bool Build(unsigned long long capacity);
  unsigned int HashOf(void* element) const;
  bool Equal(void* stored, void* probe) const;
  Node* Find(void* probe, unsigned int hash) const;
  Node** HeadOf(unsigned int hash) const { return m_heads + hash % static_cast<unsigned>(m_capacity); }
  // 1 stored, 0 found (*found set), -1 growth failed.
  int InsertNode(void* element, void** found);

  VEKSimpleHashCompareFunc m_equal;
  VEKSimpleHashFunc m_hash;
  // capacity bucket heads, then capacity nodes, in one allocation.
  Node** m_heads = nullptr;
  Node* m_nodes = nullptr;
  int m_capacity = 0;
  int m_count = 0;
  // The default functions, called without an indirect call.
  bool m_identity = false;
};
