// VEKSysHTTPRequest: construction, the setters and getters, and the message text.
#include "VEKSysHTTPRequest.h"

#include <array>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "VEKSysHTTPCookie.h"
#include "VEKSysSHProtocol.h"
#include "net/internal/HttpHead.h"
#include "net/internal/HttpText.h"
#include "platform/base.h"

using vek::net::DupRange;
using vek::net::DupText;
using vek::net::FreeText;
using vek::net::HasLineBreak;

namespace {

constexpr size_t kMaxURILength = 2048;
constexpr size_t kMaxTargetHost = 511;
constexpr size_t kMaxHeaderValue = 1000;
constexpr size_t kMaxHostInLine = 4086;
constexpr char kDefaultUserAgent[] = "User-Agent: ZIDovu/1.0";

struct StatusEntry {
  int code;
  const char* reason;
};

constexpr StatusEntry kStatusTable[VEKSysSHStatusCount] = {
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {204, "No Content"},
    {301, "Moved Permanently"},
    {302, "Moved Temporarily"},
    {304, "Not Modified"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {203, "Non-Authoritative Information"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {300, "Multiple Choices"},
    {303, "See Other"},
    {305, "Use Proxy"},
    {306, "No Longer Used"},
    {307, "Temporary Redirect"},
    {402, "Payment Required"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Request Entity Too Large"},
    {414, "Request URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Requested Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {504, "Gateway timeout"},
    {505, "HTTP Version Not Supported"},
    {100, "Continue"},
    {101, "Switching Protocols"},
};

const char* MethodText(VEKSysSHMethod method) {
  switch (method) {
    case VEKSysSHGet: return "GET";
    case VEKSysSHPost: return "POST";
    case VEKSysSHPut: return "PUT";
    case VEKSysSHHead: return "HEAD";
    case VEKSysSHOptions: return "OPTIONS";
    case VEKSysSHDelete: return "DELETE";
    default: return "";
  }
}

bool ValidStatus(VEKSysSHStatus status) {
  return static_cast<int>(status) >= 0 && status < VEKSysSHStatusCount;
}

const char* TableReason(VEKSysSHStatus status) {
  return ValidStatus(status) ? kStatusTable[status].reason : "";
}

constinit std::atomic<int> g_defaultVersion{VEKSysSHHTTP11};
constinit std::atomic<uint64_t> g_maxContentLength{uint64_t{1} << 30};

// Counts or writes the bytes of the message text.
struct Emitter {
  char* out;
  uint64_t size = 0;
  void Put(const void* data, size_t length) {
    if (out && length) std::memcpy(out + size, data, length);
    size += length;
  }
  void Text(const char* text) { Put(text, std::strlen(text)); }
  void End() { Put("\r\n", 2); }
  void Line(const char* text) {
    Text(text);
    End();
  }
  template <class... Args>
  void Format(const char* format, Args... args) {
    char piece[64];
    int n = std::snprintf(piece, sizeof piece, format, args...);
    if (n > 0) Put(piece, static_cast<size_t>(n));
  }
};

}  // namespace

const char* vek::net::StatusReason(int index) {
  return TableReason(static_cast<VEKSysSHStatus>(index));
}

void* VEKSysHTTPRequest::operator new(size_t size) noexcept { return vekplat::Alloc(size); }
void VEKSysHTTPRequest::operator delete(void* p) noexcept { vekplat::Free(p); }

VEKSysHTTPRequest::VEKSysHTTPRequest()
    : m_version(static_cast<VEKSysSHPVersion>(g_defaultVersion.load(std::memory_order_relaxed))) {}

VEKSysHTTPRequest::VEKSysHTTPRequest(VEKSysHTTPRequest& source, int mode) {
  if (mode == 2) {
    MoveFrom(source);
  } else {
    CopyFrom(source);
  }
}

VEKSysHTTPRequest::VEKSysHTTPRequest(const VEKSysHTTPRequest& source) : VEKISysSockProtocolRq() {
  CopyFrom(source);
}

VEKSysHTTPRequest& VEKSysHTTPRequest::operator=(const VEKSysHTTPRequest& source) {
  if (this != &source) {
    FreeTexts();
    CopyFrom(source);
  }
  return *this;
}

VEKSysHTTPRequest::~VEKSysHTTPRequest() { FreeTexts(); }

void VEKSysHTTPRequest::FreeTexts() {
  FreeText(m_uri);
  m_uriCapacity = 0;
  for (char* VEKSysHTTPRequest::*text : OwnedTexts()) FreeText(this->*text);
  if (m_flags & VEKSysSHContentOwned) vekplat::Free(m_content);
  m_content = nullptr;
  m_contentLength = 0;
  m_contentSize = 0;
  m_flags &= ~VEKSysSHContentOwned;
  vekplat::Free(m_heldChunk);
  m_heldChunk = nullptr;
  if (m_cookies) m_cookies->Release();
  m_cookies = nullptr;
}

void VEKSysHTTPRequest::CopyScalars(const VEKSysHTTPRequest& source) {
  m_method = source.m_method;
  m_status = source.m_status;
  m_flags = source.m_flags;
  m_chunkInfo = source.m_chunkInfo;
  m_nextChunkSize = source.m_nextChunkSize;
  m_chunkOffset = source.m_chunkOffset;
  m_chunkValue = source.m_chunkValue;
  m_targetPort = source.m_targetPort;
  m_version = source.m_version;
  m_contentLength = source.m_contentLength;
  m_heldChunk = nullptr;
  m_cookies = source.m_cookies ? source.m_cookies->Clone(nullptr) : nullptr;
}

void VEKSysHTTPRequest::CopyFrom(const VEKSysHTTPRequest& source) {
  CopyScalars(source);
  m_flags &= ~VEKSysSHContentOwned;
  // Copies sized to their texts; a copy that memory refuses stays empty.
  m_uri = DupText(source.m_uri);
  m_uriCapacity = m_uri ? static_cast<uint16_t>(std::strlen(m_uri) + 1) : 0;
  for (char* VEKSysHTTPRequest::*text : OwnedTexts()) this->*text = DupText(source.*text);
  m_content = nullptr;
  m_contentSize = 0;
  if (source.m_content && source.m_contentSize != 0) {
    m_content = DupRange(static_cast<const char*>(source.m_content), source.m_contentSize);
    if (m_content) {
      m_contentSize = source.m_contentSize;
      m_flags |= VEKSysSHContentOwned;
    } else {
      m_contentLength = 0;
    }
  }
}

void VEKSysHTTPRequest::MoveFrom(VEKSysHTTPRequest& source) {
  CopyScalars(source);
  m_uri = source.m_uri;
  m_uriCapacity = source.m_uriCapacity;
  source.m_uri = nullptr;
  source.m_uriCapacity = 0;
  for (char* VEKSysHTTPRequest::*text : OwnedTexts()) {
    this->*text = source.*text;
    source.*text = nullptr;
  }
  m_content = source.m_content;
  m_contentSize = source.m_contentSize;
  source.m_content = nullptr;
  source.m_contentLength = 0;
  source.m_contentSize = 0;
  source.m_flags &= ~VEKSysSHContentOwned;
}

const std::array<char* VEKSysHTTPRequest::*, 6>& VEKSysHTTPRequest::OwnedTexts() {
  static constexpr std::array<char* VEKSysHTTPRequest::*, 6> texts = {
      &VEKSysHTTPRequest::m_userAgentLine, &VEKSysHTTPRequest::m_acceptLine,
      &VEKSysHTTPRequest::m_contentTypeLine, &VEKSysHTTPRequest::m_freeHeader,
      &VEKSysHTTPRequest::m_reason, &VEKSysHTTPRequest::m_targetHost};
  return texts;
}

const char* VEKSysHTTPRequest::GetProtocolId() { return ProtocolId(); }
const char* VEKSysHTTPRequest::ProtocolId() { return VEKSysSHProtocol::Identifier(); }

int VEKSysHTTPRequest::GetStatusCode(VEKSysSHStatus status) {
  return ValidStatus(status) ? kStatusTable[status].code : 0;
}

void VEKSysHTTPRequest::SetDefaultHTTPVersion(VEKSysSHPVersion version) {
  g_defaultVersion.store(version, std::memory_order_relaxed);
}
VEKSysSHPVersion VEKSysHTTPRequest::GetDefaultHTTPVersion() {
  return static_cast<VEKSysSHPVersion>(g_defaultVersion.load(std::memory_order_relaxed));
}
void VEKSysHTTPRequest::SetMaxContentLength(uint64_t bytes) {
  g_maxContentLength.store(bytes, std::memory_order_relaxed);
}
uint64_t VEKSysHTTPRequest::GetMaxContentLength() {
  return g_maxContentLength.load(std::memory_order_relaxed);
}

HRESULT VEKSysHTTPRequest::SetHTTPVersion(VEKSysSHPVersion version) {
  m_version = version;
  return S_OK;
}
VEKSysSHPVersion VEKSysHTTPRequest::GetHTTPVersion() { return m_version; }

HRESULT VEKSysHTTPRequest::SetMethod(VEKSysSHMethod method, int flags) {
  if (static_cast<int>(method) < 0 || method >= VEKSysSHMethodEnd) {
    m_method = VEKSysSHNoMethod;
    return E_FAIL;
  }
  m_method = method;
  if (method == VEKSysSHAnswer) {
    FreeText(m_uri);
    m_uriCapacity = 0;
    FreeText(m_targetHost);
    m_flags |= VEKSysSHIsAnswer;
    if (flags & VEKSysSHFlagHeadAnswer) m_flags |= VEKSysSHAnswerToHead;
  } else if (flags & VEKSysSHFlagMark) {
    m_flags |= VEKSysSHCallerMark;
  }
  return S_OK;
}

HRESULT VEKSysHTTPRequest::SetStatus(VEKSysSHStatus status) {
  if (!ValidStatus(status)) return E_INVALIDARG;
  m_status = status;
  return S_OK;
}

HRESULT VEKSysHTTPRequest::GetStatus(VEKSysSHStatus* status) {
  if (!status) return E_FAIL;
  *status = m_status;
  return S_OK;
}

HRESULT VEKSysHTTPRequest::GetMethod(VEKSysSHMethod* method) {
  if (!method) return E_FAIL;
  *method = m_method;
  return S_OK;
}

HRESULT VEKSysHTTPRequest::SetStatusString(const char* reason) {
  if (!reason) return E_FAIL;
  if (HasLineBreak(reason)) return E_INVALIDARG;
  char* copy = DupText(reason);
  if (!copy) return E_FAIL;
  FreeText(m_reason);
  m_reason = copy;
  return S_OK;
}

HRESULT VEKSysHTTPRequest::GetStatusString(char* buffer, uint32_t size, uint32_t* outLength) {
  const char* reason = m_reason ? m_reason : TableReason(m_status);
  size_t length = std::strlen(reason);
  if (outLength) *outLength = static_cast<uint32_t>(length);
  if (!buffer || size < length + 1) return E_FAIL;
  std::memcpy(buffer, reason, length + 1);
  return S_OK;
}

namespace {
// Replaces *uri with a buffer of capacity bytes holding the first keep bytes of it.
bool GrowURI(char*& uri, uint16_t& capacity, size_t newCapacity, size_t keep) {
  char* bigger = static_cast<char*>(vekplat::Alloc(newCapacity));
  if (!bigger) return false;
  if (keep) std::memcpy(bigger, uri, keep);
  bigger[keep] = '\0';
  vekplat::Free(uri);
  uri = bigger;
  capacity = static_cast<uint16_t>(newCapacity);
  return true;
}
}  // namespace

HRESULT VEKSysHTTPRequest::SetURI(const char* uri) {
  if (!uri || (m_flags & VEKSysSHIsAnswer)) return E_FAIL;
  size_t total = strnlen(uri, kMaxURILength + 1);
  if (total > kMaxURILength) return E_FAIL;
  if (HasLineBreak(uri, total)) return E_INVALIDARG;
  const char* p = uri;
  while (*p == ' ') ++p;
  const char* path = p;
  if (std::strncmp(p, "http://", 7) == 0) {
    const char* host = p + 7;
    const char* end = host;
    while (*end && *end != ':' && *end != '/') ++end;
    size_t hostLength = static_cast<size_t>(end - host);
    if (hostLength > kMaxTargetHost) hostLength = kMaxTargetHost;
    uint32_t port = 0;
    const char* rest = end;
    if (*end == ':') {
      const char* digits = end + 1;
      rest = digits;
      while (*rest && *rest != '/') ++rest;
      size_t count = static_cast<size_t>(rest - digits);
      if (count > 5) return E_FAIL;
      for (size_t i = 0; i < count; ++i) {
        if (digits[i] < '0' || digits[i] > '9') return E_FAIL;
        port = port * 10 + static_cast<uint32_t>(digits[i] - '0');
      }
      if (port > 65535) return E_FAIL;  // not cut to 16 bits
    }
    char* newHost = DupRange(host, hostLength);
    if (!newHost) return E_FAIL;
    FreeText(m_targetHost);
    m_targetHost = newHost;
    m_targetPort = static_cast<uint16_t>(port);
    if (*rest != '/') {
      FreeText(m_uri);
      m_uriCapacity = 0;
      return S_OK;
    }
    path = rest;
  }
  size_t length = std::strlen(path);
  if (!m_uri || m_uriCapacity < length + 1) {
    if (!GrowURI(m_uri, m_uriCapacity, length + 49, 0)) return E_FAIL;
  }
  std::memcpy(m_uri, path, length + 1);
  return S_OK;
}

HRESULT VEKSysHTTPRequest::AddToURI(const char* text) {
  if (!text || (m_flags & VEKSysSHIsAnswer) || !m_uri) return E_FAIL;
  size_t current = std::strlen(m_uri);
  size_t add = strnlen(text, kMaxURILength + 1);
  if (current + 1 + add > kMaxURILength) return E_FAIL;
  if (HasLineBreak(text, add)) return E_INVALIDARG;
  size_t joined = current + add;
  if (joined + 1 > m_uriCapacity) {
    size_t capacity = joined < 2000 ? joined + 48 : joined + 1;
    if (!GrowURI(m_uri, m_uriCapacity, capacity, current)) return E_FAIL;
  }
  std::memcpy(m_uri + current, text, add + 1);
  return S_OK;
}

HRESULT VEKSysHTTPRequest::SetURIQuery(const char* name, const char* value) {
  if (!name || !value || (m_flags & VEKSysSHIsAnswer)) return E_FAIL;
  size_t n = strnlen(name, kMaxURILength + 1);
  size_t v = strnlen(value, kMaxURILength + 1);
  size_t current = m_uri ? std::strlen(m_uri) : 0;
  if (current + n + v + 3 > kMaxURILength) return E_FAIL;
  if (HasLineBreak(name, n) || HasLineBreak(value, v)) return E_INVALIDARG;
  if (!m_uri) return E_FAIL;
  char pair[kMaxURILength + 4];
  std::snprintf(pair, sizeof pair, "?%s=%s", name, value);
  return AddToURI(pair);
}

HRESULT VEKSysHTTPRequest::GetURI(char* buffer, uint32_t size, uint32_t* outLength, int flags) {
  if (buffer && size) buffer[0] = '\0';
  if (m_flags & VEKSysSHIsAnswer) return S_OK;
  char prefix[kMaxTargetHost + 32] = "";
  if ((flags & VEKSysSHURIAbsolute) && m_targetHost) {
    if (m_targetPort) {
      std::snprintf(prefix, sizeof prefix, "http://%s:%u", m_targetHost, m_targetPort);
    } else {
      std::snprintf(prefix, sizeof prefix, "http://%s", m_targetHost);
    }
  }
  const char* path = m_uri ? m_uri : "";
  size_t pathLength = std::strlen(path);
  if (!(flags & VEKSysSHURIQuery)) {
    const char* query = std::strchr(path, '?');
    if (query) pathLength = static_cast<size_t>(query - path);
  }
  size_t prefixLength = std::strlen(prefix);
  size_t needed = prefixLength + pathLength + 1;
  if (outLength) *outLength = static_cast<uint32_t>(needed);
  if (!buffer) return outLength && size == 0 ? S_OK : E_FAIL;
  if (size < needed) return E_FAIL;
  std::memcpy(buffer, prefix, prefixLength);
  std::memcpy(buffer + prefixLength, path, pathLength);
  buffer[prefixLength + pathLength] = '\0';
  return S_OK;
}

HRESULT VEKSysHTTPRequest::GetURIQuery(const char* name, char* buffer, uint32_t size,
                                       uint32_t* outLength) {
  if ((m_flags & VEKSysSHIsAnswer) || !name || !m_uri || (!buffer && size != 0)) return E_FAIL;
  size_t nameLength = std::strlen(name);
  const char* query = std::strchr(m_uri, '?');
  if (nameLength == 0 || !query) return E_FAIL;
  // A whole parameter name: after a '?' or '&', and followed by '=', '?', '&' or the end.
  const char* found = nullptr;
  for (const char* p = std::strstr(query + 1, name); p; p = std::strstr(p + 1, name)) {
    char before = p[-1];
    char after = p[nameLength];
    if ((before == '?' || before == '&') &&
        (after == '=' || after == '?' || after == '&' || after == '\0')) {
      found = p;
      break;
    }
  }
  if (!found) return E_FAIL;
  if (buffer && size) buffer[0] = '\0';
  if (found[nameLength] != '=') {
    if (outLength) *outLength = 0;
    return S_OK;
  }
  const char* value = found + nameLength + 1;
  const char* end = std::strchr(value, '?');
  if (!end) end = std::strchr(value, '&');
  if (!end) end = std::strchr(value, '+');
  if (!end) end = value + std::strlen(value);
  size_t length = static_cast<size_t>(end - value);
  if (outLength) *outLength = static_cast<uint32_t>(length);
  if (size == 0) return S_OK;
  if (length >= size) return E_FAIL;  // no room for the value and its NUL
  std::memcpy(buffer, value, length);
  buffer[length] = '\0';
  return S_OK;
}

HRESULT VEKSysHTTPRequest::GetTarget(char* host, uint32_t size, uint16_t* outPort) {
  if (!host || size == 0 || !m_targetHost) return E_FAIL;
  size_t length = std::strlen(m_targetHost);
  if (length >= size) return E_FAIL;  // a cut host would name another machine
  std::memcpy(host, m_targetHost, length + 1);
  if (outPort) *outPort = m_targetPort ? m_targetPort : 80;
  return S_OK;
}

HRESULT VEKSysHTTPRequest::AddRqHeader(const char* text) {
  if (!text) return E_INVALIDARG;
  if (!*text) return S_FALSE;
  // Lines "Name: value" joined by CR LF: no bare CR or LF, no empty line, no line without
  // its name, so that the text never ends the head or starts a line of its own.
  size_t length = std::strlen(text);
  const char* line = text;
  const char* end = text + length;
  while (line < end) {
    const char* lineEnd = vek::net::FindLineEnd(line, static_cast<size_t>(end - line));
    size_t lineLength = lineEnd ? static_cast<size_t>(lineEnd - line) : static_cast<size_t>(end - line);
    if (lineLength == 0 || HasLineBreak(line, lineLength)) return E_INVALIDARG;
    const char* colon = static_cast<const char*>(std::memchr(line, ':', lineLength));
    if (!colon || colon == line || *line == ' ' || *line == '\t') return E_INVALIDARG;
    line += lineLength + (lineEnd ? 2 : 0);
  }
  char* copy = DupText(text);
  if (!copy) return E_OUTOFMEMORY;
  FreeText(m_freeHeader);
  m_freeHeader = copy;
  return S_OK;
}

HRESULT VEKSysHTTPRequest::SetRqHeader(VEKSysSHRqHeader header, const char* value) {
  if (!value || header == VEKSysSHKeepAlive) return E_FAIL;
  char** target = nullptr;
  const char* key = nullptr;
  switch (header) {
    case VEKSysSHAccept:
      target = &m_acceptLine;
      key = "Accept: ";
      break;
    case VEKSysSHUserAgent:
      if (std::strcmp(value, kDefaultUserAgent) == 0) {
        m_flags |= VEKSysSHDefaultUserAgent;
        return S_OK;
      }
      target = &m_userAgentLine;
      key = "User-Agent: ";
      break;
    case VEKSysSHContentType:
      target = &m_contentTypeLine;
      key = "Content-Type: ";
      break;
    case VEKSysSHContentLength: {
      uint64_t length = 0;
      const char* p = value;
      if (*p < '0' || *p > '9') return E_FAIL;
      for (; *p >= '0' && *p <= '9'; ++p) {
        uint64_t digit = static_cast<uint64_t>(*p - '0');
        if (length > (UINT64_MAX - digit) / 10) return E_FAIL;
        length = length * 10 + digit;
      }
      m_contentLength = length;
      return S_OK;
    }
    case VEKSysSHConnectionClose:
      m_flags &= ~VEKSysSHKeepAliveBit;
      return S_OK;
    default:
      return E_FAIL;
  }
  size_t length = strnlen(value, kMaxHeaderValue);
  if (HasLineBreak(value, length)) return E_INVALIDARG;
  size_t keyLength = std::strlen(key);
  char* line = static_cast<char*>(vekplat::Alloc(keyLength + length + 1));
  if (!line) return E_FAIL;
  std::memcpy(line, key, keyLength);
  std::memcpy(line + keyLength, value, length);
  line[keyLength + length] = '\0';
  FreeText(*target);
  *target = line;
  if (header == VEKSysSHUserAgent) m_flags &= ~VEKSysSHDefaultUserAgent;
  return S_OK;
}

HRESULT VEKSysHTTPRequest::SkipDefaultRqHeader(VEKSysSHRqHeader header) {
  if (header == VEKSysSHKeepAlive) m_flags &= ~VEKSysSHKeepAliveBit;
  if (header == VEKSysSHUserAgent) m_flags &= ~VEKSysSHDefaultUserAgent;
  return S_OK;
}

HRESULT VEKSysHTTPRequest::RestoreDefaultRqHeader(VEKSysSHRqHeader header) {
  if (header == VEKSysSHKeepAlive) m_flags |= VEKSysSHKeepAliveBit;
  if (header == VEKSysSHUserAgent) m_flags |= VEKSysSHDefaultUserAgent;
  return S_OK;
}

HRESULT VEKSysHTTPRequest::GetRqHeader(VEKSysSHRqHeader header, char* buffer, uint32_t size) {
  const char* text = "";
  HRESULT rc = S_OK;
  switch (header) {
    case VEKSysSHKeepAlive:
      if (m_flags & VEKSysSHKeepAliveBit) {
        text = "Connection: Keep-Alive";
      } else {
        rc = S_FALSE;
      }
      break;
    case VEKSysSHAccept:
    case VEKSysSHContentType: {
      const char* line = header == VEKSysSHAccept ? m_acceptLine : m_contentTypeLine;
      if (line) {
        text = line;
      } else {
        rc = S_FALSE;
      }
      break;
    }
    case VEKSysSHUserAgent:
      if (m_flags & VEKSysSHDefaultUserAgent) {
        text = kDefaultUserAgent;
      } else if (m_userAgentLine) {
        text = m_userAgentLine;
      } else {
        rc = S_FALSE;
      }
      break;
    default:
      return E_FAIL;
  }
  if (!buffer) return rc;
  size_t length = std::strlen(text);
  if (size < length + 1) return E_FAIL;
  std::memcpy(buffer, text, length + 1);
  return rc;
}

HRESULT VEKSysHTTPRequest::SetContent(void* data, uint64_t size, int mode) {
  if (m_flags & VEKSysSHContentOwned) vekplat::Free(m_content);
  m_content = nullptr;
  m_contentLength = 0;
  m_contentSize = 0;
  m_flags &= ~VEKSysSHContentOwned;
  if (m_flags & VEKSysSHAnswerToHead) {
    m_contentLength = size;
    return S_OK;
  }
  if (!data) return S_OK;
  switch (mode) {
    case 0:  // adopted
    case 2:  // borrowed
      if (size == 0) {
        if (mode == 0) vekplat::Free(data);  // handed over: not leaked
        return E_FAIL;
      }
      m_content = data;
      m_contentLength = size;
      m_contentSize = size;
      if (mode == 0) m_flags |= VEKSysSHContentOwned;
      return S_OK;
    case 1: {
      if (size == 0) return S_OK;
      if (size >= SIZE_MAX) return E_FAIL;
      char* copy = DupRange(static_cast<const char*>(data), static_cast<size_t>(size));
      if (!copy) return E_FAIL;
      m_content = copy;
      m_contentLength = size;
      m_contentSize = size;
      m_flags |= VEKSysSHContentOwned;
      return S_OK;
    }
    default:
      return E_FAIL;
  }
}

HRESULT VEKSysHTTPRequest::TransmitContent(void** out, uint32_t* outLength, int* outOwned, int flags) {
  if (!out || !outLength) return E_FAIL;
  bool owned = (m_flags & VEKSysSHContentOwned) != 0;
  if ((flags & 2) && !owned) return E_FAIL;
  if (outOwned) *outOwned = 0;
  *out = m_content;
  *outLength = static_cast<uint32_t>(m_content ? m_contentSize : m_contentLength);
  if (!(flags & 1)) {
    m_content = nullptr;
    m_contentLength = 0;
    m_contentSize = 0;
    if (owned) {
      m_flags &= ~VEKSysSHContentOwned;
      if (outOwned) *outOwned = -1;
    }
  }
  return S_OK;
}

HRESULT VEKSysHTTPRequest::GetContentLength(uint32_t* length) {
  if (!length) return E_FAIL;
  *length = static_cast<uint32_t>(m_contentLength);
  return S_OK;
}

HRESULT VEKSysHTTPRequest::SetChunkInfo(VEKSysSHChunkInfo info, uint16_t value) {
  m_chunkInfo = info;
  m_chunkValue = value;
  return S_OK;
}

HRESULT VEKSysHTTPRequest::GetChunkInfo(VEKSysSHChunkInfo* info, uint16_t* value) {
  if (info) *info = m_chunkInfo;
  if (value) *value = m_chunkValue;
  return S_OK;
}

HRESULT VEKSysHTTPRequest::GetNextChunkSize(uint32_t* size) {
  if (m_chunkInfo == VEKSysSHNotChunked) return E_FAIL;
  if (size) *size = m_nextChunkSize;
  return S_OK;
}

int VEKSysHTTPRequest::GetChunkOffset() { return m_chunkOffset; }

int VEKSysHTTPRequest::IsChunked() { return m_chunkInfo != VEKSysSHNotChunked ? -1 : 0; }

uint64_t VEKSysHTTPRequest::WriteMessage(char* buffer) {
  Emitter e{buffer};
  const char* version = m_version == VEKSysSHHTTP10 ? "HTTP/1.0" : "HTTP/1.1";
  const bool answer = m_method == VEKSysSHAnswer;
  // The bytes of the content buffer that go out (the length may announce more).
  const uint64_t contentBytes = m_content ? (m_contentSize < m_contentLength ? m_contentSize : m_contentLength) : 0;
  if (m_chunkInfo == VEKSysSHNotChunked || m_chunkInfo == VEKSysSHFirstChunk) {
    if (answer) {
      e.Text(version);
      e.Format(" %03d ", GetStatusCode(m_status));
      e.Line(m_reason ? m_reason : TableReason(m_status));
    } else {
      e.Text(MethodText(m_method));
      e.Text(" ");
      if (m_uri) e.Text(m_uri);
      e.Text(" ");
      e.Line(version);
      if (m_version != VEKSysSHHTTP10) {
        e.Text("Host: ");
        if (m_targetHost && m_targetPort) {
          size_t hostLength = std::strlen(m_targetHost);
          e.Put(m_targetHost, hostLength < kMaxHostInLine ? hostLength : kMaxHostInLine);
          e.Format(":%d", static_cast<int>(m_targetPort));
          e.End();
        } else {
          e.Line(m_targetHost ? m_targetHost : "localhost");
        }
      }
    }
    if (m_flags & VEKSysSHKeepAliveBit) {
      e.Line("Connection: Keep-Alive");
    } else if (m_version != VEKSysSHHTTP10) {
      e.Line("Connection: Close");
    }
    if (m_flags & VEKSysSHDefaultUserAgent) e.Line(kDefaultUserAgent);
    if (m_userAgentLine) e.Line(m_userAgentLine);
    if (m_acceptLine) e.Line(m_acceptLine);
    if (m_contentTypeLine) e.Line(m_contentTypeLine);
    if (m_freeHeader) {
      size_t n = std::strlen(m_freeHeader);
      e.Put(m_freeHeader, n);
      if (n < 2 || std::memcmp(m_freeHeader + n - 2, "\r\n", 2) != 0) e.End();
    }
    if (m_cookies) {
      int n = m_cookies->HeaderSize(m_method, 1, 1);
      if (n > 0) {
        if (buffer) m_cookies->FormatHeader(m_method, buffer + e.size, static_cast<uint32_t>(n), 1, 1);
        e.size += static_cast<uint64_t>(n);
      }
    }
    if (m_chunkInfo == VEKSysSHNotChunked) {
      e.Format("Content-Length: %" PRIu64, m_contentLength);
      e.End();
    } else {
      e.Line("Transfer-Encoding: chunked");
    }
    e.End();
  }
  if (m_chunkInfo != VEKSysSHNotChunked) {
    e.Format("%" PRIx64, m_contentLength);
    e.End();
  }
  if (contentBytes) e.Put(m_content, static_cast<size_t>(contentBytes));
  if (m_chunkInfo != VEKSysSHNotChunked) e.End();
  if (m_chunkInfo == VEKSysSHLastChunk && m_contentLength != 0) e.Text("0\r\n\r\n");
  return e.size;
}

HRESULT VEKSysHTTPRequest::GetFullMessageSize(uint32_t* size) {
  if (!size || m_method == VEKSysSHNoMethod) return E_FAIL;
  uint64_t total = WriteMessage(nullptr);
  if (total >= UINT32_MAX) return E_FAIL;  // no room for the NUL in 32 bits
  if (m_chunkInfo != VEKSysSHNotChunked) {
    char line[32];
    int n = std::snprintf(line, sizeof line, "%" PRIx64, m_contentLength);
    m_chunkOffset = static_cast<uint16_t>(n + 2);
  }
  *size = static_cast<uint32_t>(total);
  return S_OK;
}

HRESULT VEKSysHTTPRequest::GetFullMessage(char* buffer, uint32_t size, uint32_t* outNeeded) {
  uint32_t needed = 0;
  HRESULT rc = GetFullMessageSize(&needed);
  if (FAILED(rc)) return rc;
  if (outNeeded) *outNeeded = needed;
  if (!buffer || size < needed + 1u) return E_FAIL;
  uint64_t written = WriteMessage(buffer);
  buffer[written] = '\0';
  m_contentLength &= 0xFFFFFFFFu;
  return S_OK;
}

HRESULT VEKSysHTTPRequest::DebugDump(FILE* stream, const char* title, int flags) {
  if (!stream) return E_FAIL;
  if (title) std::fprintf(stream, "%s\n{\n", title);
  if (m_method == VEKSysSHAnswer) {
    std::fprintf(stream, "Status       =%-d\n", GetStatusCode(m_status));
    std::fprintf(stream, "Status string=%s\n", m_reason ? m_reason : TableReason(m_status));
  } else {
    std::fprintf(stream, "Request Form =%s\n", MethodText(m_method));
    std::fprintf(stream, "URI          =%s\n", m_uri ? m_uri : "(null)");
  }
  std::fprintf(stream, "Content-Length=%-d\n", static_cast<int>(m_contentLength));
  if ((flags & 0x10000000) && m_content) {
    const auto* bytes = static_cast<const unsigned char*>(m_content);
    size_t n = static_cast<size_t>(m_contentSize);
    if (flags & 0x20000000) {
      std::fprintf(stream, "%.*s\n", static_cast<int>(n), reinterpret_cast<const char*>(bytes));
    } else {
      for (size_t line = 0; line < n; line += 20) {
        std::fprintf(stream, "\n%06d ", static_cast<int>(line));
        size_t stop = line + 20 < n ? line + 20 : n;
        for (size_t i = line; i < stop; ++i) std::fprintf(stream, "%02x ", bytes[i]);
        std::fprintf(stream, "    ");
        for (size_t i = line; i < stop; ++i) {
          std::fprintf(stream, "%c", bytes[i] >= 32 && bytes[i] <= 128 ? bytes[i] : '.');
        }
      }
      std::fprintf(stream, "\n");
    }
  }
  if (title) std::fprintf(stream, "}\n[%s] ended\n", title);
  return S_OK;
}
