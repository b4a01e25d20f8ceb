// The private state record of a VEKSockets, the byte-order helpers of the network code and
// the one-time start of the socket layer.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "VEKISysSockProtocols.h"
#include "VEKSocketCodes.h"
#include "VEKTypes.h"
#include "platform/sockets.h"

class VEKSocketConnector;

// Origins of a socket.
constexpr int kOriginAccepted = 1;
constexpr int kOriginClient = 2;

struct VEKSocketState {
  SOCKET handle = INVALID_SOCKET;
  uint16_t port = 0;  // network order
  int origin = kOriginClient;
  int family = vekplat::VEK_AF_UNSPEC;
  int status = VEKSOCK_CLOSED;
  int textMode = 0;
  VEKSocketConnector* connector = nullptr;
  char host[256] = {};
  char separator = '\n';
  VEKISysSockProtocols* plugin = nullptr;
  // Bound of operator>>(char*), and a text length of the text mode whose bytes are still
  // unread because the last text extraction had too small a buffer (-1: none).
  unsigned textLimit = 65536;
  int pendingTextLength = -1;
  int streamResult = 0;
};

namespace vek::net {

// At most this many bytes per receive call.
constexpr unsigned kMaxBytesPerCall = 65535;

constexpr uint16_t HostToNetwork16(uint16_t v) {
  return std::endian::native == std::endian::big ? v : static_cast<uint16_t>((v >> 8) | (v << 8));
}
constexpr uint32_t HostToNetwork32(uint32_t v) {
  return std::endian::native == std::endian::big ? v : __builtin_bswap32(v);
}
constexpr uint16_t NetworkToHost16(uint16_t v) { return HostToNetwork16(v); }
constexpr uint32_t NetworkToHost32(uint32_t v) { return HostToNetwork32(v); }

inline void StoreBigEndian32(unsigned char out[4], uint32_t v) {
  out[0] = static_cast<unsigned char>(v >> 24);
  out[1] = static_cast<unsigned char>(v >> 16);
  out[2] = static_cast<unsigned char>(v >> 8);
  out[3] = static_cast<unsigned char>(v);
}
inline uint32_t LoadBigEndian32(const unsigned char in[4]) {
  return (static_cast<uint32_t>(in[0]) << 24) | (static_cast<uint32_t>(in[1]) << 16) |
         (static_cast<uint32_t>(in[2]) << 8) | static_cast<uint32_t>(in[3]);
}

// Runs once per process before the first connector, UDP socket, Connect or ConnectTo: the
// socket library needs no start here; the thread-debug channel is set up.
void StartSocketLayer();

// Reads exactly size bytes (at most 65535 per call); got receives what arrived.
// 0, or VEKSOCK_RECEIVE_FAILED when a call failed or the peer closed first.
int ReceiveExact(SOCKET handle, void* buffer, size_t size, size_t* got);

}  // namespace vek::net

namespace vek::net {
// Whether a kept connection has been closed by its peer: readable at once with the end of
// the stream (or an error) waiting.
bool PeerHasClosed(SOCKET handle);
// Looks ahead at what is queued, at most size bytes (blocking while nothing is); the number
// of bytes, 0 at the end of the stream, -1 on failure.
intptr_t PeekQueued(SOCKET handle, void* buffer, size_t size);
}  // namespace vek::net
