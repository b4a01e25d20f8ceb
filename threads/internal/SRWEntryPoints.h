// The slim reader/writer entry points as the locks call them, and the tables through which
// each lock family gets them: filled once, race-free, on first use from
// QALSysSRWLockLoadEntryPoints.
#pragma once

#include <atomic>

#include "VEKMutex.h"
#include "platform/sync.h"

namespace vek::internal {

struct SRWFunctions {
  void (*initialize)(vekplat::SRWLOCK*);
  void (*acquireExclusive)(vekplat::SRWLOCK*);
  void (*releaseExclusive)(vekplat::SRWLOCK*);
  vekplat::BOOLEAN (*tryAcquireExclusive)(vekplat::SRWLOCK*);
  void (*acquireShared)(vekplat::SRWLOCK*);
  void (*releaseShared)(vekplat::SRWLOCK*);
  vekplat::BOOLEAN (*tryAcquireShared)(vekplat::SRWLOCK*);
  BOOL (*sleepConditionVariable)(vekplat::CONDITION_VARIABLE*, vekplat::SRWLOCK*, uint32_t,
                                 uint32_t);
};

class SRWEntryTable {
 public:
  constexpr SRWEntryTable() = default;
  // The functions, or null when the load failed.
  const SRWFunctions* Get();

 private:
  std::atomic<bool> m_filled{false};
  HRESULT m_result = E_FAIL;
  SRWFunctions m_functions{};
};

// The table of the slim VEKMutex form and that of the slim VEKResourceLock form.
SRWEntryTable& MutexSRWTable();
SRWEntryTable& ResourceLockSRWTable();

}  // namespace vek::internal
