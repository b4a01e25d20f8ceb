// The language core: reads the environment, matches it against the supported-languages
// file, applies the chosen entry to the C runtime and the state, and tells the listeners.
#include "QALSysNLSCore.h"

#include <atomic>
#include <cctype>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "QALSysCLocale.h"
#include "QALSysLifeCycle.h"
#include "QALSysNLS.h"
#include "VEKResourceLock.h"
#include "platform/base.h"
#include "platform/modules.h"
#include "platform/nls.h"
#include "platform/Immortal.h"
#include "system/internal/LoadTimeSteps.h"
#include "text/internal/NLSListeners.h"
#include "text/internal/NLSState.h"
#include "text/internal/QALSysNLSCoreTestHooks.h"
#include "threads/internal/VEKResourceLockTestHooks.h"

namespace vek::nls {

namespace {

// Non-zero means an entry must still be chosen. It starts at 1, RunCore clears it only after an
// entry is applied, and DeInitNLSCore sets it again. A run that fails leaves it set, so the next
// query tries once more.
constinit std::atomic<unsigned char> g_reinit{1};

// The default language: copies that are replaced stay readable (and reachable) until exit.
struct DefaultCopy {
  DefaultCopy* older;
  // The string runs on past this one element: the block is allocated with strlen extra bytes, and
  // the element itself pays for the closing zero.
  char text[1];
};
constinit std::atomic<DefaultCopy*> g_default{nullptr};
// Kept apart from g_default so that the default can be withdrawn without freeing or unlinking a
// copy that another thread may be reading.
constinit std::atomic<bool> g_defaultSet{false};

const char* DefaultLanguage() {
  if (!g_defaultSet.load(std::memory_order_acquire)) return nullptr;
  DefaultCopy* d = g_default.load(std::memory_order_acquire);
  return d ? d->text : nullptr;
}

bool IsNumber(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Without a dot rfind gives npos, so the whole string comes back: "de_DE.1252" becomes "de_DE" and
// "de_DE" stays as it is.
std::string CutAtLastDot(const std::string& s) { return s.substr(0, s.rfind('.')); }

// The units must end with a zero. Anything outside ASCII turns into '?', so the result has one
// byte per unit.
std::string Narrow(const VEKUC2Bytes* units) {
  std::string out;
  for (const VEKUC2Bytes* p = units; *p; ++p) out.push_back(static_cast<char>(*p < 0x80 ? *p : '?'));
  return out;
}

// Bytes of one character of a code page as the converter writes them.
int CodePageCharSize(const std::string& codePage) {
  if (codePage == "UTF-8" || codePage == "65001") return 4;
  // Five digits at most keep the number within 99999, so the conversion cannot overflow. An empty
  // or non-numeric page counts as one byte per character.
  if (!IsNumber(codePage) || codePage.size() > 5) return 1;
  vekplat::CPINFO info;
  if (vekplat::GetCPInfo(static_cast<uint32_t>(std::strtoul(codePage.c_str(), nullptr, 10)), &info))
    return static_cast<int>(info.MaxCharSize);
  return 1;
}

bool EqualNoCase(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The code page a "LANG" code set names: a number as it is, "UTF-8" for UTF-8 however it
// is written ("utf8", the glibc spelling), the number of "CP1252"; a modifier ("@latin")
// is dropped. Other code sets of the C library have no Windows code page that the
// converter serves: they are read as UTF-8. Empty for an empty code set.
std::string CodePageOfCodeSet(std::string codeSet) {
  codeSet = codeSet.substr(0, codeSet.find('@'));
  if (codeSet.empty() || IsNumber(codeSet)) return codeSet;
  if (EqualNoCase(codeSet, "UTF-8") || EqualNoCase(codeSet, "utf8")) return "UTF-8";
  if (codeSet.size() > 2 && EqualNoCase(codeSet.substr(0, 2), "cp") && IsNumber(codeSet.substr(2)))
    return codeSet.substr(2);
  return "UTF-8";
}

using ResolveFn = int (*)(const VEKUC2Bytes*, VEKUC2Bytes*, int);

// ResolveLocaleName, looked up once by name in "Kernel32.dll" (null when absent).
ResolveFn ResolveLocaleNameEntry() {
  static const ResolveFn entry = [] {
    vekplat::HMODULE kernel = vekplat::GetModuleHandleA("Kernel32.dll");
    return kernel ? reinterpret_cast<ResolveFn>(vekplat::GetProcAddress(kernel, "ResolveLocaleName"))
                  : nullptr;
  }();
  return entry;
}

std::string DefaultAnsiCodePage(const std::u16string& name) {
  // Room for five digits and the closing zero.
  VEKUC2Bytes page[6];
  if (vekplat::GetLocaleInfoEx(name.c_str(), vekplat::LOCALE_IDEFAULTANSICODEPAGE, page, 6) == 0) {
    QALSysNLSCorePrintf(stderr, "GetLocaleInfoEx(LOCALE_IDEFAULTANSICODEPAGE) failed with error: %d",
                        static_cast<int>(vekplat::GetLastError()));
    // The empty result is not an error to the caller: ReadEnvironment then settles on "UTF-8".
    return {};
  }
  return Narrow(page);
}

// ll_CC.<ANSI code page> of the user's locale.
std::string UserDefault() {
  VEKUC2Bytes name[vekplat::LOCALE_NAME_MAX_LENGTH];
  if (vekplat::GetUserDefaultLocaleName(name, vekplat::LOCALE_NAME_MAX_LENGTH) == 0) return {};
  VEKUC2Bytes language[9] = {}, country[9] = {};
  // A part that cannot be read is left empty and the others are still used, so a missing language
  // gives a string such as "_US.1252".
  if (vekplat::GetLocaleInfoEx(name, vekplat::LOCALE_SISO639LANGNAME, language, 9) == 0) language[0] = 0;
  if (vekplat::GetLocaleInfoEx(name, vekplat::LOCALE_SISO3166CTRYNAME, country, 9) == 0) country[0] = 0;
  return Narrow(language) + "_" + Narrow(country) + "." + DefaultAnsiCodePage(std::u16string(name));
}

// Copies the state into a listener's record.
void FillRecord(const State& s, QALSysNLSEnv& env) {
  CopyField(env.language, sizeof env.language, s.language);
  CopyField(env.second, sizeof env.second, s.second);
  CopyField(env.languageString, sizeof env.languageString, s.languageString);
  CopyField(env.codePage, sizeof env.codePage, s.codePage);
  constexpr size_t kUnits = sizeof env.decimalPoint / sizeof env.decimalPoint[0];
  // A decimal point that does not fit with its closing zero is stored as empty, not cut, which is
  // the same rule CopyField applies to the other fields.
  const size_t n = s.decimalPoint.size() < kUnits ? s.decimalPoint.size() : 0;
  std::memcpy(env.decimalPoint, s.decimalPoint.data(), n * sizeof(VEKUC2Bytes));
  env.decimalPoint[n] = 0;
  env.maxCharSize = s.maxCharSize;
}

// Caller holds the lock for writing.
void TellListeners(State& s) {
  QALSysNLSEnv record;
  FillRecord(s, record);
  for (int i = 0; i < s.listenerCount; ++i) s.listeners[i].call(record);
}

enum class Source { kNone, kEnvironment, kLanguage };

// Tells whether a request needs a run and what it selects by. Null and "" both mean the
// environment, but null is content with whatever entry is in force, while "" wants one that was
// made for "". InitNLSCore also calls this while holding the write lock, so the lock must grant a
// read to its own writer.
Source Decide(State& s, const char* language) {
  const bool marked = g_reinit.load(std::memory_order_acquire) != 0;
  if (!language) return marked ? Source::kEnvironment : Source::kNone;
  s.lock.ReadLock();
  // Compares with the request, not with the entry it led to. If "Klingon" is not in the list, the
  // environment's entry is applied and madeFor is "Klingon", so asking for it again causes no new
  // run. madeForRequest separates a request for "" from a null one.
  const bool chosen = s.madeForRequest && s.madeFor == language;
  const bool same = s.language == language;
  s.lock.ReadUnlock();
  if (!*language) return chosen && !marked ? Source::kNone : Source::kEnvironment;
  if (!same && !chosen) return Source::kLanguage;
  return marked ? Source::kLanguage : Source::kNone;
}

// The C runtime locale of the translated string, with the fallbacks: the accepted string
// in `accepted`; false when every attempt was refused.
bool ApplyRuntimeLocale(const std::string& locale, std::string& accepted) {
  if (QALSysCLocale::SetLocale(LC_ALL, locale.c_str())) {
    accepted = locale;
    return true;
  }
  const size_t dot = locale.rfind('.');
  const std::string before = locale.substr(0, dot);
  const std::string after = dot == std::string::npos ? std::string() : locale.substr(dot + 1);
  bool english = false;
  // With a string such as ".1252" nothing is left before the dot, and the next attempt is "", the
  // user's own locale. Setting "en-US" first means that the runtime has a known locale if "" is
  // refused as well.
  if (before.empty()) english = QALSysCLocale::SetLocale(LC_ALL, "en-US") != nullptr;
  // Without a dot this repeats the full string. With "DEU_DEU.1252" it tries "DEU_DEU" and lets
  // the runtime pick the code page.
  if (QALSysCLocale::SetLocale(LC_ALL, before.c_str())) {
    QALSysNLSCorePrintf(stdout, "[QALSysNLS][INFO] libC setlocale: code page \"%s\" not supported!",
                        after.c_str());
    accepted = before;
    return true;
  }
  if (english) {
    accepted = "en-US";
    return true;
  }
  accepted.clear();
  return false;
}

// Caller holds the lock for writing. Throws std::bad_alloc before it changes the state's
// entry fields.
bool RunCore(State& s, Source source, const char* language) {
  Environment env = ReadEnvironment();
  const int environmentSize = CodePageCharSize(env.codePage);
  // A second copy is needed because env.language is moved into environmentLanguage, while
  // languageString holds the same text until an entry replaces it.
  std::string languageString = env.language;
  s.environmentLanguage = std::move(env.language);
  s.codePage = std::move(env.codePage);
  s.userDefault = std::move(env.userDefault);
  s.languageString = std::move(languageString);
  // Until an entry is applied the converter works in the environment's code page.
  s.maxCharSize = environmentSize;
  // From here on GetEnvNLSData can succeed, even if no entry is found below.
  s.environmentRead = true;
  QALSysNLSCorePrintf(stdout, "[QALSysNLS][INFO] LANG variable: \"%s\"", s.environmentLanguage.c_str());

  ListUse use;
  if (use.Empty()) return false;
  const QALSysNLSEntry* entry = nullptr;
  if (source == Source::kLanguage)
    for (const QALSysNLSEntry& e : use.Entries())
      if (e.language == language) {
        entry = &e;
        break;
      }
  // Reached with no entry both for an environment request and for a language that the list does
  // not have, so an unknown name falls back to the environment.
  if (!entry) entry = MatchEnvironment(use.Entries(), s.environmentLanguage);
  if (!entry) return false;

  QALSysNLSCorePrintf(stdout, "[QALSysNLS][INFO] Lang string (in config file format): \"%s\"",
                      entry->languageString.c_str());
  const std::string locale = TranslateLanguageString(entry->languageString, s.userDefault);
  std::string accepted;
  const bool set = ApplyRuntimeLocale(locale, accepted);
  // The multibyte code page follows only when a locale was accepted. "UTF-8" is not a number and
  // is therefore not passed on, while "65001" is.
  if (set && IsNumber(entry->codePage) && entry->codePage.size() <= 5)
    (void)vekplat::CrtSetMbcp(std::atoi(entry->codePage.c_str()));
  QALSysNLSCorePrintf(stdout, "[QALSysNLS][INFO] Locale string (translated): \"%s\"", locale.c_str());
  if (set) QALSysNLSCorePrintf(stdout, "[QALSysNLS][INFO] libC setlocale success: \"%s\"", locale.c_str());

  // Everything that needs memory first, then the state at once.
  QALSysNLSEntry chosen = *entry;
  std::u16string localeName = WindowsLocaleName(chosen.languageString);
  std::set<std::string> supported;
  for (const QALSysNLSEntry& e : use.Entries()) supported.insert(e.language);
  std::string madeFor = language ? language : "";
  // These are moves and a plain bool, which need no memory, so the entry fields change together or
  // not at all.
  s.language = std::move(chosen.language);
  s.second = std::move(chosen.second);
  s.languageString = std::move(chosen.languageString);
  s.codePage = std::move(chosen.codePage);
  s.localeName = std::move(localeName);
  s.runtimeLocale = std::move(accepted);
  s.supported = std::move(supported);
  s.madeFor = std::move(madeFor);
  s.madeForRequest = language != nullptr;

  int maxCharSize = 1;
  // A refused locale does not fail the run: the entry counts as applied, runtimeLocale is empty
  // and the decimal point keeps its earlier value.
  if (set) {
    (void)QALSysCLocaleSetPerThread(true);
    QALSysCLocale::LConv conv;
    QALSysCLocale::GetLCConv(conv);
    const VEKUC2Bytes* point = conv.decimal_point();
    try {
      s.decimalPoint = point ? point : u".";
    } catch (const std::bad_alloc&) {
      // The decimal point stays as it was.
    }
    maxCharSize = vekplat::CrtMbCurMax();
  }
  if (s.codePage == "UTF-8" || s.codePage == "65001") maxCharSize = 4;
  // Never below what the converter of the code page writes per character.
  const int pageSize = CodePageCharSize(s.codePage);
  // The larger of the two wins. For code page 932, with two bytes per character, a runtime maximum
  // of 1 is raised to 2. Callers size buffers by this value, so too small a number would cut
  // characters.
  s.maxCharSize = maxCharSize < pageSize ? pageSize : maxCharSize;

  // Cleared before the listeners are told, so that a query made from a listener finds the choice
  // done and does not start another run.
  g_reinit.store(0, std::memory_order_release);
  TellListeners(s);
  return true;
}

int MaxCharSizeOf(const char* codePage) { return CodePageCharSize(codePage ? codePage : ""); }

}  // namespace

// Creates the one state on first use, or returns null when that fails. The first load takes no
// mutex. Its acquire pairs with the release store below, so a thread that sees the pointer also
// sees a fully built State.
State* GetState() {
  static constinit std::atomic<State*> state{nullptr};
  State* s = state.load(std::memory_order_acquire);
  if (s) return s;
  static constinit std::mutex making;
  std::lock_guard<std::mutex> hold(making);
  // Another thread may have finished the state while this one waited for the mutex.
  s = state.load(std::memory_order_acquire);
  if (s) return s;
  s = vekplat::New<State>();
  // A lock without its implementation would lock nothing: try again on the next call.
  if (s && vek::test::ResourceLockForm(s->lock) == 0) {
    vekplat::Delete(s);
    s = nullptr;
  }
  if (s) state.store(s, std::memory_order_release);  // never destroyed
  return s;
}

std::atomic<unsigned char>& ReinitFlag() { return g_reinit; }

// Called by the queries before they take the lock. Without a default language the flag alone
// decides, which keeps the usual path short. With one, InitNLSCore compares it with the last
// request, so a changed default takes effect at the next query.
void EnsureChosen() {
  const char* language = DefaultLanguage();
  if (!language && g_reinit.load(std::memory_order_acquire) == 0) return;
  (void)InitNLSCore(language, false);
}

// False means that the variable could not be read for a reason other than memory, normally because
// it is not set. Lack of memory is thrown, so that it is not mistaken for an unset LANG; the
// exception passes through RunCore to the NoThrow wrapper in InitNLSCore.
bool EnvironmentValue(const char* name, std::string& value) {
  if (vekplat::EnvGet(name, value)) return true;
  if (vekplat::GetLastError() == ERROR_NOT_ENOUGH_MEMORY) throw std::bad_alloc();
  return false;
}

void CopyField(char* field, size_t size, const std::string& text) {
  // Strictly less, because the closing zero needs a byte too. Text that does not fit leaves an
  // empty field, since a cut language or code page name could be taken for another one.
  if (text.size() < size) {
    std::memcpy(field, text.c_str(), text.size() + 1);
  } else {
    field[0] = '\0';
  }
}

// With a user default of "en_US.1252", an unset LANG gives that string and page "1252", and
// LANG=".UTF-8" gives "en_US.UTF-8" and page "UTF-8". LANG="de_DE" names no page, so the locale's
// ANSI page is looked up. The code page returned is never empty.
Environment ReadEnvironment() {
  Environment e;
  std::string lang;
  const bool hasLang = EnvironmentValue("LANG", lang);
  e.userDefault = UserDefault();
  if (!hasLang)
    e.language = e.userDefault;
  else if (!lang.empty() && lang[0] == '.')
    e.language = e.userDefault.substr(0, e.userDefault.find('.')) + lang;
  else
    e.language = lang;
  const size_t dot = e.language.find('.');
  if (dot != std::string::npos) e.codePage = CodePageOfCodeSet(e.language.substr(dot + 1));
  if (e.codePage.empty()) {
    const std::u16string name = WindowsLocaleName(e.language);
    if (!name.empty()) e.codePage = DefaultAnsiCodePage(name);
  }
  if (e.codePage.empty()) e.codePage = "UTF-8";
  return e;
}

// Turns "en_US.1252" into "en-US" and has the system resolve it to a locale it knows. Empty when
// ResolveLocaleName is absent or refuses the name, so callers must test for that.
std::u16string WindowsLocaleName(const std::string& languageString) {
  constexpr int kMax = vekplat::LOCALE_NAME_MAX_LENGTH;
  std::u16string text;
  // MultiByteToWideChar fails for a length of zero, so an empty string skips it. Given an explicit
  // length it writes no closing zero, and the text is sized to exactly n units.
  if (!languageString.empty()) {
    const int n = vekplat::MultiByteToWideChar(vekplat::CP_UTF8, 0, languageString.data(),
                                               static_cast<int>(languageString.size()), nullptr, 0);
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    if (n > 0)
      vekplat::MultiByteToWideChar(vekplat::CP_UTF8, 0, languageString.data(),
                                   static_cast<int>(languageString.size()), text.data(), n);
  }
  if (text.size() > static_cast<size_t>(kMax - 1)) text.resize(kMax - 1);
  for (char16_t& c : text)
    if (c == u'_') c = u'-';
  text = text.substr(0, text.find(u'.'));
  const ResolveFn resolve = ResolveLocaleNameEntry();
  if (!resolve) return {};
  VEKUC2Bytes resolved[kMax];
  if (resolve(text.c_str(), resolved, kMax) == 0) {
    QALSysNLSCorePrintf(stderr, "Invalid locale name: %s | hr: 0x%x", languageString.c_str(),
                        static_cast<unsigned>(vekplat::GetLastError()));
    return {};
  }
  return resolved;
}

// Builds the string for setlocale. With the user's format "en_US.1252", the entry "de_DE.1252"
// becomes "DEU_DEU.1252", while "en_US.1252" becomes just ".1252". The short form names no
// language, so the runtime takes the user's own regional settings, decimal point included.
std::string TranslateLanguageString(const std::string& languageString,
                                    const std::string& userDefault) {
  if (languageString.empty()) return {};
  std::string locale;
  const std::string own = CutAtLastDot(languageString);
  const std::string format = CutAtLastDot(userDefault);
  if (own != format) {
    QALSysNLSCorePrintf(stdout,
                        "[QALSysNLS][INFO] Regarding Windows \"Region and Language\": user settings "
                        "(such as decimal point) will be ignored since the Lang string (\"%s\") does "
                        "not match the current Format (\"%s\")!",
                        languageString.c_str(), userDefault.c_str());
    const std::u16string name = WindowsLocaleName(languageString);
    VEKUC2Bytes language[16], country[16];
    // Both abbreviations are needed. If either is missing, locale stays empty and only the code
    // page part is passed on.
    if (!name.empty() &&
        vekplat::GetLocaleInfoEx(name.c_str(), vekplat::LOCALE_SABBREVLANGNAME, language, 16) != 0 &&
        vekplat::GetLocaleInfoEx(name.c_str(), vekplat::LOCALE_SABBREVCTRYNAME, country, 16) != 0)
      locale = Narrow(language) + "_" + Narrow(country);
  }
  const size_t dot = languageString.find('.');
  if (dot != std::string::npos) {
    locale += '.';
    locale += languageString.substr(dot + 1, 16);
  }
  if (locale.size() > static_cast<size_t>(QALSysNLSLocaleNameSize - 1))
    locale.resize(QALSysNLSLocaleNameSize - 1);
  return locale;
}

// Tries ever looser matches and returns a pointer into entries, valid only as long as they are.
// Null is left for a list in which neither the environment nor "English" is found.
const QALSysNLSEntry* MatchEnvironment(const std::vector<QALSysNLSEntry>& entries,
                                       const std::string& environmentLanguage) {
  for (const QALSysNLSEntry& e : entries)
    if (!e.languageString.empty() && e.languageString.find(environmentLanguage) != std::string::npos)
      return &e;
  const size_t dot = environmentLanguage.rfind('.');
  if (dot != std::string::npos) {
    const std::string cut = environmentLanguage.substr(0, dot);
    for (const QALSysNLSEntry& e : entries)
      if (e.languageString.compare(0, cut.size(), cut) == 0) return &e;
  }
  QALSysNLSCorePrintf(stderr,
                      "[QALSysNLS][WARNING] Failed to validate environment settings => Falling back "
                      "to default locale settings");
  const QALSysNLSEntry* first = nullptr;
  const std::string page =
      dot == std::string::npos ? std::string() : environmentLanguage.substr(dot + 1);
  for (const QALSysNLSEntry& e : entries) {
    if (e.language != "English") continue;
    // The first English entry is held as the last resort, and a later one is preferred if its page
    // is the environment's. For "xx_YY.UTF-8", with English listed for 1252 and then for UTF-8,
    // the second is returned.
    if (!first) {
      first = &e;
      continue;
    }
    if (dot != std::string::npos && e.codePage == page) return &e;
  }
  return first;
}

}  // namespace vek::nls

using vek::nls::GetState;
using vek::nls::State;

int InitNLSCore(const char* language, bool force) {
  State* state = GetState();
  if (!state) return QALSysNLSCoreNothingApplied;
  State& s = *state;
  // A first look without the write lock, so that repeated calls with nothing to do stay cheap.
  auto source = vek::nls::Decide(s, language);
  if (source == vek::nls::Source::kNone && !force) return QALSysNLSCoreNothingToDo;
  s.lock.WriteLock();
  // The count is guarded by the write lock, so it can exceed one only when the same thread comes
  // back in, as a listener calling InitNLSCore does. Running again there would change the state
  // beneath the run in progress.
  if (++s.reentry > 1) {
    --s.reentry;
    s.lock.WriteUnlock();
    return QALSysNLSCoreReentered;
  }
  // Marking before the second Decide makes it return a real source and never kNone, which is what
  // lets force work. It also leaves the mark in place if RunCore fails.
  vek::nls::g_reinit.exchange(1, std::memory_order_acq_rel);
  source = vek::nls::Decide(s, language);
  const bool applied =
      vekplat::NoThrow(false, [&] { return vek::nls::RunCore(s, source, language); });
  --s.reentry;
  s.lock.WriteUnlock();
  return applied ? QALSysNLSCoreApplied : QALSysNLSCoreNothingApplied;
}

// Only marks the choice as stale. The entry in force stays readable until a later call chooses
// again.
int DeInitNLSCore(int) {
  vek::nls::g_reinit.exchange(1, std::memory_order_acq_rel);
  return 0;
}

// Does not touch g_reinit: the next query notices a new default by comparing it with the last
// request. Passing null withdraws the default, but the entry already applied stays in force until
// something marks it stale.
void QALSysNLSSetDefaultLanguage(const char* language) {
  using vek::nls::DefaultCopy;
  DefaultCopy* copy = nullptr;
  if (language) {
    const size_t n = std::strlen(language);
    copy = static_cast<DefaultCopy*>(vekplat::Alloc(sizeof(DefaultCopy) + n));
    if (!copy) return;  // the old default stays
    std::memcpy(copy->text, language, n + 1);
  }
  // Keep every copy reachable: a query on another thread may still read an older one.
  DefaultCopy* head = vek::nls::g_default.load(std::memory_order_acquire);
  if (copy) {
    do {
      // Set inside the loop because a failed exchange loads the new head, and the link must name
      // that one.
      copy->older = head;
    } while (!vek::nls::g_default.compare_exchange_weak(head, copy, std::memory_order_acq_rel));
  }
  // Stored after the copy is published, so a reader that sees true also finds a copy.
  vek::nls::g_defaultSet.store(copy != nullptr, std::memory_order_release);
}

namespace {
// Adds a listener to the one table, hosts' and library's in registration order; each kind
// has its own room.
HRESULT RegisterListener(QALSysNLSCallback listener, bool library) {
  if (!listener) return E_INVALIDARG;
  State* state = GetState();
  if (!state) return E_OUTOFMEMORY;
  State& s = *state;
  s.lock.WriteLock();
  HRESULT result = S_OK;
  for (int i = 0; i < s.listenerCount && result == S_OK; ++i)
    if (s.listeners[i].call == listener) result = 1;
  int& used = library ? s.libraryListeners : s.hostListeners;
  const int room = library ? vek::text::kLibraryNLSListeners : vek::nls::kMaxListeners;
  // Only the room of each kind is checked, so the table itself must hold both limits together, and
  // listenerCount must stay the sum of the two counts.
  if (result == S_OK && used == room) result = E_FAIL;
  if (result == S_OK) {
    ++used;
    s.listeners[s.listenerCount++] = vek::nls::Listener{listener, library};
  }
  s.lock.WriteUnlock();
  return result;
}
}  // namespace

HRESULT QALSysNLSRegisterCallback(QALSysNLSCallback listener) { return RegisterListener(listener, false); }

HRESULT vek::text::RegisterLibraryNLSListener(QALSysNLSCallback listener) {
  return RegisterListener(listener, true);
}

// Succeeds as soon as the environment has been read. If no entry could be applied, the record
// carries the environment's own code page and language string. On failure env is not written.
HRESULT GetEnvNLSData(QALSysNLSEnv* env) {
  if (!env) return E_INVALIDARG;
  // Has to come before ReadLock, because it may take the write lock for a run.
  vek::nls::EnsureChosen();
  State* state = GetState();
  if (!state) return E_OUTOFMEMORY;
  State& s = *state;
  s.lock.ReadLock();
  const bool read = s.environmentRead;
  if (read) vek::nls::FillRecord(s, *env);
  s.lock.ReadUnlock();
  return read ? S_OK : E_OUTOFMEMORY;
}

int QALGetMultiByteCharMaxSize() {
  vek::nls::EnsureChosen();
  State* state = GetState();
  // Without memory for the state: the widest page served.
  if (!state) return 4;
  State& s = *state;
  s.lock.ReadLock();
  const int size = s.maxCharSize;
  s.lock.ReadUnlock();
  return size;
}

void QALSysNLSCorePrintf(std::FILE* stream, const char* format, ...) {
  // Looked up once, at the first call; setting the variable later in the process has no effect.
  static const bool on = vekplat::EnvIsSet("QALSysNLSCoreTrace");
  if (!on || !stream || !format) return;
  char small[512];
  const int prefix = std::snprintf(small, sizeof small, "[PID:%u]", vekplat::NLSProcessId());
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  // The first vsnprintf uses up args, so a second pass over a long message needs its own copy.
  va_copy(again, args);
  const int n = std::vsnprintf(small + prefix, sizeof small - static_cast<size_t>(prefix), format, args);
  va_end(args);
  if (n >= 0) {
    // Counts the prefix, the message and one byte for the newline. "[PID:1234]" with a message of
    // 20 characters gives 10 + 20 + 1 = 31.
    const size_t total = static_cast<size_t>(prefix) + static_cast<size_t>(n) + 1;
    char* text = small;
    if (total >= sizeof small) {
      // A long message in a block of its own; without memory, what fitted.
      text = static_cast<char*>(vekplat::Alloc(total + 1));
      if (text) {
        std::memcpy(text, small, static_cast<size_t>(prefix));
        std::vsnprintf(text + prefix, total - static_cast<size_t>(prefix), format, again);
      } else {
        text = small;
      }
    }
    // The newline replaces the closing zero, so the text is written by length and not as a string.
    // In the example above it goes to index 30 and 31 bytes are written. A message cut for lack of
    // memory has it at index 511.
    const size_t length = text == small && total >= sizeof small ? sizeof small - 1 : total - 1;
    text[length] = '\n';
    std::fwrite(text, 1, length + 1, stream);
    if (text != small) vekplat::Free(text);
  }
  va_end(again);
  std::fflush(stream);
}

namespace {
// Makes the choice ahead of the first query. If a query came earlier, it has already done the same
// through EnsureChosen, and an applied entry makes this a no-op.
void NLSLifeCycleInit(void*) { vek::nls::EnsureChosen(); }
void NLSLifeCycleStateChange(int) {}
void NLSLifeCycleSystemCall(int) {}
}  // namespace

namespace vek::loadtime {
void RegisterNLSCoreLifeCycle() {
  QALSysLifeCycleGlobalFactoryInternal(nullptr, &NLSLifeCycleInit, &NLSLifeCycleStateChange,
                                       &NLSLifeCycleSystemCall, 0xA00A);
}
}  // namespace vek::loadtime

namespace vek::test {
// Puts values in place of the chosen ones and tells the listeners. A null code page becomes empty,
// a null language string keeps the old one, and a size of zero or less is worked out from the code
// page.
void SetNLSEnvironment(const char* codePage, const char* languageString, int maxCharSize) {
  // Run first, so that the real choice is made before the override and does not replace it later.
  vek::nls::EnsureChosen();
  State* state = GetState();
  if (!state) return;
  State& s = *state;
  s.lock.WriteLock();
  vekplat::NoThrow(false, [&] {
    s.codePage = codePage ? codePage : "";
    if (languageString) s.languageString = languageString;
    const char* language = vek::nls::DefaultLanguage();
    // Records the current default as the request already served; otherwise the next EnsureChosen
    // would see a difference and run the core over these values.
    s.madeFor = language ? language : "";
    s.madeForRequest = language != nullptr;
    s.environmentRead = true;
    return true;
  });
  s.maxCharSize = maxCharSize > 0 ? maxCharSize : vek::nls::MaxCharSizeOf(s.codePage.c_str());
  vek::nls::g_reinit.store(0, std::memory_order_release);
  vek::nls::TellListeners(s);
  s.lock.WriteUnlock();
}

HRESULT RegisterLibraryNLSListener(QALSysNLSCallback listener) {
  return vek::text::RegisterLibraryNLSListener(listener);
}

void RemoveNLSListener(QALSysNLSCallback listener) {
  State* state = GetState();
  if (!state) return;
  State& s = *state;
  s.lock.WriteLock();
  for (int i = 0; i < s.listenerCount; ++i) {
    if (s.listeners[i].call != listener) continue;
    // The kind must be read before the entries move down over it, so that the right room is given
    // back.
    --(s.listeners[i].library ? s.libraryListeners : s.hostListeners);
    // Shifting keeps the registration order in which the rest are told.
    for (int k = i + 1; k < s.listenerCount; ++k) s.listeners[k - 1] = s.listeners[k];
    --s.listenerCount;
    break;
  }
  s.lock.WriteUnlock();
}

// "en_US.CP1252" gives "1252". A name without a dot, or with nothing after it, gives "UTF-8".
std::string CodePageOfLocaleName(const std::string& locale) {
  const size_t dot = locale.find('.');
  const std::string page = dot == std::string::npos ? "" : vek::nls::CodePageOfCodeSet(locale.substr(dot + 1));
  return page.empty() ? "UTF-8" : page;
}
}  // namespace vek::test
