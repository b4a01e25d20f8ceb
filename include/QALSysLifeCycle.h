// The life-cycle registry: components register callbacks that the host's initialise and
// shut-down run, initialisation once, in priority order, finalisation in reverse. Every
// function may run on any thread; the registry's one recursive mutex is held for every
// registration and every dispatch, so a callback may register further components.
//
// Order of the initialise dispatch (once per process; never again, also after the
// finalise dispatch):
//   1. priority registrations (priority 0xA000 and up) by ascending priority, equal
//      priorities in registration order;
//   2. ordinary registrations in registration order.
// A registration made once the initialise dispatch has begun is initialised at once.
// Order of the finalise dispatch (state-change callback with 0, each callback once):
//   1. each module group, first loaded first, its registrations last to first;
//   2. the ordinary registrations, last to first;
//   3. the priority registrations, last to first.
//
// Modules loaded by QALSysLifeCycleDynamicLoad collect the ordinary registrations they
// make in a group of their own. Unloading a module with QALSysLifeCycleDynamicUnload
// clears every callback that lies in it, so no dispatch ever calls into an unmapped module.
#pragma once

#include "VEKTypes.h"

using QALSysLifeCyclePriorFlag = unsigned short;
using QALSysLifeCycleInitFunc = void (*)(void* context);
using QALSysLifeCycleStateChangeFunc = void (*)(int value);
using QALSysLifeCycleSystemCallFunc = void (*)(int value);

// The first priority of the priority registrations; the library itself uses 0xA001
// (contexts), 0xA002 (trace manager) and 0xA00A (language core).
constexpr QALSysLifeCyclePriorFlag QALSysLifeCyclePriorityFirst = 0xA000;

// One registration. A callback is null once the registry has called it for
// initialisation at registration time, or for finalisation; null callbacks are skipped.
struct QALSysLifeCycleStruct {
  QALSysLifeCyclePriorFlag priority;
  QALSysLifeCycleInitFunc init;
  QALSysLifeCycleStateChangeFunc stateChange;
  QALSysLifeCycleSystemCallFunc systemCall;
};

// Registers and returns the registry's record (valid while the registration lives), or
// null without init callback or when memory is exhausted. name is not used.
VEK_EXPORT QALSysLifeCycleStruct* QALSysLifeCycleGlobalFactoryInternal(
    const char* name, QALSysLifeCycleInitFunc init, QALSysLifeCycleStateChangeFunc stateChange,
    QALSysLifeCycleSystemCallFunc systemCall, unsigned short priority);
// Registers with priority 0 (or the given one): 0, or -1.
VEK_EXPORT int QALSysLifeCycleGlobalFactory(QALSysLifeCycleInitFunc init,
                                            QALSysLifeCycleStateChangeFunc stateChange,
                                            QALSysLifeCycleSystemCallFunc systemCall);
VEK_EXPORT int QALSysLifeCycleGlobalFactoryPrivate(QALSysLifeCyclePriorFlag priority,
                                                   QALSysLifeCycleInitFunc init,
                                                   QALSysLifeCycleStateChangeFunc stateChange,
                                                   QALSysLifeCycleSystemCallFunc systemCall);
// Finalises one registration now (its state-change callback with 0, then cleared): 0, or
// -1 without registry, for a record the registry does not hold, or without callback.
VEK_EXPORT int QALSysLifeCycleGlobalFactoryInternalCheck(QALSysLifeCycleStruct* record);

// The initialise dispatch with a null context (or the given one, handed to every init
// callback, also to those of later registrations): 0, or -1 when it had already run.
VEK_EXPORT int QALSysLifeCycleDispatchInitialization();
VEK_EXPORT int QALSysLifeCycleDispatchInitializationEx(void* context);
VEK_EXPORT void QALSysLifeCycleDispatchFinalization();
// Call every set state-change (system-call) callback with value: priority registrations,
// then ordinary ones, first to last; module groups are not walked, nothing is cleared.
VEK_EXPORT void QALSysLifeCycleDispatchStateChange(int value);
VEK_EXPORT void QALSysLifeCycleDispatchSystemCall(int value);

// Loads name + ".dll" and gathers the registrations it makes in the module's group:
// 0 with the handle in *module, or -1 (null module or name, a module not yet loaded
// outside the time between the initialise and the finalise dispatch, a failed load).
// A module already loaded in the process is answered with its handle, and nothing else
// is done.
VEK_EXPORT int QALSysLifeCycleDynamicLoad(const char* name, void** module);
// Unloads a module that QALSysLifeCycleDynamicLoad loaded: 0 with *module null; 0 and
// nothing done for a module it did not load; -1 when unloading fails (nothing changes).
VEK_EXPORT int QALSysLifeCycleDynamicUnload(void** module);
// The exported function name of module, or null.
VEK_EXPORT void* QALSysLifeCycleDynamicGetFunction(void* module, const char* name);
