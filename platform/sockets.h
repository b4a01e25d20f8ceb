// Platform layer, sockets: BSD sockets behind the library's SOCKET handles, with the
// conventions of Windows Sockets where the library relies on them.
//
//  - Descriptors are close-on-exec; sends never raise SIGPIPE; calls interrupted by a
//    signal are repeated (poll and select with the time that is left).
//  - Failures return INVALID_SOCKET, -1 (SOCKET_ERROR) or false and set the calling
//    thread's last-error code to a Windows Sockets code (WSAGetLastError reads it); the
//    errno -> WSA table is WsaErrorFromErrno, the only one in the layer.
//  - Address families and socket types are given in the Windows numbering (VEK_AF_INET6
//    is 23); addresses are opaque copies that only this layer reads.
//  - Select sets are records of at most 64 handles, evaluated with poll(): no FD_SETSIZE
//    limit, the caller's time-out is never changed.
//  - Listening IPv6 sockets are IPv6-only, and listeners may bind a port whose earlier
//    connections still wait in TIME_WAIT, as Windows allows.
//  - Ports are in host byte order unless a name says "network order".
#pragma once

#include <cstddef>
#include <cstdint>

#include "VEKTypes.h"
#include "platform/TestExport.h"

namespace vekplat {

// 127.0.0.1 in host byte order.
constexpr uint32_t kLoopbackIPv4 = 0x7F000001u;

constexpr int SOCKET_ERROR = -1;

// Address families and socket types, Windows numbering.
constexpr int VEK_AF_UNSPEC = 0;
constexpr int VEK_AF_INET = 2;
constexpr int VEK_AF_INET6 = 23;
constexpr int VEK_SOCK_STREAM = 1;
constexpr int VEK_SOCK_DGRAM = 2;
constexpr int VEK_IPPROTO_TCP = 6;

// Windows Sockets error codes.
constexpr uint32_t WSA_NOT_ENOUGH_MEMORY = 8;
constexpr uint32_t WSAEINTR = 10004;
constexpr uint32_t WSAEBADF = 10009;
constexpr uint32_t WSAEACCES = 10013;
constexpr uint32_t WSAEFAULT = 10014;
constexpr uint32_t WSAEINVAL = 10022;
constexpr uint32_t WSAEMFILE = 10024;
constexpr uint32_t WSAEWOULDBLOCK = 10035;
constexpr uint32_t WSAEINPROGRESS = 10036;
constexpr uint32_t WSAEALREADY = 10037;
constexpr uint32_t WSAENOTSOCK = 10038;
constexpr uint32_t WSAEDESTADDRREQ = 10039;
constexpr uint32_t WSAEMSGSIZE = 10040;
constexpr uint32_t WSAEPROTOTYPE = 10041;
constexpr uint32_t WSAENOPROTOOPT = 10042;
constexpr uint32_t WSAEPROTONOSUPPORT = 10043;
constexpr uint32_t WSAESOCKTNOSUPPORT = 10044;
constexpr uint32_t WSAEOPNOTSUPP = 10045;
constexpr uint32_t WSAEPFNOSUPPORT = 10046;
constexpr uint32_t WSAEAFNOSUPPORT = 10047;
constexpr uint32_t WSAEADDRINUSE = 10048;
constexpr uint32_t WSAEADDRNOTAVAIL = 10049;
constexpr uint32_t WSAENETDOWN = 10050;
constexpr uint32_t WSAENETUNREACH = 10051;
constexpr uint32_t WSAENETRESET = 10052;
constexpr uint32_t WSAECONNABORTED = 10053;
constexpr uint32_t WSAECONNRESET = 10054;
constexpr uint32_t WSAENOBUFS = 10055;
constexpr uint32_t WSAEISCONN = 10056;
constexpr uint32_t WSAENOTCONN = 10057;
constexpr uint32_t WSAESHUTDOWN = 10058;
constexpr uint32_t WSAETIMEDOUT = 10060;
constexpr uint32_t WSAECONNREFUSED = 10061;
constexpr uint32_t WSAEHOSTDOWN = 10064;
constexpr uint32_t WSAEHOSTUNREACH = 10065;
constexpr uint32_t WSATYPE_NOT_FOUND = 10109;
constexpr uint32_t WSAHOST_NOT_FOUND = 11001;
constexpr uint32_t WSATRY_AGAIN = 11002;
constexpr uint32_t WSANO_RECOVERY = 11003;
constexpr uint32_t WSANO_DATA = 11004;

// The one errno -> Windows Sockets table (codes outside it map to WSAEINVAL).
[[nodiscard]] VEK_TEST_EXPORT uint32_t WsaErrorFromErrno(int err);
// The calling thread's last-error code, as Windows Sockets reports it.
[[nodiscard]] VEK_TEST_EXPORT int WSAGetLastError();
// The system's message text of a socket error code, without line breaks, cut to fit
// (FormatMessage from the system table); an unknown code gives "Unknown error <n>".
VEK_TEST_EXPORT void FormatSocketError(uint32_t code, char* buffer, size_t size);
// "<prefix>: <text of the last error>\n" on standard error, as perror prints.
VEK_TEST_EXPORT void PrintSocketError(const char* prefix);

// An address of the system, copied; only this layer reads its bytes.
struct SocketAddress {
  uint32_t length;
  alignas(8) unsigned char bytes[128];
};

// One entry of a resolved list (getaddrinfo).
struct AddressInfo {
  int family;    // VEK_AF_INET or VEK_AF_INET6
  int socktype;  // VEK_SOCK_STREAM, VEK_SOCK_DGRAM
  int protocol;
  SocketAddress address;
  AddressInfo* next;
};

// Resolves node (null: the loopback address, or every local address when passive) and
// service (decimal port or name) for a family (VEK_AF_UNSPEC: any) and socket type.
// 0 with a list that FreeAddressInfo releases (possibly empty: null), or a WSA code
// (WSAHOST_NOT_FOUND, WSATRY_AGAIN, WSA_NOT_ENOUGH_MEMORY, ...), also set as last error.
[[nodiscard]] VEK_TEST_EXPORT int GetAddressInfo(const char* node, const char* service, int family,
                                            int socktype, bool passive, AddressInfo** list);
VEK_TEST_EXPORT void FreeAddressInfo(AddressInfo* list);
// Writes the port (network order) into an IPv4 or IPv6 address; false for another family.
VEK_TEST_EXPORT bool SetAddressPort(SocketAddress* address, uint16_t portNetworkOrder);

// A new socket (close-on-exec), or INVALID_SOCKET.
[[nodiscard]] VEK_TEST_EXPORT SOCKET OpenSocket(int family, int socktype, int protocol);
// A new IPv4 TCP socket.
[[nodiscard]] VEK_TEST_EXPORT SOCKET OpenTcpSocketIPv4();
// The first IPv4 address of a host name or dotted address (getaddrinfo).
[[nodiscard]] VEK_TEST_EXPORT bool ResolveHostIPv4(const char* host, uint32_t* address);
// Connects to address:port; 0 on success, -1 on failure (also for a port above 65535).
// With timeoutMs of 0 or more the attempt gives up after that many milliseconds (errno
// ETIMEDOUT, ERROR_TIMEOUT); the socket is left blocking either way.
[[nodiscard]] VEK_TEST_EXPORT int ConnectIPv4(SOCKET socket, uint32_t address, uint32_t port,
                                         int timeoutMs = -1);
// Connects to a resolved address; 0 or -1.
[[nodiscard]] VEK_TEST_EXPORT int ConnectAddress(SOCKET socket, const SocketAddress* address);
// Binds; an IPv6 socket is made IPv6-only first. 0 or -1.
[[nodiscard]] VEK_TEST_EXPORT int BindAddress(SOCKET socket, const SocketAddress* address);
[[nodiscard]] VEK_TEST_EXPORT int ListenSocket(SOCKET socket, int backlog);
// The next connection of a listening socket (close-on-exec), or INVALID_SOCKET.
[[nodiscard]] VEK_TEST_EXPORT SOCKET AcceptSocket(SOCKET listener);
// The local address of a socket (getsockname); 0 or -1.
[[nodiscard]] VEK_TEST_EXPORT int GetSocketName(SOCKET socket, SocketAddress* address);
// The port of an address as decimal text (getnameinfo, numeric service); 0 or a WSA code.
[[nodiscard]] VEK_TEST_EXPORT int GetNumericService(const SocketAddress* address, char* service,
                                               size_t size);

// Address reuse of a listener as Windows' SO_REUSEADDR value: 0 (the Windows default)
// still lets a port with connections in TIME_WAIT be bound, as on Windows. 0 or -1.
[[nodiscard]] VEK_TEST_EXPORT int SetListenerAddressReuse(SOCKET socket, int windowsValue);
// TCP_NODELAY on (non-zero) or off; 0 or -1.
[[nodiscard]] VEK_TEST_EXPORT int SetNoDelay(SOCKET socket, int on);
// The handle is not inherited by started processes (SetHandleInformation); 0 or -1.
[[nodiscard]] VEK_TEST_EXPORT int SetNonInheritable(SOCKET socket);
// The local host name (gethostname), NUL-terminated; 0 or -1.
[[nodiscard]] VEK_TEST_EXPORT int GetHostName(char* buffer, size_t size);
// The port of a service name for a protocol text ("tcp", "udp" or null) in network order
// (getservbyname); false when unknown.
[[nodiscard]] VEK_TEST_EXPORT bool GetServicePort(const char* service, const char* protocol,
                                             uint16_t* portNetworkOrder);

// One send; the number of bytes sent, or -1.
[[nodiscard]] VEK_TEST_EXPORT intptr_t SendSome(SOCKET socket, const void* data, size_t size);
// One send of two pieces, the first before the second, as one system call (writev); the
// number of bytes sent from both together, or -1.
[[nodiscard]] VEK_TEST_EXPORT intptr_t SendTwo(SOCKET socket, const void* first, size_t firstSize,
                                          const void* second, size_t secondSize);

// Receive flags.
constexpr int kReceivePeek = 1;     // look ahead; nothing is consumed (MSG_PEEK)
constexpr int kReceiveWaitAll = 2;  // block until the whole size arrived or the stream ends
// One receive; the number of bytes, 0 at the end of the stream, or -1.
[[nodiscard]] VEK_TEST_EXPORT intptr_t ReceiveSome(SOCKET socket, void* buffer, size_t size, int flags);
// One receive into two pieces, filling the first before the second (readv), with the
// flags above; the number of bytes, 0 at the end of the stream, or -1.
[[nodiscard]] VEK_TEST_EXPORT intptr_t ReceiveTwo(SOCKET socket, void* first, size_t firstSize,
                                             void* second, size_t secondSize, int flags);
// Whether the peer has ended its sending direction or the connection failed (the end of
// the stream follows what is queued), without waiting.
[[nodiscard]] VEK_TEST_EXPORT bool StreamEnded(SOCKET socket);
// The number of bytes waiting to be read (ioctlsocket FIONREAD); 0 or -1.
[[nodiscard]] VEK_TEST_EXPORT int BytesWaiting(SOCKET socket, uint32_t* count);

// Closes the socket; 0 or -1.
VEK_TEST_EXPORT int CloseSocket(SOCKET socket);

// A select set: at most 64 handles, as Windows' fd_set.
constexpr uint32_t kSocketSetSize = 64;
struct SocketSet {
  uint32_t fd_count;
  SOCKET fd_array[kSocketSetSize];
};
// select()'s time-out: seconds and microseconds.
struct SocketTimeout {
  int32_t tv_sec;
  int32_t tv_usec;
};
VEK_TEST_EXPORT void SocketSetZero(SocketSet* set);
// Adds a handle once; false when the set is full.
VEK_TEST_EXPORT bool SocketSetAdd(SocketSet* set, SOCKET socket);
VEK_TEST_EXPORT void SocketSetRemove(SocketSet* set, SOCKET socket);
[[nodiscard]] VEK_TEST_EXPORT bool SocketSetIsSet(const SocketSet* set, SOCKET socket);
// select(): waits until a handle of a set is ready (read: data, end of stream, a pending
// connection or an error; write: room or an error; except: urgent data), at most for the
// time-out (null: without limit). Each given set keeps only its ready handles. The number
// of ready handles (a handle ready in two sets counts twice), 0 on time-out, or -1 with
// WSAEINVAL for a negative time-out or no handle at all, WSAENOTSOCK for a handle that is
// not open.
[[nodiscard]] VEK_TEST_EXPORT int Select(SocketSet* read, SocketSet* write, SocketSet* except,
                                    const SocketTimeout* timeout);

// Local time of a count of seconds since 1970-01-01 UTC (localtime_r).
struct LocalTimeParts {
  int year, month, day, hour, minute, second;
};
VEK_TEST_EXPORT void LocalTimeOf(long long secondsSince1970, LocalTimeParts* out);

namespace test {
// A connected pair of local stream sockets (socketpair), for tests and fuzz targets.
[[nodiscard]] VEK_TEST_EXPORT bool StreamSocketPair(SOCKET out[2]);
// A connected pair of local record sockets (SOCK_SEQPACKET): each send arrives as one
// record, so that a test sees how many system calls a sender made.
[[nodiscard]] VEK_TEST_EXPORT bool RecordSocketPair(SOCKET out[2]);
// Shuts the sending direction of a socket down (the peer sees the end of the stream).
VEK_TEST_EXPORT int ShutdownSend(SOCKET socket);
}  // namespace test

}  // namespace vekplat
