#include "QALSysLifeCycle.h"

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <cstring>

#include "QALSysContext.h"
#include "QALSysList.h"
#include "collections/internal/QALSysAdoptingList.h"
#include "collections/internal/QALSysTextCopy.h"
#include "VEKMutex.h"
#include "platform/base.h"
#include "platform/modules.h"
#include "system/internal/LoadTimeSteps.h"
#include "system/internal/MutexHold.h"
#include "system/internal/PublishOnce.h"

using vek::internal::MutexHold;

namespace {

using Record = QALSysLifeCycleStruct;
using Element = QALSysList::QALSysListElementStruct;

// Registrations in a list that adopts the record the registry made; the priority list
// keeps ascending priority, equal priorities in registration order.
using QALSysLifeCycleList = vek::internal::QALSysAdoptingList;

void FreeRecord(void* record) { vekplat::Free(record); }

int ComparePriority(const void* stored, const void* item) {
  return static_cast<int>(static_cast<const Record*>(item)->priority) -
         static_cast<int>(static_cast<const Record*>(stored)->priority);
}

Record* RecordOf(Element* e) { return static_cast<Record*>(e->item); }

struct QALSysLifeCycleModuleGroup {
  HMODULE module = nullptr;
  char* name = nullptr;  // private copy; null for the default group
  QALSysLifeCycleList registrations{&FreeRecord};
  QALSysLifeCycleModuleGroup* next = nullptr;
};

// One per process, never destroyed.
struct QALSysLifeCycleManager {
  VEKMutex mutex;  // recursive
  int state = -1;
  QALSysLifeCycleModuleGroup* current = nullptr;
  QALSysLifeCycleList priority{&FreeRecord, QALSysList::QALSysListSorted, &ComparePriority};
  QALSysLifeCycleModuleGroup defaultGroup;
  QALSysLifeCycleModuleGroup* firstGroup = nullptr;
  QALSysLifeCycleModuleGroup* lastGroup = nullptr;
  void* context = nullptr;

