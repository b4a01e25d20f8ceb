// UTF-8 input: bounded, resumable, legacy and unchecked conversions, validation and the
// hashes. The first byte chooses the capacity of the pieces, the rest is the text; it is
// copied into exact-size heap blocks so that ASan sees any access past the lengths.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "QALSysCodePage.h"
#include "QALSysUCAlgorithm.h"

namespace UC = QALSysUCAlgorithm;


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 1 << 16) return 0;
  const unsigned int pieceCap = 2 + data[0] % 9;
  const size_t n = size - 1;
  std::unique_ptr<char[]> text(new char[n]);
  std::memcpy(text.get(), data + 1, n);
  const char* const begin = text.get();
  const char* const end = begin + n;

  // Count mode, then one call with exactly the counted room.
  const char* src = begin;
  int len = static_cast<int>(n);
  const unsigned int units = UC::ConvertUTF8ToUTF16(src, len, nullptr, 0);
  CHECK(src == nullptr && len == 0);
  CHECK(units <= n);
  std::unique_ptr<VEKUC2Bytes[]> whole(new VEKUC2Bytes[units]);
  src = begin;
  len = static_cast<int>(n);
  CHECK(UC::ConvertUTF8ToUTF16(src, len, whole.get(), units) == units);
  CHECK(src == nullptr);

  // Pieces of at most pieceCap units give the same units.
  const std::u16string pieces = vekfuzz::ConvertInPieces<char, VEKUC2Bytes>(
      [](const char*& s, int& l, VEKUC2Bytes* o, unsigned int c) {
        return UC::ConvertUTF8ToUTF16(s, l, o, c);
      },
      begin, end, pieceCap);  // a capacity of 2 always takes a character
  CHECK(pieces == std::u16string(whole.get(), units));

  // The unsigned form is the same conversion.
  src = begin;
  unsigned int ulen = static_cast<unsigned int>(n);
  CHECK(UC::ConvertUTF8ToUCS2(src, ulen, nullptr, 0) == units);

  // Unchecked range conversions stay within blocks of n elements.
  std::unique_ptr<VEKUC2Bytes[]> u16(new VEKUC2Bytes[n]);
  VEKUC2Bytes* e16 = UC::unchecked::utf8to16(begin, end, u16.get());
  CHECK(e16 >= u16.get() && e16 <= u16.get() + n);

  // The hashes, for any input: the multibyte ones (UTF-8 environment) over the UTF-16 form
  // that the unchecked conversion builds; HashV3FromUTF8 over the code points of the
  // unchecked decoder, a lead whose sequence the length cuts counting as its byte.
  const unsigned int seed = data[0] * 0x01000193u;
  const unsigned int viewHash =
      UC::HashV3FromUCS2(u16.get(), static_cast<unsigned int>(e16 - u16.get()), seed);
  CHECK(UC::HashV3FromMBCS(begin, static_cast<unsigned int>(n), seed) == viewHash);
  CHECK(UC::HashV3FromMBCSOptimistic(begin, static_cast<unsigned int>(n), seed) == viewHash);
  unsigned int decoded = seed;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(begin); p < reinterpret_cast<const unsigned char*>(end);) {
    const int k = p[0] < 0x80 ? 1 : (p[0] & 0xE0) == 0xC0 ? 2 : (p[0] & 0xF0) == 0xE0 ? 3 : (p[0] & 0xF8) == 0xF0 ? 4 : 1;
    uint32_t cp = p[0];
    if (k > 1 && reinterpret_cast<const unsigned char*>(end) - p >= k) {
      cp = p[0] & (0x7Fu >> k);
      for (int i = 1; i < k; ++i) cp = (cp << 6) | (p[i] & 0x3Fu);
      p += k;
    } else {
      ++p;
    }
    if (cp > 0xFFFF) {
      decoded = decoded * 37u + ((0xD7C0u + (cp >> 10)) & 0xFFFFu);
      decoded = decoded * 37u + (0xDC00u + (cp & 0x3FFu));
    } else {
      decoded = decoded * 37u + cp;
    }
  }
  CHECK(UC::HashV3FromUTF8(begin, static_cast<unsigned int>(n), seed) == decoded);
  (void)UC::HashV2MBCS(begin, static_cast<unsigned int>(n));
  std::unique_ptr<uint32_t[]> u32(new uint32_t[n]);
  uint32_t* e32 = UC::unchecked::utf8to32(begin, end, u32.get());
  CHECK(e32 >= u32.get() && e32 <= u32.get() + n);

  // The legacy reader writes at most n units.
  std::unique_ptr<VEKUC2Bytes[]> legacy(new VEKUC2Bytes[n]);
  int count = -1;
  int rc = UC::ConvertUTF8ToUCS2Legacy(begin, static_cast<unsigned int>(n), legacy.get(), &count);
  CHECK(rc == 0 || rc == -2);
  CHECK(count >= 0 && static_cast<size_t>(count) <= n);

  // Validation; well-formed text round-trips through every form.
  const char* v = begin;
  const bool ok = UC::IsUTF8(v, static_cast<unsigned int>(n)) == 0;
  CHECK(v == begin);
  int first = UC::CharUTF8Len(begin, static_cast<unsigned int>(n));
  CHECK(first >= -1 && first <= 4 && (n > 0 || first == -1));
  if (ok) {
    CHECK(n == 0 || first >= 0);
    CHECK(std::u16string(u16.get(), e16) == std::u16string(whole.get(), units));
    const VEKUC2Bytes* s16 = whole.get();
    int l16 = static_cast<int>(units);
    std::unique_ptr<char[]> back(new char[n]);
    unsigned int bytes = 0;
    for (int calls = 0; s16; ++calls) {
      CHECK(calls <= 4);  // only the last 3 bytes of room may need further calls
      bytes += UC::ConvertUTF16ToUTF8(s16, l16, back.get() + bytes,
                                      static_cast<unsigned int>(n) - bytes);
      CHECK(bytes <= n);
    }
    CHECK(bytes == n);
    CHECK(std::memcmp(back.get(), begin, n) == 0);
    char* e8 = UC::unchecked::utf32to8(u32.get(), e32, back.get());
    CHECK(static_cast<size_t>(e8 - back.get()) == n && std::memcmp(back.get(), begin, n) == 0);
    CHECK(QALSysCodePage::GetEnvConverter().CanConvertMBCSToUTF16(begin, static_cast<unsigned int>(n)) == 0);
    // The legacy reader writes one unit per character, '?' outside the basic plane.
    CHECK(rc == 0);
    size_t k = 0;
    for (unsigned int i = 0; i < units; ++i, ++k) {
      const bool pair = whole[i] >= 0xD800 && whole[i] <= 0xDBFF;
      CHECK(k < static_cast<size_t>(count) && legacy[k] == (pair ? u'?' : whole[i]));
      if (pair) ++i;
    }
    CHECK(k == static_cast<size_t>(count));
  }
  return 0;
}
