/*
 * Wraps manual-reset platform events in objects and waits on one or several of them.
 * CreateVEKEvent makes the platform event first, then the object that owns it until its destructor
 * closes the handle. Both wait functions fetch handles through HandleOf and turn the platform's
 * result into 0, an index or a VEK_EVENT_WAIT code.
 */
#include "VEKEvent.h"

#include <typeinfo>

#include "VEKThrDebug.h"
#include "platform/base.h"
#include "platform/sync.h"
#include "threads/internal/EventTrace.h"

using vek::internal::EvtAddr;

// Being noexcept, this reports a failed allocation as null and the new expression skips the
// constructor; the null test in CreateVEKEvent depends on that.
void* VEKEvent::operator new(size_t size) noexcept { return vekplat::Alloc(size); }
void VEKEvent::operator delete(void* p) noexcept { vekplat::Free(p); }

VEKEvent::~VEKEvent() = default;

VEKEventImpl::~VEKEventImpl() {
  vekplat::CloseHandle(m_handle);
  VEKThrDebugTrace("evt=delevt | wp=" VEK_EVT_ADDR " \n", EvtAddr(this));
}

int VEKEventImpl::Set() {
  VEKThrDebugTrace("evt=setsig | wp=" VEK_EVT_ADDR " \n", EvtAddr(this));
  return vekplat::SetEvent(m_handle) ? 1 : 0;
}

int VEKEventImpl::Reset() {
  VEKThrDebugTrace("evt=setunsig | wp=" VEK_EVT_ADDR " \n", EvtAddr(this));
  return vekplat::ResetEvent(m_handle) ? 1 : 0;
}

VEKEvent* CreateVEKEvent(int initialState) {
  // The first TRUE asks for manual reset: a set event releases its waiters and stays set until
  // Reset.
  HANDLE handle = vekplat::CreateEventW(nullptr, TRUE, initialState ? TRUE : FALSE, nullptr);
  if (!handle) return nullptr;
  VEKEventImpl* event = new VEKEventImpl(handle);
  if (!event) {
    vekplat::CloseHandle(handle);
    return nullptr;
  }
  VEKThrDebugTrace("evt=creevt| evt=" VEK_EVT_ADDR " \n", EvtAddr(event));
  return event;
}

namespace {
// The platform event of an event that CreateVEKEvent made, else null. VEKEventImpl cannot
// be derived from, so comparing the dynamic type is enough.
HANDLE HandleOf(VEKEvent* event) {
  if (!event || typeid(*event) != typeid(VEKEventImpl)) return nullptr;
  return static_cast<VEKEventImpl*>(event)->GetHandle();
}
}  // namespace

int WaitForSingleEvent(VEKEvent* event, int timeoutMs) {
  VEKThrDebugTrace("evt=waitsing_s | wp=" VEK_EVT_ADDR " \n", EvtAddr(event));
  int rc = VEK_EVENT_WAIT_FAILED;
  if (HANDLE handle = HandleOf(event)) {
    // The cast turns -1 into 0xFFFFFFFF, the platform's value for a wait without limit.
    switch (vekplat::WaitForSingleObject(handle, static_cast<uint32_t>(timeoutMs))) {
      case vekplat::WAIT_OBJECT_0: rc = 0; break;
      case WAIT_TIMEOUT: rc = VEK_EVENT_WAIT_TIMEOUT; break;
      default: rc = VEK_EVENT_WAIT_FAILED; break;
    }
  }
  VEKThrDebugTrace("evt=waitsing_e | wp=" VEK_EVT_ADDR " \n", EvtAddr(event));
  return rc;
}

int WaitForMultipleEvents(int count, VEKEvent** events, int waitAll, int timeoutMs) {
  VEKThrDebugTrace("evt=waitmult_s| wp_nb=%d \n", count);
  int rc = VEK_EVENT_WAIT_FAILED;
  HANDLE handles[vekplat::MAXIMUM_WAIT_OBJECTS];
  // Checking count first keeps the loop inside the fixed array; one null event fails the whole
  // call before any waiting.
  bool valid = count >= 1 && count <= static_cast<int>(vekplat::MAXIMUM_WAIT_OBJECTS) && events;
  for (int i = 0; valid && i < count; ++i) {
    handles[i] = HandleOf(events[i]);
    valid = handles[i] != nullptr;
  }
  if (valid) {
    uint32_t r = vekplat::WaitForMultipleObjects(static_cast<uint32_t>(count), handles,
                                                 waitAll ? TRUE : FALSE,
                                                 static_cast<uint32_t>(timeoutMs));
    // With count 3, a result of WAIT_OBJECT_0 + 1 gives rc 1, a position in events.
    if (r < vekplat::WAIT_OBJECT_0 + static_cast<uint32_t>(count)) {
      rc = static_cast<int>(r - vekplat::WAIT_OBJECT_0);
    } else if (r == WAIT_TIMEOUT) {
      rc = VEK_EVENT_WAIT_TIMEOUT;
    }
  }
  VEKThrDebugTrace("evt=waitmult_e| wp_nb=%d rc=%d\n", count, rc);
  return rc;
}
