// Map from narrow, NUL-terminated key text to value text, over a VEKSysSimpleHashTable of
// 37 buckets. It holds the caller's pointers: neither key nor value is copied, so the
// caller keeps both alive for the life of the map. Keys are compared byte for byte and
// hashed as UTF-8 text; a malformed sequence is read within the key's bytes only. Not
// copyable; no locking.
#pragma once

#include "VEKSysSimpleHashTable.h"
#include "VEKTypes.h"

class VEK_EXPORT QALSysHashMapString {
 public:
  QALSysHashMapString();
  ~QALSysHashMapString();
  QALSysHashMapString(const QALSysHashMapString&) = delete;
  QALSysHashMapString& operator=(const QALSysHashMapString&) = delete;

  // A null key does nothing. A new key stores {key, value}; a key already present keeps
  // its entry (and key pointer) and takes the new value pointer. When memory is
  // exhausted nothing changes.
  void Put(const char* key, const char* value);
  // The value pointer stored for an equal key, or null (also for a null key).
  const char* Get(const char* key) const;

  // The number of keys.
  int Size() const { return m_table.Size(); }
  // The number of buckets of the table.
  int Capacity() const { return m_table.Capacity(); }

 private:
  struct Entry {
    const char* key;
    const char* value;
  };

  static unsigned int _HashIt(void* entry);
  static int _Compare(void* stored, void* probe);

  VEKSysSimpleHashTable m_table;
};

namespace vek::test {
// The hash of a key: QALSysUCAlgorithm::HashV3FromUTF8 over its bytes, seed 0.
VEK_EXPORT unsigned int HashMapStringHash(const char* key);
}  // namespace vek::test
