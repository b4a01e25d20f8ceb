// The message that the library puts into a connected queue when the peer connection of
// that queue closes. It carries the queue (null when built without one) and never travels
// between processes: it does not stream.
#pragma once

#include "VEKThrMessage.h"

class VEKThrMessageQueue;

class VEK_EXPORT VEKThrConnexionCloseMsg : public VEKThrMessage {
 public:
  explicit VEKThrConnexionCloseMsg(VEKThrMessageQueue* queue = nullptr) : m_queue(queue) {}

  // "VEKThrConnexionCloseMsg", the text that IsA returns.
  static const char* ClassName();
  const char* IsA() override;
  int IsAKindOf(const char* name) override;
  // Both return -1: the message does not travel. StreamData stores null and 0.
  int StreamData(void** data, int32_t* length) override;
  int UnstreamData(const void* data, int32_t length) override;

  void SetMessageQueue(VEKThrMessageQueue* queue) { m_queue = queue; }
  VEKThrMessageQueue* GetMessageQueue() const { return m_queue; }

 private:
  VEKThrMessageQueue* m_queue;
};

// A new message (one reference) or null; looked up by name as a message factory.
VEK_EXTERN_C VEKThrMessage* VEKThrMsgCreateVEKThrConnexionCloseMsg();
