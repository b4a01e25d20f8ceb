// VEKSysHTTPRequest: sending a message, and the one-call request and answer forms.
#include <cinttypes>
#include <cstdio>

#include "VEKSockets.h"
#include "VEKSysHTTPRequest.h"
#include "VEKSysSHProtocol.h"
#include "net/internal/HttpTrace.h"
#include "net/internal/SocketState.h"

namespace {

// A socket made by Send, and whether the caller keeps it.
struct Connection {
  VEKSockets* socket = nullptr;
  bool made = false;
};

// A new unconnected socket with a new plug-in, which the socket alone holds.
VEKSockets* MakeSocket() {
  VEKSockets* socket = new VEKSockets;
  if (!socket) return nullptr;
  VEKSysSHProtocol* protocol = new VEKSysSHProtocol;
  if (!protocol || socket->SetExternalProtocol(protocol) != VEKSOCK_OK) {
    if (protocol) protocol->Release(1);
    delete socket;
    return nullptr;
  }
  protocol->Release(1);
  return socket;
}

void TraceFailure(const VEKSysHTTPRequest* self, const char* step, VEKSysHTTPRequest* request,
                  int code, int result) {
  if (!vek::net::HttpTraceOn()) return;
  char uri[2100];
  uint32_t n = 0;
  if (request->GetURI(uri, sizeof uri, &n, VEKSysSHURIQuery) != S_OK || n <= 1) {
    std::snprintf(uri, sizeof uri, "null");
  }
  std::fprintf(stderr, "CSHPReq::Send:0x%" PRIxPTR ":%s error:%s:%x:%x\n",
               reinterpret_cast<uintptr_t>(self), step, uri, static_cast<unsigned>(code),
               static_cast<unsigned>(result));
}

}  // namespace

HRESULT VEKSysHTTPRequest::Send(int flags, VEKSysHTTPRequest** outAnswer, VEKSockets** ioSocket,
                                int* outError) {
  if (outAnswer) *outAnswer = nullptr;
  if (outError) *outError = 0;
  Connection c;
  c.socket = ioSocket ? *ioSocket : nullptr;
  if (!c.socket) {
    c.socket = MakeSocket();
    if (!c.socket) return E_FAIL;
    c.made = true;
    if (ioSocket) *ioSocket = c.socket;
  }
  // A socket whose lifetime ends here: one made without a place to hand it back. Every
  // way out of this call closes and destroys it, so that keep-alive never leaks it.
  auto finish = [&](HRESULT rc, bool keep) {
    if (!keep) {
      if (c.socket->GetHandler() != -1) c.socket->Close();
      if (c.made) {
        delete c.socket;
        if (ioSocket) *ioSocket = nullptr;
      }
    } else if (c.made && !ioSocket) {
      delete c.socket;
    }
    return rc;
  };

  // A kept connection that the peer has closed meanwhile is opened again.
  int handle = c.socket->GetHandler();
  if (handle != -1 && vek::net::PeerHasClosed(static_cast<SOCKET>(handle))) c.socket->Close();
  // A kept connection may still be closed by the server while the request travels: an
  // idempotent request that saw not one byte of an answer then goes once more on a new
  // connection.
  bool retry = c.socket->GetHandler() != -1 && m_method != VEKSysSHPost;

  int error = 0;
  VEKSysSPResult result = VEKSysSPOK;
  for (;;) {
    error = 0;
    result = VEKSysSPOK;
    if (c.socket->GetHandler() == -1) {
      error = c.socket->ConnectWithProtocol(this, &result);
      if (error != 0) TraceFailure(this, "cwp", this, error, result);
    }
    if (error == 0) error = c.socket->SendWithProtocol(this, &result);
    if (!(flags & VEKSysSHFlagAwaitAnswer) || error != 0) break;

    VEKSysHTTPRequest* answer = nullptr;
    if (m_method == VEKSysSHHead) {
      answer = new VEKSysHTTPRequest;
      if (!answer) return finish(E_FAIL, false);
      answer->SetMethod(VEKSysSHAnswer, VEKSysSHFlagHeadAnswer);
    }
    VEKISysSockProtocolRq* received = answer;
    int rc = c.socket->ReceiveWithProtocol(&received, &result);
    answer = static_cast<VEKSysHTTPRequest*>(received);
    bool ok = rc == 0 && result == VEKSysSPOK && answer && answer != this;
    if (ok) {
      if (outAnswer) {
        *outAnswer = answer;
      } else {
        delete answer;
      }
      return finish(S_OK, (m_flags & VEKSysSHKeepAliveBit) != 0);
    }
    if (answer && answer != this) delete answer;
    if (retry && rc == VEKSOCK_CLOSED) {
      retry = false;
      c.socket->Close();
      continue;
    }
    TraceFailure(this, "rwp", this, rc, result);
    if (outError) *outError = rc == VEKSOCK_CLOSED || rc == 0 ? VEKSOCK_RECEIVE_FAILED : rc;
    return finish(E_FAIL, false);
  }
  if (outError) *outError = error;
  // Without an awaited answer the caller may still read one on its socket.
  if (error == 0) return finish(S_OK, true);
  TraceFailure(this, "swp", this, error, result);
  return finish(E_FAIL, false);
}

