#include "platform/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/base.h"

namespace vekplat {

namespace {

// Descriptors are small non-negative ints; anything else is not one of ours.
bool ToFd(SOCKET socket, int& fd) {
  if (socket > static_cast<SOCKET>(INT_MAX)) {
    SetLastError(WSAENOTSOCK);
    return false;
  }
  fd = static_cast<int>(socket);
  return true;
}

int Fail(int err) {
  SetLastError(WsaErrorFromErrno(err));
  return -1;
}

int SystemFamily(int family) {
  switch (family) {
    case VEK_AF_INET: return AF_INET;
    case VEK_AF_INET6: return AF_INET6;
    case VEK_AF_UNSPEC: return AF_UNSPEC;
    default: return -1;
  }
}

int LibraryFamily(int family) {
  switch (family) {
    case AF_INET: return VEK_AF_INET;
    case AF_INET6: return VEK_AF_INET6;
    default: return VEK_AF_UNSPEC;
  }
}

int SystemType(int socktype) {
  switch (socktype) {
    case VEK_SOCK_STREAM: return SOCK_STREAM;
    case VEK_SOCK_DGRAM: return SOCK_DGRAM;
    default: return socktype == 0 ? 0 : -1;
  }
}

int LibraryType(int socktype) {
  switch (socktype) {
    case SOCK_STREAM: return VEK_SOCK_STREAM;
    case SOCK_DGRAM: return VEK_SOCK_DGRAM;
    default: return 0;
  }
}

uint32_t WsaErrorFromAddrInfo(int err, int savedErrno) {
  switch (err) {
    case EAI_NONAME: return WSAHOST_NOT_FOUND;
    case EAI_AGAIN: return WSATRY_AGAIN;
    case EAI_FAIL: return WSANO_RECOVERY;
#ifdef EAI_NODATA
    case EAI_NODATA: return WSANO_DATA;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return WSANO_DATA;
#endif
    case EAI_FAMILY: return WSAEAFNOSUPPORT;
    case EAI_SOCKTYPE: return WSAESOCKTNOSUPPORT;
    case EAI_SERVICE: return WSATYPE_NOT_FOUND;
    case EAI_MEMORY: return WSA_NOT_ENOUGH_MEMORY;
    case EAI_BADFLAGS: return WSAEINVAL;
    case EAI_SYSTEM: return WsaErrorFromErrno(savedErrno);
    default: return WSANO_RECOVERY;
  }
}

const sockaddr* AsSockaddr(const SocketAddress* address) {
  return reinterpret_cast<const sockaddr*>(address->bytes);
}

long long MonotonicNanoseconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
}

struct ErrorText {
  uint32_t code;
  const char* text;
};

constexpr ErrorText kErrorTexts[] = {
    {WSA_NOT_ENOUGH_MEMORY, "Not enough memory is available to complete this operation."},
    {WSAEINTR, "A blocking operation was interrupted."},
    {WSAEBADF, "The file handle supplied is not valid."},
    {WSAEACCES, "An attempt was made to access a socket in a way its access permissions forbid."},
    {WSAEFAULT, "The system detected an invalid pointer address in a call argument."},
    {WSAEINVAL, "An invalid argument was supplied."},
    {WSAEMFILE, "Too many open sockets."},
    {WSAEWOULDBLOCK, "A non-blocking socket operation could not be completed immediately."},
    {WSAEINPROGRESS, "A blocking operation is currently executing."},
    {WSAEALREADY, "An operation was attempted on a non-blocking socket that already had an operation in progress."},
    {WSAENOTSOCK, "An operation was attempted on something that is not a socket."},
    {WSAEDESTADDRREQ, "A required address was omitted from an operation on a socket."},
    {WSAEMSGSIZE, "A message sent on a datagram socket was larger than the internal message buffer."},
    {WSAEPROTOTYPE, "A protocol was specified that does not support the semantics of the socket type requested."},
    {WSAENOPROTOOPT, "An unknown, invalid or unsupported option or level was specified."},
    {WSAEPROTONOSUPPORT, "The requested protocol has not been configured into the system."},
    {WSAESOCKTNOSUPPORT, "The support for the specified socket type does not exist in this address family."},
    {WSAEOPNOTSUPP, "The attempted operation is not supported for the type of object referenced."},
    {WSAEPFNOSUPPORT, "The protocol family has not been configured into the system."},
    {WSAEAFNOSUPPORT, "An address incompatible with the requested protocol was used."},
    {WSAEADDRINUSE, "Only one usage of each socket address is normally permitted."},
    {WSAEADDRNOTAVAIL, "The requested address is not valid in its context."},
    {WSAENETDOWN, "A socket operation encountered a dead network."},
    {WSAENETUNREACH, "A socket operation was attempted to an unreachable network."},
    {WSAENETRESET, "The connection has been broken due to keep-alive activity."},
    {WSAECONNABORTED, "An established connection was aborted by the software in your host machine."},
    {WSAECONNRESET, "An existing connection was forcibly closed by the remote host."},
    {WSAENOBUFS, "No buffer space was available for the operation."},
    {WSAEISCONN, "A connect request was made on an already connected socket."},
    {WSAENOTCONN, "The socket is not connected."},
    {WSAESHUTDOWN, "The socket had already been shut down in that direction."},
    {WSAETIMEDOUT, "The connected party did not properly respond after a period of time."},
    {WSAECONNREFUSED, "No connection could be made because the target machine actively refused it."},
    {WSAEHOSTDOWN, "A socket operation failed because the destination host was down."},
    {WSAEHOSTUNREACH, "A socket operation was attempted to an unreachable host."},
    {WSATYPE_NOT_FOUND, "The specified class was not found."},
    {WSAHOST_NOT_FOUND, "No such host is known."},
    {WSATRY_AGAIN, "This is usually a temporary error during hostname resolution."},
    {WSANO_RECOVERY, "A non-recoverable error occurred during a database lookup."},
    {WSANO_DATA, "The requested name is valid, but no data of the requested type was found."},
};

}  // namespace

