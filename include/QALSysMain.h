// The host's initialise and finalise calls. A host normally calls QALSysMainInitialize,
// then QALSystemInit (or VEKSysNewSessionTS), works, then VEKSysEndSessionTS and
// QALSysMainFinalize. Every function may run on any thread; QALSysMainInitialize and
// QALSysMainFinalize serialise on one process-wide mutex, so pairs of them may also run
// on several threads at once.
#pragma once

#include "VEKTypes.h"

class QALSysHashMapString;

// Flag values of QALSysMainInitialize.
constexpr int QALSysMainFillCommandLineTable = 1;  // QALSysTSSetArg(argc, argv)
constexpr int QALSysMainStartWatchDog = 2;         // the watchdog of the sibling library

// Stores flags, then, as they ask, fills the command-line option table from argv and
// starts the watchdog of VEKSysTS with argv. Every call does so again. Nothing happens
// when the process-wide mutex cannot be made.
VEK_EXPORT void QALSysMainInitialize(int argc, char** argv, int flags);
// The argument is not used: splits the process command line into the process argument
// copy (which replaces the previous copy) and calls the form above with it and both
// flags. Nothing happens when the copy cannot be made.
VEK_EXPORT void QALSysMainInitialize(int unused);
// Ends what QALSysMainInitialize began: stops the watchdog (when the stored flags start
// it), then frees the process argument copy. Without a QALSysMainInitialize since the
// last QALSysMainFinalize it does nothing.
VEK_EXPORT void QALSysMainFinalize();

// Runs the life-cycle initialisation once per process; the arguments are not used.
VEK_EXPORT void VEKSysNewSessionTS(int, int, const char**);
// The life-cycle finalisation, then the release of the string block pool (mode is passed
// on); 0.
VEK_EXPORT int VEKSysEndSessionTS(int mode);
