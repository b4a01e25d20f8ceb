// What the message queues need from the modules that carry their messages further: the
// socket operations of a connected queue and the hidden window of the main loop. Each
// module installs its operations once; until it has, connections cannot be made and the
// window posts nothing.
#pragma once

#include <cstddef>

#include "VEKThrMessageQueue.h"

namespace vek::internal {

// Operations on the outgoing connection of a connected queue.
struct QueueConnectionOps {
  // A new connection to host:port, or null when it cannot be made.
  VEKSockets* (*connect)(const char* host, unsigned short port);
  // Writes all bytes as they are (no framing); 0 when every byte went.
  int (*send)(VEKSockets* connection, const void* bytes, size_t length);
  // Closes and deletes the connection.
  void (*close)(VEKSockets* connection);
};

// The hidden window of the main loop.
struct HiddenWindowOps {
  // Makes sure the window exists; the first call decides its thread.
  void (*ensure)();
  // Posts a wake-up: the window runs fn(argument), or, when fn is null, dispatches the
  // queue `argument` through DispatchLiveQueue. 0 when posted, 1 when not.
  int (*send)(void* argument, void (*fn)(void*));
};

// The operations stay installed for the life of the process (null switches them off).
VEK_EXPORT void SetQueueConnectionOps(const QueueConnectionOps* ops);
VEK_EXPORT void SetHiddenWindowOps(const HiddenWindowOps* ops);

// One pass of dispatch on the calling thread (WaitFromThrMessageQ with dispatch -1,
// time-out 0 and stop policy 1) when the queue is still alive; a queue that has been
// destroyed, or is being destroyed, is left alone. 0 when the queue was dispatched, -1
// when not.
VEK_EXPORT int DispatchLiveQueue(VEKThrMessageQueue* queue);

}  // namespace vek::internal
