#include "VEKSysSHProtocol.h"

#include <cstdio>
#include <cstring>

#include "VEKSockets.h"
#include "VEKSysHTTPRequest.h"
#include "VEKSysSHRequest.h"
#include "net/internal/HttpText.h"
#include "net/internal/HttpTrace.h"
#include "net/internal/SocketState.h"
#include "platform/base.h"

namespace {

constexpr char kIdentifier[] = "K3 SubHTTP Protocol";
constexpr size_t kHeadSize = 4096;
// A body is read into a buffer that grows as its bytes arrive, from at most this size, so
// that a length that the peer does not send never reserves memory.
constexpr uint64_t kFirstBodyPiece = 1 << 20;

void TraceText(const char* text) {
  if (vek::net::HttpTraceOn()) std::fprintf(stderr, "%s", text);
}

}  // namespace

namespace vek::net {
bool HttpTraceOn() {
  static const bool on = vekplat::EnvIsSet("VEKSysHTTPtrace");
  return on;
}
}  // namespace vek::net

void* VEKSysSHProtocol::operator new(size_t size) noexcept { return vekplat::Alloc(size); }
void VEKSysSHProtocol::operator delete(void* p) noexcept { vekplat::Free(p); }

VEKSysSHProtocol::VEKSysSHProtocol() : m_count(1) {}
VEKSysSHProtocol::VEKSysSHProtocol(const VEKSysSHProtocol& other)
    : VEKISysSockProtocols(), m_count(other.m_count.load()) {}
VEKSysSHProtocol::~VEKSysSHProtocol() = default;

const char* VEKSysSHProtocol::Identifier() { return kIdentifier; }
const char* VEKSysSHProtocol::GetProtocolId() { return kIdentifier; }

VEKSysSPResult VEKSysSHProtocol::Check(VEKISysSockProtocolRq* request, VEKSysSPOperation) {
  if (!request || request->GetProtocolId() != kIdentifier) return VEKSysSPFailed;
  return VEKSysSPOK;
}

VEKSysSPResult VEKSysSHProtocol::StartSend(VEKSockets*, VEKISysSockProtocolRq* request, int* flags,
                                           void** buffer, unsigned* length, void**) {
  // A message that cannot be written is a failure: reported as sent, its answer would be
  // awaited for ever.
  auto* message = dynamic_cast<VEKSysHTTPRequest*>(request);
  uint32_t size = 0;
  if (!message || message->GetFullMessageSize(&size) != S_OK) return VEKSysSPFailed;
  if (size == 0) return VEKSysSPOK;
  char* text = static_cast<char*>(vekplat::Alloc(size_t{size} + 1));
  if (!text) return VEKSysSPFailed;
  text[size] = '\0';
  if (message->GetFullMessage(text, size + 1, nullptr) != S_OK) {
    vekplat::Free(text);
    return VEKSysSPFailed;
  }
  *buffer = text;
  *length = size;
  *flags |= VEKSysSPFlagFinished | VEKSysSPFlagWriteBuffer;
  return VEKSysSPOK;
}

VEKSysSPResult VEKSysSHProtocol::Send(VEKSockets*, VEKISysSockProtocolRq*, int* flags, void**,
                                      unsigned*, void**, int) {
  *flags = VEKSysSPFlagFinished;
  return VEKSysSPOK;
}

VEKSysSPResult VEKSysSHProtocol::EndSend(VEKSockets*, VEKISysSockProtocolRq*, int* flags, void**,
                                         unsigned*, void**, int) {
  *flags = VEKSysSPFlagFinished;
  return VEKSysSPOK;
}

VEKSysSPResult VEKSysSHProtocol::ReleaseData(int, void** buffer, void**, int) {
  if (buffer) {
    vekplat::Free(*buffer);
    *buffer = nullptr;
  }
  return VEKSysSPOK;
}

VEKSysSPResult VEKSysSHProtocol::PreConnect(VEKSockets*, VEKISysSockProtocolRq* request, int* flags,
                                            char* host, unsigned short* port) {
  if (Check(request, VEKSysSPOperationExchange) != VEKSysSPOK) return VEKSysSPFailed;
  auto* message = dynamic_cast<VEKSysHTTPRequest*>(request);
  uint16_t target = 0;
  if (!message || message->GetTarget(host, 257, &target) != S_OK) return VEKSysSPFailed;
  *port = target;
  *flags |= VEKSysSPFlagConnect;
  return VEKSysSPOK;
}

VEKSysSPResult VEKSysSHProtocol::PostConnect(VEKSockets*, VEKISysSockProtocolRq*, int*) { return VEKSysSPOK; }
VEKSysSPResult VEKSysSHProtocol::Close(VEKSockets*, int) { return VEKSysSPOK; }
int VEKSysSHProtocol::CheckPolicy(VEKSysSPPolicy policy) { return (static_cast<int>(policy) % 2) ? 0 : 1; }
VEKSysSPResult VEKSysSHProtocol::Wait(int, VEKISysSockProtocolRq*, VEKSockets*) { return VEKSysSPNotHandled; }
VEKSysSPResult VEKSysSHProtocol::Operate(VEKISysSockProtocolRq*, int, void*) { return VEKSysSPNotHandled; }

