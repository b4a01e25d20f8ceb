#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "VEKDbgPrint.h"
#include "VEKThrDebug.h"
#include "VEKThreads.h"
#include "platform/base.h"
#include "platform/sockets.h"
#include "platform/sync.h"
#include "trace/internal/VEKThrDebugPort.h"

namespace {

// Output modes of the channel.
constexpr int kModeNone = 0;
constexpr int kModeStdout = 1;
constexpr int kModeStderr = 2;
constexpr int kModeSocket = 3;

// Sizes of the formatted texts, terminating NUL included.
constexpr size_t kTraceMessageSize = 1024;
constexpr size_t kWriteMessageSize = 1000;
constexpr size_t kLineSize = 1500;

// The connection record of the socket mode.
struct Connection {
  SOCKET socket;
  int unused = -1;
  unsigned int port;
  int reserved = 0;
};

// The process-wide channel. Filled once by the set-up, then read only; `g_ready`
// publishes it.
struct Channel {
  std::atomic<HANDLE> mutex{nullptr};  // unnamed mutex object, not initially owned
  int threadDebug = 0;     // the thread-debug switch
  int socketDebug = 0;     // set by "VEKSocketDebug"; nothing else reads it
  int mode = kModeNone;
  int selector = 2;        // 1 standard output, otherwise standard error
};

constinit Channel g_channel{};
constinit std::atomic<bool> g_ready{false};
// The connection of the socket mode; a later VEKThrDebugConnect replaces it under the
// channel mutex and closes the earlier one.
constinit std::atomic<Connection*> g_connection{nullptr};

class ChannelLock {
 public:
  ChannelLock() : m_mutex(g_channel.mutex.load(std::memory_order_acquire)) {
    if (m_mutex) vekplat::WaitForSingleObject(m_mutex, vekplat::INFINITE);
  }
  ~ChannelLock() {
    if (m_mutex) vekplat::ReleaseMutex(m_mutex);
  }
  bool Held() const { return m_mutex != nullptr; }
  ChannelLock(const ChannelLock&) = delete;
  ChannelLock& operator=(const ChannelLock&) = delete;

 private:
  HANDLE m_mutex;
};

// "STDERR", "STDOUT" and "PORT:<n>"; any other value leaves the mode as it is.
void SelectOutput(const std::string& value, const char* host) {
  if (value == "STDERR") {
    g_channel.mode = kModeStderr;
    g_channel.selector = 2;
  } else if (value == "STDOUT") {
    g_channel.mode = kModeStdout;
    g_channel.selector = 1;
  } else if (unsigned int port = 0; vektrace::internal::ParsePortValue(value.c_str(), &port)) {
    g_channel.mode = VEKThrDebugConnect(host, port) == 0 ? kModeSocket : kModeStderr;
  }
}

bool SetUp() {
  g_channel.mutex.store(vekplat::CreateMutexW(nullptr, FALSE, nullptr), std::memory_order_release);
  g_channel.selector = 2;
  g_channel.threadDebug = 0;
  g_channel.socketDebug = 0;
  g_channel.mode = kModeNone;

  std::string host;
  bool hasHost = vekplat::EnvGet("VEKThrDebug_Host", host);
  std::string value;
  if (vekplat::EnvGet("VEKThrDebug", value)) {
    g_channel.threadDebug = 1;
    SelectOutput(value, hasHost ? host.c_str() : nullptr);
  }
  if (vekplat::EnvGet("VEKSocketDebug", value)) {
    g_channel.socketDebug = 1;
    if (!g_channel.threadDebug) {
      g_channel.mode = kModeStderr;
      g_channel.selector = 2;
      SelectOutput(value, hasHost ? host.c_str() : nullptr);
    }
  }
  g_ready.store(true, std::memory_order_release);
  return true;
}

void WriteLine(const char* message) {
  if (!g_ready.load(std::memory_order_acquire)) return;
  char line[kLineSize];
  std::snprintf(line, sizeof line, "| tid=%d | %s", static_cast<int>(VEKThreads::GetCurrentThreadId()),
                message);
  ChannelLock lock;
  switch (g_channel.mode) {
    case kModeStdout:
    case kModeStderr:
      VEKDbgPrint(g_channel.selector == 1 ? stdout : stderr, "%s", line);
      break;
    case kModeSocket:
      if (Connection* c = g_connection.load(std::memory_order_acquire)) VEKThrDebugSend(c->socket, line);
      break;
    default:
      break;
  }
}

// Trace and Printf: at most 1023 bytes, handed to the writer as an argument.
void FormatThroughWriter(const char* format, va_list ap) {
  char message[kTraceMessageSize];
  std::vsnprintf(message, sizeof message, format, ap);
  VEKThrDebugWrite("%s", message);
}

}  // namespace

