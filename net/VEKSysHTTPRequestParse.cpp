// VEKSysHTTPRequest: reading a received head (SetHeader) and the chunks of a chunked body.
#include <cstdio>
#include <cstring>

#include "VEKSockets.h"
#include "VEKSysHTTPRequest.h"
#include "net/internal/HttpHead.h"
#include "net/internal/HttpText.h"
#include "platform/base.h"

using vek::net::HeadView;
using vek::net::StartsWith;

namespace {

constexpr char kDefaultUserAgent[] = "User-Agent: ZIDovu/1.0";
constexpr size_t kMaxChunkDigitsInHead = 10;
constexpr size_t kMaxChunkLineReach = 512;
constexpr size_t kMaxChunkDigits = 8;
constexpr size_t kMaxChunkExtension = 1024;

// Operations of a foreign plug-in's chunk reading.
constexpr int kOperationNextChunk = 1;
constexpr int kOperationChunkBytes = 2;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Stores the value of a header line (after its key and spaces) through setter.
template <class Setter>
void TakeValue(const HeadView& head, const char* key, Setter setter) {
  size_t length = 0;
  const char* value = head.Find(key, &length);
  if (!value) return;
  char* copy = vek::net::DupRange(value, length);
  if (!copy) return;
  setter(copy);
  vekplat::Free(copy);
}

// The first chunk-size line: hexadecimal digits (at most digitLimit), spaces, then ';' and
// an extension, or CR LF within reach characters. S_OK with the size and the line length
// (without CR LF), S_FALSE when the line is incomplete, E_INVALIDARG when it is malformed
// or announces more than the limit.
HRESULT ReadChunkSizeLine(const char* text, size_t available, size_t digitLimit, uint64_t* size,
                          size_t* lineLength) {
  size_t i = 0;
  uint64_t value = 0;
  while (i < available && HexValue(text[i]) >= 0) {
    if (i == digitLimit) return E_INVALIDARG;
    value = value * 16 + static_cast<uint64_t>(HexValue(text[i]));
    ++i;
  }
  const size_t digits = i;
  while (i < available && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i == available) return S_FALSE;
  if (digits == 0 || (text[i] != ';' && text[i] != '\r')) return E_INVALIDARG;
  size_t reach = available - digits < kMaxChunkLineReach + 2 ? available - digits : kMaxChunkLineReach + 2;
  const char* end = vek::net::FindLineEnd(text + digits, reach);
  if (!end) return S_FALSE;
  if (value > VEKSysHTTPRequest::GetMaxContentLength()) return E_INVALIDARG;
  *size = value;
  *lineLength = static_cast<size_t>(end - text);
  return S_OK;
}

}  // namespace

HRESULT VEKSysHTTPRequest::SetFirstChunkLine(const char* line, size_t length) {
  uint64_t size = 0;
  size_t lineLength = 0;
  HRESULT rc = ReadChunkSizeLine(line, length, kMaxChunkDigitsInHead, &size, &lineLength);
  if (rc != S_OK) {
    m_chunkOffset = 0;
    return rc == S_FALSE ? S_FALSE : E_INVALIDARG;
  }
  m_contentLength = size;
  m_chunkOffset = static_cast<uint16_t>(lineLength + 2);
  return size == 0 ? S_FALSE : S_OK;
}

