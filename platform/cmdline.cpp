/*
 * Rebuilds the process's Windows command line from /proc/self/cmdline and splits such a line into
 * an argv block. GetCommandLineW decodes and quotes the arguments one by one and publishes the
 * finished line through an atomic pointer. CommandLineToArgvW runs Split twice, first with a sink
 * that counts and then with one that writes, so the line must not change in between.
 * AppendCommandLineArgument and Split mirror each other: a changed quoting rule in one needs its
 * counterpart in the other.
 */
#include "platform/cmdline.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/base.h"
#include "platform/modules.h"
#include "platform/nls.h"

namespace vekplat {

namespace {

// The most of /proc/self/cmdline that is read: far above what the kernel lets a process
// be started with, below what a conversion length can count.
constexpr size_t kMaxCommandLineBytes = size_t{64} << 20;

bool IsBlank(VEKUC2Bytes c) { return c == u' ' || c == u'\t'; }

// The arguments of the process, NUL-separated, or false (last error set).
bool ReadProcessArguments(std::string& bytes) {
  const int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  bool ok = true;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A signal interrupted the read before any data came, so it is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SetLastErrorFromErrno(errno);
      ok = false;
      break;
    }
    if (n == 0) break;
    // Trimming the last piece makes the size land exactly on the cap, which the equality test
    // below relies on.
    const size_t take = std::min(static_cast<size_t>(n), kMaxCommandLineBytes - bytes.size());
    bytes.append(buffer, take);
    if (bytes.size() == kMaxCommandLineBytes) break;
  }
  ::close(fd);
  return ok;
}

bool AppendUTF8AsUTF16(std::u16string& out, std::string_view bytes) {
  // Zero units count as a failure below, so an empty argument has to leave here.
  if (bytes.empty()) return true;
  const int n = static_cast<int>(bytes.size());
  const int units = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), n, nullptr, 0);
  if (units <= 0) return false;
  const size_t at = out.size();
  out.resize(at + static_cast<size_t>(units));
  return MultiByteToWideChar(CP_UTF8, 0, bytes.data(), n, out.data() + at, units) == units;
}

bool BuildCommandLine(std::u16string& line) {
  std::string bytes;
  if (!ReadProcessArguments(bytes)) return false;
  std::u16string argument;
  size_t begin = 0;
  bool first = true;
  // A NUL ends an argument: a, NUL, NUL gives a and an empty argument, and the final NUL starts no
  // further one. Text cut off at the cap has no final NUL and runs to the end.
  while (begin < bytes.size()) {
    size_t end = bytes.find('\0', begin);
    if (end == std::string::npos) end = bytes.size();
    argument.clear();
    if (!AppendUTF8AsUTF16(argument, std::string_view(bytes).substr(begin, end - begin)))
      return false;
    if (!AppendCommandLineArgument(line, argument, first)) return false;
    first = false;
    begin = end + 1;
  }
  return true;
}

constexpr VEKUC2Bytes kEmptyLine[1] = {0};
constinit std::atomic<VEKUC2Bytes*> g_commandLine{nullptr};

// Receives the arguments the splitter finds. Without a block only counts them.
class ArgumentSink {
 public:
  ArgumentSink(VEKUC2Bytes** argv, VEKUC2Bytes* text) : m_argv(argv), m_text(text) {}
  void Begin() {
    if (m_argv) m_argv[m_count] = m_text + m_units;
  }
  void Put(VEKUC2Bytes c) {
    if (m_text) m_text[m_units] = c;
    ++m_units;
  }
  void Put(VEKUC2Bytes c, size_t times) {
    for (size_t i = 0; i < times; ++i) Put(c);
  }
  void End() {
    Put(0);
    ++m_count;
  }
  size_t Count() const { return m_count; }
  // Units of the texts, their NULs included.
  size_t Units() const { return m_units; }

 private:
  VEKUC2Bytes** m_argv;
  VEKUC2Bytes* m_text;
  size_t m_count = 0;
  size_t m_units = 0;
};

// The Windows rules (see the header) over the NUL-terminated line s. Reads nothing past
// its NUL.
void Split(const VEKUC2Bytes* s, ArgumentSink& sink) {
  sink.Begin();
  // Backslashes are plain text in the program name. A line that starts with a blank gives an empty
  // name, so the first real word becomes argument 1.
  if (*s == u'"') {
    ++s;
    while (*s && *s != u'"') sink.Put(*s++);
    if (*s == u'"') ++s;
  } else {
    while (*s && !IsBlank(*s)) sink.Put(*s++);
  }
  sink.End();
  for (;;) {
    while (IsBlank(*s)) ++s;
    // Blanks at the end of the line start no argument.
    if (!*s) return;
    sink.Begin();
    bool quoted = false;
    // A quote that is left open runs to the end of the line.
    while (*s && (quoted || !IsBlank(*s))) {
      if (*s == u'\\') {
        size_t run = 0;
        while (s[run] == u'\\') ++run;
        // Three backslashes and a quote give one backslash and a literal quote; two give one
        // backslash and leave the quote to switch the mode on the next turn.
        if (s[run] == u'"') {
          sink.Put(u'\\', run / 2);
          if (run % 2) {
            sink.Put(u'"');
            s += run + 1;
          } else {
            s += run;  // the quote acts next
          }
        } else {
          sink.Put(u'\\', run);
          s += run;
        }
      } else if (*s == u'"') {
        if (!quoted) {
          quoted = true;
          // After the program name, "a""b c" gives a"b and c: the doubled quote leaves quoted
          // mode, so the blank separates.
          ++s;
        } else if (s[1] == u'"') {
          sink.Put(u'"');
          quoted = false;
          s += 2;
        } else {
          quoted = false;
          ++s;
        }
      } else {
        sink.Put(*s++);
      }
    }
    sink.End();
  }
}

