// The locale table of the platform layer, shared by the locale-data functions and the C
// runtime's locale (nls_locale.cpp, nls_locale_crt.cpp). Not part of the layer's interface.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vekplat::nlstable {

struct LocaleRow {
  const char* name;         // Windows locale name, "en-US"
  const char* iso639;       // "en"
  const char* iso3166;      // "US"
  const char* abbrevLang;   // Windows' three-letter language abbreviation, "ENU"
  const char* abbrevCtry;   // Windows' three-letter country abbreviation, "USA"
  const char* englishLang;  // "English"
  const char* englishCtry;  // "United States"
  uint32_t ansiCodePage;    // 1252
};

// The rows, in table order; the first row of a language is its default locale.
const LocaleRow* Rows(size_t* count);
// The row of a Windows name (any case), or null.
const LocaleRow* FindByName(std::string_view name);
// The first row of an ISO 639 code (any case), or null.
const LocaleRow* FindByLanguage(std::string_view iso639);
// The row that best fits a name: the name itself, else the first row of its language.
const LocaleRow* Resolve(std::string_view name);
// The row of a runtime locale string's language and optional country, each given by
// English name, abbreviation or ISO code (any case); an empty country takes the language's
// first row.
const LocaleRow* FindByRuntimeParts(std::string_view language, std::string_view country);
// The row of a glibc locale name "ll_CC[.codeset][@modifier]", or null.
const LocaleRow* FindByPosixName(std::string_view name);

bool EqualNoCase(std::string_view a, std::string_view b);
// ASCII text of UTF-16 (false for a unit above 0x7F or more than max units).
bool NarrowAscii(const char16_t* text, std::string& out, size_t max);

}  // namespace vekplat::nlstable
