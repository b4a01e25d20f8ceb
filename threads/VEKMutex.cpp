/*
 * Provides a mutex that forwards to an implementation object held in one atomic pointer, either a
 * slim lock or a critical section. _Initialize chooses the form up front, while Lock and TryLock
 * create a critical section on first use if none is there. _mutexGlobal serialises that creation,
 * and the mutex behind VEKSysMTGlobalMutex guards the one-time lookup of the slim lock's entry
 * points. An implementation, once installed, stays until the destructor.
 */
#include "VEKMutex.h"

#include <cstring>
#include <typeinfo>

#include "VEKSmartMutex.h"
#include "platform/base.h"
#include "platform/modules.h"
#include "system/internal/LoadTimeSteps.h"
#include "threads/internal/CreateLockOnce.h"
#include "platform/Immortal.h"
#include "threads/internal/VEKMutexImpl.h"
#include "threads/internal/VEKMutexTestHooks.h"

namespace {

// The storage of _mutexGlobal: constant-initialised in the lazy form, never destroyed.
constinit vek::internal::Immortal<VEKMutex> g_mutexGlobal(0, 1, 1);

constinit std::atomic<int> g_barrierWord{0};

// The loader's record: the entry points of "kernel32.dll", looked up once.
struct SRWLoader {
  // Stored last, with release order, so a thread that reads true may use result and entries
  // without the lock.
  std::atomic<bool> loaded{false};
  HRESULT result = S_OK;
  QALSysEntryPoint entries[QALSysSRWLockEntryPointCount] = {};
};
constinit SRWLoader g_srwLoader;

// The order matters: name i fills slot i, and the table is later copied byte for byte into
// SRWFunctions.
constexpr const char* kSRWNames[QALSysSRWLockEntryPointCount] = {
    "InitializeSRWLock",          "AcquireSRWLockExclusive", "ReleaseSRWLockExclusive",
    "TryAcquireSRWLockExclusive", "AcquireSRWLockShared",    "ReleaseSRWLockShared",
    "TryAcquireSRWLockShared",    "SleepConditionVariableSRW"};

constinit vek::internal::SRWEntryTable g_mutexSRWTable;
constinit vek::internal::SRWEntryTable g_resourceLockSRWTable;

// Installs a new critical-section implementation unless one is there; returns what is there.
VEKMutexImpl* InstallCriticalSection(std::atomic<VEKMutexImpl*>& slot) {
  VEKMutexImpl* current = slot.load(std::memory_order_acquire);
  if (current) return current;
  VEKMutexImpl* impl = vekplat::NewCacheAligned<VEKMutexCSImpl>();
  if (!impl) return nullptr;
  // A failed exchange loads the winner's pointer into current, so the losing thread deletes its
  // own object and both use the same one.
  if (!slot.compare_exchange_strong(current, impl, std::memory_order_acq_rel)) {
    vekplat::DeleteCacheAligned(impl);
    return current;
  }
  return impl;
}

// A slim implementation, or null when the entry points are missing or memory is short.
VEKMutexImpl* NewSlimImpl() {
  const vek::internal::SRWFunctions* f = g_mutexSRWTable.Get();
  return f ? vekplat::NewCacheAligned<VEKMutexSRWImpl>(f) : nullptr;
}

}  // namespace

// Access of the library's own code to the private members.
class VEKMutexInternals {
 public:
  // The forced critical section keeps this call away from the entry-point loader and its mutex.
  static void InitializeGlobal() { VEKMutex::_mutexGlobal._Initialize(0, 1); }
  static VEKMutexImpl* Impl(const VEKMutex& m) { return m.m_impl.load(std::memory_order_acquire); }
};

constinit VEKMutex& VEKMutex::_mutexGlobal = g_mutexGlobal.value;
using VEKMutexVoidOp = void (VEKMutex::*)();
using VEKMutexIntOp = int (VEKMutex::*)();
// Locking of _mutexGlobal and of the VEKSysMTGlobalMutex mutex goes through these pointers,
// whereas Build calls Lock directly.
constinit VEKMutexVoidOp VEKMutex::LockF = &VEKMutex::Lock;
constinit VEKMutexVoidOp VEKMutex::UnlockF = &VEKMutex::Unlock;
constinit VEKMutexIntOp VEKMutex::TryLockF = &VEKMutex::TryLock;

void* VEKMutex::operator new(size_t size) noexcept { return vekplat::Alloc(size); }
void VEKMutex::operator delete(void* p) noexcept { vekplat::Free(p); }

void VEKMutex::Build(int lockNow, int forceCriticalSection) {
  _Initialize(0, forceCriticalSection);
  if (lockNow) Lock();
}

void VEKMutex::_Initialize(int lockGlobal, int forceCriticalSection) {
  // A mutex that already has an implementation keeps it, whatever form is asked for now.
  if (m_impl.load(std::memory_order_acquire)) return;
  // The slim form is prepared before _mutexGlobal is taken: its entry-point loader takes
  // VEKSysMTGlobalMutex, which may not be taken while _mutexGlobal is held.
  VEKMutexImpl* slim = forceCriticalSection ? nullptr : NewSlimImpl();
  const bool underGlobal = lockGlobal && this != &_mutexGlobal;
  if (underGlobal) (_mutexGlobal.*LockF)();
  VEKMutexImpl* expected = nullptr;
  // The exchange is needed even here because lockGlobal may be 0, and another thread may then
  // install first. Without a slim object, whether by request, missing entry points or short
  // memory, the critical section is used instead.
  if (slim && !m_impl.compare_exchange_strong(expected, slim, std::memory_order_acq_rel)) {
    vekplat::DeleteCacheAligned(slim);
  } else if (!slim) {
    InstallCriticalSection(m_impl);
  }
  if (underGlobal) (_mutexGlobal.*UnlockF)();
}

