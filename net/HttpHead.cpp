#include "net/internal/HttpHead.h"

#include <cstring>

#include "VEKSysHTTPRequest.h"
#include "net/internal/HttpText.h"

namespace vek::net {

namespace {
constexpr const char* kLengthKeys[] = {"Content-Length: ", "Content-length: ", "content-length: "};

bool TransferEncodingLine(const char* line, size_t length, const char** value, size_t* valueLength) {
  const char* colon = static_cast<const char*>(std::memchr(line, ':', length));
  if (!colon || !EqualsNoCase(line, static_cast<size_t>(colon - line), "transfer-encoding")) {
    return false;
  }
  *value = colon + 1;
  *valueLength = length - static_cast<size_t>(colon + 1 - line);
  return true;
}
}  // namespace

HRESULT HeadView::Parse(const char* head) {
  text = head;
  size_t available = strnlen(head, kMaxHeadBytes + 4);
  const char* end = FindInRange(head, available, "\r\n\r\n");
  if (end) {
    length = static_cast<size_t>(end - head) + 4;
    complete = true;
  } else if (available <= kMaxHeadBytes) {
    length = available;
    complete = false;
  } else {
    return E_INVALIDARG;
  }
  const char* first = FindLineEnd(head, length);
  firstLineLength = first ? static_cast<size_t>(first - head) : length;
  size_t lines = 0;
  ForEachLine([&lines](const char*, size_t) { return ++lines <= kMaxHeaderLines; });
  return lines > kMaxHeaderLines ? E_INVALIDARG : S_OK;
}

size_t HeadView::LineEnd(size_t start, size_t end) const {
  const char* stop = FindLineEnd(text + start, end - start);
  return stop ? static_cast<size_t>(stop - text) : end;
}

const char* HeadView::Find(const char* key, size_t* valueLength) const {
  const char* found = nullptr;
  size_t keyLength = std::strlen(key);
  ForEachLine([&](const char* line, size_t length) {
    if (length < keyLength || std::memcmp(line, key, keyLength) != 0) return true;
    const char* value = line + keyLength;
    const char* stop = line + length;
    while (value < stop && *value == ' ') ++value;
    found = value;
    if (valueLength) *valueLength = static_cast<size_t>(stop - value);
    return false;
  });
  return found;
}

bool HeadView::FindLineWith(const char* begin) const { return Find(begin, nullptr) != nullptr; }

HRESULT HeadView::ContentLength(uint64_t* value, bool* found) const {
  *found = false;
  *value = 0;
  HRESULT rc = S_OK;
  const uint64_t limit = VEKSysHTTPRequest::GetMaxContentLength();
  ForEachLine([&](const char* line, size_t length) {
    for (const char* key : kLengthKeys) {
      size_t keyLength = std::strlen(key);
      if (length < keyLength || std::memcmp(line, key, keyLength) != 0) continue;
      const char* p = line + keyLength;
      const char* stop = line + length;
      while (p < stop && *p == ' ') ++p;
      uint64_t v = 0;
      const char* digits = p;
      while (p < stop && *p >= '0' && *p <= '9') {
        uint64_t d = static_cast<uint64_t>(*p - '0');
        if (v > limit / 10 || (v == limit / 10 && d > limit % 10)) {  // beyond the limit
          rc = E_INVALIDARG;
          return false;
        }
        v = v * 10 + d;
        ++p;
      }
      while (p < stop && (*p == ' ' || *p == '\t')) ++p;
      if (p == digits || p != stop || (*found && v != *value)) {
        rc = E_INVALIDARG;
        return false;
      }
      *found = true;
      *value = v;
    }
    return true;
  });
  return rc;
}

bool HeadView::HasTransferEncoding() const {
  bool any = false;
  ForEachLine([&any](const char* line, size_t length) {
    const char* value;
    size_t valueLength;
    any = TransferEncodingLine(line, length, &value, &valueLength);
    return !any;
  });
  return any;
}

bool HeadView::IsChunked() const {
  bool chunked = false;
  ForEachLine([&chunked](const char* line, size_t length) {
    const char* value;
    size_t valueLength;
    if (TransferEncodingLine(line, length, &value, &valueLength)) {
      chunked = ContainsNoCase(value, valueLength, "chunked");
    }
    return !chunked;
  });
  return chunked;
}

}  // namespace vek::net
