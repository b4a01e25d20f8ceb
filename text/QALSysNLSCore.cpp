// The state of the NLS core as far as the code-page converter needs it: the code page
// and language string of the process locale, the maximum character size and the
// listener table. Readers and writers share one recursive lock, so a listener, which runs
// under it, can read the state it is told about.
#include "QALSysNLSCore.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "QALSysNLS.h"
#include "platform/base.h"
#include "platform/nls.h"
#include "text/internal/NLSListeners.h"
#include "platform/Immortal.h"
#include "text/internal/QALSysNLSCoreTestHooks.h"

namespace {

constexpr int kMaxHostListeners = 4;
constexpr int kMaxListeners = kMaxHostListeners + vek::text::kLibraryNLSListeners;

struct Listener {
  QALSysNLSCallback call;
  bool library;  // registered by the library itself
};

struct NLSState {
  std::recursive_mutex lock;
  bool filled = false;
  QALSysNLSEnv env{};
  Listener listeners[kMaxListeners] = {};
  int listenerCount = 0;
  int hostListeners = 0;
  int libraryListeners = 0;
};

// Never destroyed: listeners and readers may run while the process exits.
NLSState& State() {
  static vek::internal::Immortal<NLSState> state;
  return state.value;
}

template <size_t N>
void CopyField(char (&field)[N], const char* text) {
  const size_t n = text ? std::strlen(text) : 0;
  if (n < N) {
    std::memcpy(field, text ? text : "", n);
    field[n] = '\0';
  } else {
    field[0] = '\0';
  }
}

bool IsNumber(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The code page that a locale name's codeset gives: "UTF-8" for utf-8 or utf8 in any case,
// the number for a number or "CP" and a number, "UTF-8" for anything else.
std::string CodePageOfLocaleName(const std::string& locale) {
  const size_t dot = locale.find('.');
  if (dot == std::string::npos) return "UTF-8";
  std::string codeset = locale.substr(dot + 1);
  codeset = codeset.substr(0, codeset.find('@'));
  const std::string lower = Lower(codeset);
  if (lower == "utf-8" || lower == "utf8") return "UTF-8";
  if (IsNumber(codeset)) return codeset;
  if (lower.size() > 2 && lower.compare(0, 2, "cp") == 0 && IsNumber(codeset.substr(2)))
    return codeset.substr(2);
  return "UTF-8";
}

int MaxCharSizeOf(const char* codePage) {
  if (std::strcmp(codePage, "UTF-8") == 0 || std::strcmp(codePage, "65001") == 0) return 4;
  if (!IsNumber(codePage)) return 1;
  const unsigned long number = std::strtoul(codePage, nullptr, 10);
  vekplat::CPINFO info;
  if (number <= 0xFFFFFFFFul && vekplat::GetCPInfo(static_cast<uint32_t>(number), &info))
    return static_cast<int>(info.MaxCharSize);
  return 1;
}

// The environment language: the process locale (LC_ALL, else LANG); a value that begins
// with "." is a code set for the user's default locale, so that locale's "ll_CC" goes
// before it (".UTF-8" on an en-US system gives "en_US.UTF-8").
std::string EnvironmentLanguage() {
  std::string locale = vekplat::PosixLocaleValue();
  if (locale.empty() || locale[0] != '.') return locale;
  VEKUC2Bytes name[vekplat::LOCALE_NAME_MAX_LENGTH];
  if (vekplat::GetUserDefaultLocaleName(name, vekplat::LOCALE_NAME_MAX_LENGTH) == 0) return locale;
  std::string prefix;
  for (const VEKUC2Bytes* p = name; *p; ++p) prefix += *p == u'-' ? '_' : static_cast<char>(*p);
  return prefix + locale;
}

// First use: the environment language. Called under the lock. False when memory ran out:
// nothing is filled and the next call tries again.
bool Fill(NLSState& s) {
  if (s.filled) return true;
  std::string locale, codePage;
  const bool read = vekplat::NoThrow(false, [&] {
    locale = EnvironmentLanguage();
    codePage = CodePageOfLocaleName(locale);
    return true;
  });
  if (!read) return false;
  CopyField(s.env.language, "English");
  CopyField(s.env.second, "");
  CopyField(s.env.languageString, locale.c_str());
  CopyField(s.env.codePage, codePage.c_str());
  s.env.decimalPoint[0] = u'.';
  s.env.decimalPoint[1] = 0;
  s.env.maxCharSize = MaxCharSizeOf(s.env.codePage);
  s.filled = true;
  return true;
}

// Adds a listener to the one table, hosts' and library's in registration order; each kind
// has its own room.
HRESULT Register(QALSysNLSCallback listener, bool library) {
  if (!listener) return E_INVALIDARG;
  NLSState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  for (int i = 0; i < s.listenerCount; ++i)
    if (s.listeners[i].call == listener) return 1;
  int& used = library ? s.libraryListeners : s.hostListeners;
  if (used == (library ? vek::text::kLibraryNLSListeners : kMaxHostListeners)) return E_FAIL;
  ++used;
  s.listeners[s.listenerCount++] = Listener{listener, library};
  return S_OK;
}

}  // namespace

HRESULT QALSysNLSRegisterCallback(QALSysNLSCallback listener) { return Register(listener, false); }

HRESULT vek::text::RegisterLibraryNLSListener(QALSysNLSCallback listener) {
  return Register(listener, true);
}

HRESULT GetEnvNLSData(QALSysNLSEnv* env) {
  if (!env) return E_INVALIDARG;
  NLSState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  if (!Fill(s)) return E_OUTOFMEMORY;
  *env = s.env;
  return S_OK;
}

int QALGetMultiByteCharMaxSize() {
  NLSState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  // Without memory for the first reading: the widest page served.
  if (!Fill(s)) return MaxCharSizeOf("UTF-8");
  return s.env.maxCharSize;
}

namespace vek::test {
std::string CodePageOfLocaleName(const std::string& locale) { return ::CodePageOfLocaleName(locale); }

void SetNLSEnvironment(const char* codePage, const char* languageString, int maxCharSize) {
  NLSState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  Fill(s);
  CopyField(s.env.codePage, codePage);
  if (languageString) CopyField(s.env.languageString, languageString);
  s.env.maxCharSize = maxCharSize > 0 ? maxCharSize : MaxCharSizeOf(s.env.codePage);
  const QALSysNLSEnv record = s.env;
  for (int i = 0; i < s.listenerCount; ++i) s.listeners[i].call(record);
}

HRESULT RegisterLibraryNLSListener(QALSysNLSCallback listener) {
  return vek::text::RegisterLibraryNLSListener(listener);
}

void RemoveNLSListener(QALSysNLSCallback listener) {
  NLSState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  for (int i = 0; i < s.listenerCount; ++i) {
    if (s.listeners[i].call != listener) continue;
    --(s.listeners[i].library ? s.libraryListeners : s.hostListeners);
    for (int k = i + 1; k < s.listenerCount; ++k) s.listeners[k - 1] = s.listeners[k];
    --s.listenerCount;
    return;
  }
}
}  // namespace vek::test
