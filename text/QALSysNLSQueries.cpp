// Queries on the language settings of the process and on the supported-languages file.
#include "QALSysNLS.h"

#include <clocale>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

#include "QALSysCLocale.h"
#include "platform/base.h"
#include "platform/nls.h"
#include "text/internal/NLSState.h"
#include "platform/Immortal.h"

static_assert(QALSysNLSLocaleNameSize == vekplat::LOCALE_NAME_MAX_LENGTH);

using vek::nls::GetState;
using vek::nls::ListUse;
using vek::nls::State;

namespace {

// Copies at most size - 1 units of text and a NUL.
template <class Char, class Text>
void CopyCut(Char* buffer, size_t size, const Text& text) {
  const size_t n = text.size() < size ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), n * sizeof(Char));
  buffer[n] = 0;
}

void FreeNodes(QALSysNLSNode* node) {
  while (node) {
    QALSysNLSNode* next = node->next;
    delete node;
    node = next;
  }
}

bool MatchesTemplate(const QALSysNLSEntry& e, const QALSysNLSEntry& t) {
  if (!t.language.empty() && e.language != t.language) return false;
  if (!t.languageString.empty() && t.languageString.find(e.languageString) == std::string::npos)
    return false;
  if (!t.codePage.empty() && e.codePage != t.codePage) return false;
  return true;
}

struct CodePageRow {
  const char* language;
  const char* codePage;
};
constexpr CodePageRow kAnsiCodePages[] = {
    {"English", "1252"},  {"French", "1252"},     {"German", "1252"},
    {"Dutch", "1252"},    {"Danish", "1252"},     {"Spanish", "1252"},
    {"Italian", "1252"},  {"Portuguese", "1252"}, {"Swedish", "1252"},
    {"Finnish", "1252"},  {"Icelandic", "1252"},  {"Japanese", "932"},
    {"Simplified_Chinese", "936"}, {"Korean", "949"}, {"Czech", "1250"},
    {"Polish", "1250"},   {"Russian", "1251"},    {"Traditional_Chinese", "950"},
};

constexpr const char* kCJK[] = {"Japanese", "Korean", "Traditional_Chinese", "Simplified_Chinese"};

// Runtime locale names already turned into Windows names.
struct LocaleNameMap {
  std::mutex lock;
  std::unordered_map<std::u16string, std::u16string> names{8};
};
LocaleNameMap& NameMap() {
  static vek::internal::Immortal<LocaleNameMap> map;
  return map.value;
}

struct EnumMatch {
  std::u16string language;
  std::u16string country;
  std::u16string found;
};

bool InfoEquals(VEKUC2Bytes* name, uint32_t type, const std::u16string& want) {
  VEKUC2Bytes data[512];
  return vekplat::GetLocaleInfoEx(name, type, data, 512) != 0 && want == data;
}

BOOL MatchLocale(VEKUC2Bytes* name, uint32_t, intptr_t param) {
  auto* m = reinterpret_cast<EnumMatch*>(param);
  const bool language = InfoEquals(name, vekplat::LOCALE_SENGLISHLANGUAGENAME, m->language) ||
                        InfoEquals(name, vekplat::LOCALE_SLOCALIZEDLANGUAGENAME, m->language) ||
                        InfoEquals(name, vekplat::LOCALE_SABBREVLANGNAME, m->language);
  if (!language) return TRUE;
  const bool country = InfoEquals(name, vekplat::LOCALE_SENGLISHCOUNTRYNAME, m->country) ||
                       InfoEquals(name, vekplat::LOCALE_SLOCALIZEDCOUNTRYNAME, m->country) ||
                       InfoEquals(name, vekplat::LOCALE_SABBREVCTRYNAME, m->country);
  if (!country) return TRUE;
  VEKUC2Bytes sname[vekplat::LOCALE_NAME_MAX_LENGTH];
  if (vekplat::GetLocaleInfoEx(name, vekplat::LOCALE_SNAME, sname, vekplat::LOCALE_NAME_MAX_LENGTH) == 0)
    return TRUE;
  m->found = sname;
  return FALSE;
}