VEKMutexImpl* VEKMutex::CreateLazily() {
  // For _mutexGlobal itself, locking here would enter Lock with no implementation yet and come
  // back to this method without end.
  const bool underGlobal = this != &_mutexGlobal;
  if (underGlobal) (_mutexGlobal.*LockF)();
  // The slot is read again under the lock, so a thread that waited while another created the
  // implementation gets that one.
  VEKMutexImpl* impl = InstallCriticalSection(m_impl);
  if (underGlobal) (_mutexGlobal.*UnlockF)();
  return impl;
}

// Nothing here waits for a holder, so no other thread may still be using the mutex.
VEKMutex::~VEKMutex() {
  VEKMutexImpl* impl = m_impl.exchange(nullptr, std::memory_order_acq_rel);
  vekplat::DeleteCacheAligned(impl);
}

void VEKMutex::Lock() {
  VEKMutexImpl* impl = m_impl.load(std::memory_order_acquire);
  if (!impl && !(impl = CreateLazily())) return;
  impl->Lock();
}

void VEKMutex::Unlock() {
  if (VEKMutexImpl* impl = m_impl.load(std::memory_order_acquire)) impl->Unlock();
}

int VEKMutex::TryLock() {
  VEKMutexImpl* impl = m_impl.load(std::memory_order_acquire);
  if (!impl && !(impl = CreateLazily())) return 1;
  return impl->TryLock();
}

int VEKMutex::IsCreated() const { return m_impl.load(std::memory_order_acquire) ? 1 : 0; }

// Operation 1 locks and returns 1, operation 2 unlocks and returns 0. Anything else, or a name or
// flags, returns -1 without touching the mutex.
int VEKSysMTGlobalMutex(int operation, const char* name, int flags) {
  if (name || flags) return -1;
  static vek::internal::Immortal<VEKMutex> s_mutex;
  VEKMutex& m = s_mutex.value;
  switch (operation) {
    case 1:
      (m.*VEKMutex::LockF)();
      return 1;
    case 2:
      (m.*VEKMutex::UnlockF)();
      return 0;
    default: return -1;
  }
}

// The word stays 0; only the sequentially consistent read-modify-write matters.
void QALMemoryBarrier() { g_barrierWord.exchange(0, std::memory_order_seq_cst); }

namespace vek::internal {

const SRWFunctions* SRWEntryTable::Get() {
  if (!m_filled.load(std::memory_order_acquire)) {
    VEKSysMTGlobalMutex(1, nullptr, 0);
    if (!m_filled.load(std::memory_order_relaxed)) {
      QALSysEntryPoint raw[QALSysSRWLockEntryPointCount] = {};
      // The loader may lock the same global mutex again while this thread holds it, so that mutex
      // must admit its holder a second time, as a critical section does and a slim lock does not.
      m_result = QALSysSRWLockLoadEntryPoints(raw);
      static_assert(sizeof(SRWFunctions) == sizeof(raw));
      std::memcpy(&m_functions, raw, sizeof raw);
      // Set after a failure too, so later calls return null without another lookup.
      m_filled.store(true, std::memory_order_release);
    }
    VEKSysMTGlobalMutex(2, nullptr, 0);
  }
  return SUCCEEDED(m_result) ? &m_functions : nullptr;
}

SRWEntryTable& MutexSRWTable() { return g_mutexSRWTable; }
SRWEntryTable& ResourceLockSRWTable() { return g_resourceLockSRWTable; }

}  // namespace vek::internal

void QALCreateMutex(VEKMutex*& target, uint32_t mode) {
  vek::internal::CreateLockOnce(target, mode, [] { return new VEKMutex(); });
}

// A null table only triggers the lookup and returns its result; on failure a given table is left
// unwritten.
HRESULT QALSysSRWLockLoadEntryPoints(QALSysEntryPoint* table) {
  SRWLoader& l = g_srwLoader;
  if (!l.loaded.load(std::memory_order_acquire)) {
    VEKSysMTGlobalMutex(1, nullptr, 0);
    if (!l.loaded.load(std::memory_order_relaxed)) {
      HMODULE kernel32 = vekplat::GetModuleHandleA("kernel32.dll");
      if (!kernel32) l.result = E_FAIL;
      // The result test stops the loop at the first missing name and skips it entirely when the
      // module handle is null. If the name at index 6 is missing, slots 0 to 5 are filled but
      // never copied out.
      for (int i = 0; i < QALSysSRWLockEntryPointCount && l.result == S_OK; ++i) {
        l.entries[i] = vekplat::GetProcAddress(kernel32, kSRWNames[i]);
        if (!l.entries[i]) l.result = E_FAIL;
      }
      l.loaded.store(true, std::memory_order_release);
    }
    VEKSysMTGlobalMutex(2, nullptr, 0);
  }
  if (l.result == S_OK && table) std::memcpy(table, l.entries, sizeof l.entries);
  return l.result;
}

namespace vek::loadtime {
// Gives _mutexGlobal its implementation ahead of the first Lock, which would otherwise create it.
void CreateMutexGlobal() { VEKMutexInternals::InitializeGlobal(); }
}  // namespace vek::loadtime

namespace vek::test {
// Returns 0 before any implementation exists, 2 for the slim form and 1 otherwise; asking does not
// create one.
int MutexForm(const VEKMutex& mutex) {
  VEKMutexImpl* impl = VEKMutexInternals::Impl(mutex);
  if (!impl) return 0;
  return dynamic_cast<VEKMutexSRWImpl*>(impl) ? 2 : 1;
}
}  // namespace vek::test
