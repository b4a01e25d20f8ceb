// The user's default locale name, from the POSIX locale variables.
#include <cctype>
#include <string>

#include "platform/base.h"
#include "platform/nls.h"

namespace vekplat {

namespace {

constexpr const char* kDefaultLocaleName = "en-US";

bool AllOf(const std::string& s, int (*test)(int)) {
  for (unsigned char c : s)
    if (!test(c)) return false;
  return true;
}

// "ll_CC.codeset@modifier" -> "ll-CC"; empty when the value names no language.
std::string WindowsNameFromPosix(const std::string& value) {
  std::string name = value.substr(0, value.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return {};
  const size_t bar = name.find('_');
  std::string language = name.substr(0, bar);
  std::string country = bar == std::string::npos ? std::string() : name.substr(bar + 1);
  if (language.size() < 2 || language.size() > 3 || !AllOf(language, isalpha)) return {};
  if (bar != std::string::npos &&
      !((country.size() == 2 && AllOf(country, isalpha)) ||
        (country.size() == 3 && AllOf(country, isdigit))))
    return {};
  for (char& c : language) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : country) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return country.empty() ? language : language + "-" + country;
}

}  // namespace

std::string PosixLocaleValue() {
  std::string value;
  for (const char* variable : {"LC_ALL", "LANG"})
    if (EnvGet(variable, value) && !value.empty()) return value;
  return {};
}

static int GetUserDefaultLocaleNameBody(VEKUC2Bytes* name, int size) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string chosen = WindowsNameFromPosix(PosixLocaleValue());
  if (chosen.empty()) chosen = kDefaultLocaleName;
  if (size < static_cast<int>(chosen.size()) + 1) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  for (size_t i = 0; i < chosen.size(); ++i) name[i] = static_cast<VEKUC2Bytes>(chosen[i]);
  name[chosen.size()] = 0;
  return static_cast<int>(chosen.size()) + 1;
}

int GetUserDefaultLocaleName(VEKUC2Bytes* name, int size) {
  return NoThrow<int>(0, [&] { return GetUserDefaultLocaleNameBody(name, size); });
}

namespace test {
std::string WindowsLocaleNameFromPosix(const std::string& value) { return WindowsNameFromPosix(value); }
}  // namespace test

}  // namespace vekplat
