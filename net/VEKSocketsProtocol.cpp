// The operations through which a VEKSockets drives its protocol plug-in.
#include <cstring>

#include "VEKSockets.h"
#include "net/internal/SocketState.h"
#include "net/internal/SocketTrace.h"

VEKISysSockProtocolRq::~VEKISysSockProtocolRq() = default;

namespace {
void ClearResult(VEKSysSPResult* result) {
  if (result) *result = VEKSysSPOK;
}
void StoreResult(VEKSysSPResult* result, VEKSysSPResult value) {
  if (result) *result = value;
}
// The plug-in's answer for a request it is to carry: 0, or VEKSOCK_PROTOCOL_REFUSED with
// the answer stored.
int CheckRequest(VEKISysSockProtocols* plugin, VEKISysSockProtocolRq* request, VEKSysSPResult* result) {
  VEKSysSPResult r = plugin->Check(request, VEKSysSPOperationExchange);
  if (r == VEKSysSPOK) return VEKSOCK_OK;
  StoreResult(result, r);
  return VEKSOCK_PROTOCOL_REFUSED;
}
}  // namespace

int VEKSockets::SetExternalProtocol(VEKISysSockProtocols* protocol) {
  VEK_SOCK_TRACE("VEKSockets::SetExternalProtocol");
  VEKSocketState* s = m_state;
  if (!s) return VEKSOCK_NO_STATE;
  if (!protocol) return VEKSOCK_NO_PROTOCOL;
  if (s->plugin && s->plugin != protocol) return VEKSOCK_PROTOCOL_ATTACHED;
  s->plugin = protocol;
  protocol->AddRef(1);
  return VEKSOCK_OK;
}

const char* VEKSockets::GetExternalProtocolId() {
  VEK_SOCK_TRACE("VEKSockets::GetExternalProtocolId");
  if (!m_state || !m_state->plugin) return nullptr;
  return m_state->plugin->GetProtocolId();
}

VEKSysSPResult VEKSockets::ExtOperation(VEKISysSockProtocolRq* request, int operation, void* data) {
  VEK_SOCK_TRACE("VEKSockets::ExtOperation");
  if (!m_state || !m_state->plugin) return VEKSysSPNotHandled;
  return m_state->plugin->Operate(request, operation, data);
}

int VEKSockets::ConnectWithProtocol(VEKISysSockProtocolRq* request, VEKSysSPResult* result) {
  VEK_SOCK_TRACE("VEKSockets::ConnectWithProtocol");
  ClearResult(result);
  VEKSocketState* s = m_state;
  if (!s) return VEKSOCK_NO_STATE;
  if (s->handle != INVALID_SOCKET || s->origin == kOriginAccepted) return VEKSOCK_ALREADY_CONNECTED;
  if (!request) return VEKSOCK_PROTOCOL_REFUSED;
  VEKISysSockProtocols* plugin = s->plugin;
  if (!plugin) return VEKSOCK_NO_PROTOCOL;
  if (int rc = CheckRequest(plugin, request, result)) return rc;
  int flags = 0;
  unsigned short port = 0;
  char host[257];
  std::memset(host, 0, sizeof host);
  VEKSysSPResult r = plugin->PreConnect(this, request, &flags, host, &port);
  if (r != VEKSysSPOK) {
    StoreResult(result, r);
    return VEKSOCK_PROTOCOL_REFUSED;
  }
  host[sizeof host - 1] = '\0';
  if (flags & VEKSysSPFlagConnect) {
    int rc = Connect(port, host);
    if (rc != VEKSOCK_OK) return rc;
  } else {
    s->status = 0;  // open without a TCP connection
  }
  r = plugin->PostConnect(this, request, &flags);
  if (flags & VEKSysSPFlagClose) Close();
  if (r == VEKSysSPOK) return s->status == 0 ? VEKSOCK_OK : VEKSOCK_CONNECT_FAILED;
  StoreResult(result, r);
  return VEKSOCK_PROTOCOL_REFUSED;
}

