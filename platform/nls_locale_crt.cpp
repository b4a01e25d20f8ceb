// The Windows C runtime's locale functions (setlocale, _configthreadlocale, localeconv,
// MB_CUR_MAX, _setmbcp) over glibc's locale objects.
#include <cctype>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <langinfo.h>
#include <locale.h>

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "platform/base.h"
#include "platform/nls.h"
#include "platform/nls_locale_table.h"

namespace vekplat {

namespace {

using nlstable::LocaleRow;

// The five categories of the Windows runtime, in the order of its composite names.
struct Category {
  int host;
  int mask;
  const char* name;
};
constexpr Category kCategories[] = {
    {LC_COLLATE, LC_COLLATE_MASK, "LC_COLLATE"},   {LC_CTYPE, LC_CTYPE_MASK, "LC_CTYPE"},
    {LC_MONETARY, LC_MONETARY_MASK, "LC_MONETARY"}, {LC_NUMERIC, LC_NUMERIC_MASK, "LC_NUMERIC"},
    {LC_TIME, LC_TIME_MASK, "LC_TIME"},
};
constexpr int kCount = 5;

// Code page of a locale set directly through glibc in a code set we do not name.
constexpr uint32_t kForeignCodePage = 0xFFFFFFFFu;

// What one category holds: the name reported, the glibc locale behind it and the code
// page of the runtime's record (0 for "C").
struct CategoryState {
  std::string name = "C";
  std::string backing = "C";
  uint32_t codePage = 0;
};

// The process locale as this layer set it. glibc's own names tell whether someone changed
// it behind the layer's back.
struct ProcessLocale {
  std::mutex lock;
  CategoryState categories[kCount];
  int mbcp = 0;
};

ProcessLocale& Process() {
  static ProcessLocale* const process = new ProcessLocale;  // never destroyed
  return *process;
}

// A locale object the thread used before, kept for a switch back: the object it was made
// from (its other glibc categories) and what the runtime recorded for it.
struct CachedObject {
  locale_t object = nullptr;
  unsigned origin = 0;
  CategoryState categories[kCount];
};

// The calling thread's own locale object (per-thread mode) and what it holds; valid while
// uselocale() reports that object. Objects it switched away from are kept (never the one
// in use, which belongs to whoever switches the thread back and frees it).
struct ThreadLocale {
  static constexpr int kCached = 3;
  locale_t object = nullptr;
  // Objects made from one copy of a locale this layer did not make share an origin: they
  // differ only in the categories the runtime records.
  unsigned origin = 0;
  unsigned origins = 0;
  CategoryState categories[kCount];
  std::string reported;  // the text CrtSetLocale hands out
  CachedObject cached[kCached];
  int cachedCount = 0;
  int evict = 0;  // the kept object to give up next
  ~ThreadLocale() {
    if (object && uselocale(nullptr) == object) {
      uselocale(LC_GLOBAL_LOCALE);
      freelocale(object);
    }
    for (int i = 0; i < cachedCount; ++i) freelocale(cached[i].object);
  }
};

thread_local ThreadLocale t_locale;
thread_local bool t_perThreadRefused = false;

bool PerThread() { return uselocale(nullptr) != LC_GLOBAL_LOCALE; }

int IndexOf(int host) {
  for (int i = 0; i < kCount; ++i)
    if (kCategories[i].host == host) return i;
  return -1;
}

std::string CodePageText(uint32_t codePage) {
  return codePage == CP_UTF8 ? "utf8" : std::to_string(codePage);
}

std::string LongName(const LocaleRow& row, uint32_t codePage) {
  return std::string(row.englishLang) + "_" + row.englishCtry + "." + CodePageText(codePage);
}

std::string Backing(const LocaleRow& row) {
  return std::string(row.iso639) + "_" + row.iso3166 + ".UTF-8";
}

// What a glibc locale name stands for, for a locale set without this layer.
CategoryState FromGlibc(const std::string& glibc) {
  CategoryState s;
  s.backing = glibc;
  if (glibc == "C" || glibc == "POSIX") return s;
  const size_t dot = glibc.find('.');
  std::string codeset = dot == std::string::npos ? std::string() : glibc.substr(dot + 1);
  codeset = codeset.substr(0, codeset.find('@'));
  const bool utf8 = nlstable::EqualNoCase(codeset, "UTF-8") || nlstable::EqualNoCase(codeset, "utf8");
  s.codePage = utf8 ? CP_UTF8 : kForeignCodePage;
  const LocaleRow* row = utf8 ? nlstable::FindByPosixName(glibc) : nullptr;
  s.name = row ? LongName(*row, CP_UTF8) : glibc;
  return s;
}

// Caller holds the process lock: the state of category i, brought up to date when glibc's
// process locale was changed directly.
const CategoryState& ProcessCategory(ProcessLocale& p, int i) {
  const char* glibc = std::setlocale(kCategories[i].host, nullptr);
  if (glibc && p.categories[i].backing != glibc) p.categories[i] = FromGlibc(glibc);
  return p.categories[i];
}

// The calling thread's record of its own object, made again from glibc's names when the
// object is not the one this layer made (a copy handed over by libVEKSysTS, say).
ThreadLocale& ThreadRecord(locale_t current) {
  ThreadLocale& t = t_locale;
  if (t.object == current) return t;
  ProcessLocale& p = Process();
  std::lock_guard<std::mutex> hold(p.lock);
  for (int i = 0; i < kCount; ++i) {
    const char* glibc = nl_langinfo_l(NL_LOCALE_NAME(kCategories[i].host), current);
    const std::string name = glibc ? glibc : "C";
    const CategoryState& process = ProcessCategory(p, i);
    t.categories[i] = process.backing == name ? process : FromGlibc(name);
  }
  t.object = current;
  t.origin = ++t.origins;
  return t;
}

std::string ReportAll();

CategoryState CurrentCategory(int i) {
  const locale_t current = uselocale(nullptr);
  if (current != LC_GLOBAL_LOCALE) return ThreadRecord(current).categories[i];
  ProcessLocale& p = Process();
  std::lock_guard<std::mutex> hold(p.lock);
  return ProcessCategory(p, i);
}

// The name of a category as setlocale(category, null) reports it, into out.
void Report(int host, std::string& out) {
  if (host != LC_ALL) {
    const locale_t current = uselocale(nullptr);
    if (current != LC_GLOBAL_LOCALE) {
      out = ThreadRecord(current).categories[IndexOf(host)].name;
      return;
    }
    out = CurrentCategory(IndexOf(host)).name;
    return;
  }
  out = ReportAll();
}

std::string ReportAll() {
  CategoryState all[kCount];
  bool same = true;
  for (int i = 0; i < kCount; ++i) {
    all[i] = CurrentCategory(i);
    same = same && all[i].name == all[0].name;
  }
  if (same) return all[0].name;
  std::string composite;
  for (int i = 0; i < kCount; ++i) {
    if (i) composite += ';';
    composite += std::string(kCategories[i].name) + "=" + all[i].name;
  }
  return composite;
}

// Whether glibc has the locale installed. Only a success is remembered.
bool Installed(const std::string& backing) {
  if (backing == "C") return true;
  static std::mutex* const lock = new std::mutex;     // never destroyed
  static std::string* const known = new std::string;  // "\n"-separated names
  std::lock_guard<std::mutex> hold(*lock);
  std::string key(1, '\n');
  key += backing;
  key += '\n';
  if (known->find(key) != std::string::npos) return true;
  locale_t probe = newlocale(LC_ALL_MASK, backing.c_str(), nullptr);
  if (!probe) return false;
  freelocale(probe);
  if (known->empty()) *known = "\n";
  *known += backing + "\n";
  return true;
}

// The code page part of a locale string: its number, 0 for none or "ACP" (the locale's
// own), or false for one the runtime does not take.
bool ParseCodePage(std::string_view text, uint32_t& codePage) {
  codePage = 0;
  if (text.empty() || nlstable::EqualNoCase(text, "ACP")) return true;
  if (nlstable::EqualNoCase(text, "utf8") || nlstable::EqualNoCase(text, "UTF-8")) {
    codePage = CP_UTF8;
    return true;
  }
  if (text.size() > 5) return false;
  uint32_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint32_t>(c - '0');
  }
  if (!IsValidCodePage(n)) return false;
  codePage = n;
  return true;
}

// ll_CC.codeset@modifier and the like: letters, digits, "_", ".", "-" and "@", starting with
// a letter (never a path).
bool IsPosixName(std::string_view localeName) {
  if (localeName.empty() || localeName.size() > 64 || !std::isalpha(static_cast<unsigned char>(localeName[0])))
    return false;
  for (char c : localeName)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '.' && c != '-' && c != '@')
      return false;
  return true;
}

