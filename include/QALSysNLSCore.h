// The NLS core: the process-wide choice of language, C runtime locale and multibyte code
// page, made from the environment ("LANG" and the user's locale) and the installation's
// supported-languages file, and the listeners told when it changes.
//
// Every function may run on any thread. One recursive reader/writer lock guards the state:
// an initialisation holds it for writing from start to end, so concurrent queries wait for
// it; listeners run while it is held, so a listener may read the state (it sees the new
// values) but must not wait for another thread that reads it.
//
// The supported-languages file "SUPPLANG_K4" is searched, in this order, as each
// ";"-separated directory of "VEKReffilesPath" followed by "\NLS\SUPPLANG_K4", each
// directory of "VEKInstallPath" followed by "\reffiles\NLS\SUPPLANG_K4", and each file
// path of "QALSysNLSInstallPath"; the first that opens is read:
//   - lines up to and including the first that contains "*NT*" are skipped;
//   - each following line, up to one that contains "*END*", is one entry of up to four
//     fields separated by runs of blanks: language name, a second field carried through,
//     language string (ll_CC, optionally "." and a code page) and code page (a number or
//     "UTF-8"); a missing field is empty, further ones are ignored;
//   - a line may hold 511 characters; a longer one is skipped whole; a CR before the line
//     end is dropped; at most QALSysNLSMaxEntries entries are read.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "VEKTypes.h"

// The record handed to listeners and filled by GetEnvNLSData. A text field holds its
// value only when it fits with its terminating NUL; otherwise it is empty.
struct QALSysNLSEnv {
  char language[32];        // language name of the applied entry, "English" at first
  char second[32];          // second field of the applied entry
  char languageString[32];  // ll_CC, optionally "." and a code page
  char codePage[16];        // a number or "UTF-8"
  VEKUC2Bytes decimalPoint[8];
  int maxCharSize;          // bytes of one multibyte character at most
};

// One entry of the supported-languages file, its fields in file order.
struct QALSysNLSEntry {
  std::string language;
  std::string second;
  std::string languageString;
  std::string codePage;
};

// Entries read from one supported-languages file at the most.
constexpr size_t QALSysNLSMaxEntries = 1024;

using QALSysNLSCallback = void (*)(const QALSysNLSEnv&);

// Results of InitNLSCore.
constexpr int QALSysNLSCoreNothingApplied = 0;   // the core ran and applied nothing
constexpr int QALSysNLSCoreNothingToDo = 1;
constexpr int QALSysNLSCoreReentered = 2;        // called again by the initialising thread
constexpr int QALSysNLSCoreApplied = 4;          // an entry was applied

// Chooses the settings when needed:
//   - language null: from the environment when the core is marked for re-initialisation;
//   - language "": from the environment, unless the state was made for "" and is not
//     marked;
//   - another language: from that language when it is neither the state's language nor
//     the one the state was made for, or when the core is marked; a language that the
//     file lacks falls back to the environment, and the state then counts as made for it.
// force runs the core even when nothing is to be done. From the environment: the entry
// whose language string holds "LANG" (or, without its code page, begins with it), else an
// "English" entry. An applied entry sets the C runtime locale of all categories (and of
// the calling thread, which is switched to per-thread mode), the multibyte code page and
// the state, clears the mark and calls every listener. While the file is missing or gives
// no entry, the mark stays and the next query tries again.
VEK_EXPORT int InitNLSCore(const char* language, bool force);
// Marks the core for re-initialisation (the argument is not used); returns 0.
VEK_EXPORT int DeInitNLSCore(int unused);
// Replaces the default language that every query passes to InitNLSCore with a copy (null
// clears it). A copy handed out earlier stays readable until the process ends.
VEK_EXPORT void QALSysNLSSetDefaultLanguage(const char* language);

// E_INVALIDARG for null; 1 when the listener is already registered; E_FAIL when four are
// registered; E_OUTOFMEMORY when the state cannot be made; else S_OK and the listener is
// added (listeners are called in registration order). The library's own listeners have
// room of their own and do not count here.
[[nodiscard]] VEK_EXPORT HRESULT QALSysNLSRegisterCallback(QALSysNLSCallback listener);

// E_INVALIDARG for null; E_OUTOFMEMORY when memory ran out before the state was first
// read; else S_OK and the current state in *env.
[[nodiscard]] VEK_EXPORT HRESULT GetEnvNLSData(QALSysNLSEnv* env);

// Prints "[PID:<process id>]", the formatted message and a newline on stream, as one write,
// and flushes it; only when "QALSysNLSCoreTrace" is present (looked up once per process).
VEK_EXPORT void QALSysNLSCorePrintf(std::FILE* stream, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
