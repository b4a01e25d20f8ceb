#include "VEKSockets.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "VEKSocketConnector.h"
#include "net/internal/SocketState.h"
#include "net/internal/SocketTrace.h"
#include "platform/base.h"
#include "platform/sockets.h"

using vek::net::TraceAddr;

namespace {

constexpr unsigned kPeekLimit = 256000;

// The local host name, read by the first Connect that succeeds in reading it.
struct LocalHost {
  std::mutex lock;
  bool known = false;
  char name[256] = {};
};
constinit LocalHost g_localHost{};

bool ReadLocalHostName(char* out, size_t size) {
  LocalHost& h = g_localHost;
  std::lock_guard<std::mutex> guard(h.lock);
  if (!h.known) {
    if (vekplat::GetHostName(h.name, sizeof h.name) != 0) return false;
    h.known = true;
  }
  size_t n = std::strlen(h.name);
  if (n >= size) n = size - 1;
  std::memcpy(out, h.name, n);
  out[n] = '\0';
  return true;
}

bool IsOpen(const VEKSocketState* s) { return s->status == 0; }

// select() for readability with a time-out in milliseconds (-1: none); false when the
// poll failed. rc: 0 readable, VEKSOCK_TIMEOUT, or VEKSOCK_NOT_OPEN.
bool WaitReadable(SOCKET handle, int timeoutMs, int& rc) {
  vekplat::SocketSet set;
  vekplat::SocketSetZero(&set);
  vekplat::SocketSetAdd(&set, handle);
  vekplat::SocketTimeout limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  int n = vekplat::Select(&set, nullptr, nullptr, timeoutMs == -1 ? nullptr : &limit);
  if (n < 0) {
    rc = VEKSOCK_NOT_OPEN;
    return false;
  }
  rc = n == 0 ? VEKSOCK_TIMEOUT : VEKSOCK_OK;
  return true;
}

}  // namespace

void* VEKSockets::operator new(size_t size) noexcept { return vekplat::Alloc(size); }
void VEKSockets::operator delete(void* p) noexcept { vekplat::Free(p); }

VEKSockets::VEKSockets() : VEKSockets(-1, nullptr) {}

VEKSockets::VEKSockets(int handle, VEKSocketConnector* connector) : m_state(nullptr) {
  VEK_SOCK_TRACE("VEKSockets::VEKSockets");
  m_state = vekplat::New<VEKSocketState>();
  if (!m_state) return;
  m_state->handle = handle < 0 ? INVALID_SOCKET : static_cast<SOCKET>(handle);
  if (m_state->handle != INVALID_SOCKET) (void)vekplat::SetNonInheritable(m_state->handle);
  if (connector) {
    m_state->origin = kOriginAccepted;
    m_state->port = vek::net::HostToNetwork16(connector->GetPort());
    m_state->status = 0;
    m_state->connector = connector;
  }
}

VEKSockets::~VEKSockets() {
  VEK_SOCK_TRACE("VEKSockets::~VEKSockets");
  if (!m_state) return;
  Close();
  if (m_state->handle != INVALID_SOCKET) vekplat::CloseSocket(m_state->handle);
  if (m_state->plugin) m_state->plugin->Release(1);
  vekplat::Delete(m_state);
}