// The executable's file name as the one argument of an empty line.
bool ExecutableName(std::u16string& name) {
  name.resize(256);
  for (;;) {
    const uint32_t n = GetModuleFileNameW(nullptr, name.data(), static_cast<uint32_t>(name.size()));
    if (n == 0) return false;
    // A result equal to the buffer size is taken as a cut-off name, so the buffer doubles from 256
    // units and gives up at 1,048,576.
    if (n < name.size()) {
      name.resize(n);
      return true;
    }
    if (name.size() >= (size_t{1} << 20)) return false;
    name.resize(name.size() * 2);
  }
}

}  // namespace

bool AppendCommandLineArgument(std::u16string& line, std::u16string_view argument,
                               bool programName) noexcept {
  return NoThrow(false, [&] {
    if (!line.empty()) line.push_back(u' ');
    if (programName) {
      bool plain = !argument.empty() && argument.front() != u'"';
      for (VEKUC2Bytes c : argument)
        if (IsBlank(c)) plain = false;
      if (plain) {
        line.append(argument);
        return true;
      }
      line.push_back(u'"');
      for (VEKUC2Bytes c : argument)
        if (c != u'"') line.push_back(c);
      line.push_back(u'"');
      return true;
    }
    bool quote = argument.empty();
    for (VEKUC2Bytes c : argument)
      if (IsBlank(c)) quote = true;
    if (quote) line.push_back(u'"');
    size_t backslashes = 0;
    for (VEKUC2Bytes c : argument) {
      if (c == u'\\') {
        ++backslashes;
        continue;
      }
      // Backslashes are held back until the next character is known. Before a quote they are
      // doubled plus one: a backslash and a quote become three backslashes and a quote, which
      // Split turns back into the original two characters.
      if (c == u'"') {
        line.append(2 * backslashes + 1, u'\\');
      } else {
        line.append(backslashes, u'\\');
      }
      backslashes = 0;
      line.push_back(c);
    }
    line.append(quote ? 2 * backslashes : backslashes, u'\\');
    if (quote) line.push_back(u'"');
    return true;
  });
}

const VEKUC2Bytes* GetCommandLineW() {
  if (VEKUC2Bytes* line = g_commandLine.load(std::memory_order_acquire)) return line;
  std::u16string text;
  if (!NoThrow(false, [&] { return BuildCommandLine(text); })) return kEmptyLine;
  auto* made = static_cast<VEKUC2Bytes*>(Alloc((text.size() + 1) * sizeof(VEKUC2Bytes)));
  if (!made) return kEmptyLine;
  std::memcpy(made, text.c_str(), (text.size() + 1) * sizeof(VEKUC2Bytes));
  VEKUC2Bytes* expected = nullptr;
  // Several threads may build the line at once. The first exchange wins; the others free their
  // copy and return the winner's, so the stored pointer is not replaced and stays valid for the
  // callers holding it.
  if (!g_commandLine.compare_exchange_strong(expected, made, std::memory_order_acq_rel,
                                             std::memory_order_acquire)) {
    Free(made);
    return expected;
  }
  return made;
}

VEKUC2Bytes** CommandLineToArgvW(const VEKUC2Bytes* commandLine, int* numArgs) {
  if (!numArgs) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // An empty line gives the executable's file name alone.
  const bool empty = !commandLine || !*commandLine;
  std::u16string executable;
  if (empty && !NoThrow(false, [&] { return ExecutableName(executable); })) return nullptr;

  size_t count = 1;
  size_t units = executable.size() + 1;
  if (!empty) {
    ArgumentSink counter(nullptr, nullptr);
    Split(commandLine, counter);
    count = counter.Count();
    units = counter.Units();
  }
  // The count is handed out as an int.
  if (count > 0x7FFFFFFF) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // The pointers come first, at the aligned start of the block, and the texts follow. For a "b c"
  // there are 2 arguments and 6 units, so 8-byte pointers need 24 + 12 bytes.
  const size_t pointers = (count + 1) * sizeof(VEKUC2Bytes*);
  auto* block = static_cast<char*>(Alloc(pointers + units * sizeof(VEKUC2Bytes)));
  if (!block) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto** argv = reinterpret_cast<VEKUC2Bytes**>(block);
  auto* text = reinterpret_cast<VEKUC2Bytes*>(block + pointers);
  if (!empty) {
    ArgumentSink sink(argv, text);
    Split(commandLine, sink);
  } else {
    argv[0] = text;
    std::memcpy(text, executable.c_str(), units * sizeof(VEKUC2Bytes));
  }
  argv[count] = nullptr;
  *numArgs = static_cast<int>(count);
  return argv;
}

HLOCAL LocalFree(HLOCAL block) {
  Free(block);
  return nullptr;
}

}  // namespace vekplat