HRESULT VEKSysHTTPRequest::SetHeader(const char* text, uint32_t size) {
  (void)size;
  if (!text) return E_FAIL;
  m_method = VEKSysSHNoMethod;
  m_contentLength = 0;
  m_chunkInfo = VEKSysSHNotChunked;
  m_chunkOffset = 0;
  m_nextChunkSize = 0;

  HeadView head;
  HRESULT rc = head.Parse(text);
  if (rc != S_OK) return rc;

  if (StartsWith(text, head.length, "HTTP")) {
    SetMethod(VEKSysSHAnswer, 0);
  } else if (StartsWith(text, head.length, "GET ")) {
    m_method = VEKSysSHGet;
  } else if (StartsWith(text, head.length, "POST")) {
    m_method = VEKSysSHPost;
  } else if (StartsWith(text, head.length, "PUT ")) {
    m_method = VEKSysSHPut;
  } else if (StartsWith(text, head.length, "HEAD")) {
    m_method = VEKSysSHHead;
  } else if (StartsWith(text, head.length, "OPTION")) {
    m_method = VEKSysSHOptions;
  } else if (StartsWith(text, head.length, "DELETE")) {
    m_method = VEKSysSHDelete;
  }

  const char* line = text;
  const size_t lineLength = head.firstLineLength;
  if (m_method == VEKSysSHAnswer) {
    const char* space = static_cast<const char*>(std::memchr(line, ' ', lineLength));
    if (!space) return E_FAIL;
    const char* code = space;
    while (code < line + lineLength && *code == ' ') ++code;
    const char* gap = static_cast<const char*>(std::memchr(code, ' ', static_cast<size_t>(line + lineLength - code)));
    if (!gap) return E_FAIL;
    const char* reason = gap;
    while (reason < line + lineLength && *reason == ' ') ++reason;
    int index = -1;
    if (code + 3 <= line + lineLength) {
      for (int i = 0; i < VEKSysSHStatusCount; ++i) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%-.3d", GetStatusCode(static_cast<VEKSysSHStatus>(i)));
        if (std::memcmp(digits, code, 3) == 0) {
          index = i;
          break;
        }
      }
    }
    if (index < 0) return E_FAIL;
    m_status = static_cast<VEKSysSHStatus>(index);
    size_t reasonLength = static_cast<size_t>(line + lineLength - reason);
    const char* tableReason = vek::net::StatusReason(index);
    if (std::strlen(tableReason) == reasonLength && std::memcmp(tableReason, reason, reasonLength) == 0) {
      vek::net::FreeText(m_reason);
    } else {
      char* custom = vek::net::DupRange(reason, reasonLength);
      if (custom) {
        SetStatusString(custom);
        vekplat::Free(custom);
      }
    }
  } else {
    const char* space = static_cast<const char*>(std::memchr(line, ' ', lineLength));
    if (!space) return E_FAIL;
    const char* uri = space;
    while (uri < line + lineLength && *uri == ' ') ++uri;
    const char* version = vek::net::FindInRange(uri, static_cast<size_t>(line + lineLength - uri), " HTTP/1");
    if (!version) return E_FAIL;
    char* copy = vek::net::DupRange(uri, static_cast<size_t>(version - uri));
    if (copy) {
      (void)SetURI(copy);
      vekplat::Free(copy);
    }
  }

  if (head.Find("Connection: Keep-Alive", nullptr)) {
    m_flags |= VEKSysSHKeepAliveBit;
  } else {
    m_flags &= ~VEKSysSHKeepAliveBit;
  }

  size_t agentLength = 0;
  const char* agent = head.Find("User-Agent: ", &agentLength);
  if (!agent) {
    m_flags &= ~VEKSysSHDefaultUserAgent;
  } else if (head.FindLineWith(kDefaultUserAgent)) {
    m_flags |= VEKSysSHDefaultUserAgent;
  } else {
    TakeValue(head, "User-Agent: ", [this](const char* v) { SetRqHeader(VEKSysSHUserAgent, v); });
  }
  TakeValue(head, "Accept: ", [this](const char* v) { SetRqHeader(VEKSysSHAccept, v); });
  TakeValue(head, "Content-Type: ", [this](const char* v) { SetRqHeader(VEKSysSHContentType, v); });

  ReadCookies(text, head.length);

  uint64_t contentLength = 0;
  bool hasLength = false;
  rc = head.ContentLength(&contentLength, &hasLength);
  if (rc != S_OK) return rc;
  const bool transferEncoding = head.HasTransferEncoding();
  if (hasLength && transferEncoding) return E_INVALIDARG;  // ambiguous framing
  const bool chunked = head.IsChunked();
  if (hasLength) {
    m_contentLength = contentLength;
    return S_OK;
  }
  if (!chunked) return E_FAIL;

  m_chunkInfo = VEKSysSHFirstChunk;
  m_chunkValue = 1;
  if (!head.complete) return E_FAIL;
  const char* sizeLine = text + head.length;
  size_t available = strnlen(sizeLine, kMaxChunkDigitsInHead + kMaxChunkLineReach + 4);
  return SetFirstChunkLine(sizeLine, available);
}

