// A message without fields of its own whose factory lives in "VEKSysMainThreadMQ".
#pragma once

#include "VEKThrMessage.h"

class VEK_EXPORT VEKSysThrMsgTTI : public VEKThrMessage {
 public:
  // "VEKSysThrMsgTTI", the text that IsA returns.
  static const char* ClassName();
  const char* IsA() override;
  // "VEKSysMainThreadMQ".
  const char* GetLoadName() override;
  int IsAKindOf(const char* name) override;
};

// A new message (one reference) or null; looked up by name as a message factory.
VEK_EXTERN_C VEKThrMessage* VEKThrMsgCreateVEKSysThrMsgTTI();
