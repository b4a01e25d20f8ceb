#include "net/internal/SocketTrace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "QALSysTimer.h"
#include "VEKDbgPrint.h"
#include "VEKThrDebug.h"
#include "VEKThreads.h"
#include "net/internal/SocketState.h"
#include "platform/base.h"
#include "platform/sockets.h"

namespace vek::net {

namespace {
constexpr size_t kMessageSize = 200;
constinit std::atomic<bool> g_layerStarted{false};
}  // namespace

bool SocketTraceOn() {
  static const bool on = vekplat::EnvIsSet("VEKSocketTrace");
  return on;
}

void SocketTraceLine(const char* format, ...) {
  char message[kMessageSize];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(message, sizeof message, format, ap);
  va_end(ap);

  QALSysTimeVal now{};
  QALSysTimerGetTimeOfDay(&now);
  vekplat::LocalTimeParts t{};
  vekplat::LocalTimeOf(now.tv_sec, &t);
  VEKDbgPrint(stdout, "[%d-%02d-%02d@%02d:%02d:%02d.%03d][%08x]%s\n", t.year, t.month, t.day,
              t.hour, t.minute, t.second, static_cast<int>(now.tv_usec / 1000),
              static_cast<unsigned>(VEKThreads::GetCurrentThreadId()), message);
  std::fflush(stdout);
}

void StartSocketLayer() {
  if (g_layerStarted.load(std::memory_order_acquire)) return;
  if (g_layerStarted.exchange(true, std::memory_order_acq_rel)) return;
  VEKThrDebugInit();
}

int ReceiveExact(SOCKET handle, void* buffer, size_t size, size_t* got) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  size_t have = 0;
  while (have < size) {
    size_t want = size - have;
    if (want > kMaxBytesPerCall) want = kMaxBytesPerCall;
    intptr_t n = vekplat::ReceiveSome(handle, bytes + have, want, vekplat::kReceiveWaitAll);
    if (n <= 0) break;
    have += static_cast<size_t>(n);
  }
  if (got) *got = have;
  return have == size ? VEKSOCK_OK : VEKSOCK_RECEIVE_FAILED;
}

}  // namespace vek::net

namespace vek::net {

bool PeerHasClosed(SOCKET handle) {
  vekplat::SocketSet set;
  vekplat::SocketSetZero(&set);
  vekplat::SocketSetAdd(&set, handle);
  vekplat::SocketTimeout now{0, 0};
  int n = vekplat::Select(&set, nullptr, nullptr, &now);
  if (n < 0) return true;
  if (n == 0) return false;
  char byte;
  return vekplat::ReceiveSome(handle, &byte, 1, vekplat::kReceivePeek) <= 0;
}

intptr_t PeekQueued(SOCKET handle, void* buffer, size_t size) {
  return vekplat::ReceiveSome(handle, buffer, size, vekplat::kReceivePeek);
}

}  // namespace vek::net
