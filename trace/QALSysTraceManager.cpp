#include <atomic>
#include <cstdint>
#include <cstring>

#include "QALSysLifeCycle.h"
#include "QALSysTrace.h"
#include "QALSysTraceParse.h"
#include "QALSysTraceStream.h"
#include "platform/base.h"
#include "platform/threads.h"
#include "system/internal/LoadTimeSteps.h"
#include "trace/internal/TraceManager.h"

using vek::internal::ProcessLockHold;

namespace {

constinit vek::internal::ProcessLock g_traceLock;
// The manager kept by the creation function, and the published one that every other
// operation reads. Both change under the trace lock only.
QALSysTraceManager* g_created = nullptr;
constinit std::atomic<QALSysTraceManager*> g_published{nullptr};
// Each manager's generation; traces remember the one they attached to.
uint32_t g_generation = 0;
// Whether the life-cycle registration created the manager.
int g_lifeCycleCreated = 0;

// The manager, created and published when there is none. Caller holds the lock.
QALSysTraceManager* ObtainManager(bool* created) {
  if (QALSysTraceManager* m = g_published.load(std::memory_order_relaxed)) return m;
  QALSysTraceManager* m = vekplat::New<QALSysTraceManager>(g_generation + 1);
  if (!m) return nullptr;
  ++g_generation;
  g_created = m;
  g_published.store(m, std::memory_order_release);
  if (created) *created = true;
  return m;
}

void LifeCycleInit(void*) {
  g_lifeCycleCreated = 0;
  QALSysTraceCreateManager(nullptr, &g_lifeCycleCreated);
}

void LifeCycleStateChange(int value) {
  if (value == 0 && g_lifeCycleCreated) {
    g_lifeCycleCreated = 0;
    QALSysTraceDestroyManager();
  }
}

void LifeCycleSystemCall(int) {}

// Every option file of the directory "VEKTraDecDir" into the manager. Unset or longer than
// 4094 characters, the directory is "\", which loses its trailing separator and so names
// nothing.
void ReadOptionFiles(QALSysTraceManager* manager) {
  char directory[QALSysTraceManager::kBufferSize];
  if (QALSysTraceGetConfigDirectory(directory, sizeof directory - 1) != 0) return;
  const size_t n = std::strlen(directory);
  if (n > 0 && (directory[n - 1] == '\\' || directory[n - 1] == '/')) directory[n - 1] = '\0';
  QALSysTraceGetOpFileInDirectory(
      directory,
      [](const VEKUC2Bytes* path, void* context) {
        return QALSysTraceReadOptionFile(path, static_cast<QALSysTraceManager*>(context));
      },
      manager);
}

}  // namespace

namespace vek::internal {

ProcessLock& TraceLock() { return g_traceLock; }

QALSysTraceManager* PublishedTraceManager() {
  return g_published.load(std::memory_order_acquire);
}

int AtoiSaturated(const char* text, size_t n) {
  const char* p = text;
  const char* const end = text + n;
  while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  long long value = 0;
  constexpr long long kLimit = static_cast<long long>(INT32_MAX) + 1;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > kLimit) value = kLimit;
  }
  if (negative) value = -value;
  return value > INT32_MAX ? INT32_MAX : static_cast<int>(value);
}

int AtoiSaturated(const char* text) { return AtoiSaturated(text, std::strlen(text)); }

bool IsPlainFileName(const char* name) {
  if (!name || !*name) return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  for (const char* p = name; *p; ++p)
    if (*p == '\\' || *p == '/') return false;
  return true;
}

}  // namespace vek::internal

namespace vek::loadtime {
void RegisterTraceLifeCycle() {
  QALSysLifeCycleGlobalFactoryPrivate(0xA002, &LifeCycleInit, &LifeCycleStateChange,
                                      &LifeCycleSystemCall);
}
}  // namespace vek::loadtime

// ---------------------------------------------------------------------------------------
// QALSysTraceManager

QALSysTraceManager::~QALSysTraceManager() {
  if (!m_slots) return;
  for (int i = m_slotCount - 1; i >= 0; --i) {
    if (!m_slots[i]) continue;
    m_slots[i]->Close();
    vekplat::Delete(m_slots[i]);
    m_slots[i] = nullptr;
  }
  vekplat::Free(m_slots);
  m_slots = nullptr;
}

int QALSysTraceManager::Configure(const char* line) {
  if (m_slots) return 0;
  auto* slots =
      static_cast<QALSysTraceFileStream**>(vekplat::Alloc(sizeof(QALSysTraceFileStream*) * kSlots));
  if (!slots) return -1;
  for (int i = 0; i < kSlots; ++i) slots[i] = nullptr;
  m_slots = slots;
  m_slotCount = kSlots;
  AddStreamTrace("STDOUT_COMMON", "COMMON");
  // The first source that works: the host's line, the environment, the option files.
  if (QALSysTraceParseOptionLine(line, &StreamCallback, &OptionCallback, this) != 0 &&
      QALSysTraceParseEnvironment(this) != 0)
    ReadOptionFiles(this);
  return OpenStreams();
}

QALSysTraceFileStream* QALSysTraceManager::FindStream(const char* name) const {
  if (!m_slots || !name) return nullptr;
  for (int i = m_slotCount - 1; i >= 0; --i)
    if (m_slots[i] && std::strcmp(m_slots[i]->Name(), name) == 0) return m_slots[i];
  return nullptr;
}