const LocaleRow* UserDefaultRow() {
  VEKUC2Bytes name[LOCALE_NAME_MAX_LENGTH];
  std::string text;
  if (GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) == 0 ||
      !nlstable::NarrowAscii(name, text, LOCALE_NAME_MAX_LENGTH))
    return nullptr;
  return nlstable::Resolve(text);
}

bool ResolveRuntimeLocaleUncached(std::string_view localeName, CategoryState& out);

// The strings the calling thread resolved last (scopes switch between two or three).
struct ResolvedCache {
  static constexpr int kSize = 4;
  std::string localeName[kSize];
  CategoryState state[kSize];
  int next = 0;
};
thread_local ResolvedCache t_resolved;

// A single locale string (not a composite one) as a category state; false with the
// last-error code set when the runtime refuses it. Only what was accepted is remembered,
// and not a string of the user default ("", "."), which follows the environment.
bool ResolveRuntimeLocale(std::string_view localeName, CategoryState& out) {
  ResolvedCache& cache = t_resolved;
  for (int i = 0; i < ResolvedCache::kSize; ++i) {
    if (cache.localeName[i] == localeName && !cache.localeName[i].empty()) {
      out = cache.state[i];
      return true;
    }
  }
  if (!ResolveRuntimeLocaleUncached(localeName, out)) return false;
  if (!localeName.empty() && localeName[0] != '.') {
    const int slot = cache.next;
    cache.localeName[slot].clear();  // no half-made entry when a copy throws
    cache.state[slot] = out;
    cache.localeName[slot] = localeName;
    cache.next = (slot + 1) % ResolvedCache::kSize;
  }
  return true;
}