int VEKSockets::Connect(uint16_t port, const char* host) {
  VEK_SOCK_TRACE("VEKSockets::Connect (Host=<%s>, Port=<%d>)", host ? host : "NULL", port);
  vek::net::StartSocketLayer();
  VEKSocketState* s = m_state;
  if (!s) return VEKSOCK_NO_STATE;
  if (s->handle != INVALID_SOCKET || s->origin == kOriginAccepted || s->status == 0) {
    return VEKSOCK_ALREADY_CONNECTED;
  }
  char localHost[256];
  if (!ReadLocalHostName(localHost, sizeof localHost)) return VEKSOCK_RESOLVE_FAILED;
  const char* node = host;
  if (node && std::strcmp(node, localHost) == 0) node = nullptr;

  char service[16];
  std::snprintf(service, sizeof service, "%d", port);
  vekplat::AddressInfo* list = nullptr;
  int rc = vekplat::GetAddressInfo(node, service, s->family, vekplat::VEK_SOCK_STREAM, false, &list);
  if (rc != 0) {
    if (vek::net::SocketTraceOn()) {
      char text[1024];
      vekplat::FormatSocketError(static_cast<uint32_t>(rc), text, sizeof text);
      VEK_SOCK_TRACE("VEKSockets::Connect (getaddrinfo failed <%s>)", text);
    }
    return VEKSOCK_RESOLVE_FAILED;
  }
  if (!list) return VEKSOCK_CONNECT_FAILED;

  SOCKET connected = INVALID_SOCKET;
  for (vekplat::AddressInfo* a = list; a; a = a->next) {
    SOCKET candidate = vekplat::OpenSocket(a->family, a->socktype, a->protocol);
    if (candidate == INVALID_SOCKET) continue;
    if (vekplat::SetNonInheritable(candidate) != 0) {
      VEK_SOCK_TRACE("VEKSockets::Connect (SetHandleInformation error %d)",
                     vekplat::WSAGetLastError());
    }
    if (vekplat::ConnectAddress(candidate, &a->address) == 0) {
      VEK_SOCK_TRACE("VEKSockets::Connect (connect ok)");
      connected = candidate;
      break;
    }
    VEK_SOCK_TRACE("VEKSockets::Connect (connect fail)");
    vekplat::CloseSocket(candidate);
  }
  vekplat::FreeAddressInfo(list);
  if (connected == INVALID_SOCKET) return VEKSOCK_CONNECT_FAILED;

  s->handle = connected;
  s->port = vek::net::HostToNetwork16(port);
  std::snprintf(s->host, sizeof s->host, "%s", node ? host : localHost);
  s->status = 0;
  VEK_SOCK_TRACE("VEKSockets::Connect (OK)");
  return VEKSOCK_OK;
}

int VEKSockets::ConnectTo(uint32_t address, uint16_t port) {
  VEK_SOCK_TRACE("VEKSockets::ConnectTo (Addr=<%x>, Port=<%d>)", address, port);
  vek::net::StartSocketLayer();
  VEKSocketState* s = m_state;
  if (!s) return VEKSOCK_NO_STATE;
  if (s->handle != INVALID_SOCKET || s->origin == kOriginAccepted || s->status == 0) {
    return VEKSOCK_ALREADY_CONNECTED;
  }
  SOCKET handle = vekplat::OpenTcpSocketIPv4();
  if (handle == INVALID_SOCKET) return VEKSOCK_NO_SOCKET;
  if (vekplat::ConnectIPv4(handle, vek::net::NetworkToHost32(address), port) != 0) {
    VEK_SOCK_TRACE("VEKSockets::ConnectTo (connect fail)");
    vekplat::CloseSocket(handle);
    return VEKSOCK_CONNECT_FAILED;
  }
  s->handle = handle;
  s->port = vek::net::HostToNetwork16(port);
  (void)vekplat::SetNonInheritable(handle);
  s->status = 0;
  VEK_SOCK_TRACE("VEKSockets::ConnectTo (OK)");
  return VEKSOCK_OK;
}

int VEKSockets::ConnectService(const char* service, const char* host, const char* protocol) {
  VEK_SOCK_TRACE("VEKSockets::ConnectService (Service=<%s>, Host=<%s>, Proto=<%s>)",
                 service ? service : "NULL", host ? host : "NULL", protocol ? protocol : "NULL");
  if (!service) return VEKSOCK_BAD_ARGUMENT;
  uint16_t port = 0;
  if (!vekplat::GetServicePort(service, protocol, &port)) return VEKSOCK_NO_SERVICE;
  return Connect(vek::net::NetworkToHost16(port), host);
}

int VEKSockets::Close() {
  VEK_SOCK_TRACE("VEKSockets::Close");
  VEKSocketState* s = m_state;
  if (!s) return VEKSOCK_CLOSE_NOT_OPEN;
  if (s->plugin) s->plugin->Close(this, 0);
  // A socket that a plug-in opened without a connection is closed as well.
  bool wasOpen = s->handle != INVALID_SOCKET;
  if (wasOpen) vekplat::CloseSocket(s->handle);
  s->handle = INVALID_SOCKET;
  s->status = VEKSOCK_CLOSED;
  s->origin = kOriginClient;
  s->pendingTextLength = -1;
  return wasOpen ? VEKSOCK_OK : VEKSOCK_CLOSE_NOT_OPEN;
}

