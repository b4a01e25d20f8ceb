// An environment builder: three environment blocks (null-terminated arrays of heap
// strings "name=value"), a name table, the expansion of "${name}" tags inside the
// entries of the blocks, and argument vectors (argument suites). Not copyable.
//
// Look-up order of GetEnv: the name table, the official, the static, then the dynamic
// environment. A block entry matches when its text before the first "=" is the name.
//
// Concurrency: the name table has its own reader/writer lock, so GetEnv, GetEnvInTable,
// PutEnvInTable and ReplaceEnvInTable may run on any threads at once; a value of the table
// handed out stays valid for the life of the manager (a replaced value is kept until
// then). Everything else belongs to one thread at a time.
//
// All operations return 0 for success and -1 for failure unless said otherwise.
#pragma once

#include <cstdint>

#include "VEKTypes.h"

class VEKResourceLock;
class QALSysEnvironmentNameTable;
struct QALSysEnvironRetiredBlock;
namespace vek::internal {
class QALSysAdoptingList;
}

// One argument vector, owned by the manager's list of suites.
struct QALSysEnvironArgumentSuiteItem {
  int count;
  char** argv;  // count + 1 entries, private copies, the last null
  char* first;  // argument 0 (null when there is none)
  char* current;
  int position;  // -1 at first
  int counter;   // 0 at first
  // A zeroed record for the caller.
  struct {
    uint16_t value16;
    uint32_t values32[3];
  } data;
};

class VEK_EXPORT QALSysEnvironmentManager {
 public:
  QALSysEnvironmentManager();
  virtual ~QALSysEnvironmentManager();
  QALSysEnvironmentManager(const QALSysEnvironmentManager&) = delete;
  QALSysEnvironmentManager& operator=(const QALSysEnvironmentManager&) = delete;

  // The three environment blocks, null until built.
  char** DynamicEnviron = nullptr;
  char** StaticEnviron = nullptr;
  char** OfficialEnviron = nullptr;

  // A new block of n null entries plus the terminating null. The dynamic block replaces
  // (and frees) the current one; a static or official block that is built again keeps the
  // previous one alive until the manager goes. -1 for n = 0 or exhausted memory (nothing
  // changes).
  int BuildDynamicEnviron(unsigned int n);
  int BuildStaticEnviron(unsigned int n);
  int BuildOfficialEnviron(unsigned int n);
  // Stores a heap copy of text in the slot (freeing what was there) and records the
  // entry's "${...}" tags for expansion. A null slot: 0, nothing done. A null text clears
  // the slot: -1. Exhausted memory: -1, the slot as it was (or, when only the recording of
  // a tag failed, the new text without that tag recorded).
  int BuildEnvironString(char** slot, const char* text);
  // The same from UTF-16 text of length units, converted to the environment code page;
  // -1 when a character cannot be converted.
  int BuildEnvironString(char** slot, const VEKUC2Bytes* text, unsigned int length);

  char* GetEnv(const char* name);
  char* GetEnvInTable(const char* name);
  char* GetOfficialEnv(const char* name);
  // Adds (or replaces) a copy of the value under a copy of the name.
  int PutEnvInTable(const char* name, const char* value);
  // Replaces the value of a name that the table holds; -1 when it holds none.
  int ReplaceEnvInTable(const char* name, const char* value);

  // One pass over the recorded tags: each tag whose name GetEnv knows is replaced by the
  // value in every recorded entry still in a block (left to right, resuming after each
  // value inserted, so a value that holds its own tag is inserted once). Entries that
  // would grow beyond 32767 bytes, or that cannot be allocated, stay as they were: -1.
  int ExpandAllEnvironStrings();

  // A new suite with copies of the arguments; -1 for a null argv, argc below 1 or
  // exhausted memory (nothing is added).
  int AddMain(char** argv, int argc);
  // A null line empties the list of suites (0); otherwise the line is split as
  // QALSysEnvironBuildArgumentFromCommandLine does and added as a suite.
  int AddMain(const char* commandLine);
  // Walk the suites in insertion order; null at the end.
  QALSysEnvironArgumentSuiteItem* GetMainFirst();
  QALSysEnvironArgumentSuiteItem* GetMainNext();
  QALSysEnvironArgumentSuiteItem* GetCurrentSuiteItem() const { return m_currentSuite; }
  void SetCurrentSuiteItem(QALSysEnvironArgumentSuiteItem* item) { m_currentSuite = item; }

  // An array of n null pointers; -1 for n below 1 or a null array pointer.
  static int BuildArgumentArrayA(int n, char*** array);
  // Frees the slot's string and stores a copy of text (null text: the slot cleared, 0);
  // -1 for a null slot or exhausted memory (the slot as it was).
  static int BuildArgumentString(char** slot, const char* text);

  // The tags recorded so far, in the order found (for tests and diagnostics).
  unsigned int TagCount() const;
  const char* Tag(unsigned int i) const;

 private:
  int BuildBlock(char**& block, unsigned int n, bool keepOld);
  int RecordTags(const char* entry);
  void ForgetEntry(const char* entry);
  char* FindInBlocks(const char* name) const;
  char** SlotOf(const char* entry);

  QALSysEnvironmentNameTable* m_table = nullptr;
  VEKResourceLock* m_tableLock = nullptr;
  QALSysEnvironArgumentSuiteItem* m_currentSuite = nullptr;
  vek::internal::QALSysAdoptingList* m_suites = nullptr;
  vek::internal::QALSysAdoptingList* m_tags = nullptr;
  vek::internal::QALSysAdoptingList* m_expandable = nullptr;
  void* m_walk = nullptr;  // the suite list's element of the walk
  QALSysEnvironRetiredBlock* m_retired = nullptr;
  bool m_usable = false;
};
