/*
 * Turns trace settings from an environment variable, command-style tokens and option files into
 * calls on a stream callback and an option callback. For an option line the destination is found
 * first and announced with a null name; a second pass over the line then reports its trace names
 * and options against that destination. Option files feed their lines into the same path, while a
 * command token goes through the argument parser and calls the manager's callbacks directly. Files
 * are read with thread cancellation off and under the trace lock. Nothing here undoes settings
 * that were applied before a failure.
 */
#include "QALSysTraceParse.h"

#include <cstring>
#include <string>

#include "QALSysEnvironment.h"
#include "QALSysTraceStream.h"
#include "QALSysUCAlgorithm.h"
#include "platform/base.h"
#include "platform/files.h"
#include "platform/threads.h"
#include "threads/internal/EnvLookup.h"
#include "trace/internal/TraceManager.h"

namespace {

constexpr size_t kNameMax = 63;
constexpr size_t kEnvironmentMax = 510;
constexpr size_t kLineMax = 511;  // characters of an option-file line
constexpr size_t kPathMax = 512;  // of an option file's path, in bytes and in UTF-16 units

bool IsWhite(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsWordSeparator(char c) { return c == ' ' || c == ',' || c == ';' || c == ':' || c == '|'; }

// The destination of the line: the first "-" followed by e, o, f or s (any case).
bool FindDestination(const char* line, char (&destination)[kNameMax + 1], int& kind) {
  for (const char* p = line; *p; ++p) {
    if (p[0] != '-' || !IsLetter(p[1])) continue;
    switch (Lower(p[1])) {
      case 'e':
        std::strcpy(destination, "STDERR");
        kind = 0;
        return true;
      case 'o':
        std::strcpy(destination, "STDOUT");
        kind = 0;
        return true;
      case 'f':
      case 's': {
        kind = Lower(p[1]) == 's' ? 2 : 0;
        size_t n = 0;
        // The name must follow the letter directly: "-fapp.log" gives "app.log", "-f app.log" an
        // empty name. Characters past the 63rd are dropped, which leaves room for the NUL.
        for (const char* q = p + 2; *q && !IsWhite(*q) && n < kNameMax; ++q) destination[n++] = *q;
        destination[n] = '\0';
        return true;
      }
      default:
        ++p;  // the letter is skipped
        break;
    }
  }
  return false;
}

// One word of the word pass, n bytes at w: 0, or -1 when a callback failed.
int ParseWord(const char* w, size_t n, const char* destination, int kind,
              QALSysTraceStreamCallback onStream, QALSysTraceOptionCallback onOption,
              void* context) {
  // Tested before the general "-" case, which would ignore the word because its second character
  // is no letter. Only 12 characters are compared, so a longer word with this start counts too.
  if (n >= 12 && std::strncmp(w, "--local-time", 12) == 0) {
    onOption(destination, QALSysTraceOptionLocalTime, 1, context);  // a failure is ignored
    return 0;
  }
  if (w[0] == '-') {
    // A lone "-" gives NUL, which matches no option. A matching letter therefore means n is at
    // least 2, and n - 2 below cannot wrap.
    const char letter = n > 1 ? Lower(w[1]) : '\0';
    int code = 0;
    if (letter == 'i') code = QALSysTraceOptionMinLevel;
    else if (letter == 'l') code = QALSysTraceOptionMaxLevel;
    else if (letter == 'm') code = QALSysTraceOptionRing;
    if (code) {
      const int value = vek::internal::AtoiSaturated(w + 2, n - 2);
      return value != 0 && onOption(destination, code, value, context) != 0 ? -1 : 0;
    }
    if (letter == 'n')
      return onOption(destination, QALSysTraceOptionEnabled, 0, context) != 0 ? -1 : 0;
    return 0;  // other options, the destination among them
  }
  // A name too long for the buffer is skipped whole, not cut, and the line can still succeed.
  if (n > kNameMax) return 0;
  char name[kNameMax + 1];
  std::memcpy(name, w, n);
  name[n] = '\0';
  return onStream(kind, destination, name, context) != 0 ? -1 : 0;
}

// Reads the lines of an option file and parses each as an option line with the callbacks:
// 0, or -1 when a line was rejected or too long.
int ParseOptionFile(FILE* file, QALSysTraceStreamCallback onStream, QALSysTraceOptionCallback onOption,
                    void* context) {
  char line[kLineMax + 2];  // the characters, a CR before the LF, the NUL
  int result = 0;
  for (;;) {
    size_t n = 0;
    bool tooLong = false;
    int c;
    while ((c = std::getc(file)) != EOF && c != '\n') {
      // n may reach 512, one more than a valid line, so that 511 characters and a CR fit. The rest
      // of a longer line is read and dropped, so the next line starts at its true beginning.
      if (n < kLineMax + 1)
        line[n++] = static_cast<char>(c);
      else
        tooLong = true;
    }
    if (c == EOF && n == 0 && !tooLong) break;
    if (c == '\n' && n > 0 && line[n - 1] == '\r') --n;  // CR LF
    if (n > kLineMax) tooLong = true;
    line[n] = '\0';
    // A bad line sets the result, but the lines after it are still parsed. A blank line counts as
    // bad, since it names no destination.
    if (tooLong || QALSysTraceParseOptionLine(line, onStream, onOption, context) != 0) result = -1;
    if (c == EOF) break;
  }
  return result;
}

// "OPFILE." or ".option", compared without regard to case.
bool IsOptionFileName(const char* name) {
  // Both prefixes have the 7 characters the loop assumes, in lower case because only the name is
  // folded.
  for (const char* prefix : {"opfile.", ".option"}) {
    size_t i = 0;
    while (i < 7 && name[i] && Lower(name[i]) == prefix[i]) ++i;
    if (i == 7) return true;
  }
  return false;
}

// The walk of QALSysTraceGetOpFileInDirectory.
struct OpFileWalk {
  const char* directory;
  size_t length;
  QALSysTraceOpFileCallback callback;
  void* context;
  int result;
};

bool OnEntry(const char* name, void* context) {
  auto& walk = *static_cast<OpFileWalk*>(context);
  if (!IsOptionFileName(name)) return true;
  const size_t n = std::strlen(name);
  // The matched prefix means n is at least 7, so the index is valid. "OPFILE.1" and "OPFILE.12"
  // pass; "OPFILE.10" does not, as it ends in 0.
  if (name[n - 1] < '1' || name[n - 1] > '9') return true;
  const bool separated = walk.length > 0 && (walk.directory[walk.length - 1] == '\\' ||
                                             walk.directory[walk.length - 1] == '/');
  // The path in UTF-8, then in UTF-16: at most kPathMax units of either.
  char path[kPathMax * 3 + 2];
  const size_t bytes = walk.length + (separated ? 0 : 1) + n;
  VEKUC2Bytes units[kPathMax * 3 + 2];
  VEKUC2Bytes* end = units;
  // A UTF-16 unit takes at most 3 UTF-8 bytes, so a path above 1536 bytes has more than 512 units
  // and needs no conversion. Valid UTF-8 never gives more units than bytes, so units has room for
  // the result and the final 0.
  if (bytes <= kPathMax * 3) {
    std::memcpy(path, walk.directory, walk.length);
    size_t at = walk.length;
    if (!separated) path[at++] = '\\';
    std::memcpy(path + at, name, n);
    end = QALSysUCAlgorithm::unchecked::utf8to16(path, path + bytes, units);
  }
  if (bytes > kPathMax * 3 || end - units > static_cast<long>(kPathMax)) {
    walk.result = -1;  // a path that does not fit is not read
    return true;
  }
  *end = 0;
  if (walk.callback(units, walk.context) != 0) walk.result = -1;
  return true;
}

}  // namespace

// For "-fapp.log -l5 net" this calls onStream for "app.log" with a null name, onOption with
// maximum level 5, then onStream with the name "net". As the destination is searched for first, it
// may stand anywhere in the line. Without one, nothing is called and the result is -1.
int QALSysTraceParseOptionLine(const char* line, QALSysTraceStreamCallback onStream,
                               QALSysTraceOptionCallback onOption, void* context) {
  if (!line || !onStream || !onOption) return -1;
  char destination[kNameMax + 1] = {};
  int kind = 0;
  if (!FindDestination(line, destination, kind)) return -1;
  if (onStream(kind, destination, nullptr, context) != 0) return -1;
  int result = 0;
  const char* p = line;
  while (*p) {
    while (*p && IsWordSeparator(*p)) ++p;
    const char* w = p;
    while (*p && !IsWordSeparator(*p)) ++p;
    // A rejected word sets the result, but the words after it still take effect.
    if (p > w && ParseWord(w, static_cast<size_t>(p - w), destination, kind, onStream, onOption,
                           context) != 0)
      result = -1;
  }
  return result;
}

// Splits the value at , ; : and | while spaces stay inside a piece. The result is -1 when the
// value is absent, empty or above 510 characters, and at the first piece that neither parser
// accepts; earlier pieces then stay in force.
int QALSysTraceParseEnvironment(QALSysTraceManager* manager) {
  if (!manager) return -1;
  std::string value;
  if (vek::internal::EnvLookup("QALSysTrace", value) != vek::internal::EnvResult::Present)
    return -1;
  if (value.empty() || value.size() > kEnvironmentMax) return -1;
  char piece[kEnvironmentMax + 1];
  const char* p = value.c_str();
  while (*p) {
    const size_t n = std::strcspn(p, ",;:|");
    if (n > 0) {
      std::memcpy(piece, p, n);
      piece[n] = '\0';
      if (QALSysTraceParseCommandToken(piece, manager) != 0 &&
          QALSysTraceParseOptionLine(piece, &QALSysTraceManager::StreamCallback,
                                     &QALSysTraceManager::OptionCallback, manager) != 0)
        return -1;
    }
    p += n;
    if (*p) ++p;
  }
  return 0;
}

int QALSysTraceParseCommandToken(const char* token, QALSysTraceManager* manager) {
  if (!token || !*token || !manager) return -1;
  const size_t n = std::strlen(token);
  // Room for the two characters in front, the token and its NUL. The "_" fills argument 0, the
  // usual place of the program name.
  auto* line = static_cast<char*>(vekplat::Alloc(n + 3));
  if (!line) return -1;
  std::memcpy(line, "_ ", 2);
  std::memcpy(line + 2, token, n + 1);
  char** argv = nullptr;
  int argc = 0;
  const int split = QALSysEnvironBuildArgumentFromCommandLine(line, &argv, &argc);
  // Freed before argv is used, so the arguments must be copies and not pointers into the line.
  vekplat::Free(line);
  if (split != 0) return -1;

  int out = 0, err = 0, disabled = 0;
  int names = 0, files = 0, localTime = 0, counts = 0, sizes = 0;
  char** name = nullptr;
  char** file = nullptr;
  char** count = nullptr;
  char** size = nullptr;
  QALSysEnvironCommandLongOptionStructA longOptions[] = {
      {"name", 2, &name, &names},
      {"file", 2, &file, &files},
      {"local-time", 1, nullptr, &localTime},
      {"rotate-file-count", 2, &count, &counts},
      {"rotate-file-size", 2, &size, &sizes},
      {nullptr, 0, nullptr, nullptr},
  };
  QALSysEnvironCommandShortOptionStruct shortOptions[] = {
      {'o', &out}, {'e', &err}, {'n', &disabled}, {0, nullptr}};
  int bad = 0;
  int result = -1;
  // The counts hold 1 for the option and 1 per value.
  if (QALSysEnvironParseCommandOptionA(argc, argv, longOptions, shortOptions, &bad) == 0 && names > 1 &&
      (files == 0 || files == 2)) {
    // When several destinations are given, standard output wins over standard error, and both win
    // over the file.
    const char* destination = out ? "STDOUT" : err ? "STDERR" : files == 2 ? *file : nullptr;
    if (destination && QALSysTraceManager::StreamCallback(0, destination, nullptr, manager) == 0) {
      for (int i = 0; i < names - 1; ++i)
        QALSysTraceManager::StreamCallback(0, destination, name[i], manager);  // failures ignored
      if (localTime) QALSysTraceManager::OptionCallback(destination, QALSysTraceOptionLocalTime, 1, manager);
      if (disabled) QALSysTraceManager::OptionCallback(destination, QALSysTraceOptionEnabled, 0, manager);
      const int rotations = counts > 1 ? vek::internal::AtoiSaturated(*count) : 0;
      if (rotations > 0)
        QALSysTraceManager::OptionCallback(destination, QALSysTraceOptionRotationCount, rotations, manager);
      const int bytes = sizes > 1 ? vek::internal::AtoiSaturated(*size) : 0;
      if (bytes > 0) QALSysTraceManager::OptionCallback(destination, QALSysTraceOptionRotationSize, bytes, manager);
      // Success depends on the destination alone; the results of the name and option calls above
      // are not looked at.
      result = 0;
    }
  }
  QALSysEnvironDeleteArgumentArrayA(&argv, argc);
  return result;
}

int QALSysTraceReadOptionFile(const VEKUC2Bytes* path, QALSysTraceManager* manager) {
  if (!path || !manager) return -1;
  size_t units = 0;
  while (path[units] && units <= kPathMax) ++units;
  if (units > kPathMax) return -1;
  // Sized for 3 bytes per unit, so that the conversion fits before the byte limit can be checked.
  char narrow[kPathMax * 3 + 1];
  char* end = QALSysUCAlgorithm::unchecked::utf16to8(path, path + units, narrow);
  if (end - narrow > static_cast<long>(kPathMax)) return -1;
  *end = '\0';
  // Cancellation goes off before the lock is taken and, since locals are destroyed in reverse
  // order, comes back after its release. A thread cancelled in between could leave the lock held
  // and the file open.
  vekplat::CancellationOff off;
  vek::internal::ProcessLockHold hold(vek::internal::TraceLock());
  std::FILE* file = vekplat::OpenFileForReading(narrow);
  if (!file) return -1;
  const int result =
      ParseOptionFile(file, &QALSysTraceManager::StreamCallback, &QALSysTraceManager::OptionCallback, manager);
  std::fclose(file);
  return result;
}

// Parses an open file for the published manager, which the callbacks get in place of the unused
// context parameter. The file is not closed here. The result is 0 even for a null file, no manager
// or rejected lines.
int QALSysTraceOpFileParser(FILE* file, QALSysTraceStreamCallback onStream, QALSysTraceOptionCallback onOption,
                            void*, bool*) {
  if (!file) return 0;
  vekplat::CancellationOff off;
  vek::internal::ProcessLockHold hold(vek::internal::TraceLock());
  if (QALSysTraceManager* manager = vek::internal::PublishedTraceManager())
    ParseOptionFile(file, onStream, onOption, manager);
  return 0;
}

int QALSysTraceGetConfigDirectory(char* buffer, unsigned int size) {
  if (!buffer) return -1;
  std::string value;
  const bool present = vek::internal::EnvLookup("VEKTraDecDir", value) == vek::internal::EnvResult::Present;
  // Size 0 is a query: nothing is written, and 0 means that the variable is set.
  if (size == 0) return present ? 0 : -1;
  if (present && value.size() < size) {
    std::memcpy(buffer, value.c_str(), value.size() + 1);
    return 0;
  }
  // An unset value and one that does not fit with its NUL both end here and give "\".
  if (size < 2) return -1;
  std::memcpy(buffer, "\\", 2);
  return 0;
}

// A matching file that fails, or whose path is too long, makes the result -1, but OnEntry still
// returns true for it. A directory without a match gives 0.
int QALSysTraceGetOpFileInDirectory(const char* directory, QALSysTraceOpFileCallback callback, void* context) {
  if (!directory || !callback) return -1;
  OpFileWalk walk{directory, std::strlen(directory), callback, context, 0};
  if (vekplat::ListDirectory(directory, &OnEntry, &walk) != ERROR_SUCCESS) return -1;
  return walk.result;
}