namespace vektrace::internal {
bool ParsePortValue(const char* value, unsigned int* port) {
  if (!value || std::strncmp(value, "PORT:", 5) != 0) return false;
  unsigned long long number = 0;
  for (const char* p = value + 5; *p >= '0' && *p <= '9'; ++p) {
    number = number * 10 + static_cast<unsigned>(*p - '0');
    if (number > 0xFFFFFFFFull) {
      number = 0xFFFFFFFFull;
      break;
    }
  }
  if (port) *port = static_cast<unsigned int>(number);
  return true;
}
}  // namespace vektrace::internal

int VEKThrDebugInit() {
  static const bool done = SetUp();
  (void)done;
  return g_channel.threadDebug;
}

int VEKThrDebugHasOutput() {
  VEKThrDebugInit();
  return g_channel.mode != kModeNone;
}

void VEKThrDebugTrace(const char* format, ...) {
  if (!format || !g_ready.load(std::memory_order_acquire) || !g_channel.threadDebug) return;
  va_list ap;
  va_start(ap, format);
  FormatThroughWriter(format, ap);
  va_end(ap);
}

void VEKThrDebugPrintf(const char* format, ...) {
  if (!format || !g_ready.load(std::memory_order_acquire)) return;
  va_list ap;
  va_start(ap, format);
  FormatThroughWriter(format, ap);
  va_end(ap);
}

void VEKThrDebugWrite(const char* format, ...) {
  if (!format || !g_ready.load(std::memory_order_acquire)) return;
  char message[kWriteMessageSize];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(message, sizeof message, format, ap);
  va_end(ap);
  WriteLine(message);
}

void VEKThrDebugSend(SOCKET socket, const char* text) {
  if (!text) return;
  const char* p = text;
  size_t left = std::strlen(text) + 1;  // with the terminating NUL
  while (left > 0) {
    intptr_t sent = vekplat::SendSome(socket, p, left);
    if (sent <= 0) return;
    p += sent;
    left -= static_cast<size_t>(sent);
  }
}

int VEKThrDebugConnect(const char* host, unsigned int port) {
  SOCKET s = vekplat::OpenTcpSocketIPv4();
  if (s == INVALID_SOCKET) {
    std::perror("thread_cnx socket");
    return 1;
  }
  uint32_t address = vekplat::kLoopbackIPv4;
  if (host && !vekplat::ResolveHostIPv4(host, &address)) {
    std::perror("thread_cnx  gethostbyname");
    vekplat::CloseSocket(s);
    return 1;
  }
  // A listener that never accepts would otherwise hold every first waiting point for
  // minutes: the attempt gives up after a few seconds.
  if (vekplat::ConnectIPv4(s, address, port, vektrace::internal::kConnectTimeoutMs) != 0) {
    std::perror("thread_cnx connect");
    vekplat::CloseSocket(s);
    return 1;
  }
  Connection* c = vekplat::New<Connection>();
  if (!c) {
    std::perror("thread_cnx malloc");
    vekplat::CloseSocket(s);
    return -1;
  }
  c->socket = s;
  c->port = port;
  Connection* old;
  bool alone;
  {
    ChannelLock lock;
    old = g_connection.exchange(c, std::memory_order_seq_cst);
    // Writers send only once the set-up is published; after that, only the channel mutex
    // keeps them off the old connection. Without it the old connection is kept.
    alone = lock.Held() || !g_ready.load(std::memory_order_seq_cst);
  }
  if (old && alone) {
    vekplat::CloseSocket(old->socket);
    vekplat::Delete(old);
  }
  return 0;
}
