// The protocol plug-in interface. A VEKSockets with a plug-in attached
// (SetExternalProtocol) connects, sends, receives and waits through it, on request objects
// (VEKISysSockProtocolRq) instead of byte buffers: the plug-in turns a request into bytes,
// decides where to connect and rebuilds requests from received bytes. The virtual slots
// keep the order below; a plug-in counts its own references (AddRef, Release) and
// destroys itself when the count reaches 0.
#pragma once

#include "VEKTypes.h"

class VEKSockets;

// Results of the plug-in operations.
enum VEKSysSPResult {
  VEKSysSPOK = 0,
  VEKSysSPFailed = 1,  // failure or closed connection
  VEKSysSPNotHandled = 3,
  VEKSysSPTimeout = 4,
};

// The operation a request is checked for; the socket asks about exchanges only.
enum VEKSysSPOperation {
  VEKSysSPOperationExchange = 2,
};

// Policies asked by VEKSockets::Wait; CheckPolicy answers 0 when the plug-in has one.
enum VEKSysSPPolicy {
  VEKSysSPPolicyPlainWait = 2,  // plain waiting (select) is allowed
  VEKSysSPPolicyOwnWait = 4,    // the plug-in waits itself (WaitWithProtocol)
};

// Bits exchanged through the flags pointer of the send, receive and connect sequences.
constexpr int VEKSysSPFlagFinished = 0x1;      // the send sequence is finished
constexpr int VEKSysSPFlagWriteBuffer = 0x2;   // the buffer holds bytes to write now
constexpr int VEKSysSPFlagClose = 0x4;         // close the socket after the operation
constexpr int VEKSysSPFlagConnect = 0x8;       // PreConnect asks for a real TCP connect
constexpr int VEKSysSPFlagWriteFailed = 0x10000000;  // set by the socket
constexpr int VEKSysSPFlagSendFailed = 0x20000000;   // set by the socket

// A request carried by a plug-in.
class VEK_EXPORT VEKISysSockProtocolRq {
 public:
  // The identifier of the protocol the request belongs to; compared by address.
  virtual const char* GetProtocolId() = 0;
  virtual ~VEKISysSockProtocolRq();
};

class VEK_EXPORT VEKISysSockProtocols {
 public:
  // The identifier text, compared by address.
  virtual const char* GetProtocolId() = 0;
  // 0 when the plug-in handles the request.
  virtual VEKSysSPResult Check(VEKISysSockProtocolRq* request, VEKSysSPOperation operation) = 0;
  virtual VEKSysSPResult StartSend(VEKSockets* socket, VEKISysSockProtocolRq* request, int* flags,
                                   void** buffer, unsigned* length, void** context) = 0;
  virtual VEKSysSPResult Send(VEKSockets* socket, VEKISysSockProtocolRq* request, int* flags,
                              void** buffer, unsigned* length, void** context, int pass) = 0;
  virtual VEKSysSPResult EndSend(VEKSockets* socket, VEKISysSockProtocolRq* request, int* flags,
                                 void** buffer, unsigned* length, void** context, int pass) = 0;
  virtual VEKSysSPResult ReleaseData(int flags, void** buffer, void** context, int pass) = 0;
  // Fills the request in *request, or makes one there.
  virtual VEKSysSPResult Receive(VEKSockets* socket, VEKISysSockProtocolRq** request, int* flags,
                                 int* code) = 0;
  // host: a buffer of 257 characters.
  virtual VEKSysSPResult PreConnect(VEKSockets* socket, VEKISysSockProtocolRq* request, int* flags,
                                    char* host, unsigned short* port) = 0;
  virtual VEKSysSPResult PostConnect(VEKSockets* socket, VEKISysSockProtocolRq* request,
                                     int* flags) = 0;
  virtual VEKSysSPResult Close(VEKSockets* socket, int how) = 0;
  virtual int CheckPolicy(VEKSysSPPolicy policy) = 0;
  virtual VEKSysSPResult Wait(int timeoutMs, VEKISysSockProtocolRq* request,
                              VEKSockets* socket) = 0;
  virtual VEKSysSPResult Operate(VEKISysSockProtocolRq* request, int operation, void* data) = 0;
  // The new count.
  virtual int AddRef(int how) = 0;
  virtual int Release(int how) = 0;

 protected:
  ~VEKISysSockProtocols() = default;
};
