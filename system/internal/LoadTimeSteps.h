// The steps of the load-time set-up, one function each, defined next to what they set.
// LoadTimeSetup.cpp calls them in their fixed order; every table a step fills is
// constant-initialised, so nothing depends on C++ static initialisation order.
#pragma once

#include "VEKExport.h"
#include "platform/TestExport.h"

namespace vek::loadtime {
// The steps of the library's load-time set-up, declared by the modules that own them.

// 5-9: the dictionary entries of the built-in interfaces VEKICreateInstance,
// VEKISearchObject and its extension "VEKISearchObjectExt", VEKIUnknown and its extension
// "VEKIUnknownExt" (objectmodel/VEKBuiltinInterfacesExt.cpp).
void RegisterICreateInstance();
void RegisterISearchObject();
void RegisterISearchObjectExt();
void RegisterIUnknown();
void RegisterIUnknownExt();
// 10: the process-wide mutex under which mutexes initialise themselves (threads/VEKMutex.cpp).
void CreateMutexGlobal();
// 11: the switch "ChainTieCodeExt" (objectmodel/VEKTie.cpp).
void ReadChainTieCodeExt();
// 12: the switch "TraceExtensionsType" (objectmodel/VEKMetaClass.cpp).
void ReadTraceExtensionsType();
// 13: the switch "VEKSysLoopTra" of the select loop.
void ReadSysLoopTrace();
// 14: the lock of the library manager (objectmodel/VEKThrLibraryManager.cpp).
void LibraryManagerLockInit();
// 15-17: the message recording switches "VEKThrMsgRecord", "VEKRECORDCAPTURE" and
// "VEKRECORDREPLAY".
void ReadThrMsgRecord();
void ReadRecordCapture();
void ReadRecordReplay();
// 18: the switch "VEKThrWinMessengerTra" of the window messenger.
void ReadWinMessengerTrace();
// 19-20: the registered window messages "WM_VEKSOCKETMESSAGE" and "WM_VEKFDMESSAGE".
void RegisterSocketMessage();
void RegisterFdMessage();
// 21: the list of live threads.
void CreateThreadList();
// 22: the switch "VEKWaiterThreadTra" of the waiter threads.
void ReadWaiterThreadTrace();
// 23: the twelve size classes of the string block pool (text/StringPool.cpp).
void StringPoolInit();
// 24: the development-stage flag from "VEKDevelopmentStage" (text/VEKInterUnicodeString.cpp).
void StringDevStageInit();
// 25: the lock of the C runtime locale.
void CreateCLocaleLock();
// 26: the life-cycle registration with priority 0xA001, per-thread contexts
// (system/QALSysLifeCycle.cpp).
void RegisterContextLifeCycle();
// 27: the dynamic-module registry of the life cycle (system/QALSysLifeCycle.cpp).
void CreateDynamicModules();
// 28: the life-cycle registration with priority 0xA00A, the language core.
void RegisterNLSCoreLifeCycle();
// 29: the idle spin count of pool workers from "VEKSchedulerSpinNumberForQTR".
void ReadSchedulerSpinCount();
// 30: the life-cycle registration with priority 0xA002, the trace manager.
void RegisterTraceLifeCycle();
}  // namespace vek::loadtime

namespace vek::test {
// The numbers of the load-time steps in the order they ran, at most capacity of them;
// returns how many ran.
VEK_TEST_EXPORT int LoadTimeStepsRun(int* steps, int capacity);
// The step running now, 0 outside the set-up.
VEK_TEST_EXPORT int LoadTimeStepRunning();
}  // namespace vek::test
