// UTF-16 input: bounded, resumable and unchecked conversions to UTF-8 and UTF-32, the
// UCS-2 hashes and the converter's UTF-16 round-trip check. The first byte chooses the
// capacity of the pieces, the rest gives the units; every buffer is an exact-size heap
// block so that ASan sees any access past the lengths.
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


namespace {
// True when every surrogate is part of a high-low pair.
bool WellFormed(const VEKUC2Bytes* s, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (s[i] >= 0xDC00 && s[i] <= 0xDFFF) return false;
    if (s[i] >= 0xD800 && s[i] <= 0xDBFF) {
      if (i + 1 >= n || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF) return false;
      ++i;
    }
  }
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 1 << 16) return 0;
  const unsigned int pieceCap = 4 + data[0] % 9;
  const size_t n = (size - 1) / 2;
  std::unique_ptr<VEKUC2Bytes[]> text(new VEKUC2Bytes[n]);
  for (size_t i = 0; i < n; ++i)
    text[i] = static_cast<VEKUC2Bytes>(data[1 + 2 * i] | (data[2 + 2 * i] << 8));
  const VEKUC2Bytes* const begin = text.get();
  const VEKUC2Bytes* const end = begin + n;

  const VEKUC2Bytes* src = begin;
  int len = static_cast<int>(n);
  const unsigned int bytes = UC::ConvertUTF16ToUTF8(src, len, nullptr, 0);
  CHECK(src == nullptr && len == 0);
  CHECK(bytes <= 3 * n);
  // The counted room takes everything; near its end a call may stop early and the
  // next one goes on.
  std::unique_ptr<char[]> whole(new char[bytes]);
  src = begin;
  len = static_cast<int>(n);
  unsigned int written = 0;
  for (int calls = 0; src; ++calls) {
    CHECK(calls <= 4);
    written += UC::ConvertUTF16ToUTF8(src, len, whole.get() + written, bytes - written);
    CHECK(written <= bytes);
  }
  CHECK(written == bytes);

  // Pieces of at most pieceCap bytes (4 bytes always take a character).
  const std::string pieces = vekfuzz::ConvertInPieces<VEKUC2Bytes, char>(
      [](const VEKUC2Bytes*& s, int& l, char* o, unsigned int c) {
        return UC::ConvertUTF16ToUTF8(s, l, o, c);
      },
      begin, end, pieceCap);
  CHECK(pieces == std::string(whole.get(), bytes));

  src = begin;
  unsigned int ulen = static_cast<unsigned int>(n);
  CHECK(UC::ConvertUCS2ToUTF8(src, ulen, nullptr, 0) == bytes);

  std::unique_ptr<char[]> u8(new char[3 * n]);
  char* e8 = UC::unchecked::utf16to8(begin, end, u8.get());
  CHECK(std::string(u8.get(), e8) == std::string(whole.get(), bytes));
  std::unique_ptr<uint32_t[]> u32(new uint32_t[n]);
  uint32_t* e32 = UC::unchecked::utf16to32(begin, end, u32.get());
  CHECK(e32 >= u32.get() && e32 <= u32.get() + n);

  (void)UC::HashV2UCS2(begin, static_cast<unsigned int>(n));
  const unsigned int h = UC::HashV3FromUCS2(begin, static_cast<unsigned int>(n), data[0]);

  if (WellFormed(begin, n)) {
    // Well-formed UTF-16 becomes well-formed UTF-8 and comes back unchanged.
    const char* v = whole.get();
    CHECK(UC::IsUTF8(v, bytes) == 0);
    const char* s8 = whole.get();
    int l8 = static_cast<int>(bytes);
    std::unique_ptr<VEKUC2Bytes[]> back(new VEKUC2Bytes[n]);
    CHECK(UC::ConvertUTF8ToUTF16(s8, l8, back.get(), static_cast<unsigned int>(n)) == n);
    CHECK(s8 == nullptr);
    CHECK(std::memcmp(back.get(), begin, n * sizeof(VEKUC2Bytes)) == 0);
    VEKUC2Bytes* e16 = UC::unchecked::utf32to16(u32.get(), e32, back.get());
    CHECK(static_cast<size_t>(e16 - back.get()) == n);
    CHECK(std::memcmp(back.get(), begin, n * sizeof(VEKUC2Bytes)) == 0);
    CHECK(UC::HashV3FromUTF8(whole.get(), bytes, data[0]) == h);
    CHECK(QALSysCodePage::GetEnvConverter().CanConvertUTF16ToMBCS(begin, static_cast<int>(n)) == 0);
  } else {
    (void)QALSysCodePage::GetEnvConverter().CanConvertUTF16ToMBCS(begin, static_cast<int>(n));
  }
  return 0;
}