int VEKSockets::SendWithProtocol(VEKISysSockProtocolRq* request, VEKSysSPResult* result) {
  VEK_SOCK_TRACE("VEKSockets::SendWithProtocol");
  ClearResult(result);
  VEKSocketState* s = m_state;
  if (!s) return VEKSOCK_NO_STATE;
  if (!request) return VEKSOCK_PROTOCOL_REFUSED;
  VEKISysSockProtocols* plugin = s->plugin;
  if (!plugin) return VEKSOCK_NO_PROTOCOL;
  if (int rc = CheckRequest(plugin, request, result)) return rc;
  int flags = 0;
  void* buffer = nullptr;
  unsigned length = 0;
  void* context = nullptr;
  VEKSysSPResult start = plugin->StartSend(this, request, &flags, &buffer, &length, &context);
  VEKSysSPResult last = VEKSysSPOK;
  int sendError = VEKSOCK_OK;
  int pass = 0;
  for (;;) {
    if (flags & VEKSysSPFlagWriteBuffer) {
      int rc = BasicSend(buffer, length);
      if (rc != VEKSOCK_OK) {
        flags |= VEKSysSPFlagWriteFailed;
        sendError = rc;
      }
    }
    ++pass;
    if ((flags & VEKSysSPFlagFinished) || start != VEKSysSPOK || last != VEKSysSPOK ||
        sendError != VEKSOCK_OK) {
      break;
    }
    last = plugin->Send(this, request, &flags, &buffer, &length, &context, pass);
    if (last != VEKSysSPOK) flags |= VEKSysSPFlagSendFailed;
  }
  VEKSysSPResult end = plugin->EndSend(this, request, &flags, &buffer, &length, &context, pass);
  if (flags & VEKSysSPFlagClose) Close();
  plugin->ReleaseData(flags, &buffer, &context, pass);
  if (start == VEKSysSPOK && end == VEKSysSPOK && last == VEKSysSPOK) return sendError;
  StoreResult(result, VEKSysSPFailed);
  return VEKSOCK_PROTOCOL_SEND;
}

int VEKSockets::ReceiveWithProtocol(VEKISysSockProtocolRq** request, VEKSysSPResult* result) {
  VEK_SOCK_TRACE("VEKSockets::ReceiveWithProtocol");
  ClearResult(result);
  VEKSocketState* s = m_state;
  if (!s) return VEKSOCK_NO_STATE;
  if (!request) return VEKSOCK_PROTOCOL_REFUSED;
  VEKISysSockProtocols* plugin = s->plugin;
  if (!plugin) return VEKSOCK_NO_PROTOCOL;
  if (*request) {
    if (int rc = CheckRequest(plugin, *request, result)) return rc;
  }
  int flags = 0;
  int code = 0;
  VEKSysSPResult r = plugin->Receive(this, request, &flags, &code);
  if (flags & VEKSysSPFlagClose) Close();
  if (r != VEKSysSPOK) StoreResult(result, r);
  return code;
}

int VEKSockets::WaitWithProtocol(int timeoutMs, VEKISysSockProtocolRq* request) {
  VEK_SOCK_TRACE("VEKSockets::WaitWithProtocol (Timeout=<%d>, Proto=<" VEK_SOCK_ADDR ">)",
                 timeoutMs, vek::net::TraceAddr(request));
  VEKSocketState* s = m_state;
  if (!s) return VEKSOCK_NO_STATE;
  VEKISysSockProtocols* plugin = s->plugin;
  if (!plugin || plugin->CheckPolicy(VEKSysSPPolicyOwnWait) != 0) return VEKSOCK_NO_STATE;
  switch (plugin->Wait(timeoutMs, request, this)) {
    case VEKSysSPOK: return VEKSOCK_OK;
    case VEKSysSPFailed: return VEKSOCK_NOT_OPEN;
    case VEKSysSPTimeout: return VEKSOCK_TIMEOUT;
    default: return VEKSOCK_NO_STATE;
  }
}
