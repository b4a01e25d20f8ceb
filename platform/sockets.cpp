#include "platform/sockets.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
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

int ConnectIPv4(SOCKET socket, uint32_t address, uint32_t port) {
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
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    SetLastErrorFromErrno(errno);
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
