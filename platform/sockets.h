// Platform layer, sockets: BSD sockets behind the library's SOCKET handles. Descriptors
// are close-on-exec and sends never raise SIGPIPE. Addresses and ports are given in host
// byte order. Failures return INVALID_SOCKET, -1 or false and set the last-error code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "VEKTypes.h"
#include "platform/TestExport.h"

namespace vekplat {

// 127.0.0.1 in host byte order.
constexpr uint32_t kLoopbackIPv4 = 0x7F000001u;

// A new IPv4 TCP socket.
[[nodiscard]] VEK_TEST_EXPORT SOCKET OpenTcpSocketIPv4();
// The first IPv4 address of a host name or dotted address (getaddrinfo).
[[nodiscard]] VEK_TEST_EXPORT bool ResolveHostIPv4(const char* host, uint32_t* address);
// Connects to address:port; 0 on success, -1 on failure (also for a port above 65535).
// With timeoutMs of 0 or more the attempt gives up after that many milliseconds (errno
// ETIMEDOUT, ERROR_TIMEOUT); the socket is left blocking either way.
[[nodiscard]] VEK_TEST_EXPORT int ConnectIPv4(SOCKET socket, uint32_t address, uint32_t port,
                                         int timeoutMs = -1);
// One send (repeated while interrupted); the number of bytes sent, or -1.
[[nodiscard]] VEK_TEST_EXPORT intptr_t SendSome(SOCKET socket, const void* data, size_t size);
// Closes the socket; 0 or -1.
VEK_TEST_EXPORT int CloseSocket(SOCKET socket);

}  // namespace vekplat