int VEKSysHTTPRequest::WaitForNextChunk(VEKSockets* socket, int timeoutMs) {
  if (!socket || m_chunkInfo == VEKSysSHNotChunked) return E_FAIL;
  if (socket->GetExternalProtocolId() != ProtocolId()) {
    m_nextChunkSize = 0;
    VEKSysSHChunkBlock block{nullptr, 0, 0};
    VEKSysSPResult r = socket->ExtOperation(this, kOperationNextChunk, &block);
    if (block.buffer) {
      vekplat::Free(m_heldChunk);
      m_heldChunk = block.buffer;
    }
    if (r != VEKSysSPOK) return E_FAIL;
    m_nextChunkSize = block.chunkSize;
    return S_OK;
  }
  m_nextChunkSize = 0;
  int rc = socket->Wait(timeoutMs);
  if (rc == VEKSOCK_TIMEOUT) return S_FALSE;
  if (rc != VEKSOCK_OK) return E_FAIL;

  char digits[kMaxChunkDigits + 1];
  size_t kept = 0;
  char c = 0;
  bool extension = false;
  for (;;) {
    rc = socket->BasicReceive(&c, 1, 0);
    if (rc != VEKSOCK_OK) return rc;
    if (kept == 0 && (c == '\r' || c == '\n')) continue;  // the end of the previous chunk
    if (kept == kMaxChunkDigits) break;                    // the ninth byte ends the digits
    if (c == ';') {
      extension = true;
      break;
    }
    if (c == '\r') break;
    digits[kept++] = c;
  }
  if (extension) {
    // Dropped up to and including CR LF.
    char previous = 0;
    size_t read = 0;
    for (;;) {
      if (read++ == kMaxChunkExtension) return E_FAIL;
      if (socket->BasicReceive(&c, 1, 0) != VEKSOCK_OK) return E_FAIL;
      if (previous == '\r' && c == '\n') break;
      previous = c;
    }
  } else {
    if (socket->BasicReceive(&c, 1, 0) != VEKSOCK_OK) return E_FAIL;
    if (c != '\n') {
      std::fprintf(stderr, "Problem : should have STRG_LF and has 0x%02x as second character\n",
                   static_cast<unsigned char>(c));
    }
  }
  // Trailing blanks are allowed; anything else that is not hexadecimal is not a size.
  while (kept > 0 && (digits[kept - 1] == ' ' || digits[kept - 1] == '\t')) --kept;
  uint64_t value = 0;
  for (size_t i = 0; i < kept; ++i) {
    int h = HexValue(digits[i]);
    if (h < 0) return E_FAIL;
    value = value * 16 + static_cast<uint64_t>(h);
  }
  if (kept == 0 || value > GetMaxContentLength()) return E_FAIL;
  m_nextChunkSize = static_cast<uint32_t>(value);
  if (value != 0) return S_OK;
  unsigned char end[2] = {0, 0};
  if (socket->BasicReceive(end, 2, 0) == VEKSOCK_OK && (end[0] != '\r' || end[1] != '\n')) {
    std::fprintf(stderr, "Problem : should have STRG_LF and has 0x%02x0x%02x\n", end[0], end[1]);
  }
  return S_OK;
}

int VEKSysHTTPRequest::ReceiveNextChunkInBuffer(void* buffer, uint32_t size, VEKSockets* socket) {
  if (m_nextChunkSize == 0) return E_FAIL;
  if (size < m_nextChunkSize) return S_FALSE;
  if (!buffer || !socket) return E_FAIL;
  if (socket->GetExternalProtocolId() == ProtocolId()) {
    int rc = socket->BasicReceive(buffer, m_nextChunkSize, 0);
    char end[2];
    int rcEnd = rc == VEKSOCK_OK ? socket->BasicReceive(end, 2, 0) : rc;
    m_nextChunkSize = 0;
    return rc == VEKSOCK_OK && rcEnd == VEKSOCK_OK ? S_OK : E_FAIL;
  }
  if (m_heldChunk) {
    std::memcpy(buffer, m_heldChunk, m_nextChunkSize);
    vekplat::Free(m_heldChunk);
    m_heldChunk = nullptr;
    return S_OK;
  }
  VEKSysSHChunkBlock block{buffer, size, m_nextChunkSize};
  return socket->ExtOperation(this, kOperationChunkBytes, &block) == VEKSysSPOK ? S_OK : E_FAIL;
}

int VEKSysHTTPRequest::ReceiveNextChunkAsContent(VEKSockets* socket) {
  if (m_nextChunkSize == 0) return E_FAIL;
  const bool owned = (m_flags & VEKSysSHContentOwned) != 0;
  if (!(owned && m_content && m_contentSize == m_nextChunkSize)) {
    if (owned) vekplat::Free(m_content);
    m_content = nullptr;
    m_contentLength = 0;
    m_contentSize = 0;
    m_flags &= ~VEKSysSHContentOwned;
    char* fresh = static_cast<char*>(vekplat::Alloc(size_t{m_nextChunkSize} + 1));
    if (!fresh) return E_FAIL;
    fresh[m_nextChunkSize] = '\0';
    m_content = fresh;
    m_flags |= VEKSysSHContentOwned;
  }
  m_contentLength = m_nextChunkSize;
  m_contentSize = m_nextChunkSize;
  return ReceiveNextChunkInBuffer(m_content, m_nextChunkSize, socket);
}
