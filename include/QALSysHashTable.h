// Abstract hash table from narrow, NUL-terminated keys to untyped values, with a fixed
// number of slots and no growth. Keys are duplicated into the table; a subclass copies
// values in (ChildCopyValue) and destroys them (ChildDeleteValue), and may replace the
// hash (ChildHashFunction, djb2 over signed bytes by default). Each slot holds a chain in
// ascending byte order of the keys. Not copyable; no locking.
//
// Results are 0 or -1. The table's diagnostics (a key linked behind another of its chain,
// entries passed while looking a key up or removing one, a chain of more than one entry
// destroyed) go to the thread-debug channel (VEKThrDebugPrintf: nothing is written
// unless the user switches the channel on), each value shown by its length only. Print
// dumps the keys on standard output.
//
// Subclasses call Erase() in their own destructor, while their hooks still exist; a
// subclass that forgets leaks its values but does not crash: the base destructor releases
// keys and entries without calling a hook.
#pragma once

#include <cstdint>

#include "VEKTypes.h"

class VEK_EXPORT QALSysHashTable {
 public:
  struct QALSysHashTableEntryStruct {
    char* key;  // the table's own copy
    void* value;  // the copy ChildCopyValue made
    QALSysHashTableEntryStruct* next;
  };
  struct QALSysHashTableStruct {
    int collisionsAllowed;  // non-zero: a new key may go behind another key of its chain
    int slotCount;
    QALSysHashTableEntryStruct** slots;
  };

  // No table record when slotCount < 1 or memory is exhausted: Add then returns -1, Get
  // null.
  explicit QALSysHashTable(int slotCount = 512, int collisionsAllowed = -1);
  QALSysHashTable(const QALSysHashTable&) = delete;
  QALSysHashTable& operator=(const QALSysHashTable&) = delete;
  virtual ~QALSysHashTable();

  // A new key gets a new entry in its chain; with the collision flag 0 a key that would
  // go behind another is refused. A key present takes a copy of the new value (the old
  // one is destroyed once the copy exists). -1 for a null key or value, no table, a
  // refused key, a null copy or exhausted memory; nothing changes then.
  int Add(const char* key, const void* value);
  // The stored value of the key, or null.
  void* Get(const char* key);
  // A present key takes a copy of the value (the old one destroyed): 0; -1 when the key
  // is absent or the copy is null (the old value stays).
  int Replace(const char* key, const void* value);
  // Destroys the key's entry: 0; -1 when absent or without table.
  int Remove(const char* key);
  // Dumps every slot and its keys on standard output.
  void Print();

 protected:
  virtual void* ChildCopyValue(const void* value) = 0;
  virtual void ChildDeleteValue(void* stored) = 0;
  // Not called by the table itself.
  virtual int ChildCompareValue(const void* stored, const void* value) = 0;
  // h = 5381, then h = h * 33 + c for each byte taken as a signed char (32-bit).
  virtual uint32_t ChildHashFunction(const char* key) const;

  // Destroys the whole table through the hooks; afterwards Add returns -1, Get null.
  void Erase();

 private:
  using Entry = QALSysHashTableEntryStruct;
  using Table = QALSysHashTableStruct;

  int CreateTable(Table** table, int slots, int flag);
  int DestroyTable(Table** table);
  void DelPair(Entry** chain);
  Entry* NewPair(const char* key, const void* value);
  Entry* GetPair(const char* key);
  int GetHashSlotIndex(const char* key);

  Table* m_table = nullptr;
};
