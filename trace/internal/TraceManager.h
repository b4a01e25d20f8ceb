// The trace manager, its streams and the memory-mapped ring. Every member runs with the
// trace lock held (TraceLock), except where a comment says otherwise.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "QALSysTrace.h"
#include "threads/internal/ProcessLock.h"

namespace vek::internal {
// The one recursive lock of the trace manager; it outlives every manager, so a trace that
// outlives its manager can still find out that the manager is gone.
ProcessLock& TraceLock();
// A whole number read as atoi reads it (leading blanks, a sign, digits), without overflow:
// values beyond int saturate.
int AtoiSaturated(const char* text);
// The same over at most n bytes of text.
int AtoiSaturated(const char* text, size_t n);
// A name that can be one file in a directory: not empty, not "." or "..", without "\" or
// "/".
bool IsPlainFileName(const char* name);
}  // namespace vek::internal

// Raw text in a file of `size` bytes mapped into memory; the oldest text is overwritten
// when the position wraps.
class QALSysTraceMappedRing {
 public:
  explicit QALSysTraceMappedRing(int size) : m_size(size), m_left(size) {}
  virtual ~QALSysTraceMappedRing() = default;
  QALSysTraceMappedRing(const QALSysTraceMappedRing&) = delete;
  QALSysTraceMappedRing& operator=(const QALSysTraceMappedRing&) = delete;

  // Creates the file, maps all of it and fills it with zeros: 0, or -1. The view stays
  // mapped until the process ends.
  int Map(const char* path);
  bool IsMapped() const { return m_base != nullptr; }
  // -1 for an unmapped ring or a null text; an empty text does nothing; else 0.
  int Write(const char* text);
  int Size() const { return m_size; }
  const unsigned char* Base() const { return m_base; }

 private:
  int m_size;
  int m_left;  // bytes from the position to the end
  unsigned char* m_base = nullptr;
  unsigned char* m_position = nullptr;
};

class QALSysTraceStream {
 public:
  static constexpr int kNameSize = 64;
  static constexpr int kNameSlots = 65;  // names are stored from slot 64 down: 64 names
  static constexpr int kPrefixSize = 512;
  static constexpr int kMaxLevel = 1024;
  static constexpr int kMaxRing = 8192;

  QALSysTraceStream() = default;
  virtual ~QALSysTraceStream();
  QALSysTraceStream(const QALSysTraceStream&) = delete;
  QALSysTraceStream& operator=(const QALSysTraceStream&) = delete;

  // 0 on success, 1 for a ring on a console stream (a failure), -1 otherwise.
  virtual int Open() = 0;
  virtual int Close() = 0;

  // Sets the name (at most 63 characters): false when it is longer or empty.
  bool SetName(const char* name);
  const char* Name() const { return m_name; }
  // The stored copy of the trace name, or null when it is not listed.
  const char* FindTraceName(const char* trace) const;
  // 0 when listed (also already), -1 when 64 names are listed or memory is short.
  int AddTraceName(const char* trace);
  // One option code: 0, or -1 for a bad value or no memory.
  int ApplyOption(int code, int value);

  // The prefix of the line into the prefix area (empty when the stream is not active).
  void BuildPrefix(const QALSysTraceLineOptions& options);
  // Writes the formatted message with the options: 0, or -1.
  int WriteLine(const char* message, const QALSysTraceLineOptions& options);

  int type = 255;  // 0 console or file, 1 ring
  unsigned int attachmentFlags = 0;
  int maxLevel = kMaxLevel;
  int minLevel = 0;
  int ringSize = 0;
  bool enabled = true;
  bool active = true;
  bool opened = false;
  std::atomic<int> attachedTraces{0};
  bool localTime = false;
  int rotationSize = 0;
  int rotationCount = 0;

 protected:
  virtual int WriteText(const char* message, const QALSysTraceLineOptions& options) = 0;

  QALSysTraceMappedRing* m_ring = nullptr;
  char m_prefix[kPrefixSize] = {};
  size_t m_prefixLength = 0;
  char m_scratch[kPrefixSize] = {};

 private:
  void AppendTimeStamp(char*& end, const char* limit);

  char* m_traceNames[kNameSlots] = {};
  int m_nextNameSlot = kNameSlots - 1;
  char m_name[kNameSize] = {};
  // The formatted date and time of m_timeValue up to the seconds.
  long long m_stampSecond = -1;
  bool m_stampLocal = false;
  bool m_stampPrecise = false;
  char m_stamp[40] = {};
  size_t m_stampLength = 0;
};

class QALSysTraceRotate;

class QALSysTraceFileStream : public QALSysTraceStream {
 public:
  QALSysTraceFileStream() { type = 0; }
  ~QALSysTraceFileStream() override;

  int Open() override;
  int Close() override;

  const char* Path() const { return m_path; }
  const char* Directory() const { return m_directory; }
  QALSysTraceMappedRing* Ring() const { return m_ring; }
  QALSysTraceRotate* Rotating() const { return m_rotate; }

 protected:
  int WriteText(const char* message, const QALSysTraceLineOptions& options) override;

 private:
  int OpenConsole(FILE* console, const char* path);
  int MakeDirectory();

  FILE* m_file = nullptr;
  QALSysTraceRotate* m_rotate = nullptr;  // when a rotation size and count are set
  bool m_console = false;
  // A whole line: tag, prefix, message (at most 4095 bytes) and end of line.
  char m_line[4 + kPrefixSize + 4096 + 4] = {};
  bool m_created = false;  // the stream created its file
  char* m_path = nullptr;
  char m_directory[260] = {};
  char m_destination[512] = {};
};

class QALSysTraceManager {
 public:
  static constexpr int kSlots = 16;
  static constexpr int kBufferSize = 4096;

  explicit QALSysTraceManager(uint32_t generation) : m_generation(generation) {}
  virtual ~QALSysTraceManager();
  QALSysTraceManager(const QALSysTraceManager&) = delete;
  QALSysTraceManager& operator=(const QALSysTraceManager&) = delete;

  bool IsConfigured() const { return m_slots != nullptr; }
  // The one-time configuration: 0, or -1 when the slot table cannot be made or a stream
  // could not be opened.
  int Configure(const char* line);
  // Adds the stream when missing and lists the trace on it (an empty trace lists nothing).
  int AddStreamTrace(const char* stream, const char* trace);
  int ApplyOption(const char* stream, int code, int value);
  int OpenStreams();
  // From slot 15 down, the first stream that lists the trace; *stored receives the
  // stream's copy of the name.
  QALSysTraceStream* FindStreamOf(const char* trace, const char** stored) const;
  QALSysTraceFileStream* FindStream(const char* name) const;

  char* Buffer() { return m_buffer; }
  uint32_t Generation() const { return m_generation; }

  // The callbacks of the configuration syntaxes; context is the manager.
  static int StreamCallback(int kind, const char* stream, const char* trace, void* context);
  static int OptionCallback(const char* stream, int code, int value, void* context);

 private:
  int m_slotCount = 0;
  QALSysTraceFileStream** m_slots = nullptr;
  char m_buffer[kBufferSize] = {};
  uint32_t m_generation;
};

namespace vek::internal {
// The published manager, or null. Caller holds TraceLock().
QALSysTraceManager* PublishedTraceManager();
}  // namespace vek::internal