uint32_t WsaErrorFromErrno(int err) {
  switch (err) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    case EBADF:
    case ENOTSOCK: return WSAENOTSOCK;
    case EACCES:
    case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EAGAIN: return WSAEWOULDBLOCK;
    case EINPROGRESS: return WSAEINPROGRESS;
    case EALREADY: return WSAEALREADY;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EPFNOSUPPORT: return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    // A send towards a peer that has gone: Windows reports the reset.
    case EPIPE:
    case ECONNRESET: return WSAECONNRESET;
    case ENOMEM:
    case ENOBUFS: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    default: return WSAEINVAL;
  }
}

int WSAGetLastError() { return static_cast<int>(GetLastError()); }

void FormatSocketError(uint32_t code, char* buffer, size_t size) {
  if (!buffer || size == 0) return;
  for (const ErrorText& e : kErrorTexts) {
    if (e.code == code) {
      std::snprintf(buffer, size, "%s", e.text);
      return;
    }
  }
  std::snprintf(buffer, size, "Unknown error %u", code);
}

void PrintSocketError(const char* prefix) {
  char text[256];
  FormatSocketError(GetLastError(), text, sizeof text);
  if (prefix && *prefix) {
    std::fprintf(stderr, "%s: %s\n", prefix, text);
  } else {
    std::fprintf(stderr, "%s\n", text);
  }
}

int GetAddressInfo(const char* node, const char* service, int family, int socktype,
                   bool passive, AddressInfo** list) {
  if (!list) {
    SetLastError(WSAEFAULT);
    return static_cast<int>(WSAEFAULT);
  }
  *list = nullptr;
  addrinfo hints{};
  hints.ai_family = SystemFamily(family);
  hints.ai_socktype = SystemType(socktype);
  if (hints.ai_family < 0 || hints.ai_socktype < 0) {
    SetLastError(hints.ai_family < 0 ? WSAEAFNOSUPPORT : WSAESOCKTNOSUPPORT);
    return static_cast<int>(GetLastError());
  }
  hints.ai_flags = passive ? AI_PASSIVE : 0;
  addrinfo* found = nullptr;
  int rc = ::getaddrinfo(node, service, &hints, &found);
  if (rc != 0) {
    uint32_t code = WsaErrorFromAddrInfo(rc, errno);
    SetLastError(code);
    return static_cast<int>(code);
  }
  AddressInfo** tail = list;
  for (addrinfo* a = found; a; a = a->ai_next) {
    if ((a->ai_family != AF_INET && a->ai_family != AF_INET6) ||
        a->ai_addrlen > sizeof(SocketAddress::bytes)) {
      continue;
    }
    AddressInfo* entry = New<AddressInfo>();
    if (!entry) {
      ::freeaddrinfo(found);
      FreeAddressInfo(*list);
      *list = nullptr;
      SetLastError(WSA_NOT_ENOUGH_MEMORY);
      return static_cast<int>(WSA_NOT_ENOUGH_MEMORY);
    }
    entry->family = LibraryFamily(a->ai_family);
    entry->socktype = LibraryType(a->ai_socktype);
    entry->protocol = a->ai_protocol;
    entry->address.length = static_cast<uint32_t>(a->ai_addrlen);
    std::memcpy(entry->address.bytes, a->ai_addr, a->ai_addrlen);
    entry->next = nullptr;
    *tail = entry;
    tail = &entry->next;
  }
  ::freeaddrinfo(found);
  SetLastError(0);
  return 0;
}

