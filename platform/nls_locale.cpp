// Locale names and locale data: the user's default locale name from the POSIX locale
// variables, and the locale table behind GetLocaleInfoEx, ResolveLocaleName,
// IsValidLocaleName and EnumSystemLocalesEx.
#include <cctype>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/base.h"
#include "platform/nls.h"
#include "platform/nls_locale_table.h"

namespace vekplat {

namespace nlstable {

namespace {

// name, ISO 639, ISO 3166, language and country abbreviations, English names, ANSI page.
// The first row of a language is the locale a language alone stands for.
constexpr LocaleRow kRows[] = {
    {"en-US", "en", "US", "ENU", "USA", "English", "United States", 1252},
    {"en-GB", "en", "GB", "ENG", "GBR", "English", "United Kingdom", 1252},
    {"en-CA", "en", "CA", "ENC", "CAN", "English", "Canada", 1252},
    {"en-AU", "en", "AU", "ENA", "AUS", "English", "Australia", 1252},
    {"en-IE", "en", "IE", "ENI", "IRL", "English", "Ireland", 1252},
    {"fr-FR", "fr", "FR", "FRA", "FRA", "French", "France", 1252},
    {"fr-BE", "fr", "BE", "FRB", "BEL", "French", "Belgium", 1252},
    {"fr-CA", "fr", "CA", "FRC", "CAN", "French", "Canada", 1252},
    {"fr-CH", "fr", "CH", "FRS", "CHE", "French", "Switzerland", 1252},
    {"de-DE", "de", "DE", "DEU", "DEU", "German", "Germany", 1252},
    {"de-AT", "de", "AT", "DEA", "AUT", "German", "Austria", 1252},
    {"de-CH", "de", "CH", "DES", "CHE", "German", "Switzerland", 1252},
    {"nl-NL", "nl", "NL", "NLD", "NLD", "Dutch", "Netherlands", 1252},
    {"nl-BE", "nl", "BE", "NLB", "BEL", "Dutch", "Belgium", 1252},
    {"da-DK", "da", "DK", "DAN", "DNK", "Danish", "Denmark", 1252},
    {"es-ES", "es", "ES", "ESN", "ESP", "Spanish", "Spain", 1252},
    {"es-MX", "es", "MX", "ESM", "MEX", "Spanish", "Mexico", 1252},
    {"ca-ES", "ca", "ES", "CAT", "ESP", "Catalan", "Spain", 1252},
    {"it-IT", "it", "IT", "ITA", "ITA", "Italian", "Italy", 1252},
    {"it-CH", "it", "CH", "ITS", "CHE", "Italian", "Switzerland", 1252},
    {"pt-BR", "pt", "BR", "PTB", "BRA", "Portuguese", "Brazil", 1252},
    {"pt-PT", "pt", "PT", "PTG", "PRT", "Portuguese", "Portugal", 1252},
    {"sv-SE", "sv", "SE", "SVE", "SWE", "Swedish", "Sweden", 1252},
    {"fi-FI", "fi", "FI", "FIN", "FIN", "Finnish", "Finland", 1252},
    {"is-IS", "is", "IS", "ISL", "ISL", "Icelandic", "Iceland", 1252},
    {"nb-NO", "nb", "NO", "NOR", "NOR", "Norwegian", "Norway", 1252},
    {"ja-JP", "ja", "JP", "JPN", "JPN", "Japanese", "Japan", 932},
    {"zh-CN", "zh", "CN", "CHS", "CHN", "Chinese", "China", 936},
    {"zh-TW", "zh", "TW", "CHT", "TWN", "Chinese", "Taiwan", 950},
    {"ko-KR", "ko", "KR", "KOR", "KOR", "Korean", "Korea", 949},
    {"cs-CZ", "cs", "CZ", "CSY", "CZE", "Czech", "Czechia", 1250},
    {"pl-PL", "pl", "PL", "PLK", "POL", "Polish", "Poland", 1250},
    {"hu-HU", "hu", "HU", "HUN", "HUN", "Hungarian", "Hungary", 1250},
    {"sk-SK", "sk", "SK", "SKY", "SVK", "Slovak", "Slovakia", 1250},
    {"ro-RO", "ro", "RO", "ROM", "ROU", "Romanian", "Romania", 1250},
    {"ru-RU", "ru", "RU", "RUS", "RUS", "Russian", "Russia", 1251},
    {"uk-UA", "uk", "UA", "UKR", "UKR", "Ukrainian", "Ukraine", 1251},
    {"el-GR", "el", "GR", "ELL", "GRC", "Greek", "Greece", 1253},
    {"tr-TR", "tr", "TR", "TRK", "TUR", "Turkish", "Turkey", 1254},
    {"he-IL", "he", "IL", "HEB", "ISR", "Hebrew", "Israel", 1255},
    {"ar-SA", "ar", "SA", "ARA", "SAU", "Arabic", "Saudi Arabia", 1256},
    {"lt-LT", "lt", "LT", "LTH", "LTU", "Lithuanian", "Lithuania", 1257},
    {"vi-VN", "vi", "VN", "VIT", "VNM", "Vietnamese", "Vietnam", 1258},
    {"th-TH", "th", "TH", "THA", "THA", "Thai", "Thailand", 874},
};

// The invariant locale "".
constexpr LocaleRow kInvariant = {"", "iv", "IV", "IVL", "IVC", "Invariant Language",
                                  "Invariant Country", 1252};

// ASCII only: locale names are ASCII, and the C library's tolower would consult the locale.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

}  // namespace

// Only A to Z are folded, so any other byte must match exactly. Two empty views are equal.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// max counts units without a terminator, so a text of exactly max units passes. On failure out
// keeps the units taken so far: "en-US" with a max of 2 returns false and leaves "en". text is
// read at once and must not be null.
bool NarrowAscii(const char16_t* text, std::string& out, size_t max) {
  out.clear();
  for (const char16_t* p = text; *p; ++p) {
    if (*p >= 0x80 || out.size() >= max) return false;
    out.push_back(static_cast<char>(*p));
  }
  return true;
}

// The pointer is to static data and needs no release. The invariant locale is not among these
// rows.
const LocaleRow* Rows(size_t* count) {
  *count = std::size(kRows);
  return kRows;
}

// No row has an empty name, so "" gives null here and callers that accept the invariant locale
// must test for it first.
const LocaleRow* FindByName(std::string_view name) {
  for (const LocaleRow& r : kRows)
    if (EqualNoCase(name, r.name)) return &r;
  return nullptr;
}

// The first match wins, so row order decides the answer: "pt" gives pt-BR and "zh" gives zh-CN.
// Moving rows within a language changes what the bare language stands for.
const LocaleRow* FindByLanguage(std::string_view iso639) {
  for (const LocaleRow& r : kRows)
    if (EqualNoCase(iso639, r.iso639)) return &r;
  return nullptr;
}

// An exact name wins over its language. "fr-LU" has no row, so it is cut at the first '-' to "fr"
// and gives fr-FR. Without a '-' the whole name is tried as a language.
const LocaleRow* Resolve(std::string_view name) {
  if (const LocaleRow* r = FindByName(name)) return r;
  return FindByLanguage(name.substr(0, name.find('-')));
}

// Each part may be an English name, an abbreviation or an ISO code, and the two need not be of the
// same kind, but both must match in one row: "German_AUT" arrives as "German" and "AUT" and gives
// de-AT.
const LocaleRow* FindByRuntimeParts(std::string_view language, std::string_view country) {
  for (const LocaleRow& r : kRows) {
    if (!EqualNoCase(language, r.englishLang) && !EqualNoCase(language, r.abbrevLang) &&
        !EqualNoCase(language, r.iso639))
      continue;
    // Without a country the first row matching the language is taken, so "English" gives en-US
    // while the abbreviation "ENG" goes straight to en-GB.
    if (country.empty() || EqualNoCase(country, r.englishCtry) ||
        EqualNoCase(country, r.abbrevCtry) || EqualNoCase(country, r.iso3166))
      return &r;
  }
  return nullptr;
}

// Takes ISO codes only and has no fallback to the language alone: "de_AT.UTF-8" gives de-AT, while
// "de" and "C" give null.
const LocaleRow* FindByPosixName(std::string_view name) {
  name = name.substr(0, name.find_first_of(".@"));
  const size_t bar = name.find('_');
  if (bar == std::string_view::npos) return nullptr;
  const std::string_view language = name.substr(0, bar);
  const std::string_view country = name.substr(bar + 1);
  for (const LocaleRow& r : kRows)
    if (EqualNoCase(language, r.iso639) && EqualNoCase(country, r.iso3166)) return &r;
  return nullptr;
}

}  // namespace nlstable

namespace {

using nlstable::LocaleRow;

constexpr const char* kDefaultLocaleName = "en-US";

// The loop variable is unsigned because the ctype functions are undefined for negative values
// other than EOF. An empty string passes, so callers check the length as well.
bool AllOf(const std::string& s, int (*test)(int)) {
  for (unsigned char c : s)
    if (!test(c)) return false;
  return true;
}

// "ll_CC.codeset@modifier" -> "ll-CC"; empty when the value names no language.
std::string WindowsNameFromPosix(const std::string& value) {
  std::string name = value.substr(0, value.find_first_of(".@"));
  // Tested after the cut, so "C.UTF-8" also counts as naming no language.
  if (name.empty() || name == "C" || name == "POSIX") return {};
  const size_t bar = name.find('_');
  std::string language = name.substr(0, bar);
  std::string country = bar == std::string::npos ? std::string() : name.substr(bar + 1);
  if (language.size() < 2 || language.size() > 3 || !AllOf(language, isalpha)) return {};
  // Once there is a '_' a country must follow, as two letters or three digits: "es_419" is
  // accepted and "en_" is refused.
  if (bar != std::string::npos &&
      !((country.size() == 2 && AllOf(country, isalpha)) ||
        (country.size() == 3 && AllOf(country, isdigit))))
    return {};
  // Case is normalised after the checks, so "EN_us" becomes "en-US".
  for (char& c : language) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : country) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The result is checked for form, not looked up in the table, so it can name a locale that has
  // no row.
  return country.empty() ? language : language + "-" + country;
}

// The process locale as the POSIX variables give it, read on every call: "LC_ALL" when
// it is set and not empty, else "LANG"; empty when neither holds a value.
std::string PosixLocaleValue() {
  std::string value;
  for (const char* variable : {"LC_ALL", "LANG"})
    if (EnvGet(variable, value) && !value.empty()) return value;
  return {};
}

std::string UserDefaultName() {
  // The first variable with a value settles the matter, even if it names no language: LC_ALL=C
  // with LANG=de_DE gives en-US, not de-DE.
  std::string chosen = WindowsNameFromPosix(PosixLocaleValue());
  return chosen.empty() ? kDefaultLocaleName : chosen;
}

// Copies text (ASCII) with its NUL as Windows does: the units written, the units needed for
// a size of 0, or 0 with ERROR_INSUFFICIENT_BUFFER.
int CopyOut(std::string_view text, VEKUC2Bytes* out, int size) {
  // Counts the terminator, so "en-US" needs 6.
  const int needed = static_cast<int>(text.size()) + 1;
  // Must come before the buffer test, because a size query may pass a null buffer.
  if (size == 0) return needed;
  // A negative size also ends here, since needed is at least 1. Nothing is written to the buffer
  // on failure.
  if (!out || size < needed) {
    SetLastError(out ? ERROR_INSUFFICIENT_BUFFER : ERROR_INVALID_PARAMETER);
    return 0;
  }
  for (size_t i = 0; i < text.size(); ++i) out[i] = static_cast<VEKUC2Bytes>(text[i]);
  out[text.size()] = 0;
  return needed;
}

int Fail(uint32_t error) {
  SetLastError(error);
  return 0;
}

// The name a locale argument stands for: null is the user default. False for a name that
// is not ASCII or longer than a locale name.
bool NameOf(const VEKUC2Bytes* name, std::string& out) {
  if (!name) {
    out = UserDefaultName();
    return true;
  }
  // The limit leaves room for the terminator. An empty name succeeds with empty text, which
  // callers take as the invariant locale.
  return nlstable::NarrowAscii(name, out, LOCALE_NAME_MAX_LENGTH - 1);
}

// A well-formed "ll" or "ll-CC" outside the table: its language and region.
bool SplitWellFormed(const std::string& name, std::string& language, std::string& region) {
  const size_t dash = name.find('-');
  language = name.substr(0, dash);
  region = dash == std::string::npos ? std::string() : name.substr(dash + 1);
  // Both outputs are already written when this fails, so they mean something only after a true
  // result.
  if (language.size() < 2 || language.size() > 3 || !AllOf(language, isalpha)) return false;
  // A '-' must be followed by a complete region: "es-419" passes, while "en-" and "zh-Hans" fail.
  return dash == std::string::npos || (region.size() == 2 && AllOf(region, isalpha)) ||
         (region.size() == 3 && AllOf(region, isdigit));
}

int GetUserDefaultLocaleNameBody(VEKUC2Bytes* name, int size) {
  if (!name) return Fail(ERROR_INVALID_PARAMETER);
  const std::string chosen = UserDefaultName();
  // Tested before CopyOut, which would answer a size of 0 with the length needed. Here a size of 0
  // is an error.
  if (size < static_cast<int>(chosen.size()) + 1) return Fail(ERROR_INSUFFICIENT_BUFFER);
  return CopyOut(chosen, name, size);
}

int GetLocaleInfoExBody(const VEKUC2Bytes* name, uint32_t type, VEKUC2Bytes* data, int size) {
  if (size < 0 || (size > 0 && !data)) return Fail(ERROR_INVALID_PARAMETER);
  std::string text;
  if (!NameOf(name, text)) return Fail(ERROR_INVALID_PARAMETER);
  // The order matters: the invariant locale, then an exact row, then a bare language.
  const LocaleRow* row = text.empty() ? &nlstable::kInvariant : nlstable::FindByName(text);
  // "de" is answered from the de-DE row, so its LOCALE_SNAME is "de-DE". A name with a region does
  // not fall back: "de-LU" must not report Germany's data, and goes on to the branch below.
  if (!row && text.find('-') == std::string::npos) row = nlstable::FindByLanguage(text);
  if (!row) {
    // Outside the table only what the name itself says.
    std::string language, region;
    if (!SplitWellFormed(text, language, region)) return Fail(ERROR_INVALID_PARAMETER);
    switch (type) {
      case LOCALE_SNAME:
        // Returned as the caller spelled it, whereas a table row gives its own spelling: "DE-lu"
        // stays "DE-lu", but "DE-at" becomes "de-AT".
        return CopyOut(text, data, size);
      case LOCALE_SISO639LANGNAME:
        return CopyOut(language, data, size);
      case LOCALE_SISO3166CTRYNAME:
        if (!region.empty()) return CopyOut(region, data, size);
        return Fail(ERROR_INVALID_PARAMETER);
      default:
        return Fail(ERROR_INVALID_PARAMETER);
    }
  }
  switch (type) {
    case LOCALE_SNAME:
      return CopyOut(row->name, data, size);
    case LOCALE_SISO639LANGNAME:
      return CopyOut(row->iso639, data, size);
    case LOCALE_SISO3166CTRYNAME:
      return CopyOut(row->iso3166, data, size);
    case LOCALE_SABBREVLANGNAME:
      return CopyOut(row->abbrevLang, data, size);
    case LOCALE_SABBREVCTRYNAME:
      return CopyOut(row->abbrevCtry, data, size);
    case LOCALE_SENGLISHLANGUAGENAME:
    // The table holds English names only, so the localized types return the same text as the
    // English ones.
    case LOCALE_SLOCALIZEDLANGUAGENAME:
      return CopyOut(row->englishLang, data, size);
    case LOCALE_SENGLISHCOUNTRYNAME:
    case LOCALE_SLOCALIZEDCOUNTRYNAME:
      return CopyOut(row->englishCtry, data, size);
    case LOCALE_IDEFAULTANSICODEPAGE:
      // The number is returned as decimal text: 1252 takes 5 units with the terminator.
      return CopyOut(std::to_string(row->ansiCodePage), data, size);
    default:
      return Fail(ERROR_INVALID_FLAGS);
  }
}

int ResolveLocaleNameBody(const VEKUC2Bytes* name, VEKUC2Bytes* resolved, int size) {
  if (size < 0 || (size > 0 && !resolved)) return Fail(ERROR_INVALID_PARAMETER);
  std::string text;
  if (!NameOf(name, text)) return Fail(ERROR_INVALID_PARAMETER);
  // Resolve would find no row for the invariant name, so it is answered here with a lone
  // terminator and a result of 1.
  if (text.empty()) return CopyOut("", resolved, size);
  // Unlike GetLocaleInfoEx, a region without a row falls back to its language: "de-LU" gives
  // "de-DE". A null name fails if the user default has a language outside the table.
  const LocaleRow* row = nlstable::Resolve(text);
  if (!row) return Fail(ERROR_INVALID_PARAMETER);
  return CopyOut(row->name, resolved, size);
}

}  // namespace