int VEKSockets::BasicSend(const void* data, unsigned length) {
  VEK_SOCK_TRACE("VEKSockets::BasicSend (Buff=<" VEK_SOCK_ADDR ">, Len=<%d>)", TraceAddr(data),
                 static_cast<int>(length));
  VEKSocketState* s = m_state;
  if (!s) return VEKSOCK_NO_STATE;
  if (!IsOpen(s)) return VEKSOCK_NOT_OPEN;
  if (length == 0) return VEKSOCK_OK;
  if (!data) return VEKSOCK_SEND_INCOMPLETE;
  // One call for all of it where the system takes it: pieces would leave a short last
  // write that waits for the peer's acknowledgement (Nagle).
  const auto* bytes = static_cast<const unsigned char*>(data);
  unsigned sent = 0;
  while (sent < length) {
    intptr_t n = vekplat::SendSome(s->handle, bytes + sent, length - sent);
    if (n < 0) return VEKSOCK_SEND_FAILED;
    if (n == 0) return VEKSOCK_SEND_INCOMPLETE;
    sent += static_cast<unsigned>(n);
  }
  return VEKSOCK_OK;
}

int VEKSockets::BasicReceive(void* buffer, unsigned length, int flag) {
  VEK_SOCK_TRACE("VEKSockets::BasicReceive (Buff=<" VEK_SOCK_ADDR ">, Len=<%d>, Flag=<%x>)",
                 TraceAddr(buffer), static_cast<int>(length), flag);
  VEKSocketState* s = m_state;
  if (!s) return VEKSOCK_NO_STATE;
  if (!IsOpen(s)) return VEKSOCK_NOT_OPEN;
  if (!buffer) return VEKSOCK_RECEIVE_INCOMPLETE;
  if (length == 0) return VEKSOCK_OK;
  if (flag == -1) {
    intptr_t n = vekplat::ReceiveSome(s->handle, buffer, length, vekplat::kReceivePeek);
    if (n <= 0) return VEKSOCK_RECEIVE_FAILED;
    return static_cast<unsigned>(n) == length ? VEKSOCK_OK : VEKSOCK_RECEIVE_INCOMPLETE;
  }
  return vek::net::ReceiveExact(s->handle, buffer, length, nullptr);
}

int VEKSockets::Send(const void* data, unsigned length) {
  VEK_SOCK_TRACE("VEKSockets::Send (Buff=<" VEK_SOCK_ADDR ">, Len=<%d>)", TraceAddr(data),
                 static_cast<int>(length));
  VEKSocketState* s = m_state;
  if (!s) return VEKSOCK_NO_STATE;
  if (!IsOpen(s)) return VEKSOCK_NOT_OPEN;
  // Refused before anything is written, so that the stream keeps its framing.
  if (!data && length != 0) return VEKSOCK_SEND_INCOMPLETE;

  // The length and the payload leave in one system call: two writes would wait for the
  // peer's delayed acknowledgement (Nagle) before the second.
  unsigned char header[4];
  vek::net::StoreBigEndian32(header, length);
  const auto* bytes = static_cast<const unsigned char*>(data);
  const size_t total = size_t{4} + length;
  size_t sent = 0;
  while (sent < total) {
    intptr_t n = sent < 4 ? vekplat::SendTwo(s->handle, header + sent, 4 - sent, bytes, length)
                          : vekplat::SendSome(s->handle, bytes + (sent - 4), total - sent);
    if (n < 0) return VEKSOCK_SEND_FAILED;
    if (n == 0) return VEKSOCK_SEND_INCOMPLETE;
    sent += static_cast<size_t>(n);
  }
  // The poll after the payload can only fail for a handle the send just used when a
  // plug-in answers the wait; without one (and without the trace that shows the call) it
  // is left out.
  if (s->plugin || vek::net::SocketTraceOn()) {
    if (Wait(0) == VEKSOCK_NOT_OPEN) return VEKSOCK_NOT_OPEN;
  }
  return VEKSOCK_OK;
}