void FreeAddressInfo(AddressInfo* list) {
  while (list) {
    AddressInfo* next = list->next;
    Delete(list);
    list = next;
  }
}

bool SetAddressPort(SocketAddress* address, uint16_t portNetworkOrder) {
  if (!address) return false;
  sockaddr* sa = reinterpret_cast<sockaddr*>(address->bytes);
  if (sa->sa_family == AF_INET && address->length >= sizeof(sockaddr_in)) {
    reinterpret_cast<sockaddr_in*>(sa)->sin_port = portNetworkOrder;
    return true;
  }
  if (sa->sa_family == AF_INET6 && address->length >= sizeof(sockaddr_in6)) {
    reinterpret_cast<sockaddr_in6*>(sa)->sin6_port = portNetworkOrder;
    return true;
  }
  return false;
}

SOCKET OpenSocket(int family, int socktype, int protocol) {
  int f = SystemFamily(family);
  int t = SystemType(socktype);
  if (f < 0 || f == AF_UNSPEC || t <= 0) {
    SetLastError(f < 0 || f == AF_UNSPEC ? WSAEAFNOSUPPORT : WSAESOCKTNOSUPPORT);
    return INVALID_SOCKET;
  }
  int fd = ::socket(f, t | SOCK_CLOEXEC, protocol);
  if (fd < 0) {
    Fail(errno);
    return INVALID_SOCKET;
  }
  SetLastError(0);
  return static_cast<SOCKET>(fd);
}

SOCKET OpenTcpSocketIPv4() { return OpenSocket(VEK_AF_INET, VEK_SOCK_STREAM, IPPROTO_TCP); }

bool ResolveHostIPv4(const char* host, uint32_t* address) {
  if (!host || !address) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo(host, nullptr, &hints, &list) != 0 || !list) {
    SetLastError(ERROR_BAD_NETPATH);
    return false;
  }
  bool found = false;
  for (addrinfo* a = list; a; a = a->ai_next) {
    if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
      *address = ntohl(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
      found = true;
      break;
    }
  }
  ::freeaddrinfo(list);
  if (!found) SetLastError(ERROR_BAD_NETPATH);
  return found;
}

namespace {
long long MonotonicMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// A non-blocking connect waited for with poll, up to timeoutMs; errno tells a failure.
bool ConnectWithin(int fd, const sockaddr_in& to, int timeoutMs) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return false;
  bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
  int error = connected ? 0 : errno;
  if (!connected && error == EINPROGRESS) {
    const long long deadline = MonotonicMs() + timeoutMs;
    error = ETIMEDOUT;
    for (;;) {
      const long long left = deadline - MonotonicMs();
      if (left <= 0) break;
      pollfd p{fd, POLLOUT, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(left));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) {
        error = errno;
        break;
      }
      if (ready == 0) continue;  // the deadline is checked again
      socklen_t length = sizeof error;
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
      connected = error == 0;
      break;
    }
  }
  (void)::fcntl(fd, F_SETFL, flags);
  errno = error;
  return connected;
}
}  // namespace