bool ResolveRuntimeLocaleUncached(std::string_view localeName, CategoryState& out) {
  if (localeName == "C") {
    out = CategoryState{};
    return true;
  }
  const size_t dot = localeName.find('.');
  const std::string_view base = localeName.substr(0, dot);
  const std::string_view page = dot == std::string_view::npos ? std::string_view() : localeName.substr(dot + 1);
  const LocaleRow* row = nullptr;
  const bool bcp47 = base.find('-') != std::string_view::npos;
  if (base.empty()) {
    row = UserDefaultRow();
  } else if (bcp47) {
    row = nlstable::FindByName(base);
  } else {
    const size_t bar = base.find('_');
    row = nlstable::FindByRuntimeParts(
        base.substr(0, bar), bar == std::string_view::npos ? std::string_view() : base.substr(bar + 1));
  }
  uint32_t codePage = 0;
  if (!row || !ParseCodePage(page, codePage)) {
    // A glibc name, as reported for a locale set directly through glibc, is taken back.
    if (IsPosixName(localeName) && Installed(std::string(localeName))) {
      out = FromGlibc(std::string(localeName));
      return true;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (codePage == 0) codePage = row->ansiCodePage;
  CategoryState s;
  s.backing = Backing(*row);
  s.codePage = codePage;
  if (bcp47)
    s.name = page.empty() ? std::string(row->name) : std::string(row->name) + "." + CodePageText(codePage);
  else
    s.name = LongName(*row, codePage);
  if (!Installed(s.backing)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  out = std::move(s);
  return true;
}

// The states a locale string asks for, by category index; false when it is refused.
bool ResolveRequest(int host, const char* locale, CategoryState (&states)[kCount],
                    bool (&wanted)[kCount]) {
  for (bool& w : wanted) w = false;
  const std::string_view text(locale);
  if (host != LC_ALL) {
    const int i = IndexOf(host);
    wanted[i] = true;
    return ResolveRuntimeLocale(text, states[i]);
  }
  if (text.find('=') == std::string_view::npos) {
    CategoryState one;
    if (!ResolveRuntimeLocale(text, one)) return false;
    for (int i = 0; i < kCount; ++i) {
      states[i] = one;
      wanted[i] = true;
    }
    return true;
  }
  // LC_COLLATE=...;LC_CTYPE=...: each category named at most once.
  std::string_view rest = text;
  while (!rest.empty()) {
    const size_t end = rest.find(';');
    const std::string_view part = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const size_t eq = part.find('=');
    int i = -1;
    for (int k = 0; k < kCount && eq != std::string_view::npos; ++k)
      if (part.substr(0, eq) == kCategories[k].name) i = k;
    if (i < 0 || wanted[i] || !ResolveRuntimeLocale(part.substr(eq + 1), states[i])) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    wanted[i] = true;
  }
  return true;
}

// Switches the thread to an object with the asked categories: one kept from before when
// it has them, else a new copy. The object in use is kept for a switch back. Nothing that
// may throw runs once objects change hands.
bool ApplyToThread(locale_t current, CategoryState (&states)[kCount], const bool (&wanted)[kCount]) {
  ThreadLocale& t = ThreadRecord(current);
  bool change = false;
  for (int i = 0; i < kCount; ++i) change = change || (wanted[i] && t.categories[i].backing != states[i].backing);
  if (change) {
    int hit = -1;
    for (int c = 0; c < t.cachedCount && hit < 0; ++c) {
      bool same = t.cached[c].origin == t.origin;
      for (int k = 0; k < kCount && same; ++k)
        same = t.cached[c].categories[k].backing == (wanted[k] ? states[k] : t.categories[k]).backing;
      if (same) hit = c;
    }
    if (hit >= 0) {
      // The kept object comes into use; the one in use takes its place.
      CachedObject& kept = t.cached[hit];
      uselocale(kept.object);
      std::swap(kept.object, t.object);
      for (int k = 0; k < kCount; ++k) std::swap(kept.categories[k], t.categories[k]);
    } else {
      CategoryState next[kCount];
      for (int k = 0; k < kCount; ++k) next[k] = t.categories[k];
      locale_t object = duplocale(current);
      if (!object) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
      }
      for (int i = 0; i < kCount; ++i) {
        if (!wanted[i] || t.categories[i].backing == states[i].backing) continue;
        locale_t changed = newlocale(kCategories[i].mask, states[i].backing.c_str(), object);
        if (!changed) {
          SetLastErrorFromErrno(errno);
          freelocale(object);
          return false;
        }
        object = changed;
      }
      uselocale(object);
      int slot = t.cachedCount;
      if (slot == ThreadLocale::kCached) {
        slot = t.evict;
        t.evict = (t.evict + 1) % ThreadLocale::kCached;
        freelocale(t.cached[slot].object);
      } else {
        ++t.cachedCount;
      }
      CachedObject& kept = t.cached[slot];
      kept.object = current;
      kept.origin = t.origin;
      for (int k = 0; k < kCount; ++k) std::swap(kept.categories[k], t.categories[k]);
      for (int k = 0; k < kCount; ++k) t.categories[k] = std::move(next[k]);
      t.object = object;
    }
  }
  for (int i = 0; i < kCount; ++i)
    if (wanted[i]) t.categories[i] = std::move(states[i]);
  return true;
}

bool ApplyToProcess(int host, CategoryState (&states)[kCount], const bool (&wanted)[kCount]) {
  ProcessLocale& p = Process();
  std::lock_guard<std::mutex> hold(p.lock);
  bool all = host == LC_ALL;
  for (int i = 1; all && i < kCount; ++i) all = states[i].backing == states[0].backing;
  if (all && !std::setlocale(LC_ALL, states[0].backing.c_str())) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  for (int i = 0; i < kCount; ++i) {
    if (!wanted[i]) continue;
    if (!all && !std::setlocale(kCategories[i].host, states[i].backing.c_str())) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return false;
    }
    p.categories[i] = std::move(states[i]);
  }
  return true;
}

const char* CrtSetLocaleBody(int category, const char* locale) {
  if (category != LC_ALL && IndexOf(category) < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (locale) {
    CategoryState states[kCount];
    bool wanted[kCount];
    if (!ResolveRequest(category, locale, states, wanted)) return nullptr;
    const locale_t current = uselocale(nullptr);
    const bool applied = current != LC_GLOBAL_LOCALE ? ApplyToThread(current, states, wanted)
                                                     : ApplyToProcess(category, states, wanted);
    if (!applied) return nullptr;
  }
  ThreadLocale& t = t_locale;
  Report(category, t.reported);
  return t.reported.c_str();
}

// UTF-16 of a NUL-terminated text of the thread's locale, cut to size - 1 units.
int Widen(const char* src, VEKUC2Bytes* dst, int size) {
  if (!src || !dst || size <= 0) return -1;
  std::mbstate_t state{};
  int n = 0;
  const char* p = src;
  int result = 0;
  while (*p) {
    wchar_t wc;
    const size_t used = std::mbrtowc(&wc, p, std::strlen(p), &state);
    if (used == static_cast<size_t>(-1) || used == static_cast<size_t>(-2) || used == 0) {
      result = -1;
      break;
    }
    const uint32_t cp = static_cast<uint32_t>(wc);
    const int units = cp > 0xFFFF ? 2 : 1;
    if (n + units > size - 1) break;
    if (units == 2) {
      dst[n++] = static_cast<VEKUC2Bytes>(0xD800 + ((cp - 0x10000) >> 10));
      dst[n++] = static_cast<VEKUC2Bytes>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      dst[n++] = static_cast<VEKUC2Bytes>(cp);
    }
    p += used;
  }
  dst[n] = 0;
  return result < 0 ? -1 : n;
}

constexpr int kWideField = 16;

struct ThreadLConv {
  CrtLConv conv;
  VEKUC2Bytes wide[8][kWideField];
};
thread_local ThreadLConv t_lconv;

}  // namespace

const char* CrtSetLocale(int category, const char* locale) {
  return NoThrow<const char*>(nullptr, [&] { return CrtSetLocaleBody(category, locale); });
}

int CrtConfigThreadLocale(int mode) {
  const int previous = PerThread() ? _ENABLE_PER_THREAD_LOCALE : _DISABLE_PER_THREAD_LOCALE;
  switch (mode) {
    case 0:
      return previous;
    case _ENABLE_PER_THREAD_LOCALE: {
      if (t_perThreadRefused) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return -1;
      }
      if (previous == _ENABLE_PER_THREAD_LOCALE) return previous;
      // The copy starts as the process locale, recorded as such.
      const bool recorded = NoThrow<bool>(false, [] {
        ProcessLocale& p = Process();
        std::lock_guard<std::mutex> hold(p.lock);
        for (int i = 0; i < kCount; ++i) t_locale.categories[i] = ProcessCategory(p, i);
        return true;
      });
      locale_t copy = recorded ? duplocale(LC_GLOBAL_LOCALE) : nullptr;
      if (!copy) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return -1;
      }
      uselocale(copy);
      t_locale.object = copy;
      t_locale.origin = ++t_locale.origins;
      return previous;
    }
    case _DISABLE_PER_THREAD_LOCALE: {
      if (previous == _DISABLE_PER_THREAD_LOCALE) return previous;
      const locale_t own = uselocale(LC_GLOBAL_LOCALE);
      if (own != LC_GLOBAL_LOCALE) freelocale(own);
      t_locale.object = nullptr;
      return previous;
    }
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return -1;
  }
}

