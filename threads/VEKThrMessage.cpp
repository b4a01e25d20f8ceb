/*
 * Implements a reference-counted message base and two concrete messages on top of it. A message
 * starts with one reference, and the Release that brings the count to zero deletes it. Kind
 * queries try the derived class first and then fall back to the base.
 */
#include "VEKThrMessage.h"

#include "VEKSysThrMsgTTI.h"
#include "VEKThrConnexionCloseMsg.h"
#include "platform/base.h"
#include "threads/internal/VEKThrMessageTestHooks.h"

namespace {
// IsAKindOf compares the addresses of these arrays, not their text, so an equal string stored
// elsewhere does not match.
constexpr char kMessageName[] = "VEKThrMessage";
constexpr char kBaseLoadName[] = "RL0MT";
constexpr char kCloseName[] = "VEKThrConnexionCloseMsg";
constexpr char kTTIName[] = "VEKSysThrMsgTTI";
constexpr char kTTILoadName[] = "VEKSysMainThreadMQ";
}  // namespace

void* VEKThrMessage::operator new(size_t size) noexcept { return vekplat::Alloc(size); }
void VEKThrMessage::operator delete(void* p) noexcept { vekplat::Free(p); }

VEKThrMessage::VEKThrMessage() : m_refCount(1), m_version(0) {}

// References belong to one object, so a copy starts at 1 whatever the source's count; assignment
// likewise keeps the target's own count.
VEKThrMessage::VEKThrMessage(const VEKThrMessage& other)
    : m_refCount(1), m_version(other.m_version) {}

VEKThrMessage& VEKThrMessage::operator=(const VEKThrMessage& other) {
  m_version = other.m_version;
  return *this;
}

VEKThrMessage::~VEKThrMessage() = default;

const char* VEKThrMessage::IsA() { return kMessageName; }
const char* VEKThrMessage::GetLoadName() { return kBaseLoadName; }
int VEKThrMessage::IsAKindOf(const char* name) { return name == kMessageName ? -1 : 0; }

int VEKThrMessage::StreamData(void** data, int32_t* length) {
  if (data) *data = nullptr;
  if (length) *length = 0;
  return 0;
}

int VEKThrMessage::UnstreamData(const void*, int32_t) { return 0; }

uint32_t VEKThrMessage::AddRef() {
  uint32_t count = m_refCount.load(std::memory_order_relaxed);
  // A count of zero is never raised, so a message being deleted cannot be revived. The result is
  // the count before the call: raising 1 to 2 returns 1, and 0 means no reference was taken.
  while (count != 0 &&
         !m_refCount.compare_exchange_weak(count, count + 1, std::memory_order_relaxed)) {
  }
  return count;
}

uint32_t VEKThrMessage::Release() {
  // The acquire-release order lets the deleting thread see what other threads wrote before they
  // released. The local copy is returned because the object may be gone by then.
  const uint32_t count = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (count == 0) delete this;
  return count;
}

int VEKThrMessage::Stream(void** data, int32_t* length) { return StreamData(data, length); }
int VEKThrMessage::Unstream(const void* data, int32_t length) { return UnstreamData(data, length); }

struct VEKThrMessageAccess {
  static void SetRefCount(VEKThrMessage& message, uint32_t count) {
    message.m_refCount.store(count, std::memory_order_relaxed);
  }
};

namespace vek::test {
void SetMessageRefCount(VEKThrMessage& message, uint32_t count) {
  VEKThrMessageAccess::SetRefCount(message, count);
}
}  // namespace vek::test

// The library's own messages.

const char* VEKThrConnexionCloseMsg::ClassName() { return kCloseName; }
const char* VEKThrConnexionCloseMsg::IsA() { return kCloseName; }
int VEKThrConnexionCloseMsg::IsAKindOf(const char* name) {
  return name == kCloseName ? -1 : VEKThrMessage::IsAKindOf(name);
}
int VEKThrConnexionCloseMsg::StreamData(void** data, int32_t* length) {
  // The base call clears both outputs, so the message carries no data; only the result differs, -1
  // instead of 0.
  VEKThrMessage::StreamData(data, length);
  return -1;
}
int VEKThrConnexionCloseMsg::UnstreamData(const void*, int32_t) { return -1; }

const char* VEKSysThrMsgTTI::ClassName() { return kTTIName; }
const char* VEKSysThrMsgTTI::IsA() { return kTTIName; }
const char* VEKSysThrMsgTTI::GetLoadName() { return kTTILoadName; }
int VEKSysThrMsgTTI::IsAKindOf(const char* name) {
  return name == kTTIName ? -1 : VEKThrMessage::IsAKindOf(name);
}

// The caller owns the new message's first reference.
VEKThrMessage* VEKThrMsgCreateVEKThrConnexionCloseMsg() { return new VEKThrConnexionCloseMsg(); }
VEKThrMessage* VEKThrMsgCreateVEKSysThrMsgTTI() { return new VEKSysThrMsgTTI(); }
