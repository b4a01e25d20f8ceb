// Named trace objects and the process-wide trace manager.
//
// A trace prints only when the manager has a stream whose list of trace names contains the
// trace's name; otherwise every print returns -1 at once, without taking a lock or
// formatting anything. The manager is created on first use (or by the life-cycle
// registration with priority 0xA002), configured once from the first source that works
// (the host's option line, the environment variable "QALSysTrace", the option files of
// "VEKTraDecDir"), owns up to 16 streams (console, append-mode files, memory-mapped rings)
// and serialises configuration and every printed line with one recursive lock: lines of
// different threads never interleave. A trace's attachment is decided when it is built.
//
// A trace that outlives the manager (QALSysTraceDestroyManager, or the finalisation that
// destroys it) keeps its flags but prints nothing and touches nothing of the manager: its
// prints return -1. Any thread may print through any trace, also through one shared trace.
//
// Every print returns 0 when the line was written, -1 when the trace is inactive,
// unattached or without manager, the format is null, the line is filtered out by the
// stream's levels or the write failed. Messages longer than 4095 bytes are cut. Texts of
// TraPut and TraPutLN are printed as they stand, never used as formats.
//
// Line options (QALSysTraceLineOptions::flags), pieces of the prefix in this order:
//   bit 0  time stamp "[2024-01-31T12:00:00.123Z]" (local time "[2024-01-31@13:00:00.123]")
//   bit 1  "[<trace name>]"
//   bit 4  "[<thread id, 8 hex digits>]"
//   bit 2  "[<level, 8 hex digits>]" unless the level is 0 or 1024
//   then "(<file> : <line>)" for Error, and one blank. Console and file lines begin with
//   the kind tag "[I]", "[D]", "[W]" or "[E]"; ring lines have no tag.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "VEKTypes.h"

class QALSysTraceStream;
class QALSysTraceManager;

// Not used by the traces of this library; kept for the constructor's shape.
enum VEKTraMode { VEKTraModeDefault = 0 };

// The per-message options handed to the stream.
struct QALSysTraceLineOptions {
  int flags = 0;                  // prefix pieces, see above
  int kind = 0;                   // 1 information, 2 debug, 3 warning, 4 error, 0 none
  int level = 0;
  int line = 0;
  const char* name = nullptr;     // trace name of the prefix
  const char* endOfLine = "";
  const char* file = nullptr;     // source file, null when none
};

class VEK_EXPORT QALSysVEKTrace {
 public:
  // A null or empty name means "COMMON". The other arguments are not used: the stream is
  // found by the trace name alone.
  explicit QALSysVEKTrace(const char* name, char* unused1 = nullptr,
                          VEKTraMode unused2 = VEKTraModeDefault,
                          const char* streamName = "STDOUT_COMMON", int unused3 = 0);
  QALSysVEKTrace(const QALSysVEKTrace&) = delete;
  QALSysVEKTrace& operator=(const QALSysVEKTrace&) = delete;
  virtual ~QALSysVEKTrace();

  // Set the active or the configured flag to (on != 0); nothing else changes.
  void Activate(int on) { m_active.store(on != 0, std::memory_order_relaxed); }
  void Configuration(int on) { m_configured.store(on != 0, std::memory_order_relaxed); }
  int IsActive() const { return m_active.load(std::memory_order_relaxed) ? 1 : 0; }
  int IsConfigured() const { return m_configured.load(std::memory_order_relaxed) ? 1 : 0; }

