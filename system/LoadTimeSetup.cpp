// Load-time set-up: one constructor, run by the loader before any exported function can
// be called and before the C++ initialisers of the library (priority 101).
//
//  step  what it sets
//   3    lock of the command-line option table
//   5-9  dictionary entries of the built-in interfaces and their extensions
//   10   process-wide mutex under which mutexes initialise themselves
//   11   switch "ChainTieCodeExt"          12  switch "TraceExtensionsType"
//   13   switch "VEKSysLoopTra"            14  lock of the library manager
//   15-17 switches "VEKThrMsgRecord", "VEKRECORDCAPTURE", "VEKRECORDREPLAY"
//   18   switch "VEKThrWinMessengerTra"    19-20 registered window messages
//   21   list of live threads              22  switch "VEKWaiterThreadTra"
//   23   size classes of the string block pool
//   24   development-stage flag from "VEKDevelopmentStage"
//   25   lock of the C runtime locale
//   26   life-cycle registration 0xA001    27  dynamic-module registry
//   28   life-cycle registration 0xA00A    29  pool-worker spin count
//   30   life-cycle registration 0xA002
// Steps whose modules are not part of the library yet are absent from the body.
#include "system/internal/LoadTimeSteps.h"

namespace {
__attribute__((constructor(101))) void VEKTarnelLoadTimeSetup() {
  using namespace vek::loadtime;
  RegisterICreateInstance();   // 5
  RegisterISearchObject();     // 6
  RegisterISearchObjectExt();  // 7
  RegisterIUnknown();          // 8
  RegisterIUnknownExt();       // 9
  CreateMutexGlobal();   // 10
  ReadChainTieCodeExt();  // 11
  ReadTraceExtensionsType();  // 12
  LibraryManagerLockInit();  // 14
  StringPoolInit();      // 23
  StringDevStageInit();  // 24
  RegisterContextLifeCycle();  // 26
  CreateDynamicModules();      // 27
  RegisterTraceLifeCycle();    // 30
}
}  // namespace
