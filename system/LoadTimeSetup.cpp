// Load-time set-up: one constructor, run by the loader before any exported function can
// be called and before the C++ initialisers of the library (priority 101).
//
//  step  what it sets
//   1, 2, 4  module state of the window class library and of the wide-string class
//            library: nothing of them exists here
//   3    lock of the command-line option table: made race-free at its first use
//        (system/QALSysTSArg.cpp), since making it here would set up the thread-debug
//        channel or look up the slim-lock entry points before the host can steer them
//   5-9  dictionary entries of the built-in interfaces and their extensions
//   10   process-wide mutex under which mutexes initialise themselves
//   11   switch "ChainTieCodeExt"          12  switch "TraceExtensionsType"
//   13   switch "VEKSysLoopTra"            14  lock of the library manager
//   15-17 switches "VEKThrMsgRecord", "VEKRECORDCAPTURE", "VEKRECORDREPLAY"
//   18   switch "VEKThrWinMessengerTra"    19-20 registered window messages
//   21   list of live threads              22  switch "VEKWaiterThreadTra"
//   23   size classes of the string block pool
//   24   development-stage flag from "VEKDevelopmentStage"
//   25   lock of the C runtime locale (made on first use, see text/QALSysCLocale.cpp)
//   26   life-cycle registration 0xA001    27  dynamic-module registry
//   28   life-cycle registration 0xA00A    29  pool-worker spin count
//   30   life-cycle registration 0xA002
// The destructions that Windows registers for steps 1, 2, 3, 10, 14 and 25 do not exist:
// process-wide objects are never destroyed.
#include "system/internal/LoadTimeSteps.h"

namespace {

constexpr int kStepCapacity = 32;
// The steps in the order they ran.
constinit int g_stepsRun[kStepCapacity] = {};
constinit int g_stepCount = 0;
constinit int g_stepRunning = 0;

template <int Number>
void Run(void (*step)()) {
  g_stepRunning = Number;
  step();
  g_stepRunning = 0;
  if (g_stepCount < kStepCapacity) g_stepsRun[g_stepCount++] = Number;
}

}  // namespace

// Steps with nothing to set here: what they would set is not in the library.
namespace vek::loadtime {
void ReadSysLoopTrace() {}         // reads "VEKSysLoopTra" for the select loop
void ReadThrMsgRecord() {}         // reads "VEKThrMsgRecord" for message recording
void ReadRecordCapture() {}        // reads "VEKRECORDCAPTURE" for message recording
void ReadRecordReplay() {}         // reads "VEKRECORDREPLAY" for message replay
void ReadWinMessengerTrace() {}    // reads "VEKThrWinMessengerTra" for the window messenger
void RegisterSocketMessage() {}    // registers the window message "WM_VEKSOCKETMESSAGE"
void RegisterFdMessage() {}        // registers the window message "WM_VEKFDMESSAGE"
void CreateThreadList() {}         // creates the list of live threads
void ReadWaiterThreadTrace() {}    // reads "VEKWaiterThreadTra" for the waiter threads
void CreateCLocaleLock() {}        // creates the lock of the C runtime locale
void ReadSchedulerSpinCount() {}   // reads "VEKSchedulerSpinNumberForQTR" for pool workers
}  // namespace vek::loadtime

namespace {

__attribute__((constructor(101))) void VEKTarnelLoadTimeSetup() {
  using namespace vek::loadtime;
  Run<5>(RegisterICreateInstance);
  Run<6>(RegisterISearchObject);
  Run<7>(RegisterISearchObjectExt);
  Run<8>(RegisterIUnknown);
  Run<9>(RegisterIUnknownExt);
  Run<10>(CreateMutexGlobal);
  Run<11>(ReadChainTieCodeExt);
  Run<12>(ReadTraceExtensionsType);
  Run<13>(ReadSysLoopTrace);
  Run<14>(LibraryManagerLockInit);
  Run<15>(ReadThrMsgRecord);
  Run<16>(ReadRecordCapture);
  Run<17>(ReadRecordReplay);
  Run<18>(ReadWinMessengerTrace);
  Run<19>(RegisterSocketMessage);
  Run<20>(RegisterFdMessage);
  Run<21>(CreateThreadList);
  Run<22>(ReadWaiterThreadTrace);
  Run<23>(StringPoolInit);
  Run<24>(StringDevStageInit);
  Run<25>(CreateCLocaleLock);
  Run<26>(RegisterContextLifeCycle);
  Run<27>(CreateDynamicModules);
  Run<28>(RegisterNLSCoreLifeCycle);
  Run<29>(ReadSchedulerSpinCount);
  Run<30>(RegisterTraceLifeCycle);
}

}  // namespace

namespace vek::test {
int LoadTimeStepsRun(int* steps, int capacity) {
  for (int i = 0; steps && i < g_stepCount && i < capacity; ++i) steps[i] = g_stepsRun[i];
  return g_stepCount;
}

int LoadTimeStepRunning() { return g_stepRunning; }
}  // namespace vek::test