  // Set the level (0 when absent) and an empty end of line ("\n" for the NL forms); the
  // kind, file and line stay as the last print that set them left them.
  int TraPrint(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int TraPrint(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  int TraPrintNL(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int TraPrintNL(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // The text as it stands; with a number, "<text> <number>".
  int TraPut(const char* text);
  int TraPut(int level, const char* text);
  int TraPut(const char* text, int32_t number);
  int TraPutLN(const char* text);
  int TraPutLN(int level, const char* text);
  int TraPutLN(const char* text, int32_t number);

  // `new` yields null when memory is exhausted.
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* p) noexcept;

  // What a print sets in the trace's line options before it prints.
  struct Update {
    bool setKind = false;
    int kind = 0;
    bool setSource = false;
    const char* file = nullptr;
    int line = 0;
    bool setEndOfLine = false;
    const char* endOfLine = "";
    int level = 0;
  };

 protected:
  // Prints with the given options (the common path of every print).
  int InternalMessagePrint(QALSysTraceLineOptions* options, const char* format, va_list ap);
  // Applies the update to the trace's own options and prints with them, under the lock.
  int PrintWith(const Update& update, const char* format, va_list ap);
  bool Silent(const char* format) const {
    return !m_active.load(std::memory_order_relaxed) ||
           !m_configured.load(std::memory_order_relaxed) || !format;
  }
  // Flags and end of line of a QALSysTrace (the attached stream's kind decides the end of
  // line).
  void SetTraceDefaults();

 private:
  friend class QALSysTraceInternals;
  int Build(const char* name);
  int PrintFormatted(const Update& update, const char* format, ...)
      __attribute__((format(printf, 3, 4)));
  int PrintLocked(QALSysTraceLineOptions* options, const char* format, va_list ap);

  std::atomic<unsigned char> m_active{0};
  std::atomic<unsigned char> m_configured{0};
  const char* m_name = nullptr;          // the stream's stored copy
  QALSysTraceStream* m_stream = nullptr;
  int m_bufferSize = 0;
  char* m_buffer = nullptr;              // the manager's one message buffer
  QALSysTraceLineOptions m_options;
  uint32_t m_manager = 0;                // the manager it attached to (its generation)
};

class VEK_EXPORT QALSysTrace : public QALSysVEKTrace {
 public:
  // The trace "COMMON".
  QALSysTrace();
  // A null or empty name means "COMMON". Flags 63; end of line "\r\n" on a ring stream,
  // else "\n".
  explicit QALSysTrace(const char* name);

  // Kind 1, 2 and 3, with the level (0 when absent), without source.
  int Info(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int Info(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  int Debug(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int Debug(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  int Warning(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int Warning(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // Kind 4 with the source file and line.
  int Error(const char* file, int line, const char* format, ...)
      __attribute__((format(printf, 4, 5)));
  int Error(const char* file, int line, int level, const char* format, ...)
      __attribute__((format(printf, 5, 6)));
  int InfoV(const char* format, va_list ap);
  int DebugV(const char* format, va_list ap);
  int WarningV(const char* format, va_list ap);
  int ErrorV(const char* file, int line, const char* format, va_list ap);
};

// Creates, publishes and configures the manager with the option line (null allowed) when
// there is none; sets *created to 1 then (created may be null). 0 when a manager exists
// already; else the configuration's result: 0, or -1 when a stream could not be opened or
// the manager could not be made.
VEK_EXPORT int QALSysTraceCreateManager(const char* line, int* created);
// Deletes the manager, closing every stream; traces built before print nothing any more.
VEK_EXPORT void QALSysTraceDestroyManager();
// Builds the trace name into *slot when its name is configured on a stream, once: a slot
// already set keeps its trace. A null slot does nothing.
VEK_EXPORT void QALSysTraceCreate__(QALSysTrace** slot, const char* name);
// Takes the trace out of *slot atomically and deletes it.
VEK_EXPORT void QALSysTraceDestroy__(QALSysTrace** slot);
// Sets the trace's active flag; null is ignored.
VEK_EXPORT void QALSysTraceActivate__(QALSysTrace* trace, int on);
// Adds the stream when missing and lists the trace name on it; with count and size both
// non-zero, rotation by size (count files of size bytes); then opens every stream not yet
// opened. 0, or -1 (no manager, a name listed on another stream, a full table, a failed
// open).
VEK_EXPORT int QALSysTraceManagerAddStreamTrace(const char* stream, const char* trace,
                                                unsigned int count, unsigned int size);
// Applies one option code to the named stream (table in QALSysTraceStream.h): 0, or -1
// without manager or stream.
VEK_EXPORT int QALSysTraceManagerAddOptionToTrace(const char* stream, int code, int value);
