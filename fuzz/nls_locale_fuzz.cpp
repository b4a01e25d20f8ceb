// The parsing of the POSIX locale variables (LC_ALL, LANG): the code page that a value's
// code set gives the language state, and the Windows locale name taken from it, each
// checked against a small model of its rules; then the value through the environment, read
// by GetUserDefaultLocaleName into a buffer of every size up to the name's.
//
// Input: the first byte chooses the variable (bit 0: LC_ALL, else LANG); the rest is the
// value (a NUL ends it for the environment; the parsers see every byte).
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "QALSysNLSCore.h"
#include "platform/base.h"
#include "platform/nls.h"
#include "text/internal/QALSysNLSCoreTestHooks.h"

namespace {

bool Digits(const std::string& s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool Letters(const std::string& s) {
  for (unsigned char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  return true;
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The code set after the first ".", up to an "@": UTF-8 by name, a number, or "CP" and a
// number; everything else (no code set included) is UTF-8.
std::string ModelCodePage(const std::string& value) {
  const size_t dot = value.find('.');
  if (dot == std::string::npos) return "UTF-8";
  std::string set = value.substr(dot + 1);
  set = set.substr(0, set.find('@'));
  const std::string lower = Lower(set);
  if (lower == "utf-8" || lower == "utf8") return "UTF-8";
  if (Digits(set)) return set;
  if (lower.size() > 2 && lower.compare(0, 2, "cp") == 0 && Digits(set.substr(2))) return set.substr(2);
  return "UTF-8";
}

// "ll_CC.codeset@modifier" -> "ll-CC": a language of 2 or 3 letters, optionally "_" and a
// country of 2 letters or 3 digits; "C", "POSIX" and anything else name no language.
std::string ModelWindowsName(const std::string& value) {
  const std::string name = value.substr(0, value.find_first_of(".@"));
  if (name == "C" || name == "POSIX") return {};
  const size_t bar = name.find('_');
  std::string language = name.substr(0, bar);
  std::string country = bar == std::string::npos ? std::string() : name.substr(bar + 1);
  if (language.size() < 2 || language.size() > 3 || !Letters(language)) return {};
  if (bar != std::string::npos &&
      !((country.size() == 2 && Letters(country)) || (country.size() == 3 && Digits(country))))
    return {};
  language = Lower(language);
  for (char& c : country)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return country.empty() ? language : language + "-" + country;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 4096) return 0;
  const char* variable = (data[0] & 1) ? "LC_ALL" : "LANG";
  const std::string value(reinterpret_cast<const char*>(data + 1), size - 1);

  CHECK(vek::test::CodePageOfLocaleName(value) == ModelCodePage(value));
  const std::string windows = ModelWindowsName(value);
  CHECK(vekplat::test::WindowsLocaleNameFromPosix(value) == windows);

  // Through the environment: the value up to a NUL, the other variable unset.
  const std::string env = value.substr(0, value.find('\0'));
  unsetenv("LC_ALL");
  unsetenv("LANG");
  setenv(variable, env.c_str(), 1);
  const std::string expected = env.empty() || ModelWindowsName(env).empty() ? "en-US" : ModelWindowsName(env);
  for (int room = 0; room <= static_cast<int>(expected.size()) + 1; ++room) {
    VEKUC2Bytes name[vekplat::LOCALE_NAME_MAX_LENGTH + 2];
    for (VEKUC2Bytes& u : name) u = 0xFFFF;
    vekplat::SetLastError(0);
    const int n = vekplat::GetUserDefaultLocaleName(name, room);
    if (room < static_cast<int>(expected.size()) + 1) {
      CHECK(n == 0 && vekplat::GetLastError() == ERROR_INSUFFICIENT_BUFFER);
      CHECK(name[0] == 0xFFFF);  // nothing written
      continue;
    }
    CHECK(n == static_cast<int>(expected.size()) + 1);
    CHECK(name[expected.size()] == 0 && name[expected.size() + 1] == 0xFFFF);
    for (size_t i = 0; i < expected.size(); ++i)
      CHECK(name[i] == static_cast<unsigned char>(expected[i]));
  }
  unsetenv(variable);
  return 0;
}
