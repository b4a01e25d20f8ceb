/*
 * Lets threads wait on a manual-reset event until another thread broadcasts. The mode fixed at
 * construction decides whether Broadcast leaves the event set until Reset or only pulses it.
 * GetBroadcastCount and WaitAfter work as a pair: the count is taken first and handed to the wait
 * later. If construction fails there is no record, and the calls then do nothing or return -1 or
 * 0.
 */
#include "VEKWaitingPoint.h"

#include "VEKThrDebug.h"
#include "platform/base.h"
#include "platform/sync.h"
#include "threads/internal/EventTrace.h"
#include "threads/internal/VEKWaitingPointInternals.h"

namespace {
constexpr int kBuiltSignalled = 1;
constexpr int kPulse = 2;

// 0 when released, -1 on time-out or failure.
int32_t WaitResult(uint32_t rc) { return rc == vekplat::WAIT_OBJECT_0 ? 0 : -1; }
}  // namespace

struct VEKWaitingPoint::Record {
  HANDLE event;
  int mode;
};

VEKWaitingPoint::VEKWaitingPoint(int pulse, int notSignalled) {
  VEKThrDebugInit();
  // The second argument is inverted: pulse 1 with notSignalled 0 gives mode 3, an event that
  // starts set and is pulsed by Broadcast.
  const int mode = (notSignalled == 0 ? kBuiltSignalled : 0) | (pulse ? kPulse : 0);
  HANDLE event = vekplat::CreateEventW(nullptr, TRUE, (mode & kBuiltSignalled) ? TRUE : FALSE,
                                       nullptr);
  if (!event) return;
  m_data = vekplat::New<Record>(Record{event, mode});
  if (!m_data) {
    // Without a record nothing would own the event, so it is closed here.
    vekplat::CloseHandle(event);
    return;
  }
  VEKThrDebugTrace("evt=crewp| wp=" VEK_EVT_ADDR " | dat=" VEK_EVT_ADDR " \n",
                   vek::internal::EvtAddr(this), vek::internal::EvtAddr(m_data));
}

VEKWaitingPoint::~VEKWaitingPoint() {
  if (!m_data) return;
  vekplat::CloseHandle(m_data->event);
  VEKThrDebugTrace("evt=delwp | wp=" VEK_EVT_ADDR " | dat=" VEK_EVT_ADDR " \n",
                   vek::internal::EvtAddr(this), vek::internal::EvtAddr(m_data));
  vekplat::Delete(m_data);
  m_data = nullptr;
}

void VEKWaitingPoint::Broadcast() {
  if (!m_data) return;
  VEKThrDebugTrace("evt=bcast | wp=" VEK_EVT_ADDR " \n", vek::internal::EvtAddr(this));
  if (m_data->mode & kPulse) {
    // Wakes the threads waiting at this moment and leaves the event unset, so a later Wait blocks.
    vekplat::PulseEvent(m_data->event);
  } else {
    vekplat::SetEvent(m_data->event);
  }
}

void VEKWaitingPoint::Reset() {
  if (!m_data) return;
  VEKThrDebugTrace("evt=reset | wp=" VEK_EVT_ADDR " \n", vek::internal::EvtAddr(this));
  vekplat::ResetEvent(m_data->event);
}

int32_t VEKWaitingPoint::Wait(int timeoutMs) {
  if (!m_data) return -1;
  // A negative time-out turns into a large unsigned one: -1 becomes 0xFFFFFFFF, which Win32
  // defines as waiting without limit.
  return WaitResult(vekplat::WaitForSingleObject(m_data->event, static_cast<uint32_t>(timeoutMs)));
}

uint64_t VEKWaitingPoint::GetBroadcastCount() const {
  return m_data ? vekplat::GetEventSignalCount(m_data->event) : 0;
}

int32_t VEKWaitingPoint::WaitAfter(uint64_t broadcastCount, int timeoutMs) {
  if (!m_data) return -1;
  return WaitResult(vekplat::WaitForEventAfter(m_data->event, broadcastCount,
                                               static_cast<uint32_t>(timeoutMs)));
}

bool VEKWaitingPointInternals::HasRecord(const VEKWaitingPoint& wp) { return wp.m_data != nullptr; }
