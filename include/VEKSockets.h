// One TCP connection: the client side made by Connect, ConnectTo or ConnectService, or the
// server side handed out by VEKSocketConnector::Accept. It moves raw bytes (BasicSend,
// BasicReceive, SmartReceive, Peek), whole messages framed by a 4-byte big-endian length
// (Send, Receive) and typed values through the stream operators, framed (the default) or
// in a text streaming mode that ends each value with a separator character.
//
// Every member returns 0 on success or one of the codes of VEKSocketCodes.h; without a
// state record (its allocation failed) they answer VEKSOCK_NO_STATE. Every call blocks its
// caller; the class starts no thread and takes no lock: one thread at a time uses an
// object. Objects are not copyable. "VEKSocketTrace" in the environment (read once) writes
// one time-stamped line per operation on standard output.
//
// Peer-announced text lengths are bounded: a text extraction refuses (VEKSOCK_BUFFER_TOO_SMALL,
// message left unread) a text longer than its buffer, and the extraction operator's buffer
// is taken to hold GetTextLimit() bytes (64 KiB unless SetTextLimit says otherwise).
#pragma once

#include <cstddef>
#include <cstdint>

#include "VEKISysSockProtocols.h"
#include "VEKSocketCodes.h"
#include "VEKTypes.h"

class VEKSocketConnector;
struct VEKSocketState;

// SetOptions values.
enum VEKSocketOptions {
  VEKSocketNoDelay = 0,    // TCP_NODELAY on
  VEKSocketIPv4 = 1,       // later Connect calls use IPv4
  VEKSocketIPv6 = 2,       // ... IPv6
  VEKSocketAnyFamily = 3,  // ... either (the default)
};

// SetProtocol values: any value switches to the text streaming mode.
enum VEKSocketProtocol {
  VEKSocketTextStream = 1,
};

class VEK_EXPORT VEKSockets {
 public:
  // An unconnected client socket.
  VEKSockets();
  // A socket on a handle (-1: none); with a connector, the accepted side of a connection.
  explicit VEKSockets(int handle, VEKSocketConnector* connector = nullptr);
  // Closes the connection and releases the plug-in.
  virtual ~VEKSockets();
  VEKSockets(const VEKSockets&) = delete;
  VEKSockets& operator=(const VEKSockets&) = delete;