int VEKSysSHProtocol::AddRef(int) { return ++m_count; }

int VEKSysSHProtocol::Release(int) {
  int count = m_count.load();
  while (count >= 1 && !m_count.compare_exchange_weak(count, count - 1)) {
  }
  if (count < 1) return count;
  if (count == 1) delete this;
  return count - 1;
}

namespace {

// Reads one line (through its LF) after the held bytes; false when the room ends first or
// a read fails (rc then holds the socket's code).
bool ReadLine(VEKSockets* socket, char* head, size_t& held, int& rc) {
  while (held < kHeadSize) {
    rc = socket->BasicReceive(head + held, 1, 0);
    if (rc != VEKSOCK_OK) return false;
    if (head[held++] == '\n') return true;
  }
  rc = VEKSOCK_RECEIVE_INCOMPLETE;
  return false;
}

// The body of length bytes: held bytes first, the rest from the socket, into a buffer
// that grows as the bytes come. Null on failure (rc holds the code).
char* ReadBody(VEKSockets* socket, const char* held, uint64_t heldLength, uint64_t length, int& rc) {
  uint64_t capacity = length < kFirstBodyPiece ? length : kFirstBodyPiece;
  if (capacity < heldLength) capacity = heldLength;
  char* body = static_cast<char*>(vekplat::Alloc(static_cast<size_t>(capacity) + 1));
  if (!body) {
    rc = VEKSOCK_RECEIVE_INCOMPLETE;
    return nullptr;
  }
  std::memcpy(body, held, static_cast<size_t>(heldLength));
  uint64_t have = heldLength;
  while (have < length) {
    if (have == capacity) {
      uint64_t larger = capacity * 2 < length ? capacity * 2 : length;
      char* grown = static_cast<char*>(vekplat::Alloc(static_cast<size_t>(larger) + 1));
      if (!grown) {
        vekplat::Free(body);
        rc = VEKSOCK_RECEIVE_INCOMPLETE;
        return nullptr;
      }
      std::memcpy(grown, body, static_cast<size_t>(have));
      vekplat::Free(body);
      body = grown;
      capacity = larger;
    }
    uint64_t piece = capacity - have;
    if (piece > 0x7FFFFFFF) piece = 0x7FFFFFFF;
    rc = socket->BasicReceive(body + have, static_cast<unsigned>(piece), 0);
    if (rc != VEKSOCK_OK) {
      vekplat::Free(body);
      return nullptr;
    }
    have += piece;
  }
  body[length] = '\0';
  rc = VEKSOCK_OK;
  return body;
}

}  // namespace

