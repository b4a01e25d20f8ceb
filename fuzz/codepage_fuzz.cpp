// Windows code pages through QALSysCodePage: bounded conversions into exact-size buffers of
// a small capacity never write past it and, with the reader's rule for what they cannot
// take (a NUL reads as U+0000, a cut lead byte as '?'), give the unbounded result; the
// multibyte output fits the converter's maximum character size. The first byte chooses
// the page and the capacity; the rest is the text, in an exact-size heap block.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "QALSysCodePage.h"

namespace {

// The converter warns about cut characters on standard error; those warnings go to
// /dev/null while the target runs, the checks' messages to the real standard error.
FILE* const g_realStderr = stderr;
FILE* const g_null = std::fopen("/dev/null", "w");

#define CP_CHECK(cond)                                                                  \
  do {                                                                                  \
    if (!(cond)) {                                                                      \
      std::fprintf(g_realStderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                     \
    }                                                                                   \
  } while (0)

struct QuietStderr {
  QuietStderr() {
    if (g_null) stderr = g_null;
  }
  ~QuietStderr() { stderr = g_realStderr; }
};

const char* const kPages[] = {"932", "936", "949", "950", "1252", "874", "1253", "1258"};

const QALSysCodePage& Page(int i) {
  static const QALSysCodePage* const pages[] = {
      new QALSysCodePage(kPages[0]), new QALSysCodePage(kPages[1]), new QALSysCodePage(kPages[2]),
      new QALSysCodePage(kPages[3]), new QALSysCodePage(kPages[4]), new QALSysCodePage(kPages[5]),
      new QALSysCodePage(kPages[6]), new QALSysCodePage(kPages[7])};
  return *pages[i];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 1 << 14) return 0;
  QuietStderr quiet;
  const QALSysCodePage& cp = Page(data[0] & 7);
  const unsigned int cap = 1 + (data[0] >> 3) % 8;
  const size_t n = size - 1;
  std::unique_ptr<char[]> text(new char[n ? n : 1]);
  std::memcpy(text.get(), data + 1, n);

  // Unbounded: at most one unit per byte.
  std::unique_ptr<VEKUC2Bytes[]> whole(new VEKUC2Bytes[n + 1]);
  int count = -1;
  cp.ConvertMBCSToUTF16(text.get(), static_cast<int>(n), whole.get(), &count);
  CP_CHECK(count >= 0 && static_cast<size_t>(count) <= n);
  const std::u16string all(whole.get(), static_cast<size_t>(count));

  // Bounded, in pieces of at most cap units, each into a block of exactly cap units.
  std::u16string pieces;
  const char* src = text.get();
  unsigned int len = static_cast<unsigned int>(n);
  while (src && len > 0) {
    std::unique_ptr<VEKUC2Bytes[]> piece(new VEKUC2Bytes[cap]);
    const char* before = src;
    const unsigned int got = cp.ConvertMBCSToUTF16(src, len, piece.get(), cap);
    if (got == 0xFFFFFFFFu) {  // nothing taken: a NUL or a lead byte cut by the length
      CP_CHECK(src == before);
      pieces += *src == '\0' ? u'\0' : u'?';
      ++src;
      --len;
      continue;
    }
    CP_CHECK(got >= 1 && got <= cap);
    CP_CHECK(src == nullptr ? len == 0 : (src > before && src + len == text.get() + n));
    pieces.append(piece.get(), got);
  }
  CP_CHECK(pieces == all);

  // Back to multibyte into exactly GetMaxCharSize() * units + 1 bytes.
  const size_t room = static_cast<size_t>(cp.GetMaxCharSize()) * all.size() + 1;
  std::unique_ptr<char[]> back(new char[room]);
  count = -1;
  cp.ConvertUTF16ToMBCS(all.data(), static_cast<int>(all.size()), back.get(), &count);
  CP_CHECK(count >= 0 && static_cast<size_t>(count) < room && back[count] == '\0');
  (void)cp.CanConvertMBCSToUTF16(text.get(), static_cast<unsigned int>(n));
  (void)cp.CanConvertUTF16ToMBCS(all.data(), static_cast<int>(all.size()));

  // One character at a time always advances and stays within the text.
  src = text.get();
  unsigned int remaining = static_cast<unsigned int>(n);
  while (remaining > 0) {
    VEKUC2Bytes units[2];
    const char* before = src;
    const int k = cp.GetNextMultiByteCharAsUTF16(units, src, remaining);
    CP_CHECK(k >= 0 && k <= 2);
    CP_CHECK(src > before && src <= text.get() + n);
  }
  return 0;
}