int GetUserDefaultLocaleName(VEKUC2Bytes* name, int size) {
  // The body builds strings and may throw. The 0 handed to NoThrow is the same value the body
  // returns on failure.
  return NoThrow<int>(0, [&] { return GetUserDefaultLocaleNameBody(name, size); });
}

int GetLocaleInfoEx(const VEKUC2Bytes* name, uint32_t type, VEKUC2Bytes* data, int size) {
  return NoThrow<int>(0, [&] { return GetLocaleInfoExBody(name, type, data, size); });
}

int ResolveLocaleName(const VEKUC2Bytes* name, VEKUC2Bytes* resolved, int size) {
  return NoThrow<int>(0, [&] { return ResolveLocaleNameBody(name, resolved, size); });
}

BOOL IsValidLocaleName(const VEKUC2Bytes* name) {
  // Null does not stand for the user default here, as it does in the functions above.
  if (!name) return FALSE;
  return NoThrow<BOOL>(FALSE, [&] {
    std::string text;
    if (!nlstable::NarrowAscii(name, text, LOCALE_NAME_MAX_LENGTH - 1)) return FALSE;
    if (text.empty() || nlstable::FindByName(text)) return TRUE;
    // A bare language counts as valid, but a region without a row does not: "de" is TRUE and
    // "de-LU" is FALSE, although GetLocaleInfoEx answers some types for it.
    return nlstable::FindByLanguage(text) && text.find('-') == std::string::npos ? TRUE : FALSE;
  });
}

// Walks the table in row order, without the invariant locale. flags and reserved have no effect.
BOOL EnumSystemLocalesEx(LOCALE_ENUMPROCEX callback, uint32_t flags, intptr_t param,
                         void* reserved) {
  if (!callback) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  for (const LocaleRow& r : nlstable::kRows) {
    // The buffer lives for one call, so a callback that keeps the name must copy it.
    VEKUC2Bytes name[LOCALE_NAME_MAX_LENGTH];
    CopyOut(r.name, name, LOCALE_NAME_MAX_LENGTH);
    // A callback that returns zero ends the walk early, and the result is still TRUE.
    if (!callback(name, LOCALE_WINDOWS, param)) break;
  }
  return TRUE;
}

namespace test {
// Lets tests pass a value directly, without changing the environment.
std::string WindowsLocaleNameFromPosix(const std::string& value) { return WindowsNameFromPosix(value); }
}  // namespace test

}  // namespace vekplat
