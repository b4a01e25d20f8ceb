// Helpers of the number tests: the rows of the generated table (num_table.txt) and a
// numeric locale for the calling thread.
#pragma once

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "QALSysCLocale.h"
#include "support/TestSupport.h"

namespace numtest {

// The Windows runtime locale strings of the table's locales.
inline const char* RuntimeLocale(const std::string& name) {
  static const std::map<std::string, const char*> names = {
      {"C", "C"}, {"de_DE", "de-DE"}, {"fr_FR", "fr-FR"}, {"en_US", "en-US"}};
  return names.at(name);
}

// LC_NUMERIC of the calling thread set to one of the table's locales for a scope.
class NumericLocale {
 public:
  explicit NumericLocale(const std::string& name) : m_scope(LC_NUMERIC, RuntimeLocale(name), &m_result) {
    EXPECT_GE(m_result, 0) << "the locale " << name << " (glibc's " << name << ".UTF-8 must be installed)";
  }

 private:
  HRESULT m_result = E_FAIL;
  QALSysCLocale::ThreadLC m_scope;
};

inline std::string Unhex(const std::string& hex) {
  if (hex == "-empty-") return "";
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

inline std::u16string Unhex16(const std::string& hex) {
  if (hex == "-empty-") return u"";
  std::u16string out;
  for (size_t i = 0; i + 3 < hex.size(); i += 4) out += static_cast<char16_t>(std::stoi(hex.substr(i, 4), nullptr, 16));
  return out;
}

// A double from Python's float.hex() ("nan", "inf" and "-inf" included), whatever the locale.
inline double FromHex(const std::string& text) {
  if (text == "nan") return __builtin_nan("");
  if (text == "inf") return __builtin_inf();
  if (text == "-inf") return -__builtin_inf();
  const bool negative = text[0] == '-';
  std::string body = text.substr(negative ? 1 : 0);
  if (body.rfind("0x", 0) == 0) body = body.substr(2);
  double v = 0;
  const auto r = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::hex);
  EXPECT_EQ(r.ec, std::errc()) << text;
  return negative ? -v : v;
}

inline uint64_t Bits(double d) {
  uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

// Equal doubles bit for bit, any NaN equal to any NaN.
inline bool Same(double a, double b) { return (a != a && b != b) || Bits(a) == Bits(b); }

// The table's lines of one kind, split at tabs.
inline std::vector<std::vector<std::string>> Rows(const std::string& kind) {
  std::ifstream in(vektest::DataPath("text/fixtures/num_table.txt"));
  EXPECT_TRUE(in) << "text/fixtures/num_table.txt (gen_num_fixtures.py)";
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string f; std::getline(split, f, '\t');) fields.push_back(f);
    if (!fields.empty() && fields[0] == kind) rows.push_back(fields);
  }
  return rows;
}

// Runs body on every row of one kind (at least atLeast of them) under the row's locale
// (field 1), the row shown on failure.
template <class F>
void ForEachRow(const std::string& kind, size_t atLeast, F body) {
  const auto rows = Rows(kind);
  ASSERT_GT(rows.size(), atLeast);
  for (const auto& r : rows) {
    SCOPED_TRACE(r[1] + " " + r[2] + ": " + r.back());
    NumericLocale locale(r[1]);
    body(r);
  }
}

}  // namespace numtest