// The Windows name of a runtime locale name; empty when none fits. Throws std::bad_alloc.
std::u16string NormalizedName(const std::u16string& runtime) {
  std::u16string answer;
  if (vekplat::IsValidLocaleName(runtime.c_str())) {
    answer = runtime;
  } else {
    const size_t bar = runtime.find(u'_');
    const size_t dot = runtime.find(u'.');
    EnumMatch m;
    m.language = runtime.substr(0, bar != std::u16string::npos ? bar : dot);
    if (bar != std::u16string::npos)
      m.country = runtime.substr(bar + 1, dot == std::u16string::npos || dot < bar ? std::u16string::npos
                                                                                  : dot - bar - 1);
    vekplat::EnumSystemLocalesEx(&MatchLocale, 0, reinterpret_cast<intptr_t>(&m), nullptr);
    answer = m.found;
  }
  VEKUC2Bytes resolved[QALSysNLSLocaleNameSize];
  if (vekplat::ResolveLocaleName(answer.c_str(), resolved, QALSysNLSLocaleNameSize) == 0) return {};
  return resolved;
}

// A text of the state, chosen first, into a buffer of QALSysNLSLocaleNameSize characters.
template <class Char, class Text>
Char* CopyStateText(Char* buffer, Text State::*field) {
  if (!buffer) return nullptr;
  vek::nls::EnsureChosen();
  buffer[0] = 0;
  State* state = GetState();
  if (!state) return buffer;
  state->lock.ReadLock();
  CopyCut(buffer, QALSysNLSLocaleNameSize, state->*field);
  state->lock.ReadUnlock();
  return buffer;
}

}  // namespace

void* QALSysNLSNode::operator new(size_t size) noexcept { return vekplat::Alloc(size); }
void QALSysNLSNode::operator delete(void* p) noexcept { vekplat::Free(p); }

// ---- the current state ---------------------------------------------------------------------

const VEKUC2Bytes* QALGetUserDefaultLocaleName(VEKUC2Bytes* buffer) {
  return CopyStateText(buffer, &State::localeName);
}

char* QALSysCLocaleEnvironGet(char* buffer) { return CopyStateText(buffer, &State::runtimeLocale); }

void GetSupportedLanguageList(std::set<std::string>& languages) {
  vek::nls::EnsureChosen();
  State* state = GetState();
  if (!state) {
    languages.clear();
    return;
  }
  State& s = *state;
  s.lock.ReadLock();
  try {
    languages = s.supported;
  } catch (const std::bad_alloc&) {
    languages.clear();
  }
  s.lock.ReadUnlock();
}

// ---- the supported-languages file ----------------------------------------------------------

HRESULT GetNLSInformationA(QALSysNLSFilter filter, char mode, int& count, QALSysNLSNode** list) {
  const int wanted = list ? count : 0;
  count = 0;
  if (mode != 0 && mode != 1) return E_INVALIDARG;
  ListUse use;
  if (use.OutOfMemory()) return E_OUTOFMEMORY;
  if (use.Empty()) return E_UNEXPECTED;
  if ((mode == 0 && !filter.entry) || (mode == 1 && !filter.match)) return E_FAIL;
  QALSysNLSNode* first = nullptr;
  QALSysNLSNode** tail = &first;
  int matched = 0;
  try {
    for (const QALSysNLSEntry& e : use.Entries()) {
      if (mode == 0 ? !MatchesTemplate(e, *filter.entry) : !filter.match(e, filter.argument)) continue;
      if (matched++ >= wanted) continue;
      QALSysNLSNode* node = new QALSysNLSNode;
      if (!node) throw std::bad_alloc();
      *tail = node;
      tail = &node->next;
      node->entry = e;
    }
  } catch (const std::bad_alloc&) {
    FreeNodes(first);
    return E_OUTOFMEMORY;
  }
  if (first) *list = first;
  count = matched;
  return S_OK;
}

