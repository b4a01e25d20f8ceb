// The request/response plug-in "K3 SubHTTP Protocol": turns VEKSysHTTPRequest objects into
// bytes on a VEKSockets and back. It receives message heads of up to 4096 bytes, answers
// "TRACE " requests itself, and reads bodies whole or as their first chunk. It counts its
// references (the count starts at 1) and destroys itself when Release reaches 0; a socket
// it is attached to holds one reference. "VEKSysHTTPtrace" in the environment (read once)
// writes receive diagnostics on standard error.
#pragma once

#include <atomic>
#include <cstddef>

#include "VEKISysSockProtocols.h"
#include "VEKTypes.h"

class VEK_EXPORT VEKSysSHProtocol : public VEKISysSockProtocols {
 public:
  VEKSysSHProtocol();
  VEKSysSHProtocol(const VEKSysSHProtocol& other);
  VEKSysSHProtocol& operator=(const VEKSysSHProtocol&) = delete;

  static void* operator new(size_t size) noexcept;
  static void operator delete(void* p) noexcept;

  const char* GetProtocolId() override;
  VEKSysSPResult Check(VEKISysSockProtocolRq* request, VEKSysSPOperation operation) override;
  // The whole message in one buffer, written at once; a failure (1) when it cannot be made
  // (no method, no memory).
  VEKSysSPResult StartSend(VEKSockets* socket, VEKISysSockProtocolRq* request, int* flags,
                           void** buffer, unsigned* length, void** context) override;
  VEKSysSPResult Send(VEKSockets* socket, VEKISysSockProtocolRq* request, int* flags,
                      void** buffer, unsigned* length, void** context, int pass) override;
  VEKSysSPResult EndSend(VEKSockets* socket, VEKISysSockProtocolRq* request, int* flags,
                         void** buffer, unsigned* length, void** context, int pass) override;
  VEKSysSPResult ReleaseData(int flags, void** buffer, void** context, int pass) override;
  // A failure (1) for a closed peer, a head that does not end within 4096 bytes or that
  // SetHeader refuses, or a body that does not arrive; *code then holds the socket code
  // (VEKSOCK_CLOSED when the peer closed before the first byte) and the request (also the
  // caller's) is destroyed.
  VEKSysSPResult Receive(VEKSockets* socket, VEKISysSockProtocolRq** request, int* flags,
                         int* code) override;
  VEKSysSPResult PreConnect(VEKSockets* socket, VEKISysSockProtocolRq* request, int* flags,
                            char* host, unsigned short* port) override;
  VEKSysSPResult PostConnect(VEKSockets* socket, VEKISysSockProtocolRq* request,
                             int* flags) override;
  VEKSysSPResult Close(VEKSockets* socket, int how) override;
  int CheckPolicy(VEKSysSPPolicy policy) override;
  VEKSysSPResult Wait(int timeoutMs, VEKISysSockProtocolRq* request, VEKSockets* socket) override;
  VEKSysSPResult Operate(VEKISysSockProtocolRq* request, int operation, void* data) override;
  int AddRef(int how) override;
  int Release(int how) override;

  // The identifier, one process-wide text.
  static const char* Identifier();

 protected:
  virtual ~VEKSysSHProtocol();

 private:
  std::atomic<int> m_count;
};
