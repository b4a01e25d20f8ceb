// The STEP reader against a model, and the writer against the reader:
//  - BuildFromSTEP on any bytes, into a string of either main-view kind, gives what a model
//    gives that reads each group with the C library's own sscanf ("%hx" for "\X2\", "%x"
//    for "\X4\", the group alone), a value above U+FFFF as a surrogate pair and one above
//    U+10FFFF as a bad group;
//  - whatever text results, its written form fits 4n + 5 bytes and reads back to it (when
//    it has no NUL unit).
//
// Input: byte 0 chooses the kind of the string read into (bit 0: UTF-16, else multibyte)
// and whether it is shared (bit 1); the rest is the STEP text (cut at a NUL).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "VEKUnicodeString.h"

namespace {

std::u16string Units(const VEKUnicodeString& s) {
  const VEKUC2Bytes* u = s.ConvertToUCChar();
  return u ? std::u16string(u, static_cast<size_t>(s.GetLengthInChar())) : std::u16string();
}

struct Outcome {
  int result;
  std::optional<std::u16string> text;  // nullopt: kept
};

Outcome Model(const std::string& in) {
  const size_t n = in.size();
  if (n >= 2 && in[0] == '"' && in[n - 1] == '"') {
    std::u16string t;
    for (size_t i = 1; i + 1 < n; ++i) t += static_cast<char16_t>(static_cast<unsigned char>(in[i]));
    return {0, t};
  }
  const bool x2 = in.compare(0, 4, "\\X2\\") == 0;
  const bool x4 = in.compare(0, 4, "\\X4\\") == 0;
  if (n < 4 || (!x2 && !x4)) return {-1, std::nullopt};
  const size_t width = x2 ? 4 : 8;
  const size_t groups = (n - 4) / width;
  if (groups == 0) return {-1, std::nullopt};
  std::u16string t;
  for (size_t g = 0; g < groups; ++g) {
    const std::string group = in.substr(4 + g * width, width);
    if (x2) {
      unsigned short v = 0;
      if (std::sscanf(group.c_str(), "%hx", &v) != 1) return {-1, u""};
      t += static_cast<char16_t>(v);
    } else {
      unsigned v = 0;
      if (std::sscanf(group.c_str(), "%x", &v) != 1 || v > 0x10FFFF) return {-1, u""};
      if (v > 0xFFFF) {
        t += static_cast<char16_t>(0xD800 + ((v - 0x10000) >> 10));
        t += static_cast<char16_t>(0xDC00 + ((v - 0x10000) & 0x3FF));
      } else {
        t += static_cast<char16_t>(v);
      }
    }
  }
  return {0, t};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  std::string in(reinterpret_cast<const char*>(data + 1), size - 1);
  in = in.substr(0, in.find('\0'));

  VEKUnicodeString s;
  if (mode & 1)
    s.BuildFromUCChar(u"before", -1);
  else
    s = "before";
  std::optional<VEKUnicodeString> other;
  if (mode & 2) other.emplace(s);

  const Outcome want = Model(in);
  const int r = s.BuildFromSTEP(in.c_str());
  CHECK(r == want.result);
  const std::u16string got = Units(s);
  CHECK(got == want.text.value_or(u"before"));
  if (other) CHECK(Units(*other) == u"before");

  // The written form of the result fits its size and reads back.
  std::vector<char> out(4 * got.size() + 5 + 8, '\x7E');
  s.ConvertToSTEP(out.data());
  bool narrow = true;
  for (char16_t u : got) narrow = narrow && u < 256;
  const size_t form = narrow ? got.size() + 3 : 4 * got.size() + 5;  // with the NUL
  CHECK(out[form - 1] == '\0');
  for (size_t i = form; i < out.size(); ++i) CHECK(out[i] == '\x7E');
  if (got.find(u'\0') == std::u16string::npos) {
    VEKUnicodeString back("x");
    CHECK(back.BuildFromSTEP(out.data()) == 0);
    CHECK(Units(back) == got);
  }
  return 0;
}
