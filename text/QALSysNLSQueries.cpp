// Queries on the language settings of the process.
#include "QALSysNLS.h"

#include "platform/nls.h"

static_assert(QALSysNLSLocaleNameSize == vekplat::LOCALE_NAME_MAX_LENGTH);

const VEKUC2Bytes* QALGetUserDefaultLocaleName(VEKUC2Bytes* buffer) {
  if (!buffer) return buffer;
  if (vekplat::GetUserDefaultLocaleName(buffer, QALSysNLSLocaleNameSize) == 0) buffer[0] = 0;
  return buffer;
}
