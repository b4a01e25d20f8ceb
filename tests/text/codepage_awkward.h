// Rows of platform/fixtures/codepage_awkward.txt (made by gen_codepage_awkward.py beside
// it): awkward inputs of each code page and their expected conversions.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace vektest {

struct AwkwardRow {
  char kind = 0;        // 'D' bytes -> units, 'E' units -> bytes
  uint32_t page = 0;
  std::string bytes;    // the input (D) or the expected output (E)
  std::u16string units; // the expected output (D) or the input (E)
  bool strict = false;  // a strict conversion fails
  bool hasConverter = false;  // the converter's fields below apply
  std::u16string bounded;     // D: bounded conversion with room for everything
  size_t boundedConsumed = 0;
  bool warns = false;
  int roundTrip = 0;    // CanConvertMBCSToUTF16 (D) or CanConvertUTF16ToMBCS (E)
  std::string line;     // the whole row, for failure messages
};

inline std::string AwkwardBytes(const std::string& hex) {
  std::string out;
  if (hex == "-") return out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

inline std::u16string AwkwardUnits(const std::string& hex) {
  std::u16string out;
  if (hex == "-") return out;
  for (size_t i = 0; i + 3 < hex.size(); i += 4)
    out += static_cast<char16_t>(std::stoi(hex.substr(i, 4), nullptr, 16));
  return out;
}

inline std::vector<AwkwardRow> LoadAwkwardRows() {
  std::ifstream in(DataPath("platform/fixtures/codepage_awkward.txt"));
  std::vector<AwkwardRow> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream f(line);
    AwkwardRow r;
    std::string a, b, strict;
    f >> r.kind >> r.page >> a >> b >> strict;
    r.strict = strict == "1";
    r.line = line;
    if (r.kind == 'D') {
      std::string bounded, consumed, warns, roundTrip;
      f >> bounded >> consumed >> warns >> roundTrip;
      r.bytes = AwkwardBytes(a);
      r.units = AwkwardUnits(b);
      r.hasConverter = consumed != "-";
      if (r.hasConverter) {
        r.bounded = AwkwardUnits(bounded);
        r.boundedConsumed = std::stoul(consumed);
        r.warns = warns == "1";
        r.roundTrip = std::stoi(roundTrip);
      }
    } else {
      std::string roundTrip;
      f >> roundTrip;
      r.units = AwkwardUnits(a);
      r.bytes = AwkwardBytes(b);
      r.hasConverter = roundTrip != "-";
      if (r.hasConverter) r.roundTrip = std::stoi(roundTrip);
    }
    rows.push_back(r);
  }
  return rows;
}

}  // namespace vektest
