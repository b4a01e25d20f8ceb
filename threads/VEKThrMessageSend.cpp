// Writing a message on the connection of a connected queue.
#include <atomic>
#include <cstring>

#include "VEKThrMessage.h"
#include "platform/base.h"
#include "threads/internal/VEKThrMessageQueueState.h"

namespace {

// The longest names a receiver accepts.
constexpr size_t kMaxClassName = 1023;
constexpr size_t kMaxLoadName = 255;
// Four 16-bit fields and two 32-bit fields: 4 * 2 + 2 * 4 = 16 bytes.
constexpr size_t kHeaderSize = 16;

constinit std::atomic<const vek::internal::QueueConnectionOps*> g_connectionOps{nullptr};

// Writes the high byte first whatever the byte order of the host: 0x1234 becomes 12 34. Bits above
// the low 16 are dropped, which PutU32 relies on for its second half.
void PutU16(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 8);
  p[1] = static_cast<unsigned char>(v);
}

void PutU32(unsigned char* p, uint32_t v) {
  PutU16(p, v >> 16);
  PutU16(p + 2, v);
}

}  // namespace

namespace vek::internal {
void SetQueueConnectionOps(const QueueConnectionOps* ops) {
  g_connectionOps.store(ops, std::memory_order_release);
}
const QueueConnectionOps* InstalledConnectionOps() {
  return g_connectionOps.load(std::memory_order_acquire);
}
}  // namespace vek::internal

int VEKThrMessage::SendOnSocket(VEKThrMessage* message, VEKSockets* connection,
                                uint32_t parameter) {
  // No message counts as success with nothing written, whereas a missing connection or send
  // function gives -1.
  if (!message) return 0;
  const vek::internal::QueueConnectionOps* ops = vek::internal::InstalledConnectionOps();
  if (!connection || !ops || !ops->send) return -1;
  const char* className = message->IsA();
  const char* loadName = message->GetLoadName();
  const size_t k = className ? std::strlen(className) : 0;
  const size_t l = loadName ? std::strlen(loadName) : 0;
  // These limits keep both names inside the fixed head buffer below and their lengths inside the
  // 16-bit header fields.
  if (k > kMaxClassName || l > kMaxLoadName) return -1;

  void* data = nullptr;
  int32_t length = 0;
  const int streamed = message->Stream(&data, &length);
  if (streamed != 0 || length < 0 || (length > 0 && !data)) {
    // Stream may have set the buffer even when it reports failure, so it is freed on this path
    // too. A non-zero code from Stream reaches the caller unchanged.
    vekplat::Free(data);
    return streamed != 0 ? streamed : -1;
  }
  unsigned short version = 0;
  message->GetVersion(version);

  // Header and names in one piece, the data in a second.
  unsigned char head[kHeaderSize + kMaxClassName + kMaxLoadName];
  // The names carry no terminator and are told apart by their lengths. With a class name of 5
  // characters, no load name and 10 bytes of data, the first send is 16 + 5 = 21 bytes and the
  // second is 10.
  PutU16(head, version);
  PutU16(head + 2, 0);
  PutU16(head + 4, static_cast<uint32_t>(l));
  PutU16(head + 6, static_cast<uint32_t>(k));
  PutU32(head + 8, static_cast<uint32_t>(length));
  PutU32(head + 12, parameter);
  if (k) std::memcpy(head + kHeaderSize, className, k);
  if (l) std::memcpy(head + kHeaderSize + k, loadName, l);
  int rc = ops->send(connection, head, kHeaderSize + k + l) == 0 ? 0 : -1;
  // The data goes out only after the head was sent, and an empty message needs no second send.
  if (rc == 0 && length > 0)
    rc = ops->send(connection, data, static_cast<size_t>(length)) == 0 ? 0 : -1;
  vekplat::Free(data);
  return rc;
}