int CrtMbCurMax() {
  const uint32_t codePage =
      NoThrow<uint32_t>(kForeignCodePage, [] { return CurrentCategory(IndexOf(LC_CTYPE)).codePage; });
  if (codePage == 0) return 1;
  if (codePage == CP_UTF8) return 4;
  CPINFO info;
  if (codePage != kForeignCodePage && GetCPInfo(codePage, &info)) return static_cast<int>(info.MaxCharSize);
  return static_cast<int>(MB_CUR_MAX);
}

int CrtSetMbcp(int codePage) {
  if (codePage <= 0 || !IsValidCodePage(static_cast<uint32_t>(codePage))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  ProcessLocale& p = Process();
  std::lock_guard<std::mutex> hold(p.lock);
  p.mbcp = codePage;
  return 0;
}

int CrtGetMbcp() {
  ProcessLocale& p = Process();
  std::lock_guard<std::mutex> hold(p.lock);
  return p.mbcp;
}

const CrtLConv* CrtLocaleConv() {
  ThreadLConv& t = t_lconv;
  CrtLConv& c = t.conv;
  c.decimal_point = nl_langinfo(DECIMAL_POINT);
  c.thousands_sep = nl_langinfo(THOUSANDS_SEP);
  c.grouping = nl_langinfo(GROUPING);
  c.int_curr_symbol = nl_langinfo(INT_CURR_SYMBOL);
  c.currency_symbol = nl_langinfo(CURRENCY_SYMBOL);
  c.mon_decimal_point = nl_langinfo(MON_DECIMAL_POINT);
  c.mon_thousands_sep = nl_langinfo(MON_THOUSANDS_SEP);
  c.mon_grouping = nl_langinfo(MON_GROUPING);
  c.positive_sign = nl_langinfo(POSITIVE_SIGN);
  c.negative_sign = nl_langinfo(NEGATIVE_SIGN);
  // As localeconv gives them: no grouping for a first byte of CHAR_MAX or 0xFF, CHAR_MAX for
  // a number the locale leaves unset (stored as 0xFF).
  if (*c.grouping == '\177' || *c.grouping == '\377') c.grouping = "";
  if (*c.mon_grouping == '\177' || *c.mon_grouping == '\377') c.mon_grouping = "";
  auto number = [](nl_item item) {
    const char v = *nl_langinfo(item);
    return v == '\377' ? static_cast<char>(CHAR_MAX) : v;
  };
  c.int_frac_digits = number(INT_FRAC_DIGITS);
  c.frac_digits = number(FRAC_DIGITS);
  c.p_cs_precedes = number(P_CS_PRECEDES);
  c.p_sep_by_space = number(P_SEP_BY_SPACE);
  c.n_cs_precedes = number(N_CS_PRECEDES);
  c.n_sep_by_space = number(N_SEP_BY_SPACE);
  c.p_sign_posn = number(P_SIGN_POSN);
  c.n_sign_posn = number(N_SIGN_POSN);
  const char* texts[8] = {c.decimal_point,     c.thousands_sep,     c.int_curr_symbol,
                          c.currency_symbol,   c.mon_decimal_point, c.mon_thousands_sep,
                          c.positive_sign,     c.negative_sign};
  const VEKUC2Bytes** wide[8] = {&c._W_decimal_point,     &c._W_thousands_sep,
                                 &c._W_int_curr_symbol,   &c._W_currency_symbol,
                                 &c._W_mon_decimal_point, &c._W_mon_thousands_sep,
                                 &c._W_positive_sign,     &c._W_negative_sign};
  for (int i = 0; i < 8; ++i) {
    // A text that is no character of the locale keeps what came before it.
    (void)Widen(texts[i], t.wide[i], kWideField);
    *wide[i] = t.wide[i];
  }
  return &c;
}

int CrtMultiByteToWide(const char* src, VEKUC2Bytes* dst, int size) { return Widen(src, dst, size); }

namespace test {
void SetCrtPerThreadRefused(bool refused) { t_perThreadRefused = refused; }
}  // namespace test

}  // namespace vekplat