int ConnectIPv4(SOCKET socket, uint32_t address, uint32_t port, int timeoutMs) {
  int fd;
  if (!ToFd(socket, fd)) return -1;
  if (port > 65535) {
    errno = EINVAL;  // for callers that report with perror
    return Fail(EINVAL);
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(address);
  const bool connected =
      timeoutMs >= 0 ? ConnectWithin(fd, to, timeoutMs)
                     : ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
  if (!connected) {
    const int error = errno;
    if (timeoutMs >= 0 && error == ETIMEDOUT)
      SetLastError(ERROR_TIMEOUT);
    else
      Fail(error);
    errno = error;  // for callers that report with perror
    return -1;
  }
  return 0;
}

int ConnectAddress(SOCKET socket, const SocketAddress* address) {
  int fd;
  if (!ToFd(socket, fd)) return -1;
  if (!address || address->length > sizeof address->bytes) return Fail(EFAULT);
  if (::connect(fd, AsSockaddr(address), address->length) != 0) return Fail(errno);
  return 0;
}

int BindAddress(SOCKET socket, const SocketAddress* address) {
  int fd;
  if (!ToFd(socket, fd)) return -1;
  if (!address || address->length > sizeof address->bytes) return Fail(EFAULT);
  if (AsSockaddr(address)->sa_family == AF_INET6) {
    int on = 1;
    if (::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) != 0) return Fail(errno);
  }
  if (::bind(fd, AsSockaddr(address), address->length) != 0) return Fail(errno);
  return 0;
}

int ListenSocket(SOCKET socket, int backlog) {
  int fd;
  if (!ToFd(socket, fd)) return -1;
  if (::listen(fd, backlog) != 0) return Fail(errno);
  return 0;
}

SOCKET AcceptSocket(SOCKET listener) {
  int fd;
  if (!ToFd(listener, fd)) return INVALID_SOCKET;
  for (;;) {
    int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c >= 0) return static_cast<SOCKET>(c);
    if (errno != EINTR) {
      Fail(errno);
      return INVALID_SOCKET;
    }
  }
}

int GetSocketName(SOCKET socket, SocketAddress* address) {
  int fd;
  if (!ToFd(socket, fd)) return -1;
  if (!address) return Fail(EFAULT);
  socklen_t length = sizeof address->bytes;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(address->bytes), &length) != 0) {
    return Fail(errno);
  }
  address->length = length;
  return 0;
}

int GetNumericService(const SocketAddress* address, char* service, size_t size) {
  if (!address || !service || size == 0 || address->length > sizeof address->bytes) {
    SetLastError(WSAEFAULT);
    return static_cast<int>(WSAEFAULT);
  }
  int rc = ::getnameinfo(AsSockaddr(address), address->length, nullptr, 0, service,
                         static_cast<socklen_t>(size), NI_NUMERICSERV);
  if (rc != 0) {
    uint32_t code = WsaErrorFromAddrInfo(rc, errno);
    SetLastError(code);
    return static_cast<int>(code);
  }
  return 0;
}

int SetListenerAddressReuse(SOCKET socket, int windowsValue) {
  int fd;
  if (!ToFd(socket, fd)) return -1;
  // Linux refuses a port with connections in TIME_WAIT unless SO_REUSEADDR is on; it
  // still refuses a second listener on a port, which is what Windows' value 0 means.
  (void)windowsValue;
  int on = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return Fail(errno);
  return 0;
}

int SetNoDelay(SOCKET socket, int on) {
  int fd;
  if (!ToFd(socket, fd)) return -1;
  int value = on ? 1 : 0;
  if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) != 0) return Fail(errno);
  return 0;
}

int SetNonInheritable(SOCKET socket) {
  int fd;
  if (!ToFd(socket, fd)) return -1;
  int flags = ::fcntl(fd, F_GETFD);
  if (flags < 0 || ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) != 0) return Fail(errno);
  return 0;
}

int GetHostName(char* buffer, size_t size) {
  if (!buffer || size == 0) return Fail(EFAULT);
  if (::gethostname(buffer, size) != 0) return Fail(errno);
  buffer[size - 1] = '\0';
  return 0;
}

bool GetServicePort(const char* service, const char* protocol, uint16_t* portNetworkOrder) {
  if (!service || !portNetworkOrder) {
    SetLastError(WSAEFAULT);
    return false;
  }
  servent entry;
  servent* found = nullptr;
  char scratch[1024];
  if (::getservbyname_r(service, protocol, &entry, scratch, sizeof scratch, &found) != 0 ||
      !found) {
    SetLastError(WSANO_DATA);
    return false;
  }
  *portNetworkOrder = static_cast<uint16_t>(found->s_port);
  return true;
}