QALSysTraceStream* QALSysTraceManager::FindStreamOf(const char* trace, const char** stored) const {
  if (!m_slots || !trace) return nullptr;
  for (int i = m_slotCount - 1; i >= 0; --i) {
    if (!m_slots[i]) continue;
    if (const char* name = m_slots[i]->FindTraceName(trace)) {
      if (stored) *stored = name;
      return m_slots[i];
    }
  }
  return nullptr;
}

int QALSysTraceManager::AddStreamTrace(const char* stream, const char* trace) {
  if (!m_slots || !stream) return -1;
  if (!trace) trace = "";
  for (int i = m_slotCount - 1; i >= 0; --i) {
    QALSysTraceFileStream* s = m_slots[i];
    if (s) {
      if (std::strcmp(s->Name(), stream) == 0) return *trace ? s->AddTraceName(trace) : 0;
      if (*trace && s->FindTraceName(trace)) return -1;  // a trace belongs to one stream
      continue;
    }
    QALSysTraceFileStream* made = vekplat::New<QALSysTraceFileStream>();
    if (!made) return -1;
    if (!made->SetName(stream) || (*trace && made->AddTraceName(trace) != 0)) {
      vekplat::Delete(made);
      return -1;
    }
    made->enabled = true;
    made->active = true;
    m_slots[i] = made;
    return 0;
  }
  return -1;  // full table
}

int QALSysTraceManager::ApplyOption(const char* stream, int code, int value) {
  QALSysTraceFileStream* s = FindStream(stream);
  return s ? s->ApplyOption(code, value) : -1;
}

int QALSysTraceManager::OpenStreams() {
  if (!m_slots) return -1;
  int result = 0;
  for (int i = m_slotCount - 1; i >= 0; --i) {
    QALSysTraceFileStream* s = m_slots[i];
    if (!s || s->opened) continue;
    s->opened = s->Open() == 0;
    if (!s->opened) result = -1;
  }
  return result;
}

int QALSysTraceManager::StreamCallback(int, const char* stream, const char* trace,
                                       void* context) {
  return static_cast<QALSysTraceManager*>(context)->AddStreamTrace(stream, trace);
}

int QALSysTraceManager::OptionCallback(const char* stream, int code, int value, void* context) {
  return static_cast<QALSysTraceManager*>(context)->ApplyOption(stream, code, value);
}

// ---------------------------------------------------------------------------------------
// Plain functions

int QALSysTraceCreateManager(const char* line, int* created) {
  vekplat::CancellationOff off;
  ProcessLockHold hold(g_traceLock);
  if (g_published.load(std::memory_order_relaxed)) return 0;
  bool made = false;
  QALSysTraceManager* m = ObtainManager(&made);
  if (!m) return -1;
  if (created) *created = 1;
  return m->Configure(line);
}

void QALSysTraceDestroyManager() {
  vekplat::CancellationOff off;
  ProcessLockHold hold(g_traceLock);
  QALSysTraceManager* m = g_published.load(std::memory_order_relaxed);
  g_published.store(nullptr, std::memory_order_release);
  g_created = nullptr;
  vekplat::Delete(m);
}

int QALSysTraceManagerAddStreamTrace(const char* stream, const char* trace, unsigned int count,
                                     unsigned int size) {
  vekplat::CancellationOff off;
  ProcessLockHold hold(g_traceLock);
  QALSysTraceManager* m = g_published.load(std::memory_order_relaxed);
  if (!m || m->AddStreamTrace(stream, trace) != 0) return -1;
  if (count != 0 && size != 0) {
    if (m->ApplyOption(stream, QALSysTraceOptionRotationCount, static_cast<int>(count)) != 0 ||
        m->ApplyOption(stream, QALSysTraceOptionRotationSize, static_cast<int>(size)) != 0)
      return -1;
  }
  return m->OpenStreams();
}

int QALSysTraceManagerAddOptionToTrace(const char* stream, int code, int value) {
  vekplat::CancellationOff off;
  ProcessLockHold hold(g_traceLock);
  QALSysTraceManager* m = g_published.load(std::memory_order_relaxed);
  return m ? m->ApplyOption(stream, code, value) : -1;
}

// ---------------------------------------------------------------------------------------
// Attachment (the trace objects live in QALSysTrace.cpp)

int QALSysVEKTrace::Build(const char* name) {
  if (!name) return -1;
  vekplat::CancellationOff off;
  ProcessLockHold hold(g_traceLock);
  QALSysTraceManager* m = ObtainManager(nullptr);
  if (!m) return -1;
  if (!m->IsConfigured()) m->Configure(nullptr);
  if (!m->IsConfigured()) return -1;
  m_bufferSize = QALSysTraceManager::kBufferSize;
  m_buffer = m->Buffer();
  const char* stored = nullptr;
  QALSysTraceStream* s = m->FindStreamOf(name, &stored);
  if (!s) return -1;
  m_stream = s;
  m_name = stored;
  m_options.name = stored;
  m_manager = m->Generation();
  m_configured.store(s->active ? 1 : 0, std::memory_order_relaxed);
  m_active.store(s->enabled ? 1 : 0, std::memory_order_relaxed);
  s->attachedTraces.fetch_add(1, std::memory_order_relaxed);
  return 0;
}
