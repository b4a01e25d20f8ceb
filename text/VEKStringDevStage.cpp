// VEKString: the development-stage checks of char text and the narrowing of UTF-16 text to
// the multibyte main view, with the boxes they print on standard output.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "VEKDbgPrint.h"
#include "VEKString.h"
#include "platform/base.h"

using Rep = VEKInterUnicodeString;

namespace {

// The warning switch: on unless "VEKStringWarningSuppress" is present, read once.
bool WarningsOn() {
  // Evaluated at the first call, so a later change to the environment has no effect.
  static const bool on = !vekplat::EnvIsSet("VEKStringWarningSuppress");
  return on;
}

bool DevStage() { return Rep::GetDevStage() != 0; }

// Tab, line feed, carriage return and the printable bytes 32 to 126.
bool IsPrintableASCII(unsigned char b) { return (b >= 32 && b < 127) || b == 9 || b == 10 || b == 13; }

}  // namespace

// Returns true when the text is to be refused, that is, when it holds an unprintable byte. Null or
// empty text gives false.
bool VEKString::CheckPrintableASCII(const char* bytes, int length) {
  if (!bytes || length < 1) return false;
  // Read as unsigned, so a byte above 127 is reported as 233, say, and not as -23.
  const auto* begin = reinterpret_cast<const unsigned char*>(bytes);
  const auto* bad = std::find_if_not(begin, begin + length, IsPrintableASCII);
  if (bad == begin + length) return false;
  // Only the box depends on the warning switch. With warnings suppressed the result is still true
  // and callers still refuse the text.
  if (DevStage() && WarningsOn()) {
    VEKDbgPrint(stdout, "*************************************************************************************\n");
    VEKDbgPrint(stdout, "* [VEKString][Warning] The code '%d' does not map to a printable US ASCII character. *\n", static_cast<int>(*bad));
    VEKDbgPrint(stdout, "* String: \"%.*s\".\n", length, bytes);  // at most length bytes
    VEKDbgPrint(stdout, "* STACK TRACE:                                                                      *\n");
    VEKDbgPrint(stdout, "*************************************************************************************\n");
  }
  return true;
}

// On success the caller's reference to rep is used up and the result carries its own. On null, rep
// is untouched and the caller still owns it.
Rep* VEKString::NarrowToMBCS(Rep* rep) {
  const int n = rep->GetUCSLength();
  if (n == 0) {
    rep->Release();
    return Rep::GetEmptyString();
  }
  const VEKUC2Bytes* units = rep->_GetUCSMain();
  // Units 0 to 126 are copied one to one, NULs included, with no printable check. A single higher
  // unit sends the whole text through the conversion below, which ends at the first NUL.
  if (std::all_of(units, units + n, [](VEKUC2Bytes u) { return u < 127; })) {
    Rep* narrow = Rep::NewMBCSRep(n);
    if (!narrow) return nullptr;
    std::transform(units, units + n, narrow->_GetMBCSMain(), [](VEKUC2Bytes u) { return static_cast<char>(u); });
    rep->Release();
    return narrow;
  }
  const bool dev = DevStage();
  // Printed before the conversion, whatever its outcome, and not subject to the warning switch.
  if (dev) {
    VEKDbgPrint(stdout, "***************************************************************\n");
    VEKDbgPrint(stdout, "* [VEKString] Risk of data corruption detected:               *\n");
    VEKDbgPrint(stdout, "* Non-ASCII Unicode data is being converted to MBCS (char *). *\n");
    VEKDbgPrint(stdout, "* STACK TRACE:                                                *\n");
    VEKDbgPrint(stdout, "***************************************************************\n");
  }
  int length = 0;
  const char* bytes = rep->_MBCSView(length);
  if (!bytes) return nullptr;
  length = static_cast<int>(strnlen(bytes, static_cast<size_t>(length)));  // up to the first NUL
  // Text refused in the development stage becomes empty and counts as success, so the UTF-16
  // original is given up.
  if (length == 0 || (dev && CheckPrintableASCII(bytes, length))) {
    rep->Release();
    return Rep::GetEmptyString();
  }
  Rep* narrow = Rep::NewMBCSRep(length);
  if (!narrow) return nullptr;
  // bytes comes from a view of rep, so the copy has to precede the Release.
  std::memcpy(narrow->_GetMBCSMain(), bytes, static_cast<size_t>(length));
  rep->Release();
  return narrow;
}