intptr_t SendSome(SOCKET socket, const void* data, size_t size) {
  int fd;
  if (!ToFd(socket, fd)) return -1;
  for (;;) {
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n >= 0) return n;
    if (errno != EINTR) return Fail(errno);
  }
}

intptr_t SendTwo(SOCKET socket, const void* first, size_t firstSize, const void* second,
                 size_t secondSize) {
  int fd;
  if (!ToFd(socket, fd)) return -1;
  iovec pieces[2] = {{const_cast<void*>(first), firstSize}, {const_cast<void*>(second), secondSize}};
  msghdr message{};
  message.msg_iov = pieces;
  message.msg_iovlen = secondSize ? 2 : 1;
  for (;;) {
    ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    if (n >= 0) return n;
    if (errno != EINTR) return Fail(errno);
  }
}

namespace {
int SystemReceiveFlags(int flags) {
  int f = 0;
  if (flags & kReceivePeek) f |= MSG_PEEK;
  if (flags & kReceiveWaitAll) f |= MSG_WAITALL;
  return f;
}
}  // namespace

intptr_t ReceiveSome(SOCKET socket, void* buffer, size_t size, int flags) {
  int fd;
  if (!ToFd(socket, fd)) return -1;
  int f = SystemReceiveFlags(flags);
  for (;;) {
    ssize_t n = ::recv(fd, buffer, size, f);
    if (n >= 0) return n;
    if (errno != EINTR) return Fail(errno);
  }
}

intptr_t ReceiveTwo(SOCKET socket, void* first, size_t firstSize, void* second,
                    size_t secondSize, int flags) {
  int fd;
  if (!ToFd(socket, fd)) return -1;
  iovec pieces[2] = {{first, firstSize}, {second, secondSize}};
  msghdr message{};
  message.msg_iov = pieces;
  message.msg_iovlen = secondSize ? 2 : 1;
  int f = SystemReceiveFlags(flags);
  for (;;) {
    ssize_t n = ::recvmsg(fd, &message, f);
    if (n >= 0) return n;
    if (errno != EINTR) return Fail(errno);
  }
}

bool StreamEnded(SOCKET socket) {
  int fd;
  if (!ToFd(socket, fd)) return true;
  pollfd p{fd, POLLRDHUP, 0};
  for (;;) {
    int n = ::poll(&p, 1, 0);
    if (n >= 0) return n > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
    if (errno != EINTR) return true;
  }
}

int BytesWaiting(SOCKET socket, uint32_t* count) {
  int fd;
  if (!ToFd(socket, fd)) return -1;
  if (!count) return Fail(EFAULT);
  int n = 0;
  if (::ioctl(fd, FIONREAD, &n) != 0) return Fail(errno);
  *count = n < 0 ? 0 : static_cast<uint32_t>(n);
  return 0;
}

int CloseSocket(SOCKET socket) {
  int fd;
  if (!ToFd(socket, fd)) return -1;
  if (::close(fd) != 0) return Fail(errno);
  return 0;
}

void SocketSetZero(SocketSet* set) {
  if (set) set->fd_count = 0;
}

bool SocketSetAdd(SocketSet* set, SOCKET socket) {
  if (!set) return false;
  if (SocketSetIsSet(set, socket)) return true;
  if (set->fd_count >= kSocketSetSize) return false;
  set->fd_array[set->fd_count++] = socket;
  return true;
}

void SocketSetRemove(SocketSet* set, SOCKET socket) {
  if (!set) return;
  uint32_t kept = 0;
  for (uint32_t i = 0; i < set->fd_count && i < kSocketSetSize; ++i) {
    if (set->fd_array[i] != socket) set->fd_array[kept++] = set->fd_array[i];
  }
  set->fd_count = kept;
}

bool SocketSetIsSet(const SocketSet* set, SOCKET socket) {
  if (!set) return false;
  for (uint32_t i = 0; i < set->fd_count && i < kSocketSetSize; ++i) {
    if (set->fd_array[i] == socket) return true;
  }
  return false;
}

