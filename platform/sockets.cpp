#include "platform/sockets.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/base.h"

namespace vekplat {

namespace {
// Descriptors are small non-negative ints; anything else is not one of ours.
bool ToFd(SOCKET socket, int& fd) {
  if (socket > static_cast<SOCKET>(INT_MAX)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  fd = static_cast<int>(socket);
  return true;
}
}  // namespace

SOCKET OpenTcpSocketIPv4() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) {
    SetLastErrorFromErrno(errno);
    return INVALID_SOCKET;
  }
  return static_cast<SOCKET>(fd);
}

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
    SetLastErrorFromErrno(EINVAL);
    return -1;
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
    if (error == ETIMEDOUT)
      SetLastError(ERROR_TIMEOUT);
    else
      SetLastErrorFromErrno(error);
    errno = error;  // for callers that report with perror
    return -1;
  }
  return 0;
}

intptr_t SendSome(SOCKET socket, const void* data, size_t size) {
  int fd;
  if (!ToFd(socket, fd)) return -1;
  for (;;) {
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n >= 0) return n;
    if (errno != EINTR) {
      SetLastErrorFromErrno(errno);
      return -1;
    }
  }
}

int CloseSocket(SOCKET socket) {
  int fd;
  if (!ToFd(socket, fd)) return -1;
  if (::close(fd) != 0) {
    SetLastErrorFromErrno(errno);
    return -1;
  }
  return 0;
}

}  // namespace vekplat
