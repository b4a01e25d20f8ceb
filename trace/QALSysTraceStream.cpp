/*
 * Builds trace lines and sends them to a console, a plain file, a rotating file or a mapped ring.
 * The options of the stream decide which of these Open chooses, so ring and rotation settings must
 * be in place before it is called. WriteLine fills m_prefix and then calls WriteText, which puts
 * it in front of the message and writes both. The prefix, scratch and line buffers are members
 * that are reused without a lock here, so calls on one stream must not overlap. Close also removes
 * an empty file that the stream created.
 */
#include "QALSysTraceStream.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "QALSysTimer.h"
#include "QALSysTraceRotate.h"
#include "platform/base.h"
#include "platform/files.h"
#include "platform/threads.h"
#include "threads/internal/EnvLookup.h"
#include "trace/internal/TraceManager.h"

namespace {

constexpr unsigned kRootSize = 512;
constexpr int kDirectorySize = 260;

// Appends a NUL-terminated piece at end, within limit (the last byte of the area).
inline void Append(char*& end, const char* limit, const char* piece, size_t n) {
  const size_t room = static_cast<size_t>(limit - end);
  // A piece that is too long is cut. Since end never passes limit, there is a byte for the NUL
  // even when the area is full.
  if (n > room) n = room;
  std::memcpy(end, piece, n);
  end += n;
  *end = '\0';
}
inline void Append(char*& end, const char* limit, const char* piece) {
  Append(end, limit, piece, std::strlen(piece));
}

// The digits are filled in from the right, lowest first: 0x1a gives "[0000001a]".
inline void AppendHex8(char*& end, const char* limit, uint32_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  char text[11] = {'['};
  for (int i = 0; i < 8; ++i) text[8 - i] = kDigits[(value >> (4 * i)) & 0xF];
  text[9] = ']';
  Append(end, limit, text, 10);
}

// A root candidate from the environment: set, fits the buffer and names an existing path.
bool RootFromEnvironment(const char* variable, char* buffer, unsigned size) {
  std::string value;
  if (vek::internal::EnvLookup(variable, value) != vek::internal::EnvResult::Present) return false;
  if (value.empty() || value.size() >= size || !vekplat::PathExists(value.c_str())) return false;
  std::memcpy(buffer, value.c_str(), value.size() + 1);
  return true;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Removes one trailing separator.
void StripSeparator(char* path) {
  const size_t n = std::strlen(path);
  // A lone "\" becomes an empty path, which is still a usable root: with the tail added it gives
  // "\QALSysTrace".
  if (n > 0 && IsSeparator(path[n - 1])) path[n - 1] = '\0';
}

// Creates a directory of the trace tree; an existing one must be the user's own.
bool MakeOwnDirectory(const char* path) {
  if (vekplat::CreateDirectoryA(path, nullptr)) return true;
  return vekplat::GetLastError() == ERROR_ALREADY_EXISTS && vekplat::IsOwnDirectory(path);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Text helpers

int QALSysStrCat(char* dst, unsigned int size, const char* src) {
  if (!dst || !src) return -1;
  const size_t used = strnlen(dst, size);
  // This also catches size 0, for which size - 1 below would wrap.
  if (used >= size) return 0;  // no room, or not terminated within size
  size_t room = size - 1 - used;
  char* end = dst + used;
  // Text that does not fit is dropped and the result is still 0: with size 8 and "abcde" in dst
  // there is room for 2, so adding "xyz" gives "abcdexy".
  while (room > 0 && *src) {
    *end++ = *src++;
    --room;
  }
  *end = '\0';
  return 0;
}

int QALSysTraceStrCat(char* dst, unsigned int size, const char* src) {
  return QALSysStrCat(dst, size, src);
}

// Appends and returns the address of the new NUL. Cut text is not reported: the pointer is then
// dst + size - 1. Null means a bad argument or no NUL within size.
char* QALSysTraceStrFastCat(char* dst, unsigned int size, const char* src) {
  if (!dst || !src || size == 0) return nullptr;
  size_t used = strnlen(dst, size);
  if (used >= size) return nullptr;
  while (used < size - 1 && *src) dst[used++] = *src++;
  dst[used] = '\0';
  return dst + used;
}

// Returns 0 when the number between the first "P" and the next "_" equals pid. MakeDirectory
// writes that form, so "P00001234_I" matches 1234. Pass the bare name: a "P" in a path before it
// would be taken instead.
int QALSysTraceFilterNameByPid(const char* name, unsigned int pid) {
  if (!name) return -1;
  const char* p = std::strchr(name, 'P');
  if (!p) return -1;
  ++p;
  const char* end = std::strchr(p, '_');
  if (!end) return -1;
  const size_t n = static_cast<size_t>(end - p);
  if (n < 1 || n > 63) return -1;
  char digits[64];
  std::memcpy(digits, p, n);
  digits[n] = '\0';
  const int value = vek::internal::AtoiSaturated(digits);
  return value >= 0 && static_cast<unsigned>(value) == pid ? 0 : -1;
}

// Tries the roots in order: VEKTraceDir, VEKTemp, the temporary path, the current directory and
// "\tmp". Once a root is chosen, failing to create the directory below it gives -1; the next root
// is not tried.
int QALSysTraceGetDestinationDirectoryA(char* buffer, unsigned int size) {
  if (!buffer || size == 0) return -1;
  char root[kRootSize] = {};
  const unsigned limit = size < kRootSize ? size : kRootSize;
  bool found = RootFromEnvironment("VEKTraceDir", root, limit) ||
               RootFromEnvironment("VEKTemp", root, limit);
  if (!found) {
    char temp[kRootSize];
    const uint32_t n = vekplat::GetTempPathA(sizeof temp, temp);
    if (n >= 1 && n <= 260 && n < limit) {
      std::memcpy(root, temp, n - 1);  // without the trailing separator
      root[n - 1] = '\0';
      found = true;
    }
  }
  if (!found) {
    const uint32_t n = vekplat::GetCurrentDirectoryA(limit, root);
    found = n > 0 && n < limit;
  }
  if (!found) {
    if (limit < 5 || !vekplat::PathExists("\\tmp")) return -1;
    std::memcpy(root, "\\tmp", 5);
  }
  StripSeparator(root);
  static constexpr char kTail[] = "\\QALSysTrace";
  // sizeof kTail is 13, its 12 characters and the NUL, so a root of 10 characters needs a size of
  // 23. QALSysStrCat would cut a longer path without an error, and a directory of another name
  // would be created.
  if (std::strlen(root) + sizeof kTail > size) return -1;  // the whole path must fit
  buffer[0] = '\0';
  QALSysStrCat(buffer, size, root);
  QALSysStrCat(buffer, size, kTail);
  return MakeOwnDirectory(buffer) ? 0 : -1;
}

// ---------------------------------------------------------------------------------------
// The ring

int QALSysTraceMappedRing::Map(const char* path) {
  // A ring is mapped once; a further call succeeds and ignores its path.
  if (m_base) return 0;
  if (m_size <= 0) return -1;
  auto* view = static_cast<unsigned char*>(vekplat::MapNewFileShared(path, m_size));
  if (!view) return -1;
  std::memset(view, 0, static_cast<size_t>(m_size));
  m_base = view;
  m_position = view;
  m_left = m_size;
  return 0;
}

// Overwrites the oldest text once the ring is full. With 10 bytes and the position at 8, a text of
// 5 goes in as 2 bytes at the end and 3 at the start, which leaves the position at 3. No NUL is
// stored.
int QALSysTraceMappedRing::Write(const char* text) {
  if (!m_base || !text) return -1;
  size_t n = std::strlen(text);
  while (n > 0) {
    const size_t piece = n < static_cast<size_t>(m_left) ? n : static_cast<size_t>(m_left);
    std::memcpy(m_position, text, piece);
    text += piece;
    n -= piece;
    m_position += piece;
    if (m_position == m_base + m_size) m_position = m_base;
    // Because the position has wrapped if it reached the end, m_left is at least 1 here. With 0
    // the loop would never finish.
    m_left = m_size - static_cast<int>(m_position - m_base);
  }
  return 0;
}

// ---------------------------------------------------------------------------------------
// QALSysTraceStream

QALSysTraceStream::~QALSysTraceStream() {
  // For a file stream, Close has already run in the derived destructor and left the ring alone, so
  // the ring is released here.
  vekplat::Delete(m_ring);
  for (char*& name : m_traceNames) {
    vekplat::Free(name);
    name = nullptr;
  }
}

bool QALSysTraceStream::SetName(const char* name) {
  if (!name || !*name) return false;
  const size_t n = std::strlen(name);
  // A name that does not fit is refused, not cut, and the former name stays.
  if (n >= static_cast<size_t>(kNameSize)) return false;
  std::memcpy(m_name, name, n + 1);
  return true;
}

// Slots are filled from the last one downwards, so the names in use are those above
// m_nextNameSlot. The comparison is case-sensitive.
const char* QALSysTraceStream::FindTraceName(const char* trace) const {
  for (int i = kNameSlots - 1; i > m_nextNameSlot; --i)
    if (std::strcmp(m_traceNames[i], trace) == 0) return m_traceNames[i];
  return nullptr;
}

int QALSysTraceStream::AddTraceName(const char* trace) {
  if (FindTraceName(trace)) return 0;
  if (m_nextNameSlot < 1) return -1;  // 64 names
  const size_t n = std::strlen(trace);
  auto* copy = static_cast<char*>(vekplat::Alloc(n + 1));
  if (!copy) return -1;
  std::memcpy(copy, trace, n + 1);
  // The index moves only once the copy exists, so a failed allocation leaves the table as it was.
  m_traceNames[m_nextNameSlot--] = copy;
  return 0;
}

// Stores one option and limits levels and ring size to their ranges. An unknown code has no effect
// and returns 0. Rotation size and count are kept as given; Open rotates only when both are above
// 0.
int QALSysTraceStream::ApplyOption(int code, int value) {
  switch (code) {
    case QALSysTraceOptionEnabled:
      enabled = value != 0;
      return 0;
    case QALSysTraceOptionMaxLevel:
      maxLevel = value < kMaxLevel ? value : kMaxLevel;
      return 0;
    case QALSysTraceOptionMinLevel:
      minLevel = value > 0 ? value : 0;
      return 0;
    case QALSysTraceOptionRing: {
      if (value <= 0) return -1;
      const int size = value < kMaxRing ? value : kMaxRing;
      // The ring is made before type becomes 1, because WriteText needs one for that type; if
      // memory runs out, the stream keeps its former mode. A later ring option reuses the object.
      if (!m_ring) {
        m_ring = vekplat::New<QALSysTraceMappedRing>(size);
        if (!m_ring) return -1;
      }
      ringSize = size;
      type = 1;
      return 0;
    }
    case QALSysTraceOptionActive:
      active = value != 0;
      return 0;
    case QALSysTraceOptionLocalTime:
      localTime = value != 0;
      return 0;
    case QALSysTraceOptionRotationSize:
      rotationSize = value;
      return 0;
    case QALSysTraceOptionRotationCount:
      rotationCount = value;
      return 0;
    default:
      return 0;
  }
}

// Local time is written with "@", UTC with "T" and a final "Z". The text down to the second is
// kept in m_stamp and formatted again only when one of the three compared values changes;
// milliseconds and the closing bracket are added for each line.
void QALSysTraceStream::AppendTimeStamp(char*& end, const char* limit) {
  QALSysTimeVal tv;
  const bool precise = QALSysTimerGetTimeOfDay(&tv) == 0;
  const long long second = precise ? tv.tv_sec : static_cast<long long>(std::time(nullptr));
  if (second != m_stampSecond || localTime != m_stampLocal || precise != m_stampPrecise) {
    vekplat::CalendarTime c{};
    // The line then gets no stamp, and the cached text stays valid for its old second.
    if (!vekplat::BreakDownTime(second, localTime, &c)) return;
    const int n =
        std::snprintf(m_stamp, sizeof m_stamp,
                      localTime ? "[%d-%02d-%02d@%02d:%02d:%02d" : "[%d-%02d-%02dT%02d:%02d:%02d",
                      c.year, c.month, c.day, c.hour, c.minute, c.second);
    m_stampLength = n > 0 ? static_cast<size_t>(n) : 0;
    m_stampSecond = second;
    m_stampLocal = localTime;
    m_stampPrecise = precise;
  }
  char tail[8];
  size_t n = 0;
  if (precise) {
    // 45678 microseconds give 45, written as ".045".
    const int ms = tv.tv_usec / 1000;
    tail[n++] = '.';
    tail[n++] = static_cast<char>('0' + ms / 100);
    tail[n++] = static_cast<char>('0' + ms / 10 % 10);
    tail[n++] = static_cast<char>('0' + ms % 10);
  }
  if (!localTime) tail[n++] = 'Z';
  tail[n++] = ']';
  Append(end, limit, m_stamp, m_stampLength);
  Append(end, limit, tail, n);
}

// The flag bits choose the parts: 1 the time, 2 the name, 16 the thread id, 4 the level, which is
// left out at 0 and at kMaxLevel. The source position depends on options.file alone. An inactive
// stream gets an empty prefix, but WriteLine still passes the message on.
void QALSysTraceStream::BuildPrefix(const QALSysTraceLineOptions& options) {
  m_prefixLength = 0;
  char* end = m_prefix;
  const char* const limit = m_prefix + kPrefixSize - 1;
  *end = '\0';
  if (!active) return;
  if (options.flags & 1) AppendTimeStamp(end, limit);
  if (options.flags & 2) {
    Append(end, limit, "[");
    Append(end, limit, options.name ? options.name : "");
    Append(end, limit, "]");
  }
  if (options.flags & 16) AppendHex8(end, limit, vekplat::GetCurrentThreadId());
  if ((options.flags & 4) && options.level != 0 && options.level != kMaxLevel)
    AppendHex8(end, limit, static_cast<uint32_t>(options.level));
  if (options.file) {
    std::snprintf(m_scratch, sizeof m_scratch, "(%s : %d)", options.file, options.line);
    Append(end, limit, m_scratch);
  }
  Append(end, limit, " ", 1);
  m_prefixLength = static_cast<size_t>(end - m_prefix);
}

int QALSysTraceStream::WriteLine(const char* message, const QALSysTraceLineOptions& options) {
  // This has to come first, as WriteText uses whatever m_prefix holds.
  BuildPrefix(options);
  return WriteText(message, options);
}

// ---------------------------------------------------------------------------------------
// QALSysTraceFileStream

QALSysTraceFileStream::~QALSysTraceFileStream() {
  Close();
  vekplat::Free(m_path);
  m_path = nullptr;
}

// Attaches a standard stream and sets m_console, which keeps Close from closing it. With a ring
// size set, the result is 1 instead of 0, and no path is stored.
int QALSysTraceFileStream::OpenConsole(FILE* console, const char* path) {
  if (ringSize > 0) {
    if (!m_file) {
      m_file = console;
      m_console = true;
    }
    return 1;
  }
  if (m_file) return -1;
  auto* copy = static_cast<char*>(vekplat::Alloc(std::strlen(path) + 1));
  if (!copy) return -1;
  std::strcpy(copy, path);
  vekplat::Free(m_path);
  m_path = copy;
  m_file = console;
  m_console = true;
  return 0;
}

// Makes the directory once and keeps it for later opens. Its name holds the time to the second and
// the process id, so two streams of one process can arrive at the same directory; MakeOwnDirectory
// accepts the existing one.
int QALSysTraceFileStream::MakeDirectory() {
  if (m_directory[0]) return 0;
  if (QALSysTraceGetDestinationDirectoryA(m_destination, sizeof m_destination) != 0) return -1;
  StripSeparator(m_destination);
  vekplat::CalendarTime c{};
  if (!vekplat::BreakDownTime(static_cast<long long>(std::time(nullptr)), localTime, &c)) return -1;
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "D%d%02d%02d_T%02d%02d%02d", c.year, c.month, c.day, c.hour,
                c.minute, c.second);
  const int n = std::snprintf(m_scratch, sizeof m_scratch, "%s\\%s_P%08d_I", m_destination, stamp,
                              static_cast<int>(vekplat::GetCurrentProcessId()));
  if (n < 0 || n >= kDirectorySize) return -1;
  if (!MakeOwnDirectory(m_scratch)) return -1;
  // Stored last, so that after a failure above the next Open tries again.
  std::memcpy(m_directory, m_scratch, static_cast<size_t>(n) + 1);
  return 0;
}

// Console names come first; other names become a file in the stream's directory, used as a ring, a
// rotating file or a plain file, in that order of precedence. Each failure after path is allocated
// frees it, and success hands it to m_path.
int QALSysTraceFileStream::Open() {
  const char* name = Name();
  if (std::strcmp(name, "STDERR") == 0) return OpenConsole(stderr, "STDERR");
  if (std::strcmp(name, "STDOUT") == 0 || std::strcmp(name, "STDOUT_COMMON") == 0)
    return OpenConsole(stdout, "STDOUT");
  if (!vek::internal::IsPlainFileName(name)) return -1;
  if (MakeDirectory() != 0) return -1;
  const int n = std::snprintf(m_scratch, sizeof m_scratch, "%s\\%s", m_directory, name);
  if (n < 0 || static_cast<size_t>(n) >= sizeof m_scratch) return -1;
  // A copy is needed because BuildPrefix overwrites m_scratch when it formats a source position.
  auto* path = static_cast<char*>(vekplat::Alloc(static_cast<size_t>(n) + 1));
  if (!path) return -1;
  std::memcpy(path, m_scratch, static_cast<size_t>(n) + 1);
  if (ringSize > 0) {
    if (!m_ring || m_ring->Map(path) != 0) {
      vekplat::Free(path);
      return -1;
    }
  } else if (rotationSize > 0 && rotationCount > 0) {
    if (m_rotate) {
      vekplat::Free(path);
      return -1;
    }
    m_rotate = vekplat::New<QALSysTraceRotate>(path, static_cast<unsigned>(rotationSize),
                                              static_cast<unsigned>(rotationCount));
    if (!m_rotate || m_rotate->Open() != 0) {
      vekplat::Delete(m_rotate);  // so that the next open tries again
      m_rotate = nullptr;
      vekplat::Free(path);
      return -1;
    }
  } else {
    if (m_file) {
      vekplat::Free(path);
      return -1;
    }
    bool created = false;
    m_file = vekplat::OpenFileForAppend(path, &created);
    // Close may delete the file when this is true, so it must be false for a file that existed
    // before and for the fallback to standard output.
    m_created = m_file && created;
    m_console = false;
    if (!m_file) {
      m_file = stdout;  // a file that cannot be opened: standard output
      m_console = true;
    }
  }
  vekplat::Free(m_path);
  m_path = path;
  return 0;
}

// Releases the destination, then deletes the file if this stream created it and it is still empty.
// A second call finds nothing left to do and returns 0.
int QALSysTraceFileStream::Close() {
  if (m_ring) return 0;  // the ring stays mapped
  int result = 0;
  if (m_rotate) {
    // Read first, since the answer is lost with the object deleted below.
    m_created = m_rotate->CreatedCurrentFile();
    vekplat::Delete(m_rotate);  // closes its file
    m_rotate = nullptr;
  }
  if (m_file && !m_console && std::fclose(m_file) != 0) result = -1;
  m_file = nullptr;
  m_console = false;
  // Only a file this stream created, through its own path.
  if (m_created && m_path) {
    m_created = false;
    uint64_t size = 1;
    if (vekplat::GetRegularFileSize(m_path, &size) && size == 0 && vekplat::DeleteFileA(m_path) &&
        m_directory[0])
      vekplat::RemoveDirectoryA(m_directory);  // only when nothing else is left in it
  }
  return result;
}

int QALSysTraceFileStream::WriteText(const char* message, const QALSysTraceLineOptions& options) {
  const char* eol = options.endOfLine ? options.endOfLine : "";
  if (type == 1) {
    if (!m_ring) return -1;
    // The ring gets no tag. All three parts are tried even when an earlier one fails.
    const int a = m_ring->Write(m_prefix);
    const int b = m_ring->Write(message);
    const int c = m_ring->Write(eol);
    return a == 0 && b == 0 && c == 0 ? 0 : -1;
  }
  static constexpr const char* kTags[] = {"", "[I]", "[D]", "[W]", "[E]"};
  const char* tag = options.kind >= 1 && options.kind <= 4 ? kTags[options.kind] : "";
  if (!m_file && !m_rotate) return -1;
  // The tag, the prefix, the message and the end of line, joined and written at once.
  char* end = m_line;
  const char* const limit = m_line + sizeof m_line - 1;
  // Append cuts what goes past the end of m_line and keeps it NUL-terminated, as m_rotate->Write
  // needs. Passing the joined line in one call keeps a rotation from splitting it between two
  // files.
  Append(end, limit, tag);
  Append(end, limit, m_prefix, m_prefixLength);
  Append(end, limit, message);
  Append(end, limit, eol);
  const size_t n = static_cast<size_t>(end - m_line);
  if (n == 0) return -1;
  if (m_rotate) {
    const int written = m_rotate->Write(m_line);
    return written >= 0 && static_cast<size_t>(written) == n ? 0 : -1;
  }
  // A file of the stream's own is written only here: straight to the file. The console
  // goes through its stream, which the host writes too.
  if (!m_console) return vekplat::WriteAllUnbuffered(m_file, m_line, n) ? 0 : -1;
  if (std::fwrite(m_line, 1, n, m_file) != n) return -1;
  // The flush makes the line appear at once and reports an error that buffering would hide from
  // fwrite.
  return std::fflush(m_file) == 0 ? 0 : -1;
}