HRESULT VEKSysHTTPRequest::EasyRequest(VEKSysSHMethod method, const char* uri,
                                       VEKSysHTTPRequest** request, int flags, int sendFlags,
                                       VEKSockets** socket, int* outError) {
  if (method != VEKSysSHGet && method != VEKSysSHPost && method != VEKSysSHPut &&
      method != VEKSysSHHead && method != VEKSysSHDelete) {
    return E_FAIL;
  }
  if (!uri) return E_FAIL;
  const bool sendNow = (flags & VEKSysSHFlagSendNow) != 0;
  if (!sendNow && (!request || (sendFlags & VEKSysSHFlagAwaitAnswer))) return E_FAIL;
  VEKSysHTTPRequest* built = new VEKSysHTTPRequest;
  if (!built) return E_FAIL;
  if (request) *request = built;
  if (FAILED(built->SetMethod(method, 0)) || FAILED(built->SetURI(uri))) {
    if (request) *request = nullptr;
    delete built;
    return E_FAIL;
  }
  if (!sendNow) return S_OK;
  if (request && (sendFlags & VEKSysSHFlagAwaitAnswer)) *request = nullptr;
  if (flags & VEKSysSHFlagClose) built->SetRqHeader(VEKSysSHConnectionClose, "Close");
  VEKSysHTTPRequest* answer = nullptr;
  HRESULT rc = built->Send(sendFlags, &answer, socket, outError);
  if (request) {
    *request = answer;
  } else {
    delete answer;
  }
  delete built;
  return rc;
}

HRESULT VEKSysHTTPRequest::EasyAnswer(VEKSysSHStatus status, const void* content, uint32_t size,
                                      VEKSysHTTPRequest** request, int flags, VEKSockets** socket,
                                      int* outError) {
  const bool sendNow = (flags & VEKSysSHFlagSendNow) != 0;
  if (!sendNow && !request) return E_FAIL;
  VEKSysHTTPRequest* built = new VEKSysHTTPRequest;
  if (!built) return E_FAIL;
  if (request) *request = built;
  built->SetMethod(VEKSysSHAnswer, 0);
  HRESULT rc = built->SetStatus(status);
  if (SUCCEEDED(rc)) {
    if ((flags & VEKSysSHFlagHeadAnswer) && size != 0) {
      built->SetMethod(VEKSysSHAnswer, VEKSysSHFlagHeadAnswer);
      rc = built->SetContent(nullptr, size, 1);
    } else if (content && size) {
      rc = built->SetContent(const_cast<void*>(content), size, 1);
    }
  }
  if (FAILED(rc)) {
    if (request) *request = nullptr;
    delete built;
    return E_FAIL;
  }
  if (!sendNow) return S_OK;
  if (flags & VEKSysSHFlagClose) built->SetRqHeader(VEKSysSHConnectionClose, "Close");
  rc = built->Send(flags, nullptr, socket, outError);
  delete built;
  if (request) *request = nullptr;
  return rc;
}
