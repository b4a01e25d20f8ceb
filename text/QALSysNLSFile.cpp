// The supported-languages file: where it is searched, how it is read, and the uses of the
// entry list that keep it loaded.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "QALSysNLSCore.h"
#include "VEKToken.h"
#include "VEKUnicodeString.h"
#include "platform/base.h"
#include "platform/nls.h"
#include "text/internal/NLSState.h"

namespace vek::nls {

namespace {

constexpr size_t kLineBuffer = 512;  // a line holds kLineBuffer - 1 characters at most

enum class Line { kText, kTooLong, kEnd };

// One line without its line end (and a CR before it). A NUL ends what the line holds; a
// line longer than the buffer is read to its end and reported as such.
Line ReadLine(std::FILE* f, char (&line)[kLineBuffer]) {
  size_t n = 0;
  size_t length = 0;
  bool nul = false;
  int last = 0;
  int c = std::getc(f);
  if (c == EOF) return Line::kEnd;
  for (; c != EOF && c != '\n'; c = std::getc(f)) {
    ++length;
    if (c == '\0') nul = true;
    if (!nul && n < kLineBuffer) line[n++] = static_cast<char>(c);
    last = c;
  }
  if (last == '\r') {
    --length;
    if (n == length + 1) --n;  // it was kept
  }
  if (length > kLineBuffer - 1) return Line::kTooLong;
  line[n] = '\0';
  return Line::kText;
}

// Tokens separated by runs of blanks; a tab is part of a token.
QALSysNLSEntry SplitEntry(const char* line) {
  QALSysNLSEntry entry;
  std::string* fields[] = {&entry.language, &entry.second, &entry.languageString,
                           &entry.codePage};
  size_t field = 0;
  const char* p = line;
  while (field < 4) {
    while (*p == ' ' || *p == '\n') ++p;
    if (!*p) break;
    const char* start = p;
    while (*p && *p != ' ' && *p != '\n') ++p;
    fields[field++]->assign(start, static_cast<size_t>(p - start));
  }
  return entry;
}

// The candidates of one variable: each ";"-separated element followed by suffix, tried in
// order; the first file that opens is returned.
std::FILE* OpenFirst(const char* variable, const char* suffix) {
  std::string value;
  if (!EnvironmentValue(variable, value) || value.empty()) return nullptr;
  // The elements there are: a tokenizer that runs out of memory ends early, which must not
  // pass for the end of the list. (";" is never the second byte of a double-byte
  // character, so counting bytes is exact.)
  size_t elements = 0;
  for (size_t i = 0; i < value.size(); ++i)
    if (value[i] != ';' && (i == 0 || value[i - 1] == ';')) ++elements;
  VEKToken token(VEKUnicodeString(value.c_str()), 0);
  const VEKUnicodeString separators(";");
  for (size_t taken = 0;; ++taken) {
    unsigned char found = 0;
    VEKUnicodeString path = token.GetNextToken(separators, &found);
    if (!found) {
      if (taken < elements) throw std::bad_alloc();
      return nullptr;
    }
    if (path.Append(VEKUnicodeString(suffix)) != S_OK) throw std::bad_alloc();
    const VEKUC2Bytes* units = path.ConvertToUCChar();
    if (!units) throw std::bad_alloc();
    if (std::FILE* f = vekplat::OpenTextFileForReading(units)) return f;
    if (vekplat::GetLastError() == ERROR_NOT_ENOUGH_MEMORY) throw std::bad_alloc();
  }
}

std::FILE* OpenSupportedLanguages() {
  if (std::FILE* f = OpenFirst("VEKReffilesPath", "\\NLS\\SUPPLANG_K4")) return f;
  if (std::FILE* f = OpenFirst("VEKInstallPath", "\\reffiles\\NLS\\SUPPLANG_K4")) return f;
  return OpenFirst("QALSysNLSInstallPath", "");
}

// Caller holds the lock for writing. Fills the list; false when memory ran out (the list
// is left empty).
bool Load(State& s) {
  const bool read = vekplat::NoThrow(false, [&] {
    std::FILE* f = OpenSupportedLanguages();
    if (!f) {
      if (!s.openFailureReported) {
        s.openFailureReported = true;
        std::string tovb;
        if (!EnvironmentValue("VEKDefaultEnvironment", tovb) || tovb != "TovbEnvironment")
          QALSysNLSCorePrintf(stderr,
                              "QALSysNLSCore failed to open SUPPLANG_K4 file. You may regenerate "
                              "your runtime view to fix this issue (tovb/slanq/reinstall).");
      }
      return true;
    }
    bool ok = true;
    try {
      ReadSupportedLanguages(f, s.entries);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
    std::fclose(f);
    return ok;
  });
  if (!read) std::vector<QALSysNLSEntry>().swap(s.entries);
  return read;
}

const std::vector<QALSysNLSEntry>& EmptyList() {
  static const std::vector<QALSysNLSEntry> empty;
  return empty;
}

}  // namespace

bool ReadSupportedLanguages(std::FILE* file, std::vector<QALSysNLSEntry>& entries) {
  char line[kLineBuffer];
  bool inSection = false;
  unsigned number = 0;
  for (;;) {
    const Line got = ReadLine(file, line);
    if (got == Line::kEnd) break;
    ++number;
    if (got == Line::kTooLong) {
      QALSysNLSCorePrintf(stderr,
                          "[QALSysNLS][WARNING] SUPPLANG_K4 line %u is longer than %u characters "
                          "and is skipped",
                          number, static_cast<unsigned>(kLineBuffer - 1));
      continue;
    }
    if (!inSection) {
      inSection = std::strstr(line, "*NT*") != nullptr;
      continue;
    }
    if (std::strstr(line, "*END*")) break;
    if (entries.size() >= QALSysNLSMaxEntries) {
      QALSysNLSCorePrintf(stderr,
                          "[QALSysNLS][WARNING] SUPPLANG_K4 holds more than %u entries; the "
                          "rest is ignored",
                          static_cast<unsigned>(QALSysNLSMaxEntries));
      break;
    }
    entries.push_back(SplitEntry(line));
  }
  if (!inSection) QALSysNLSCorePrintf(stderr, "*NT* OS section not found");
  return inSection;
}

ListUse::ListUse() : m_entries(nullptr) {
  State* state = GetState();
  if (!state) return;
  State& s = *state;
  s.lock.WriteLock();
  if (s.listUsers == 0 || !s.listLoaded) s.listLoaded = Load(s);
  ++s.listUsers;
  m_counted = true;
  m_entries = s.listLoaded ? &s.entries : nullptr;
  s.lock.WriteUnlock();
}

ListUse::~ListUse() {
  if (!m_counted) return;
  State& s = *GetState();
  s.lock.WriteLock();
  if (--s.listUsers == 0) {
    std::vector<QALSysNLSEntry>().swap(s.entries);
    s.listLoaded = false;
  }
  s.lock.WriteUnlock();
}

const std::vector<QALSysNLSEntry>& ListUse::Entries() const {
  return m_entries ? *m_entries : EmptyList();
}

}  // namespace vek::nls
