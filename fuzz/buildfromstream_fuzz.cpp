// VEKUnicodeString::BuildFromStream over arbitrary bytes, read line by line from a stream
// whose buffer hands out at most a few bytes at a time (so the 79-byte pieces and the
// stream's own refills fall anywhere): each call must give exactly the bytes up to the next
// newline (after the white space it skips), leave that newline in the stream and read
// nothing beyond it. With an allocation failing somewhere the call may stop early, but it
// must never crash nor read past the newline.
//
// Input: byte 0 bit 0 skip, bits 1-3 the refill size - 1, bit 4 a UTF-16 previous text,
// bit 5 one allocation failing (byte 1 chooses which); the rest is the stream.
#include <cctype>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <istream>
#include <streambuf>
#include <string>

#include "FuzzSupport.h"
#include "VEKUnicodeString.h"
#include "platform/base.h"

namespace {

// Hands out the data in refills of at most `step` bytes.
class TrickleBuf : public std::streambuf {
 public:
  TrickleBuf(const char* data, size_t size, size_t step) : m_data(data), m_size(size), m_step(step) {}

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (m_at == m_size) return traits_type::eof();
    const size_t n = std::min(m_step, m_size - m_at);
    char* begin = const_cast<char*>(m_data + m_at);
    setg(begin, begin, begin + n);
    m_at += n;
    return traits_type::to_int_type(*gptr());
  }
  // Putting back the character just read stays within the current refill.
  int_type pbackfail(int_type) override {
    if (eback() == gptr()) return traits_type::eof();
    gbump(-1);
    return traits_type::to_int_type(*gptr());
  }

 private:
  const char* m_data;
  size_t m_size;
  size_t m_step;
  size_t m_at = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 8192) return 0;
  const bool skip = data[0] & 1;
  const size_t step = 1 + ((data[0] >> 1) & 7);
  const bool ucsBefore = (data[0] >> 4) & 1;
  const bool failing = (data[0] >> 5) & 1;
  const long failAt = 1 + data[1] % 4;
  const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

  TrickleBuf buf(text.data(), text.size(), step);
  std::istream in(&buf);
  size_t at = 0;  // the model's position in text
  for (int calls = 0; calls < 10000; ++calls) {
    VEKUnicodeString s;
    if (ucsBefore) s.BuildFromUCChar(u"previous \u00e9", 10);
    else s = "previous";
    // The model: skip white space, then everything up to the newline or the end.
    size_t from = at;
    if (skip)
      while (from < text.size() && std::isspace(static_cast<unsigned char>(text[from]))) ++from;
    const size_t nl = text.find('\n', from);
    const size_t to = nl == std::string::npos ? text.size() : nl;

    if (failing) vekplat::test::FailNthAllocation(failAt);
    s.BuildFromStream(in, skip ? 1 : 0);
    vekplat::test::FailNthAllocation(0);

    const std::string got(s.ConvertToChar(), static_cast<size_t>(s.GetLengthInByte()));
    if (!failing) {
      CHECK(got == text.substr(from, to - from));
    } else {
      CHECK(got.size() <= to - from && text.compare(from, got.size(), got) == 0);
    }
    CHECK(!in.bad());
    if (!failing) {
      // The stream stands at the newline, or at the end.
      const int next = in.peek();
      if (to < text.size()) {
        CHECK(next == '\n');
      } else {
        CHECK(next == std::char_traits<char>::eof());
      }
    }
    in.clear();
    // Move on to just after the newline (a failed call may have stopped before it).
    const int next = in.peek();
    if (next == std::char_traits<char>::eof()) break;
    if (failing) {
      std::string rest;
      std::getline(in, rest);
      at = std::min(to + 1, text.size());
      continue;
    }
    in.get();
    at = to + 1;
  }
  return 0;
}
