// The NLS core: the process-wide choice of language, language string and multibyte code
// page, and the listeners told when it changes. Every function may run on any thread;
// listeners run while the state is locked, so a listener may read the state (it sees the
// new values) but must not wait for another thread that reads it.
#pragma once

#include <string>

#include "VEKTypes.h"

// The record handed to listeners and filled by GetEnvNLSData. A text field holds its
// value only when it fits with its terminating NUL; otherwise it is empty.
struct QALSysNLSEnv {
  char language[32];
  char second[32];
  char languageString[32];  // ll_CC, optionally "." and a code page
  char codePage[16];        // a number or "UTF-8"
  VEKUC2Bytes decimalPoint[8];
  int maxCharSize;          // bytes of one multibyte character at most
};

using QALSysNLSCallback = void (*)(const QALSysNLSEnv&);

// E_INVALIDARG for null; 1 when the listener is already registered; E_FAIL when four are
// registered; else S_OK and the listener is added (listeners are called in registration
// order). The library's own listeners have room of their own and do not count here.
[[nodiscard]] VEK_EXPORT HRESULT QALSysNLSRegisterCallback(QALSysNLSCallback listener);

// E_INVALIDARG for null; else S_OK and the current state in *env.
[[nodiscard]] VEK_EXPORT HRESULT GetEnvNLSData(QALSysNLSEnv* env);
