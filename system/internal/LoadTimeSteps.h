// The steps of the load-time set-up, one function each, defined next to what they set.
// LoadTimeSetup.cpp calls them in their fixed order; every table a step fills is
// constant-initialised, so nothing depends on C++ static initialisation order.
#pragma once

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
// 14: the lock of the library manager (objectmodel/VEKThrLibraryManager.cpp).
void LibraryManagerLockInit();
// 23: the twelve size classes of the string block pool (text/StringPool.cpp).
void StringPoolInit();
// 24: the development-stage flag from "VEKDevelopmentStage" (text/VEKInterUnicodeString.cpp).
void StringDevStageInit();
// 26: the life-cycle registration with priority 0xA001, per-thread contexts
// (system/QALSysLifeCycle.cpp).
void RegisterContextLifeCycle();
// 27: the dynamic-module registry of the life cycle (system/QALSysLifeCycle.cpp).
void CreateDynamicModules();
// 30: the life-cycle registration with priority 0xA002, the trace manager
// (trace/QALSysTraceManager.cpp).
void RegisterTraceLifeCycle();
}  // namespace vek::loadtime
