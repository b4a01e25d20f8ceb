// A host of the library for the load-order tests, started with an environment of their
// choice. It stands in for getenv, so that every variable read while the library loads
// is recorded with the number of load-time steps done by then, and prints:
//   steps <n> <n> ...      the load-time steps in the order they ran
//   read <name> <step> <done>  a variable read while the process started, with the
//                          step running then (0: none) and the number of steps done
//   stage <n>              the development-stage flag
//   option <hex>           the UTF-8 value of the option -host=... from the command line
//   session <result>       "done" once a whole session has run
#include <cstdio>
#include <cstring>

#include "QALSysMain.h"
#include "QALSysTSArg.h"
#include "VEKInterUnicodeString.h"
#include "VEKUnicodeString.h"
#include "system/internal/LoadTimeSteps.h"

extern char** environ;

namespace {

struct Read {
  char name[64];
  int step;
  int stepsDone;
};
// Filled before main (the library's set-up runs first); nothing here may allocate.
constinit Read g_reads[256] = {};
constinit int g_readCount = 0;
constinit bool g_recording = true;

void Note(const char* name) {
  if (!g_recording || g_readCount == 256) return;
  Read& r = g_reads[g_readCount++];
  std::strncpy(r.name, name, sizeof r.name - 1);
  r.step = vek::test::LoadTimeStepRunning();
  r.stepsDone = vek::test::LoadTimeStepsRun(nullptr, 0);
}

}  // namespace

extern "C" char* getenv(const char* name) noexcept {
  Note(name);
  const size_t n = std::strlen(name);
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, name, n) == 0 && (*e)[n] == '=') return *e + n + 1;
  return nullptr;
}

int main() {
  g_recording = false;
  int steps[64];
  const int count = vek::test::LoadTimeStepsRun(steps, 64);
  std::printf("steps");
  for (int i = 0; i < count && i < 64; ++i) std::printf(" %d", steps[i]);
  std::printf("\n");
  for (int i = 0; i < g_readCount; ++i) std::printf("read %s %d %d\n", g_reads[i].name, g_reads[i].step, g_reads[i].stepsDone);
  std::printf("stage %d\n", VEKInterUnicodeString::GetDevStage());

  // A whole session, as a host runs it.
  QALSysMainInitialize(0);
  VEKSysNewSessionTS(0, 0, nullptr);
  int hasValue = 0;
  VEKUnicodeString value;
  if (QALSysTSGetArg("host", hasValue, value) == S_OK) {
    char utf8[256];
    unsigned n = 0;
    if (value.GetLengthInChar() < 80) value.ConvertToUTF8(utf8, &n);
    std::printf("option ");
    for (unsigned i = 0; i < n; ++i) std::printf("%02x", static_cast<unsigned char>(utf8[i]));
    std::printf("\n");
  }
  const VEKUnicodeString text("text \xc3\xa9");
  const bool converted = text.GetLengthInChar() > 0;
  VEKSysEndSessionTS(0);
  QALSysMainFinalize();
  std::printf("session %s\n", converted ? "done" : "failed");
  return 0;
}