int VEKSockets::Receive(void* buffer, unsigned length, unsigned* outLength) {
  VEK_SOCK_TRACE("VEKSockets::Receive (Buff=<" VEK_SOCK_ADDR ">, Len=<%d>, oLen=<" VEK_SOCK_ADDR
                 ">)",
                 TraceAddr(buffer), static_cast<int>(length), TraceAddr(outLength));
  VEKSocketState* s = m_state;
  if (!s) return VEKSOCK_NO_STATE;
  if (!IsOpen(s)) return VEKSOCK_NOT_OPEN;
  unsigned char header[4];
  for (;;) {
    intptr_t n = vekplat::ReceiveSome(s->handle, header, 4,
                                      vekplat::kReceivePeek | vekplat::kReceiveWaitAll);
    if (n <= 0) return VEKSOCK_RECEIVE_FAILED;
    if (n == 4) break;
    // A short look-ahead that waited for all: the stream ended (or a signal came).
    if (vekplat::StreamEnded(s->handle)) return VEKSOCK_RECEIVE_FAILED;
  }
  const uint32_t size = vek::net::LoadBigEndian32(header);
  if (outLength) *outLength = size;
  if (size > length) return VEKSOCK_BUFFER_TOO_SMALL;
  if (size == 0) {
    size_t got = 0;
    return vek::net::ReceiveExact(s->handle, header, 4, &got);
  }
  if (!buffer) return VEKSOCK_RECEIVE_INCOMPLETE;
  // The length and the first part of the payload in one call.
  auto* bytes = static_cast<unsigned char*>(buffer);
  size_t first = size < vek::net::kMaxBytesPerCall - 4 ? size : vek::net::kMaxBytesPerCall - 4;
  intptr_t n = vekplat::ReceiveTwo(s->handle, header, 4, bytes, first, vekplat::kReceiveWaitAll);
  if (n < 4) {
    if (n <= 0) return VEKSOCK_RECEIVE_FAILED;
    size_t got = 0;
    if (vek::net::ReceiveExact(s->handle, header + n, 4 - static_cast<size_t>(n), &got) != 0) {
      return VEKSOCK_RECEIVE_FAILED;
    }
    n = 4;
  }
  size_t have = static_cast<size_t>(n) - 4;
  return vek::net::ReceiveExact(s->handle, bytes + have, size - have, nullptr);
}

int VEKSockets::SmartReceive(void* buffer, unsigned length, int timeoutMs, unsigned* outLength,
                             int flag) {
  VEK_SOCK_TRACE("VEKSockets::SmartReceive (Buff=<" VEK_SOCK_ADDR
                 ">, Len=<%d>, Timeout=<%d>, oLen=<" VEK_SOCK_ADDR ">, Flag=<%x>)",
                 TraceAddr(buffer), static_cast<int>(length), timeoutMs, TraceAddr(outLength),
                 flag);
  VEKSocketState* s = m_state;
  if (!s) return VEKSOCK_NO_STATE;
  if (!IsOpen(s)) return VEKSOCK_NOT_OPEN;
  if (length == 0) return VEKSOCK_OK;
  auto* bytes = static_cast<unsigned char*>(buffer);
  unsigned got = 0;
  bool waited = false;
  for (;;) {
    uint32_t waiting = 0;
    if (vekplat::BytesWaiting(s->handle, &waiting) != 0) return VEKSOCK_NOTHING_RECEIVED;
    unsigned n = waiting < length - got ? waiting : length - got;
    if (timeoutMs != 0 && waited && n == 0) break;  // readable with nothing: the peer closed
    if (n > 0) {
      int rc = BasicReceive(bytes + got, n, 0);
      if (rc != VEKSOCK_OK) return rc;
    }
    got += n;
    if (outLength) *outLength = got;
    if (got == length) return VEKSOCK_OK;
    if (timeoutMs == 0 || Wait(timeoutMs) == VEKSOCK_TIMEOUT) return VEKSOCK_PARTLY_RECEIVED;
    waited = true;
  }
  return got == 0 ? VEKSOCK_NOTHING_RECEIVED : VEKSOCK_PARTLY_RECEIVED;
}