std::string GetCodePageByLanguage(const char* language, HRESULT* result) {
  HRESULT hr = E_FAIL;
  std::string page;
  if (language) {
    try {
      ListUse use;
      if (use.OutOfMemory()) hr = E_OUTOFMEMORY;
      for (const QALSysNLSEntry& e : use.Entries()) {
        if (e.language != language) continue;
        page = e.codePage;
        hr = S_OK;
        break;
      }
    } catch (const std::bad_alloc&) {
      hr = E_OUTOFMEMORY;
    }
  }
  if (result) *result = hr;
  return page;
}

bool DetectNLSCoreFromEnvironment(QALSysNLSEntry& entry) {
  return vekplat::NoThrow(false, [&] {
    const vek::nls::Environment env = vek::nls::ReadEnvironment();
    QALSysNLSCorePrintf(stdout,
                        "[QALSysNLSCore][INFO] DetectNLSCoreFromEnvironment | LangEnv=\"%s\" | "
                        "CodePage=\"%s\"",
                        env.language.c_str(), env.codePage.c_str());
    ListUse use;
    if (use.Empty()) return false;
    const QALSysNLSEntry* found = vek::nls::MatchEnvironment(use.Entries(), env.language);
    if (!found) return false;
    QALSysNLSEntry copy = *found;
    entry = std::move(copy);
    return true;
  });
}

int GetLocaleTypeFromCP(const char* codePage) {
  if (!codePage) return 0;
  ListUse use;
  int kind = 0;
  for (const QALSysNLSEntry& e : use.Entries()) {
    if (e.codePage != codePage) continue;
    for (int k = 0; k < 4; ++k)
      if (e.language == kCJK[k]) kind = k + 1;
  }
  return kind;
}

// ---- tables and conversions ----------------------------------------------------------------

HRESULT QALGetANSICodePageByLanguage(const char* language, char* codePage, size_t size) {
  if (!language || !codePage) return E_INVALIDARG;
  for (const CodePageRow& row : kAnsiCodePages) {
    if (std::strcmp(row.language, language) != 0) continue;
    const size_t n = std::strlen(row.codePage);
    if (n + 1 > size) return E_INVALIDARG;
    std::memcpy(codePage, row.codePage, n + 1);
    return S_OK;
  }
  return VEK_E_NOTFOUND;
}

HRESULT QALGetANSICodePageByLanguage(const char* language, char* codePage) {
  return QALGetANSICodePageByLanguage(language, codePage, QALSysNLSCodePageTextSize);
}

const VEKUC2Bytes* QALGetNormalizedLocaleNameFromCLocale(int category, VEKUC2Bytes* buffer, int size) {
  static constexpr VEKUC2Bytes kEmpty[] = u"";
  if (category == LC_ALL || !buffer || size < QALSysNLSLocaleNameSize) return kEmpty;
  buffer[0] = 0;
  const VEKUC2Bytes* runtime = QALSysCLocale::_TSetLocale(category, nullptr);
  if (!runtime) return kEmpty;
  const bool found = vekplat::NoThrow(false, [&] {
    const std::u16string key(runtime);
    LocaleNameMap& map = NameMap();
    {
      std::lock_guard<std::mutex> hold(map.lock);
      const auto it = map.names.find(key);
      if (it != map.names.end()) {
        CopyCut(buffer, static_cast<size_t>(size), it->second);
        return true;
      }
    }
    const std::u16string answer = NormalizedName(key);
    if (answer.empty()) return false;
    CopyCut(buffer, static_cast<size_t>(size), answer);
    try {
      std::lock_guard<std::mutex> hold(map.lock);
      map.names.emplace(key, answer);
    } catch (const std::bad_alloc&) {
      // Not remembered; the answer stands.
    }
    return true;
  });
  return found && buffer[0] ? buffer : kEmpty;
}

const std::locale& QALGetCxxLocale() {
  static vek::internal::Immortal<std::locale> locale;
  return locale.value;
}
