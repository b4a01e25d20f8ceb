#include "VEKSocketConnector.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "VEKSockets.h"
#include "VEKThreads.h"
#include "net/internal/SocketState.h"
#include "platform/base.h"
#include "platform/sockets.h"

// One listening socket; the primary record may link a second one (another family).
struct VEKConnectorRecord {
  int status = VEKSOCK_NOT_DECLARED;
  SOCKET handle = INVALID_SOCKET;
  uint16_t port = 0;  // network order
  char host[256] = {};
  int backlog = 0;
  uint32_t thread = 0;
  int familyFilter = 0;
  SOCKET pending = INVALID_SOCKET;
  VEKConnectorRecord* next = nullptr;
};

namespace {

int HandleAsInt(SOCKET s) { return s == INVALID_SOCKET ? -1 : static_cast<int>(s); }

void CloseRecordHandle(VEKConnectorRecord* r, int status) {
  if (r->handle != INVALID_SOCKET) vekplat::CloseSocket(r->handle);
  r->handle = INVALID_SOCKET;
  r->status = status;
}

// Listens on the record's bound socket and reads back the port the system chose.
void Listen(VEKConnectorRecord* r) {
  if (vekplat::ListenSocket(r->handle, r->backlog) != 0) {
    vekplat::PrintSocketError("VEKSocketConnector::Declare : listen");
    CloseRecordHandle(r, VEKSOCK_LISTEN_FAILED);
    return;
  }
  vekplat::SocketAddress bound{};
  if (vekplat::GetSocketName(r->handle, &bound) != 0) {
    vekplat::PrintSocketError("VEKSocketConnector::DECLARE : getsockname()");
    CloseRecordHandle(r, VEKSOCK_ADDRESS_FAILED);
    return;
  }
  char service[33];
  if (vekplat::GetNumericService(&bound, service, sizeof service) != 0) {
    vekplat::PrintSocketError("VEKSocketConnector::DECLARE : getnameinfo()");
    CloseRecordHandle(r, VEKSOCK_ADDRESS_FAILED);
    return;
  }
  r->port = vek::net::HostToNetwork16(static_cast<uint16_t>(std::atoi(service)));
  if (vekplat::GetHostName(r->host, sizeof r->host) != 0) r->host[0] = '\0';
  (void)vekplat::SetNonInheritable(r->handle);
  r->thread = VEKThreads::GetCurrentThreadId();
  r->status = 0;
}

}  // namespace

void* VEKSocketConnector::operator new(size_t size) noexcept { return vekplat::Alloc(size); }
void VEKSocketConnector::operator delete(void* p) noexcept { vekplat::Free(p); }

VEKSocketConnector::VEKSocketConnector(uint16_t port, int backlog, int familyFilter)
    : m_records(nullptr) {
  vek::net::StartSocketLayer();
  m_records = vekplat::New<VEKConnectorRecord>();
  if (!m_records) return;
  m_records->port = vek::net::HostToNetwork16(port);
  m_records->backlog = backlog;
  m_records->familyFilter = familyFilter;
}

VEKSocketConnector::VEKSocketConnector() : VEKSocketConnector(0, 10, vekplat::VEK_AF_INET) {}

VEKSocketConnector::~VEKSocketConnector() {
  VEKConnectorRecord* r = m_records;
  while (r) {
    VEKConnectorRecord* next = r->next;
    if (r->handle != INVALID_SOCKET) vekplat::CloseSocket(r->handle);
    vekplat::Delete(r);
    r = next;
  }
}

int VEKSocketConnector::Declare(const char* host) {
  VEKConnectorRecord* primary = m_records;
  if (!primary) return VEKSOCK_NO_STATE;
  primary->status = VEKSOCK_DECLARING;
  char service[16];
  std::snprintf(service, sizeof service, "%d", vek::net::NetworkToHost16(primary->port));
  vekplat::AddressInfo* list = nullptr;
  if (vekplat::GetAddressInfo(host, service, vekplat::VEK_AF_UNSPEC, vekplat::VEK_SOCK_STREAM,
                              true, &list) != 0) {
    primary->status = VEKSOCK_LISTEN_FAILED;
    return VEKSOCK_LISTEN_FAILED;
  }
  SOCKET bound[2] = {INVALID_SOCKET, INVALID_SOCKET};
  int count = 0;
  for (vekplat::AddressInfo* a = list; a && count < 2; a = a->next) {
    if (primary->familyFilter != 0 && a->family != primary->familyFilter) continue;
    SOCKET s = vekplat::OpenSocket(a->family, a->socktype, a->protocol);
    if (s == INVALID_SOCKET) {
      vekplat::PrintSocketError("VEKSocketConnector::Declare : socket");
      continue;
    }
    if (vekplat::SetListenerAddressReuse(s, 0) != 0) {
      vekplat::PrintSocketError("VEKSocketConnector::Declare : setsockopt");
      vekplat::CloseSocket(s);
      continue;
    }
    vekplat::SetAddressPort(&a->address, primary->port);
    if (vekplat::BindAddress(s, &a->address) != 0) {
      vekplat::CloseSocket(s);
      continue;
    }
    bound[count++] = s;
  }
  if (count == 0) {
    std::fprintf(stderr, "erreur %d v4%d  v6%d %p\n", vekplat::WSAGetLastError(), -1, -1,
                 static_cast<void*>(nullptr));
    vekplat::PrintSocketError("VEKSocketConnector::Declare : bind");
    vekplat::FreeAddressInfo(list);
    primary->status = VEKSOCK_BIND_FAILED;
    return VEKSOCK_BIND_FAILED;
  }
  primary->handle = bound[0];
  if (count == 2) {
    VEKConnectorRecord* second = vekplat::New<VEKConnectorRecord>();
    if (second) {
      second->status = primary->status;
      second->port = primary->port;
      second->backlog = primary->backlog;
      second->familyFilter = primary->familyFilter;
      second->handle = bound[1];
      primary->next = second;
    } else {
      vekplat::CloseSocket(bound[1]);
    }
  }
  for (VEKConnectorRecord* r = primary; r; r = r->next) Listen(r);
  vekplat::FreeAddressInfo(list);
  if (primary->handle != INVALID_SOCKET) return VEKSOCK_OK;
  VEKConnectorRecord* second = primary->next;
  if (second && second->handle == INVALID_SOCKET) {
    vekplat::Delete(second);
    primary->next = nullptr;
  }
  return primary->status;
}

