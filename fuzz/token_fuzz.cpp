// The tokenizers against models that describe their result independently of how they walk:
//  - VEKToken over a text of either main-view kind: with the flag 0 the tokens are the
//    maximal runs of non-separator units; with the one-separator flag they are the pieces
//    between single separators, empty ones kept, without the piece before a leading
//    separator; an empty separator set gives the whole text. Each token is checked as it
//    comes, then again after a Reset, and a copy made midway must go on like the original.
//  - VEKSysStrtok against the C library's strtok_r, QALSysStrSep against its strsep, on
//    the same NUL-terminated bytes.
//
// Input: byte 0 holds the flag (bit 0), the text kind (bit 1: multibyte bytes, else UTF-16
// units) and the number of separator units (bits 2-6). Then the separators and the text,
// each unit from one byte of a small alphabet so that separators hit often.
#include <string.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "QALSysCodePage.h"
#include "QALSysStringFunctions.h"
#include "VEKToken.h"
#include "VEKUnicodeString.h"

namespace {

// A byte as a UTF-16 unit: ASCII below 0x60 as it is, the rest onto a few units outside
// ASCII, both halves of a surrogate pair and the NUL unit.
char16_t UnitOf(uint8_t b) {
  static constexpr char16_t kOther[] = {u'\u00e9', u'\u20ac', 0xD83D, 0xDE00, u'\u0100', 0xFFFF, 0};
  if (b < 0x60) return b;
  return kOther[b % (sizeof kOther / sizeof kOther[0])];
}

bool IsSeparator(const std::u16string& seps, char16_t u) { return seps.find(u) != std::u16string::npos; }

std::vector<std::u16string> Model(const std::u16string& text, const std::u16string& seps, bool one) {
  std::vector<std::u16string> out;
  if (text.empty()) return out;
  if (seps.empty()) return {text};
  std::vector<std::u16string> pieces(1);
  for (char16_t u : text) {
    if (IsSeparator(seps, u))
      pieces.emplace_back();
    else
      pieces.back().push_back(u);
  }
  if (one) {
    if (IsSeparator(seps, text[0])) pieces.erase(pieces.begin());
    return pieces;
  }
  for (auto& p : pieces)
    if (!p.empty()) out.push_back(p);
  return out;
}

std::u16string Units(const VEKUnicodeString& s) {
  const VEKUC2Bytes* u = s.ConvertToUCChar();
  return u ? std::u16string(u, static_cast<size_t>(s.GetLengthInChar())) : std::u16string();
}

void CheckTokens(VEKToken& token, const VEKUnicodeString& seps, const std::vector<std::u16string>& want,
                 size_t from) {
  for (size_t i = from; i < want.size(); ++i) {
    unsigned char found = 9;
    const VEKUnicodeString t = token.GetNextToken(seps, &found);
    CHECK(found == 1);
    CHECK(Units(t) == want[i]);
  }
  for (int i = 0; i < 2; ++i) {
    unsigned char found = 9;
    CHECK(token.GetNextToken(seps, &found).GetLengthInChar() == 0);
    CHECK(found == 0);
  }
}

void FuzzToken(const std::u16string& seps16, const uint8_t* data, size_t size, bool one, bool multibyte) {
  VEKUnicodeString text;
  if (multibyte) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    text = VEKUnicodeString(bytes.c_str(), static_cast<unsigned>(bytes.size()));
  } else {
    std::u16string units;
    for (size_t i = 0; i < size; ++i) units.push_back(UnitOf(data[i]));
    text.BuildFromUCChar(units.data(), static_cast<int>(units.size()));
  }
  VEKUnicodeString seps;
  seps.BuildFromUCChar(seps16.data(), static_cast<int>(seps16.size()));
  const std::vector<std::u16string> want = Model(Units(text), Units(seps), one);

  VEKToken token(text, one ? 1 : 0);
  const size_t half = want.size() / 2;
  for (size_t i = 0; i < half; ++i) {
    unsigned char found = 0;
    CHECK(Units(token.GetNextToken(seps, &found)) == want[i] && found == 1);
  }
  VEKToken copy(token);
  CheckTokens(token, seps, want, half);
  CheckTokens(copy, seps, want, half);
  token.Reset();
  CheckTokens(token, seps, want, 0);
}

void FuzzNarrow(const std::string& delimiters, const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text.resize(std::strlen(text.c_str()));
  std::string mine = text, theirs = text;
  char* saveMine = nullptr;
  char* saveTheirs = nullptr;
  char* a = VEKSysStrtok(mine.data(), delimiters.c_str(), &saveMine);
  char* b = strtok_r(theirs.data(), delimiters.c_str(), &saveTheirs);
  while (a || b) {
    CHECK(a && b);
    CHECK(a - mine.data() == b - theirs.data());
    CHECK(std::strcmp(a, b) == 0);
    a = VEKSysStrtok(nullptr, delimiters.c_str(), &saveMine);
    b = strtok_r(nullptr, delimiters.c_str(), &saveTheirs);
  }
  CHECK(mine == theirs);

  mine = text;
  theirs = text;
  char* spMine = mine.data();
  char* spTheirs = theirs.data();
  for (;;) {
    char* x = QALSysStrSep(&spMine, delimiters.c_str());
    char* y = strsep(&spTheirs, delimiters.c_str());
    CHECK((x == nullptr) == (y == nullptr));
    if (!x) break;
    CHECK(x - mine.data() == y - theirs.data());
    CHECK((spMine == nullptr) == (spTheirs == nullptr));
    if (spMine) CHECK(spMine - mine.data() == spTheirs - theirs.data());
  }
  CHECK(mine == theirs);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 4096) return 0;
  const bool one = (data[0] & 1) != 0;
  const bool multibyte = (data[0] & 2) != 0 && QALSysCodePage::GetEnvConverter().IsUTF8();
  size_t nsep = (data[0] >> 2) & 0x1F;
  ++data;
  --size;
  if (nsep > size) nsep = size;
  std::u16string seps16;
  std::string delimiters;
  for (size_t i = 0; i < nsep; ++i) {
    seps16.push_back(UnitOf(data[i]));
    if (data[i] != 0) delimiters.push_back(static_cast<char>(data[i]));
  }
  data += nsep;
  size -= nsep;
  FuzzToken(seps16, data, size, one, multibyte);
  FuzzNarrow(delimiters, data, size);
  return 0;
}