VEKSysSPResult VEKSysSHProtocol::Receive(VEKSockets* socket, VEKISysSockProtocolRq** request,
                                         int* flags, int* code) {
  if (!socket || !request) return VEKSysSPFailed;
  VEKSysHTTPRequest* message = nullptr;
  if (*request) {
    message = dynamic_cast<VEKSysHTTPRequest*>(*request);
    if (!message) return VEKSysSPFailed;
  } else {
    message = new VEKSysSHRequest;
    if (!message) return VEKSysSPFailed;
  }
  // Every failure destroys the request (also the caller's) and reports the socket's code;
  // what is left of the message is unread, so the connection is closed.
  auto fail = [&](int rc) {
    delete message;
    *request = nullptr;
    if (code && rc != VEKSOCK_OK) *code = rc;
    if (flags) *flags |= VEKSysSPFlagClose;
    TraceText("SHP:rcv:ko\n");
    std::fflush(stderr);
    return VEKSysSPFailed;
  };

  // The head: what is queued is looked at first and only the bytes up to the empty line
  // are taken, so that nothing after the message is consumed.
  char head[kHeadSize + 1];
  size_t held = 0;
  size_t headEnd = 0;
  const int handle = socket->GetHandler();
  if (handle == -1) return fail(VEKSOCK_NOT_OPEN);
  while (held < kHeadSize) {
    int rc = socket->Wait(-1);
    if (rc != VEKSOCK_OK) return fail(rc);
    intptr_t n = vek::net::PeekQueued(static_cast<SOCKET>(handle), head + held, kHeadSize - held);
    // The end before the first byte: the peer closed without answering (VEKSOCK_CLOSED).
    if (n <= 0) return fail(n == 0 && held == 0 ? VEKSOCK_CLOSED : VEKSOCK_RECEIVE_FAILED);
    size_t from = held >= 3 ? held - 3 : 0;
    const char* end = vek::net::FindInRange(head + from, held + static_cast<size_t>(n) - from, "\r\n\r\n");
    size_t take = end ? static_cast<size_t>(end + 4 - head) - held : static_cast<size_t>(n);
    rc = socket->BasicReceive(head + held, static_cast<unsigned>(take), 0);
    if (rc != VEKSOCK_OK) return fail(rc);
    held += take;
    if (end) {
      headEnd = held;
      break;
    }
  }
  head[held] = '\0';
  if (vek::net::HttpTraceOn()) {
    std::fprintf(stderr, "Buffer=:%s:\n", head);
    for (size_t i = 0; i < held; ++i) std::fprintf(stderr, "%02x ", static_cast<unsigned char>(head[i]));
    std::fprintf(stderr, "\n");
  }
  if (headEnd == 0) return fail(VEKSOCK_RECEIVE_INCOMPLETE);

  size_t skip = 0;
  while (skip < held && (head[skip] == '\r' || (head[skip] == '\n' && skip < 4))) ++skip;
  HRESULT parsed = message->SetHeader(head + skip, static_cast<uint32_t>(held - skip));
  if (parsed == E_INVALIDARG) return fail(VEKSOCK_RECEIVE_INCOMPLETE);
  const bool chunked = message->IsChunked() != 0;

  if (chunked && message->GetChunkOffset() == 0) {
    // The first chunk-size line follows the head.
    size_t lineStart = held;
    int rc = VEKSOCK_OK;
    if (!ReadLine(socket, head, held, rc)) {
      if (code) *code = rc;
      if (vek::net::HttpTraceOn()) std::fprintf(stderr, "Error receiving begining of body rc=%x\n", static_cast<unsigned>(rc));
      return fail(rc);
    }
    head[held] = '\0';
    parsed = message->SetFirstChunkLine(head + lineStart, held - lineStart);
    if (parsed == E_INVALIDARG) return fail(VEKSOCK_RECEIVE_INCOMPLETE);
  }
  uint64_t length = message->m_contentLength;
  if (chunked && parsed != S_OK) {
    if (vek::net::HttpTraceOn()) {
      std::fprintf(stderr, "CHUNK WARNING ProtoErr=%x\n", static_cast<unsigned>(parsed));
      if (length == 0) {
        std::fprintf(stderr, "CHUNK WARNING : first chunk is empty \n");
        std::fprintf(stderr, "CHUNK WARNING : empty chunked message detected\n");
      }
    }
    if (length == 0) {
      // The empty last chunk: its trailer lines end with an empty line.
      for (;;) {
        size_t lineStart = held;
        int rc = VEKSOCK_OK;
        if (!ReadLine(socket, head, held, rc)) return fail(rc);
        if (held - lineStart <= 2) break;
      }
    }
  }

  VEKSysSHMethod method = VEKSysSHNoMethod;
  message->GetMethod(&method);
  VEKSysSHStatus status = VEKSysSH400;
  message->GetStatus(&status);
  if (method == VEKSysSHAnswer && status == VEKSysSH100) {
    std::fprintf(stderr, "WARNING  : status 100 continue  content-length=%d  ProtoErr=%x\n",
                 static_cast<int>(length), static_cast<unsigned>(parsed));
  }
  if (message->IsAnswerToHeadRequest()) length = 0;
  if (length > VEKSysHTTPRequest::GetMaxContentLength()) return fail(VEKSOCK_RECEIVE_INCOMPLETE);
  if (chunked && length == 0) TraceText("CHUNK WARNING : empty message\n");

  const size_t bodyStart = headEnd + (chunked ? static_cast<size_t>(message->GetChunkOffset()) : 0);
  const uint64_t available = held > bodyStart ? held - bodyStart : 0;
  if (length != 0) {
    if (available >= length) {
      if (message->SetContent(head + bodyStart, length, 1) != S_OK) return fail(VEKSOCK_RECEIVE_INCOMPLETE);
    } else {
      int rc = VEKSOCK_OK;
      char* body = ReadBody(socket, head + bodyStart, available, length, rc);
      if (!body) return fail(rc);
      message->SetContent(body, length, 0);
    }
  }

  if (method == VEKSysSHNoMethod && !chunked && std::strncmp(head + skip, "TRACE ", 6) == 0) {
    // Echoed at once, in one write.
    const size_t headLength = headEnd - skip;
    char line[160];
    int n = std::snprintf(line, sizeof line, "HTTP/1.1 200 OK\r\nUser-Agent:%s\r\nContent-Length:%d\r\n\r\n",
                          " ZIDovu/1.0", static_cast<int>(headLength + length));
    void* body = nullptr;
    uint32_t bodyLength = 0;
    int owned = 0;
    message->TransmitContent(&body, &bodyLength, &owned, 1);
    size_t total = static_cast<size_t>(n) + headLength + bodyLength;
    char* echo = static_cast<char*>(vekplat::Alloc(total));
    if (echo) {
      std::memcpy(echo, line, static_cast<size_t>(n));
      std::memcpy(echo + n, head + skip, headLength);
      if (bodyLength) std::memcpy(echo + n + headLength, body, bodyLength);
      (void)socket->BasicSend(echo, static_cast<unsigned>(total));
      vekplat::Free(echo);
    }
    delete message;
    *request = nullptr;
    TraceText("SHP:rcv:ok\n");
    return VEKSysSPOK;
  }

  *request = message;
  TraceText("SHP:rcv:ok\n");
  std::fflush(stderr);
  return VEKSysSPOK;
}