int VEKSocketConnector::DeclareAs(const char* service, uint16_t* outPort, int declareNow,
                                  const char* protocol) {
  if (!service) return VEKSOCK_BAD_ARGUMENT;
  uint16_t port = 0;
  if (!vekplat::GetServicePort(service, protocol, &port)) return VEKSOCK_NO_SERVICE;
  if (outPort) *outPort = vek::net::NetworkToHost16(port);
  if (!m_records) return VEKSOCK_NO_STATE;
  m_records->port = port;
  return declareNow ? Declare(nullptr) : VEKSOCK_OK;
}

int VEKSocketConnector::Select(int* timeoutMs) {
  VEKConnectorRecord* primary = m_records;
  if (!primary) return VEKSOCK_NO_STATE;
  if (primary->handle == INVALID_SOCKET || primary->status != 0) return VEKSOCK_NOT_LISTENING;
  vekplat::SocketSet set;
  vekplat::SocketSetZero(&set);
  vekplat::SocketSetAdd(&set, primary->handle);
  VEKConnectorRecord* second = primary->next;
  if (second && second->handle != INVALID_SOCKET) vekplat::SocketSetAdd(&set, second->handle);
  vekplat::SocketTimeout limit{};
  if (timeoutMs) limit = {*timeoutMs / 1000, (*timeoutMs % 1000) * 1000};
  int n = vekplat::Select(&set, nullptr, nullptr, timeoutMs ? &limit : nullptr);
  if (n < 1) return n;
  if (vekplat::SocketSetIsSet(&set, primary->handle)) primary->pending = primary->handle;
  if (second && second->handle != INVALID_SOCKET && vekplat::SocketSetIsSet(&set, second->handle)) {
    primary->pending = second->handle;
  }
  return n;
}

int VEKSocketConnector::Accept(VEKSockets** out) {
  VEKConnectorRecord* primary = m_records;
  if (!primary) return VEKSOCK_NO_STATE;
  if (!out) return VEKSOCK_BAD_ARGUMENT;
  *out = nullptr;
  if (primary->handle == INVALID_SOCKET || primary->status != 0) return VEKSOCK_NOT_LISTENING;
  if (primary->pending == INVALID_SOCKET && Select(nullptr) < 1) return VEKSOCK_ACCEPT_FAILED;
  SOCKET accepted = vekplat::AcceptSocket(primary->pending);
  if (accepted == INVALID_SOCKET) return VEKSOCK_ACCEPT_FAILED;
  primary->pending = INVALID_SOCKET;
  VEKSockets* socket = new VEKSockets(HandleAsInt(accepted), this);
  if (socket && socket->GetHandler() == -1) {  // its state record could not be allocated
    delete socket;
    socket = nullptr;
  }
  if (!socket) vekplat::CloseSocket(accepted);
  *out = socket;
  return VEKSOCK_OK;
}

int VEKSocketConnector::GetHandler() const {
  const VEKConnectorRecord* primary = m_records;
  if (!primary) return -1;
  if (primary->pending != INVALID_SOCKET) return HandleAsInt(primary->pending);
  const VEKConnectorRecord* second = primary->next;
  if (primary->familyFilter == 0 && second) {
    int a = HandleAsInt(primary->handle);
    int b = HandleAsInt(second->handle);
    return a > b ? a : b;
  }
  return primary->status == 0 ? HandleAsInt(primary->handle) : -1;
}

uint16_t VEKSocketConnector::GetPort() const {
  if (!m_records) return 65535;
  return vek::net::NetworkToHost16(m_records->port);
}