int VEKSockets::Peek(char* buffer, int length, unsigned offset, int wait) {
  VEK_SOCK_TRACE("VEKSockets::Peek (Buff=<" VEK_SOCK_ADDR ">, Len=<%d>, Decal=<%d>, Wait=<%d>)",
                 TraceAddr(buffer), length, static_cast<int>(offset), wait);
  if (length < 0) return VEKSOCK_BAD_ARGUMENT;
  VEKSocketState* s = m_state;
  if (!s) return VEKSOCK_NO_STATE;
  // Compared without forming the sum, which could wrap around.
  if (offset > kPeekLimit || static_cast<unsigned>(length) > kPeekLimit - offset) {
    return VEKSOCK_RECEIVE_INCOMPLETE;
  }
  if (!buffer) return VEKSOCK_NOT_OPEN;
  const size_t total = static_cast<size_t>(length) + offset;
  if (total == 0) return VEKSOCK_OK;
  char* view = buffer;
  if (offset != 0) {
    view = static_cast<char*>(vekplat::Alloc(total));
    if (!view) return VEKSOCK_NOT_OPEN;
  }
  int rc = VEKSOCK_OK;
  for (;;) {
    intptr_t n = vekplat::ReceiveSome(s->handle, view, total,
                                      vekplat::kReceivePeek | vekplat::kReceiveWaitAll);
    if (n <= 0) {
      rc = VEKSOCK_RECEIVE_FAILED;
      break;
    }
    if (static_cast<size_t>(n) == total) break;
    if (vekplat::StreamEnded(s->handle)) {
      rc = VEKSOCK_RECEIVE_FAILED;
      break;
    }
  }
  if (offset != 0) {
    if (rc == VEKSOCK_OK) std::memcpy(buffer, view + offset, static_cast<size_t>(length));
    vekplat::Free(view);
  }
  return rc;
}

int VEKSockets::Wait(int timeoutMs) {
  VEK_SOCK_TRACE("VEKSockets::Wait (Timeout=<%d>)", timeoutMs);
  VEKSocketState* s = m_state;
  if (!s) return VEKSOCK_NO_STATE;
  if (s->plugin) {
    if (s->plugin->CheckPolicy(VEKSysSPPolicyOwnWait) == 0) return WaitWithProtocol(timeoutMs, nullptr);
    if (s->plugin->CheckPolicy(VEKSysSPPolicyPlainWait) == 0) return VEKSOCK_NO_STATE;
  }
  int rc;
  WaitReadable(s->handle, timeoutMs, rc);
  return rc;
}

int VEKSockets::SetOptions(VEKSocketOptions option) {
  VEK_SOCK_TRACE("VEKSockets::SetOptions (Options=<%x>)", static_cast<unsigned>(option));
  VEKSocketState* s = m_state;
  if (!s) return VEKSOCK_NO_STATE;
  switch (option) {
    case VEKSocketNoDelay:
      return vekplat::SetNoDelay(s->handle, 1) == 0 ? VEKSOCK_OK : VEKSOCK_NO_STATE;
    case VEKSocketIPv4: s->family = vekplat::VEK_AF_INET; return VEKSOCK_OK;
    case VEKSocketIPv6: s->family = vekplat::VEK_AF_INET6; return VEKSOCK_OK;
    case VEKSocketAnyFamily: s->family = vekplat::VEK_AF_UNSPEC; return VEKSOCK_OK;
  }
  return VEKSOCK_RECEIVE_INCOMPLETE;
}

int VEKSockets::SetProtocol(VEKSocketProtocol protocol) {
  VEK_SOCK_TRACE("VEKSockets::SetProtocol (Protocol=<%x>)", static_cast<unsigned>(protocol));
  if (m_state) m_state->textMode = 1;
  return VEKSOCK_OK;
}

int VEKSockets::GetHandler() const {
  if (!m_state || m_state->handle == INVALID_SOCKET) return -1;
  return static_cast<int>(m_state->handle);
}

uint16_t VEKSockets::GetPort() const {
  if (!m_state || !IsOpen(m_state)) return 65535;
  return vek::net::NetworkToHost16(m_state->port);
}

const char* VEKSockets::GetHost() const { return m_state ? m_state->host : nullptr; }
