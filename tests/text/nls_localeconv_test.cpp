// The numeric and monetary conventions of the C runtime locale against Python's
// locale.localeconv() under the same glibc locales (tests/text/fixtures/nls_localeconv.py).
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "QALSysCLocale.h"
#include "support/TestSupport.h"

namespace {

// Python's answers by glibc locale name: field -> value in the script's notation.
using Conventions = std::map<std::string, std::string>;

// Runs the fixture script once for all the names and reads its standard output. A line's first
// word is the locale name; each later word is split at its first '=', so "decimal_point=2c" stores
// "2c" under "decimal_point". A pipe that can't be opened gives an empty map, which the caller's
// size check turns into a failure.
std::map<std::string, Conventions> AskPython(const std::string& names) {
  const std::string command = "python3 " + vektest::DataPath("text/fixtures/nls_localeconv.py") + " " + names;
  std::map<std::string, Conventions> out;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char line[4096];
  // A line must fit in 4095 characters, since the remainder would be read as a new line whose
  // first word is taken as a locale name.
  while (std::fgets(line, sizeof line, pipe)) {
    std::istringstream words(line);
    std::string name, field;
    words >> name;
    Conventions& c = out[name];
    while (words >> field) {
      const size_t eq = field.find('=');
      // A bare word, such as the "missing" the test looks for, is kept as a key with an empty
      // value, so count() finds it.
      if (eq == std::string::npos) c[field] = "";
      else c[field.substr(0, eq)] = field.substr(eq + 1);
    }
  }
  ::pclose(pipe);
  return out;
}

// Code units in hex, joined by commas, to match the script's notation: "EUR" gives "45,55,52". An
// empty string gives "-" and a null pointer "<null>", so the two stay apart in a failure message.
std::string Text(const VEKUC2Bytes* s) {
  if (!s) return "<null>";
  std::string out;
  char hex[16];
  for (; *s; ++s) {
    std::snprintf(hex, sizeof hex, out.empty() ? "%x" : ",%x", static_cast<unsigned>(*s));
    out += hex;
  }
  return out.empty() ? "-" : out;
}

// Group sizes in decimal, ending at 0 or at 127, neither of which is printed: 3, 3, 0 gives "3,3",
// and a leading 127 gives "-".
std::string Grouping(const VEKUC2Bytes* s) {
  if (!s) return "<null>";
  std::string out;
  for (; *s && *s != 127; ++s) out += (out.empty() ? "" : ",") + std::to_string(*s);
  return out.empty() ? "-" : out;
}

}  // namespace

TEST(QALSysCLocaleLConv, AgreesWithPythonsLocaleconv) {
  struct Row {
    const char* glibc;    // the name Python sets
    const char* runtime;  // the same locale as the Windows runtime names it
  } rows[] = {
      {"en_US.UTF-8", "English_United States.utf8"}, {"de_DE.UTF-8", "German_Germany.utf8"},
      {"fr_FR.UTF-8", "French_France.utf8"},          {"ja_JP.UTF-8", "Japanese_Japan.utf8"},
      {"ru_RU.UTF-8", "Russian_Russia.utf8"},         {"C", "C"},
  };
  std::string names;
  for (const Row& r : rows) names += std::string(r.glibc) + " ";
  const std::map<std::string, Conventions> python = AskPython(names);
  ASSERT_EQ(python.size(), std::size(rows)) << "python3 must run " << vektest::DataPath("text/fixtures/nls_localeconv.py");
  for (const Row& r : rows) {
    SCOPED_TRACE(r.glibc);
    const Conventions& want = python.at(r.glibc);
    ASSERT_EQ(want.count("missing"), 0u) << "./build.sh generates " << r.glibc;
    HRESULT hr = E_FAIL;
    // The three objects live to the end of the loop body, so all of them are in force when
    // GetLCConv runs below.
    QALSysCLocale::ThreadLC numeric(LC_NUMERIC, r.runtime, &hr);
    ASSERT_TRUE(SUCCEEDED(hr));
    QALSysCLocale::ThreadLC monetary(LC_MONETARY, r.runtime, &hr);
    ASSERT_TRUE(SUCCEEDED(hr));
    QALSysCLocale::ThreadLC ctype(LC_CTYPE, r.runtime, &hr);
    ASSERT_TRUE(SUCCEEDED(hr));
    QALSysCLocale::LConv c;
    QALSysCLocale::GetLCConv(c);
    const Conventions got = {
        {"decimal_point", Text(c.decimal_point())},
        {"thousands_sep", Text(c.thousands_sep())},
        {"int_curr_symbol", Text(c.int_curr_symbol())},
        {"currency_symbol", Text(c.currency_symbol())},
        {"mon_decimal_point", Text(c.mon_decimal_point())},
        {"mon_thousands_sep", Text(c.mon_thousands_sep())},
        {"positive_sign", Text(c.positive_sign())},
        {"negative_sign", Text(c.negative_sign())},
        {"grouping", Grouping(c.grouping())},
        {"mon_grouping", Grouping(c.mon_grouping())},
        {"int_frac_digits", std::to_string(c.int_frac_digits())},
        {"frac_digits", std::to_string(c.frac_digits())},
        {"p_cs_precedes", std::to_string(c.p_cs_precedes())},
        {"p_sep_by_space", std::to_string(c.p_sep_by_space())},
        {"n_cs_precedes", std::to_string(c.n_cs_precedes())},
        {"n_sep_by_space", std::to_string(c.n_sep_by_space())},
        {"p_sign_posn", std::to_string(c.p_sign_posn())},
        {"n_sign_posn", std::to_string(c.n_sign_posn())},
    };
    // Compares whole maps, so a field present on one side only fails as well as a differing value.
    EXPECT_EQ(got, want);
  }
}
