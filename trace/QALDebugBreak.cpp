#include "QALDebugBreak.h"

#include "platform/base.h"

namespace {
struct BreakSwitches {
  bool kindOne = true;   // on at load
  bool otherKinds = false;
};

const BreakSwitches& Switches() {
  // Read once, race-free.
  static const BreakSwitches s = [] {
    BreakSwitches r;
    if (vekplat::EnvIsSet("QALDebugBreakOff")) r.kindOne = false;
    if (vekplat::EnvIsSet("QALDebugBreakOn")) r.otherKinds = true;
    return r;
  }();
  return s;
}
}  // namespace

int QALDebugBreakIsEnabled(int kind) {
  const BreakSwitches& s = Switches();
  return kind == 1 ? s.kindOne : s.otherKinds;
}

void QALDebugBreak(int kind) {
  if (QALDebugBreakIsEnabled(kind) && vekplat::IsDebuggerPresent()) vekplat::DebugBreak();
}
