// The one-character readers over NUL-terminated text: the input, cut at its first NUL, is
// copied into an exact-size heap block with its terminator, and every output goes into an
// exact-size block of the documented size (5 bytes, 3 units), so that ASan sees any step
// past the terminator or any write past the output. The converter's readers with a
// remaining length walk the whole input and must read as the bulk conversion reads.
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
using namespace QAL::internal;


namespace {

void Utf8Readers(const uint8_t* data, size_t size) {
  size_t n = 0;
  while (n < size && data[n] != 0) ++n;
  std::unique_ptr<char[]> text(new char[n + 1]);
  std::memcpy(text.get(), data, n);
  text[n] = '\0';
  const char* p = text.get();

  for (size_t pos = 0; pos < n;) {
    std::unique_ptr<char[]> out(new char[5]);
    int k = _GetNext(out.get(), p + pos);
    CHECK(k >= 1 && k <= 4 && pos + k <= n);
    CHECK(std::memcmp(out.get(), p + pos, k) == 0 && out[k] == '\0');
    pos += k;
  }
  for (size_t pos = 0; pos < n;) {
    unsigned int cp = 0;
    int k = _GetNextMbcs(cp, p + pos);
    CHECK(k >= 1 && k <= 4 && pos + k <= n);
    std::unique_ptr<char[]> out8(new char[5]);
    CHECK(_GetNextMbcs(out8.get(), p + pos) == k);
    std::unique_ptr<VEKUC2Bytes[]> out16(new VEKUC2Bytes[3]);
    CHECK(_GetNextMbcs(out16.get(), p + pos) == k);
    pos += k;
  }
  unsigned int cp = 1;
  CHECK(_GetNextMbcs(cp, p + n) == 1 && cp == 0);  // the terminator itself

  // With a remaining length the converter reads exactly as ConvertUTF8ToUTF16 does.
  const QALSysCodePage& conv = QALSysCodePage::GetEnvConverter();
  std::unique_ptr<char[]> bare(new char[size]);
  std::memcpy(bare.get(), data, size);
  const char* s = bare.get();
  int len = static_cast<int>(size);
  unsigned int units = UC::ConvertUTF8ToUTF16(s, len, nullptr, 0);
  std::unique_ptr<VEKUC2Bytes[]> whole(new VEKUC2Bytes[units]);
  s = bare.get();
  len = static_cast<int>(size);
  CHECK(UC::ConvertUTF8ToUTF16(s, len, whole.get(), units) == units);

  std::u16string walked;
  std::string copied;
  const char* q = bare.get();
  const char* r = bare.get();
  unsigned int remaining = static_cast<unsigned int>(size);
  unsigned int remaining8 = remaining;
  while (remaining > 0) {
    std::unique_ptr<VEKUC2Bytes[]> out16(new VEKUC2Bytes[2]);
    const char* before = q;
    int k = conv.GetNextMultiByteCharAsUTF16(out16.get(), q, remaining);
    CHECK(k == 1 || k == 2);
    CHECK(q > before && q - before <= 4 && q + remaining == bare.get() + size);
    walked.append(out16.get(), k);
    std::unique_ptr<char[]> out8(new char[4]);
    int b = conv.GetNextMultiByteCharAsUTF8(out8.get(), r, remaining8);
    CHECK(b == q - before && r == q && remaining8 == remaining);
    copied.append(out8.get(), b);
  }
  CHECK(walked == std::u16string(whole.get(), units));
  CHECK(copied == std::string(bare.get(), size));
  (void)conv.CanConvertMBCSToUTF16(bare.get(), static_cast<unsigned int>(size));
}

void Utf16Readers(const uint8_t* data, size_t size) {
  const size_t count = size / 2;
  size_t n = 0;
  while (n < count && (data[2 * n] | data[2 * n + 1]) != 0) ++n;
  std::unique_ptr<VEKUC2Bytes[]> text(new VEKUC2Bytes[n + 1]);
  for (size_t i = 0; i < n; ++i)
    text[i] = static_cast<VEKUC2Bytes>(data[2 * i] | (data[2 * i + 1] << 8));
  text[n] = 0;
  const VEKUC2Bytes* p = text.get();
  for (size_t pos = 0; pos < n;) {
    unsigned int cp = 0;
    int k = _GetNext(cp, p + pos);
    CHECK((k == 1 || k == 2) && pos + k <= n);
    std::unique_ptr<VEKUC2Bytes[]> out16(new VEKUC2Bytes[3]);
    CHECK(_GetNext(out16.get(), p + pos) == k);
    CHECK(std::memcmp(out16.get(), p + pos, k * sizeof(VEKUC2Bytes)) == 0 && out16[k] == 0);
    std::unique_ptr<char[]> out8(new char[5]);
    CHECK(_GetNext(out8.get(), p + pos) == k);
    CHECK(std::strlen(out8.get()) <= 4);
    pos += k;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  Utf8Readers(data, size);
  Utf16Readers(data, size);
  return 0;
}