  template <class F>
  void ForEachList(F f) {
    f(priority);
    f(defaultGroup.registrations);
    for (QALSysLifeCycleModuleGroup* g = firstGroup; g; g = g->next) f(g->registrations);
  }
};

struct QALSysLifeCycleDynamicModules {
  VEKMutex mutex;
  char* fileName = nullptr;
  size_t size = 0;
};

constinit std::atomic<QALSysLifeCycleManager*> g_manager{nullptr};
constinit std::atomic<bool> g_initDispatched{false};
constinit std::atomic<QALSysLifeCycleDynamicModules*> g_dynamicModules{nullptr};

QALSysLifeCycleManager* Manager() { return g_manager.load(std::memory_order_acquire); }

QALSysLifeCycleManager* ManagerOrCreate() {
  return vek::internal::PublishOnce(
      g_manager,
      [] {
        auto* m = vekplat::New<QALSysLifeCycleManager>();
        if (m && !m->mutex.IsCreated()) {
          vekplat::Delete(m);
          m = nullptr;
        }
        return m;
      },
      [](QALSysLifeCycleManager* m) { vekplat::Delete(m); });
}

void Initialise(Record* r, void* context) {
  if (r->init) r->init(context);
}

void Finalise(Record* r) {
  if (QALSysLifeCycleStateChangeFunc f = r->stateChange) {
    r->stateChange = nullptr;
    f(0);
  }
}

void Backward(QALSysLifeCycleList& list) {
  for (Element* e = list.Last(); e; e = e->previous) Finalise(RecordOf(e));
}

int DispatchInitialization(void* context) {
  if (g_initDispatched.load(std::memory_order_acquire)) return -1;
  QALSysLifeCycleManager* m = ManagerOrCreate();
  if (!m) {
    g_initDispatched.store(true, std::memory_order_release);
    return 0;
  }
  MutexHold hold(m->mutex);
  // Marked before the walk: a registration made by a callback meanwhile is initialised at
  // once, and a callback that asks for the dispatch again gets -1.
  if (g_initDispatched.exchange(true, std::memory_order_acq_rel)) return -1;
  m->context = context;
  for (Element* e = m->priority.First(); e; e = e->next) Initialise(RecordOf(e), context);
  for (Element* e = m->defaultGroup.registrations.First(); e; e = e->next)
    Initialise(RecordOf(e), context);
  m->state = 0;
  return 0;
}

// name + ".dll" in the reusable buffer, grown to the name's length plus 7 bytes when it is
// too small; false when it cannot grow.
bool BuildFileName(QALSysLifeCycleDynamicModules* d, const char* name) {
  const size_t length = std::strlen(name);
  if (d->size < length + 7) {
    auto* grown = static_cast<char*>(vekplat::Alloc(length + 7));
    if (!grown) return false;
    vekplat::Free(d->fileName);
    d->fileName = grown;
    d->size = length + 7;
  }
  std::memcpy(d->fileName, name, length);
  std::memcpy(d->fileName + length, ".dll", 5);
  return true;
}

// One callback field of a record that unloading cleared, to put back when the module
// stays loaded.
struct ClearedCallback {
  Record* record;
  int field;  // 0 init, 1 state change, 2 system call
  void (*value)();
};

// The addresses a module occupies.
struct AddressRange {
  uintptr_t begin = 0;
  uintptr_t end = 0;
  template <class F>
  bool Holds(F f) const {
    const auto a = reinterpret_cast<uintptr_t>(f);
    return f && a >= begin && a < end;
  }
};

// Visits every callback of the registry that lies in the range.
template <class Visit>
void ForEachCallbackIn(QALSysLifeCycleManager* m, const AddressRange& range, Visit visit) {
  m->ForEachList([&](QALSysLifeCycleList& list) {
    for (Element* e = list.First(); e; e = e->next) {
      Record* r = RecordOf(e);
      if (range.Holds(r->init)) visit(r, 0);
      if (range.Holds(r->stateChange)) visit(r, 1);
      if (range.Holds(r->systemCall)) visit(r, 2);
    }
  });
}

void (*TakeCallback(Record* r, int field))() {
  void (*value)() = nullptr;
  switch (field) {
    case 0:
      value = reinterpret_cast<void (*)()>(r->init);
      r->init = nullptr;
      break;
    case 1:
      value = reinterpret_cast<void (*)()>(r->stateChange);
      r->stateChange = nullptr;
      break;
    default:
      value = reinterpret_cast<void (*)()>(r->systemCall);
      r->systemCall = nullptr;
      break;
  }
  return value;
}

void PutCallback(const ClearedCallback& c) {
  switch (c.field) {
    case 0:
      c.record->init = reinterpret_cast<QALSysLifeCycleInitFunc>(c.value);
      break;
    case 1:
      c.record->stateChange = reinterpret_cast<QALSysLifeCycleStateChangeFunc>(c.value);
      break;
    default:
      c.record->systemCall = reinterpret_cast<QALSysLifeCycleSystemCallFunc>(c.value);
      break;
  }
}

}  // namespace

// ---- Registration -----------------------------------------------------------------------

QALSysLifeCycleStruct* QALSysLifeCycleGlobalFactoryInternal(
    const char* /*name*/, QALSysLifeCycleInitFunc init, QALSysLifeCycleStateChangeFunc stateChange,
    QALSysLifeCycleSystemCallFunc systemCall, unsigned short priority) {
  if (!init) return nullptr;
  QALSysLifeCycleManager* m = ManagerOrCreate();
  if (!m) return nullptr;
  auto* record = static_cast<Record*>(vekplat::Alloc(sizeof(Record)));
  if (!record) return nullptr;
  *record = Record{priority, init, stateChange, systemCall};
  MutexHold hold(m->mutex);
  QALSysLifeCycleList& list = priority >= QALSysLifeCyclePriorityFirst ? m->priority
                              : m->current                             ? m->current->registrations
                                                                       : m->defaultGroup.registrations;
  if (!list.Adopt(record)) {
    vekplat::Free(record);
    return nullptr;
  }
  if (g_initDispatched.load(std::memory_order_acquire)) {
    record->init = nullptr;
    init(m->context);
  }
  return record;
}

int QALSysLifeCycleGlobalFactory(QALSysLifeCycleInitFunc init,
                                 QALSysLifeCycleStateChangeFunc stateChange,
                                 QALSysLifeCycleSystemCallFunc systemCall) {
  return QALSysLifeCycleGlobalFactoryInternal(nullptr, init, stateChange, systemCall, 0) ? 0 : -1;
}

