// A read-only view of a received HTTP message head: the first line and the header lines
// up to the empty line. Header names are matched at the start of a line, never inside
// another line or in the body. The caller's text is never written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "VEKTypes.h"

namespace vek::net {

constexpr size_t kMaxHeadBytes = 32 * 1024;
constexpr size_t kMaxHeaderLines = 100;

struct HeadView {
  const char* text = nullptr;
  // The head's bytes: through the empty line when complete, else the whole text.
  size_t length = 0;
  size_t firstLineLength = 0;
  bool complete = false;

  // E_INVALIDARG for a head beyond kMaxHeadBytes or with more than kMaxHeaderLines lines.
  HRESULT Parse(const char* head);

  // Calls visit(line, length) for each header line (without its CR LF) until it returns false.
  template <class Visit>
  void ForEachLine(Visit visit) const {
    size_t start = firstLineLength + 2;
    size_t end = complete ? length - 2 : length;
    while (start < end) {
      size_t stop = LineEnd(start, end);
      if (!visit(text + start, stop - start)) return;
      start = stop + 2;
    }
  }
  // The first line that begins with key: its value after the key and any spaces, up to the
  // line end (valueLength); null when none.
  const char* Find(const char* key, size_t* valueLength) const;
  // Whether a line begins with the text.
  bool FindLineWith(const char* begin) const;
  // The content length of the three accepted spellings of the key; E_INVALIDARG for a
  // value that is not a decimal number, for lines that disagree, or beyond the limit.
  HRESULT ContentLength(uint64_t* value, bool* found) const;
  // A Transfer-Encoding line (any letter case), and one whose value names chunked.
  bool HasTransferEncoding() const;
  bool IsChunked() const;

 private:
  size_t LineEnd(size_t start, size_t end) const;
};

// The reason text of a status index, "" for another value.
const char* StatusReason(int index);

}  // namespace vek::net
