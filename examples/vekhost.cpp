// Example host: loads libVEKTarnel.so and shows what the library offers so far.
#include <cstdio>

#include "QALDebugBreak.h"
#include "VEKDbgPrint.h"

int main() {
  VEKDbgPrint(stdout, "VEKTarnel example host\n");
  VEKDbgPrint(stdout, "debugger break for internal errors: %s\n",
              QALDebugBreakIsEnabled(1) ? "on" : "off");
  return 0;
}