int QALSysLifeCycleGlobalFactoryPrivate(QALSysLifeCyclePriorFlag priority,
                                        QALSysLifeCycleInitFunc init,
                                        QALSysLifeCycleStateChangeFunc stateChange,
                                        QALSysLifeCycleSystemCallFunc systemCall) {
  return QALSysLifeCycleGlobalFactoryInternal(nullptr, init, stateChange, systemCall, priority)
             ? 0
             : -1;
}

int QALSysLifeCycleGlobalFactoryInternalCheck(QALSysLifeCycleStruct* record) {
  QALSysLifeCycleManager* m = Manager();
  if (!m || !record) return -1;
  MutexHold hold(m->mutex);
  // Only a record the registry holds is touched: one dropped with its module group is gone.
  bool held = false;
  m->ForEachList([&](QALSysLifeCycleList& list) { held = held || list.Holds(record); });
  if (!held || !record->stateChange) return -1;
  Finalise(record);
  return 0;
}

// ---- Dispatch ---------------------------------------------------------------------------

int QALSysLifeCycleDispatchInitialization() { return DispatchInitialization(nullptr); }

int QALSysLifeCycleDispatchInitializationEx(void* context) {
  return DispatchInitialization(context);
}

void QALSysLifeCycleDispatchFinalization() {
  QALSysLifeCycleManager* m = Manager();
  if (!m) return;
  MutexHold hold(m->mutex);
  m->state = -1;
  for (QALSysLifeCycleModuleGroup* g = m->firstGroup; g; g = g->next) Backward(g->registrations);
  Backward(m->defaultGroup.registrations);
  Backward(m->priority);
}

namespace {

// Calls the callback in field of every priority registration, then of every ordinary one,
// first to last, with value; nothing is cleared.
void DispatchToAll(QALSysLifeCycleSystemCallFunc Record::*field, int value) {
  QALSysLifeCycleManager* m = Manager();
  if (!m) return;
  MutexHold hold(m->mutex);
  for (QALSysLifeCycleList* list : {&m->priority, &m->defaultGroup.registrations})
    for (Element* e = list->First(); e; e = e->next)
      if (QALSysLifeCycleSystemCallFunc f = RecordOf(e)->*field) f(value);
}

}  // namespace

void QALSysLifeCycleDispatchStateChange(int value) { DispatchToAll(&Record::stateChange, value); }

void QALSysLifeCycleDispatchSystemCall(int value) { DispatchToAll(&Record::systemCall, value); }

// ---- Dynamic modules --------------------------------------------------------------------

int QALSysLifeCycleDynamicLoad(const char* name, void** module) {
  QALSysLifeCycleDynamicModules* d = g_dynamicModules.load(std::memory_order_acquire);
  if (!d || !module || !name) return -1;
  MutexHold hold(d->mutex);
  if (!BuildFileName(d, name)) return -1;

  if (HMODULE loaded = vekplat::GetModuleHandleA(d->fileName)) {
    *module = loaded;
    return 0;
  }

  QALSysLifeCycleManager* m = Manager();
  if (!m) return -1;
  QALSysLifeCycleModuleGroup* group = nullptr;
  {
    MutexHold managerHold(m->mutex);
    m->current = nullptr;
    if (m->state < 0) return -1;
    *module = nullptr;
    for (QALSysLifeCycleModuleGroup* g = m->firstGroup; g; g = g->next) {
      if (std::strcmp(g->name, name) == 0) {
        group = g;
        break;
      }
    }
    if (group) {
      *module = group->module;
      if (!group->module) group->registrations.Clear();
    } else {
      group = vekplat::New<QALSysLifeCycleModuleGroup>();
      char* copy = group ? vek::internal::CopyText(name) : nullptr;
      if (!copy) {
        vekplat::Delete(group);
        return -1;
      }
      group->name = copy;
      if (m->lastGroup)
        m->lastGroup->next = group;
      else
        m->firstGroup = group;
      m->lastGroup = group;
    }
    m->current = group;
  }
  if (*module) return 0;

  // The manager's mutex is not held while the loader runs: the library's static set-up
  // registers (taking it), possibly while another thread's load waits for the loader.
  HMODULE loaded = vekplat::LoadLibraryA(d->fileName);
  if (!loaded) return -1;
  MutexHold managerHold(m->mutex);
  group->module = loaded;
  for (Element* e = group->registrations.First(); e; e = e->next) {
    Record* r = RecordOf(e);
    if (QALSysLifeCycleInitFunc init = r->init) {
      r->init = nullptr;
      init(m->context);
    }
  }
  *module = loaded;
  return 0;
}

