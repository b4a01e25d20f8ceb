#include "VEKDbgPrint.h"

#include <cstdarg>
#include <cstring>
#include <string>

#include "platform/base.h"

namespace {
// "%I64d" -> "%lld" (and u, x, X): only inside a conversion specification.
std::string TranslateI64(const char* format) {
  std::string out;
  out.reserve(std::strlen(format) + 8);
  const char* p = format;
  while (*p) {
    if (*p != '%') {
      out += *p++;
      continue;
    }
    out += *p++;
    if (*p == '%') {
      out += *p++;
      continue;
    }
    while (*p && std::strchr("-+ #0123456789.*", *p)) out += *p++;
    if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
      out += "ll";
      p += 3;
    }
  }
  return out;
}
}  // namespace

int VEKDbgPrint(FILE* stream, const char* format, ...) {
  if (!stream || !format) return -1;
  va_list ap;
  va_start(ap, format);
  int r;
  if (std::strstr(format, "I64")) {
    std::string fixed;
    if (!vekplat::NoThrow(false, [&] {
          fixed = TranslateI64(format);
          return true;
        })) {
      va_end(ap);
      return -1;
    }
    r = std::vfprintf(stream, fixed.c_str(), ap);
  } else {
    r = std::vfprintf(stream, format, ap);
  }
  va_end(ap);
  return r;
}
