#include "QALSysTrace.h"

#include <cstdio>

#include "platform/base.h"
#include "platform/threads.h"
#include "trace/internal/TraceManager.h"

using vek::internal::ProcessLockHold;

namespace {

constexpr int kTraceFlags = 63;

const char* NameOrCommon(const char* name) { return name && *name ? name : "COMMON"; }

// The trace's stream while the manager it attached to is the published one. Caller holds
// the trace lock.
QALSysTraceStream* LiveStream(QALSysTraceStream* stream, uint32_t manager) {
  if (!stream) return nullptr;
  QALSysTraceManager* m = vek::internal::PublishedTraceManager();
  return m && m->Generation() == manager ? stream : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// QALSysVEKTrace

void* QALSysVEKTrace::operator new(size_t size) noexcept { return vekplat::Alloc(size); }
void QALSysVEKTrace::operator delete(void* p) noexcept { vekplat::Free(p); }

QALSysVEKTrace::QALSysVEKTrace(const char* name, char*, VEKTraMode, const char*, int) {
  Build(NameOrCommon(name));
}

QALSysVEKTrace::~QALSysVEKTrace() {
  if (!m_stream) return;
  vekplat::CancellationOff off;
  ProcessLockHold hold(vek::internal::TraceLock());
  if (QALSysTraceStream* s = LiveStream(m_stream, m_manager))
    s->attachedTraces.fetch_sub(1, std::memory_order_relaxed);
}

void QALSysVEKTrace::SetTraceDefaults() {
  vekplat::CancellationOff off;
  ProcessLockHold hold(vek::internal::TraceLock());
  m_options.flags = kTraceFlags;
  QALSysTraceStream* s = LiveStream(m_stream, m_manager);
  m_options.endOfLine = s && s->type == 1 ? "\r\n" : "\n";
}

int QALSysVEKTrace::PrintLocked(QALSysTraceLineOptions* options, const char* format,
                                va_list ap) {
  QALSysTraceStream* s = LiveStream(m_stream, m_manager);
  if (!s || !s->active || options->level < s->minLevel || options->level >= s->maxLevel)
    return -1;
  if (s->type != 0 && s->type != 1) return -1;
  if (std::vsnprintf(m_buffer, static_cast<size_t>(m_bufferSize), format, ap) < 0) return -1;
  m_buffer[m_bufferSize - 1] = '\0';
  return s->WriteLine(m_buffer, *options);
}

int QALSysVEKTrace::InternalMessagePrint(QALSysTraceLineOptions* options, const char* format,
                                         va_list ap) {
  if (Silent(format) || !options) return -1;
  vekplat::CancellationOff off;
  ProcessLockHold hold(vek::internal::TraceLock());
  return PrintLocked(options, format, ap);
}

int QALSysVEKTrace::PrintWith(const Update& update, const char* format, va_list ap) {
  if (Silent(format)) return -1;
  vekplat::CancellationOff off;
  ProcessLockHold hold(vek::internal::TraceLock());
  if (!LiveStream(m_stream, m_manager)) return -1;
  // The options belong to the trace: they change under the lock, so that threads printing
  // through one trace each print with their own.
  if (update.setKind) m_options.kind = update.kind;
  if (update.setSource) {
    m_options.file = update.file;
    m_options.line = update.line;
  }
  if (update.setEndOfLine) m_options.endOfLine = update.endOfLine;
  m_options.level = update.level;
  return PrintLocked(&m_options, format, ap);
}

int QALSysVEKTrace::PrintFormatted(const Update& update, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  const int r = PrintWith(update, format, ap);
  va_end(ap);
  return r;
}

namespace {

QALSysVEKTrace::Update RawUpdate(int level, const char* endOfLine) {
  QALSysVEKTrace::Update u;
  u.level = level;
  u.setEndOfLine = true;
  u.endOfLine = endOfLine;
  return u;
}

}  // namespace

#define VEK_TRACE_PRINT(update, format)          \
  do {                                           \
    if (Silent(format)) return -1;               \
    va_list ap;                                  \
    va_start(ap, format);                        \
    const int r = PrintWith(update, format, ap); \
    va_end(ap);                                  \
    return r;                                    \
  } while (0)

int QALSysVEKTrace::TraPrint(const char* format, ...) { VEK_TRACE_PRINT(RawUpdate(0, ""), format); }
int QALSysVEKTrace::TraPrint(int level, const char* format, ...) {
  VEK_TRACE_PRINT(RawUpdate(level, ""), format);
}
int QALSysVEKTrace::TraPrintNL(const char* format, ...) {
  VEK_TRACE_PRINT(RawUpdate(0, "\n"), format);
}
int QALSysVEKTrace::TraPrintNL(int level, const char* format, ...) {
  VEK_TRACE_PRINT(RawUpdate(level, "\n"), format);
}

int QALSysVEKTrace::TraPut(const char* text) {
  return Silent(text) ? -1 : PrintFormatted(RawUpdate(0, ""), "%s", text);
}
int QALSysVEKTrace::TraPut(int level, const char* text) {
  return Silent(text) ? -1 : PrintFormatted(RawUpdate(level, ""), "%s", text);
}
int QALSysVEKTrace::TraPut(const char* text, int32_t number) {
  return Silent(text) ? -1 : PrintFormatted(RawUpdate(0, ""), "%s %d", text, number);
}
int QALSysVEKTrace::TraPutLN(const char* text) {
  return Silent(text) ? -1 : PrintFormatted(RawUpdate(0, "\n"), "%s", text);
}
int QALSysVEKTrace::TraPutLN(int level, const char* text) {
  return Silent(text) ? -1 : PrintFormatted(RawUpdate(level, "\n"), "%s", text);
}
int QALSysVEKTrace::TraPutLN(const char* text, int32_t number) {
  return Silent(text) ? -1 : PrintFormatted(RawUpdate(0, "\n"), "%s %d", text, number);
}

// ---------------------------------------------------------------------------------------
// QALSysTrace

namespace {

QALSysVEKTrace::Update KindUpdate(int kind, int level, const char* file = nullptr, int line = 0) {
  QALSysVEKTrace::Update u;
  u.setKind = true;
  u.kind = kind;
  u.setSource = true;
  u.file = file;
  u.line = line;
  u.level = level;
  return u;
}

constexpr int kInfo = 1, kDebug = 2, kWarning = 3, kError = 4;

}  // namespace

QALSysTrace::QALSysTrace() : QALSysTrace(nullptr) {}

QALSysTrace::QALSysTrace(const char* name) : QALSysVEKTrace(NameOrCommon(name)) {
  SetTraceDefaults();
}

int QALSysTrace::Info(const char* format, ...) { VEK_TRACE_PRINT(KindUpdate(kInfo, 0), format); }
int QALSysTrace::Info(int level, const char* format, ...) {
  VEK_TRACE_PRINT(KindUpdate(kInfo, level), format);
}
int QALSysTrace::Debug(const char* format, ...) {
  VEK_TRACE_PRINT(KindUpdate(kDebug, 0), format);
}
int QALSysTrace::Debug(int level, const char* format, ...) {
  VEK_TRACE_PRINT(KindUpdate(kDebug, level), format);
}
int QALSysTrace::Warning(const char* format, ...) {
  VEK_TRACE_PRINT(KindUpdate(kWarning, 0), format);
}
int QALSysTrace::Warning(int level, const char* format, ...) {
  VEK_TRACE_PRINT(KindUpdate(kWarning, level), format);
}
int QALSysTrace::Error(const char* file, int line, const char* format, ...) {
  VEK_TRACE_PRINT(KindUpdate(kError, 0, file, line), format);
}
int QALSysTrace::Error(const char* file, int line, int level, const char* format, ...) {
  VEK_TRACE_PRINT(KindUpdate(kError, level, file, line), format);
}

int QALSysTrace::InfoV(const char* format, va_list ap) {
  return Silent(format) ? -1 : PrintWith(KindUpdate(kInfo, 0), format, ap);
}
int QALSysTrace::DebugV(const char* format, va_list ap) {
  return Silent(format) ? -1 : PrintWith(KindUpdate(kDebug, 0), format, ap);
}
int QALSysTrace::WarningV(const char* format, va_list ap) {
  return Silent(format) ? -1 : PrintWith(KindUpdate(kWarning, 0), format, ap);
}
int QALSysTrace::ErrorV(const char* file, int line, const char* format, va_list ap) {
  return Silent(format) ? -1 : PrintWith(KindUpdate(kError, 0, file, line), format, ap);
}

// ---------------------------------------------------------------------------------------
// Plain functions

void QALSysTraceCreate__(QALSysTrace** slot, const char* name) {
  if (!slot) return;
  QALSysTrace* t = new QALSysTrace(name);
  if (!t) return;
  if (!t->IsConfigured()) {
    delete t;
    return;
  }
  std::atomic_ref<QALSysTrace*> target(*slot);
  QALSysTrace* none = nullptr;
  if (!target.compare_exchange_strong(none, t, std::memory_order_acq_rel)) delete t;
}

void QALSysTraceDestroy__(QALSysTrace** slot) {
  if (!slot) return;
  delete std::atomic_ref<QALSysTrace*>(*slot).exchange(nullptr, std::memory_order_acq_rel);
}

void QALSysTraceActivate__(QALSysTrace* trace, int on) {
  if (trace) trace->Activate(on);
}