  // `new` yields null when memory is exhausted.
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* p) noexcept;

  // Connects to port of host (null or the local host name: the loopback address).
  // VEKSOCK_ALREADY_CONNECTED on an open or accepted socket, VEKSOCK_RESOLVE_FAILED,
  // VEKSOCK_CONNECT_FAILED.
  [[nodiscard]] int Connect(uint16_t port, const char* host);
  // Connects to an IPv4 address given in network byte order.
  [[nodiscard]] int ConnectTo(uint32_t address, uint16_t port);
  // Connects to the port of a service name (getservbyname with the protocol text);
  // VEKSOCK_BAD_ARGUMENT for a null service, VEKSOCK_NO_SERVICE for an unknown one.
  [[nodiscard]] int ConnectService(const char* service, const char* host, const char* protocol);
  // VEKSOCK_CLOSE_NOT_OPEN when nothing was open; the object may connect again.
  int Close();

  // Raw bytes (sent with as few system calls as the system allows, received at most 65535
  // per call).
  [[nodiscard]] int BasicSend(const void* data, unsigned length);
  // Waits for exactly length bytes; flag -1 only looks ahead once (VEKSOCK_RECEIVE_INCOMPLETE
  // when fewer were there). VEKSOCK_RECEIVE_FAILED when the peer closed.
  [[nodiscard]] int BasicReceive(void* buffer, unsigned length, int flag);

  // One framed message: the 4-byte big-endian length and the payload, written together.
  [[nodiscard]] int Send(const void* data, unsigned length);
  // One framed message into buffer; outLength receives the announced length. A message
  // longer than length answers VEKSOCK_BUFFER_TOO_SMALL and stays unread.
  [[nodiscard]] int Receive(void* buffer, unsigned length, unsigned* outLength);
  // Takes what arrives within the time-out (ms; 0 takes what is queued) up to length;
  // VEKSOCK_PARTLY_RECEIVED with outLength = what arrived, VEKSOCK_NOTHING_RECEIVED.
  [[nodiscard]] int SmartReceive(void* buffer, unsigned length, int timeoutMs, unsigned* outLength,
                                 int flag);
  // Copies bytes offset .. offset + length - 1 of what is queued, waiting until they are
  // there; nothing is consumed. length + offset is at most 256000.
  [[nodiscard]] int Peek(char* buffer, int length, unsigned offset, int wait);
  // Waits until the socket is readable (data or end of stream); -1 without limit.
  // VEKSOCK_TIMEOUT on time-out.
  [[nodiscard]] int Wait(int timeoutMs);

  // Typed values (framed, or as text in the text mode). Transfer codes are not reported by
  // the operators themselves; GetStreamResult gives the code of the last one.
  VEKSockets& operator<<(int value);
  VEKSockets& operator<<(float value);
  VEKSockets& operator<<(double value);
  VEKSockets& operator<<(const char* text);
  VEKSockets& operator>>(int& value);
  VEKSockets& operator>>(float& value);
  VEKSockets& operator>>(double& value);
  // The buffer must hold GetTextLimit() bytes; a longer text leaves it empty and unread.
  VEKSockets& operator>>(char* buffer);
  // The sized text extraction: at most size bytes, terminating NUL included. A longer text
  // answers VEKSOCK_BUFFER_TOO_SMALL with outLength = the size it needs and stays unread,
  // so that a call with a larger buffer reads it; the buffer then holds an empty text.
  [[nodiscard]] int ReceiveText(char* buffer, unsigned size, unsigned* outLength);
  // The code of the last stream operator (0 before the first).
  [[nodiscard]] int GetStreamResult() const;
  // The size in bytes that operator>>(char*) may fill: 1 to 0x7FFFFFFF, default 65536.
  [[nodiscard]] int SetTextLimit(unsigned bytes);
  [[nodiscard]] unsigned GetTextLimit() const;

  [[nodiscard]] int SetOptions(VEKSocketOptions option);
  // Switches to the text streaming mode; 0.
  int SetProtocol(VEKSocketProtocol protocol);

  // The handle while open, else -1.
  [[nodiscard]] int GetHandler() const;
  // The port in host byte order (the peer's after a connect, the connector's when
  // accepted); 65535 without state or when not open.
  [[nodiscard]] uint16_t GetPort() const;
  // The peer host name after Connect (the local host name for the loopback address).
  [[nodiscard]] const char* GetHost() const;

  // Protocol plug-in. SetExternalProtocol: VEKSOCK_NO_PROTOCOL for null,
  // VEKSOCK_PROTOCOL_ATTACHED when another one is attached; the socket holds a reference.
  [[nodiscard]] int SetExternalProtocol(VEKISysSockProtocols* protocol);
  [[nodiscard]] const char* GetExternalProtocolId();
  // The plug-in's Operate; VEKSysSPNotHandled without state or plug-in.
  VEKSysSPResult ExtOperation(VEKISysSockProtocolRq* request, int operation, void* data);
  // The driving sequences; result (when given) receives the plug-in's failing answer.
  [[nodiscard]] int ConnectWithProtocol(VEKISysSockProtocolRq* request, VEKSysSPResult* result);
  [[nodiscard]] int SendWithProtocol(VEKISysSockProtocolRq* request, VEKSysSPResult* result);
  [[nodiscard]] int ReceiveWithProtocol(VEKISysSockProtocolRq** request, VEKSysSPResult* result);
  [[nodiscard]] int WaitWithProtocol(int timeoutMs, VEKISysSockProtocolRq* request);

 private:
  // One byte at a time up to the separator, into a buffer of 64 bytes; VEKSOCK_RECEIVE_FAILED
  // when the peer closed before a separator (the buffer then holds what arrived).
  int StringifiedReceive(char* buffer);
  int ReceiveTextLength(int& length);
  // A float (single) or double, framed or as text.
  int ReceiveFloating(void* value, size_t size, bool single);

  VEKSocketState* m_state;
};
