// Registration of the library's own language-change listeners with the NLS core. They have
// room of their own beside the four that hosts may register, so a host that fills its four
// never keeps the library's converter from hearing of a change.
#pragma once

#include "QALSysNLSCore.h"
#include "text/internal/QALSysNLSCoreTestHooks.h"

namespace vek::text {

// Room kept for the library's listeners.
constexpr int kLibraryNLSListeners = 4;

// E_INVALIDARG for null; 1 when the listener is already registered; E_FAIL when the
// library's room is full; else S_OK and the listener is added (called in registration
// order together with the hosts' listeners).
HRESULT RegisterLibraryNLSListener(QALSysNLSCallback listener);

}  // namespace vek::text
