// The state of the language core and what the core, the queries and the runtime-locale
// functions share of it (text/QALSysNLSCore.cpp, QALSysNLSQueries.cpp, QALSysNLSFile.cpp,
// QALSysCLocale.cpp).
#pragma once

#include <atomic>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "QALSysNLSCore.h"
#include "VEKResourceLock.h"
#include "text/internal/NLSListeners.h"

namespace vek::nls {

// Listeners of hosts at the most; the library's own have room of their own
// (text/internal/NLSListeners.h).
constexpr int kMaxListeners = 4;
constexpr int kMaxAllListeners = kMaxListeners + vek::text::kLibraryNLSListeners;

struct Listener {
  QALSysNLSCallback call;
  bool library;  // registered by the library itself
};

// The one process-wide state. Every field is read under the lock for reading and written
// under it for writing; the lock is recursive for the thread that holds it for writing.
struct State {
  VEKResourceLock lock{1};
  std::string language = "English";
  std::string second;
  std::string userDefault;
  std::string environmentLanguage;
  std::string languageString;
  std::string codePage;
  std::string runtimeLocale;
  std::u16string decimalPoint = u".";
  int maxCharSize = 1;
  std::u16string localeName;
  std::set<std::string> supported;
  // Whether the environment was read: the code page then holds a value.
  bool environmentRead = false;

  // Beside the state, under the same lock.
  // Hosts' and the library's listeners in registration order.
  Listener listeners[kMaxAllListeners] = {};
  int listenerCount = 0;
  int hostListeners = 0;
  int libraryListeners = 0;
  int reentry = 0;
  // The language argument the state was last applied for (a missing language falls back
  // to the environment but still counts as chosen).
  bool madeForRequest = false;
  std::string madeFor;
  // The entry list and its users; read when the first user comes, emptied when the last
  // one goes (listLoaded: the read succeeded).
  std::vector<QALSysNLSEntry> entries;
  bool listLoaded = false;
  int listUsers = 0;
  bool openFailureReported = false;
};

// The state, made on first use; null while memory for it (or its lock) cannot be had.
State* GetState();

// The core's re-initialisation mark, set at load.
std::atomic<unsigned char>& ReinitFlag();

// InitNLSCore with the process's default language: what every state query runs first.
void EnsureChosen();

// An environment value: whether the variable is present, its value in value. Throws
// std::bad_alloc when memory runs out. (The process environment; the environment
// manager's look-up once it is there.)
bool EnvironmentValue(const char* name, std::string& value);

// The environment the core reads: the language string it gives, its code page and the
// user's default locale as ll_CC.<ANSI code page>. Throws std::bad_alloc.
struct Environment {
  std::string language;
  std::string codePage;
  std::string userDefault;
};
Environment ReadEnvironment();

// The Windows locale name of a language string ("de_DE.1252" -> "de-DE"); empty (with a
// message) when none fits.
std::u16string WindowsLocaleName(const std::string& languageString);
// The runtime locale string of a language string, given the user default (caller holds
// the lock for reading).
std::string TranslateLanguageString(const std::string& languageString,
                                    const std::string& userDefault);
// The entry of the list that the environment language chooses, or null.
const QALSysNLSEntry* MatchEnvironment(const std::vector<QALSysNLSEntry>& entries,
                                       const std::string& environmentLanguage);

// A use of the entry list: the file is read when nobody used the list; the list is freed
// when the last use ends. Entries() stays valid and unchanged while the use lives.
class ListUse {
 public:
  ListUse();
  ~ListUse();
  ListUse(const ListUse&) = delete;
  ListUse& operator=(const ListUse&) = delete;
  const std::vector<QALSysNLSEntry>& Entries() const;
  bool Empty() const { return Entries().empty(); }
  // Memory ran out while the file was read: Entries() is empty.
  bool OutOfMemory() const { return m_entries == nullptr; }

 private:
  const std::vector<QALSysNLSEntry>* m_entries;
  bool m_counted = false;
};

// Reads the entries of an open supported-languages file, appending them to entries.
// Returns true when the "*NT*" section was found. Throws std::bad_alloc (entries then
// holds what was read so far).
bool ReadSupportedLanguages(std::FILE* file, std::vector<QALSysNLSEntry>& entries);

// Copies text with its NUL into a field of `size` bytes when it fits, else empties it.
void CopyField(char* field, size_t size, const std::string& text);

}  // namespace vek::nls