int Select(SocketSet* read, SocketSet* write, SocketSet* except, const SocketTimeout* timeout) {
  SocketSet* sets[3] = {read, write, except};
  const short wanted[3] = {POLLIN | POLLRDHUP, POLLOUT, POLLPRI};
  const short ready[3] = {POLLIN | POLLRDHUP | POLLHUP | POLLERR, POLLOUT | POLLHUP | POLLERR,
                          POLLPRI};
  pollfd fds[3 * kSocketSetSize];
  nfds_t count = 0;
  for (SocketSet* set : sets) {
    if (set && set->fd_count > kSocketSetSize) {
      SetLastError(WSAEINVAL);
      return -1;
    }
  }
  for (int s = 0; s < 3; ++s) {
    if (!sets[s]) continue;
    for (uint32_t i = 0; i < sets[s]->fd_count; ++i) {
      int fd;
      if (!ToFd(sets[s]->fd_array[i], fd)) return -1;
      nfds_t k = 0;
      while (k < count && fds[k].fd != fd) ++k;
      if (k == count) {
        fds[count].fd = fd;
        fds[count].events = 0;
        fds[count].revents = 0;
        ++count;
      }
      fds[k].events = static_cast<short>(fds[k].events | wanted[s]);
    }
  }
  if (count == 0) {
    SetLastError(WSAEINVAL);
    return -1;
  }
  long long deadline = 0;
  if (timeout) {
    long long total = static_cast<long long>(timeout->tv_sec) * 1'000'000LL + timeout->tv_usec;
    if (timeout->tv_sec < 0 || timeout->tv_usec < 0 || total < 0) {
      SetLastError(WSAEINVAL);
      return -1;
    }
    deadline = MonotonicNanoseconds() + total * 1000LL;
  }
  for (;;) {
    int waitMs = -1;
    if (timeout) {
      long long left = deadline - MonotonicNanoseconds();
      if (left < 0) left = 0;
      long long ms = (left + 999'999LL) / 1'000'000LL;
      waitMs = ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
    }
    int n = ::poll(fds, count, waitMs);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(errno);
    }
    if (n == 0) {
      if (timeout && MonotonicNanoseconds() < deadline) continue;
      break;
    }
    break;
  }
  for (nfds_t k = 0; k < count; ++k) {
    if (fds[k].revents & POLLNVAL) {
      SetLastError(WSAENOTSOCK);
      return -1;
    }
  }
  int total = 0;
  for (int s = 0; s < 3; ++s) {
    SocketSet* set = sets[s];
    if (!set) continue;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < set->fd_count; ++i) {
      int fd = static_cast<int>(set->fd_array[i]);
      nfds_t k = 0;
      while (fds[k].fd != fd) ++k;
      if (fds[k].revents & ready[s]) set->fd_array[kept++] = set->fd_array[i];
    }
    set->fd_count = kept;
    total += static_cast<int>(kept);
  }
  SetLastError(0);
  return total;
}

void LocalTimeOf(long long secondsSince1970, LocalTimeParts* out) {
  if (!out) return;
  time_t t = static_cast<time_t>(secondsSince1970);
  tm parts{};
  localtime_r(&t, &parts);
  out->year = parts.tm_year + 1900;
  out->month = parts.tm_mon + 1;
  out->day = parts.tm_mday;
  out->hour = parts.tm_hour;
  out->minute = parts.tm_min;
  out->second = parts.tm_sec;
}

namespace test {

namespace {
bool LocalPair(int type, SOCKET out[2]) {
  int fds[2];
  if (::socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, fds) != 0) {
    Fail(errno);
    return false;
  }
  out[0] = static_cast<SOCKET>(fds[0]);
  out[1] = static_cast<SOCKET>(fds[1]);
  return true;
}
}  // namespace

bool StreamSocketPair(SOCKET out[2]) { return LocalPair(SOCK_STREAM, out); }
bool RecordSocketPair(SOCKET out[2]) { return LocalPair(SOCK_SEQPACKET, out); }

int ShutdownSend(SOCKET socket) {
  int fd;
  if (!ToFd(socket, fd)) return -1;
  if (::shutdown(fd, SHUT_WR) != 0) return Fail(errno);
  return 0;
}

}  // namespace test

}  // namespace vekplat
