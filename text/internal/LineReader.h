// Reading one line of a stream in pieces, for the string classes' line readers.
#pragma once

#include <cctype>
#include <istream>
#include <string>

namespace vek::text {

// Reads the rest of a line of in as pieces of up to 79 characters and hands each to
// append(piece, n) (piece is NUL-terminated at n). With skip non-zero, leading white space
// (isspace) is skipped first. The newline that ends the line is never handed over; it is
// consumed when takeNewline is true and stays in the stream otherwise. Every character taken from the stream reaches append, also when the stream fails
// or ends inside a piece; nothing is taken only to be put back. Stops at the newline, the
// end of the stream, a stream error, or when append gives false. A stream that has already
// failed is left alone.
template <class Append>
void ReadLinePieces(std::istream& in, int skip, bool takeNewline, Append append) {
  using Traits = std::char_traits<char>;
  if (!in) return;
  if (skip) {
    for (int c = in.peek(); c != Traits::eof() && std::isspace(static_cast<unsigned char>(c)); c = in.peek())
      in.get();
  }
  char piece[80];
  for (;;) {
    if (!in) break;
    in.get(piece, sizeof piece, '\n');
    const std::streamsize got = in.gcount();
    if (got > 0 && !append(piece, static_cast<int>(got))) break;
    if (in.eof() || in.bad()) break;
    if (in.fail()) in.clear(in.rdstate() & ~std::ios_base::failbit);  // an empty piece
    const int next = in.peek();
    if (next == '\n') {
      if (takeNewline) in.get();
      break;
    }
    if (next == Traits::eof()) break;
  }
}

}  // namespace vek::text
