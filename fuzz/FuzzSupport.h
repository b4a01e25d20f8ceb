// Shared pieces of the fuzz targets: a check that aborts with its location, and the
// bounded conversion run in pieces of a fixed capacity.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#define CHECK(cond)                                                                 \
  do {                                                                              \
    if (!(cond)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                 \
    }                                                                               \
  } while (0)

namespace vekfuzz {

// The bytes as NUL-terminated text in an exact-size heap block (ASan sees a read past it).
inline std::unique_ptr<char[]> NulTerminated(const uint8_t* data, size_t size) {
  std::unique_ptr<char[]> text(new char[size + 1]);
  std::memcpy(text.get(), data, size);
  text[size] = '\0';
  return text;
}

// The fuzzer's bytes read one at a time; 0 once they are used up.
struct Input {
  const uint8_t* p;
  size_t n;
  uint8_t Byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  bool Empty() const { return n == 0; }
};

// Runs convert(src, len, out, cap) on [begin, end) in pieces of at most pieceCap output
// units, each into its own exact-size buffer; every call must take at least one
// character and leave src and len consistent. minTaking: the capacity from which a call
// always takes a character.
template <class Src, class Dst, class Convert>
std::basic_string<Dst> ConvertInPieces(Convert convert, const Src* begin, const Src* end,
                                       unsigned int pieceCap) {
  std::basic_string<Dst> pieces;
  const Src* src = begin;
  int len = static_cast<int>(end - begin);
  while (src) {
    std::unique_ptr<Dst[]> piece(new Dst[pieceCap]);
    const Src* before = src;
    unsigned int got = convert(src, len, piece.get(), pieceCap);
    CHECK(got <= pieceCap);
    CHECK(got > 0 || src == nullptr);
    if (src) {
      CHECK(src > before && src + len == end);
    }
    pieces.append(piece.get(), got);
  }
  return pieces;
}

}  // namespace vekfuzz