int QALSysLifeCycleDynamicUnload(void** module) {
  QALSysLifeCycleDynamicModules* d = g_dynamicModules.load(std::memory_order_acquire);
  if (!d) return -1;
  QALSysLifeCycleManager* m = Manager();
  if (!m) return 0;
  if (!module) return -1;
  MutexHold hold(d->mutex);
  auto handle = static_cast<HMODULE>(*module);
  // Group handles change only under the mutex of the dynamic modules, which is held.
  QALSysLifeCycleModuleGroup* group = nullptr;
  {
    MutexHold managerHold(m->mutex);
    for (QALSysLifeCycleModuleGroup* g = m->firstGroup; g && !group; g = g->next)
      if (g->module == handle) group = g;
  }
  if (!group) return 0;
  if (!handle) return -1;
  // The file name, to tell afterwards whether the module is still loaded.
  if (!BuildFileName(d, group->name)) return -1;
  // Asked of the loader without the manager's mutex: a module that loads on another
  // thread holds the loader while its set-up registers.
  AddressRange range;
  if (!vekplat::GetModuleAddressRange(handle, &range.begin, &range.end)) range = {};
  ClearedCallback* cleared = nullptr;
  size_t clearedCount = 0;
  {
    MutexHold managerHold(m->mutex);
    // The callbacks that lie in the module are taken out before it goes, so that no
    // dispatch can call into it once it is unmapped.
    size_t count = 0;
    ForEachCallbackIn(m, range, [&](Record*, int) { ++count; });
    if (count) {
      cleared = static_cast<ClearedCallback*>(vekplat::Alloc(count * sizeof(ClearedCallback)));
      if (!cleared) return -1;
      ForEachCallbackIn(m, range, [&](Record* r, int field) {
        cleared[clearedCount++] = ClearedCallback{r, field, nullptr};
      });
      for (size_t i = 0; i < clearedCount; ++i)
        cleared[i].value = TakeCallback(cleared[i].record, cleared[i].field);
    }
  }
  const bool freed = vekplat::FreeLibrary(handle) == TRUE;
  // Another reference may keep the module mapped: then its callbacks stay valid.
  const bool stillLoaded = !freed || vekplat::GetModuleHandleA(d->fileName) == handle;
  {
    MutexHold managerHold(m->mutex);
    if (stillLoaded)
      for (size_t i = 0; i < clearedCount; ++i) PutCallback(cleared[i]);
    if (freed) {
      group->module = nullptr;
      *module = nullptr;
    }
  }
  vekplat::Free(cleared);
  return freed ? 0 : -1;
}

void* QALSysLifeCycleDynamicGetFunction(void* module, const char* name) {
  QALSysLifeCycleDynamicModules* d = g_dynamicModules.load(std::memory_order_acquire);
  if (!d || !module || !name) return nullptr;
  MutexHold hold(d->mutex);
  return reinterpret_cast<void*>(vekplat::GetProcAddress(static_cast<HMODULE>(module), name));
}

// ---- Load-time steps --------------------------------------------------------------------

namespace {

void ContextInit(void*) { QALSysContextInitialize(); }

void ContextStateChange(int value) {
  if (value == 0) QALSysContextFinalize();
}

}  // namespace

namespace vek::loadtime {

void RegisterContextLifeCycle() {
  QALSysLifeCycleGlobalFactoryInternal(nullptr, &ContextInit, &ContextStateChange, nullptr,
                                       0xA001);
}

void CreateDynamicModules() {
  g_dynamicModules.store(vekplat::New<QALSysLifeCycleDynamicModules>(), std::memory_order_release);
}

}  // namespace vek::loadtime
