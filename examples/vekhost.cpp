// Example host: loads libVEKTarnel.so and shows what the library offers.
#include <cstdio>
#include <cstring>
#include <thread>

#include "QALDebugBreak.h"
#include "QALStringPool.h"
#include "QALSysTimer.h"
#include "QALSysConverter.h"
#include "QALSysMain.h"
#include "QALSysUCAlgorithm.h"
#include "QALVectorOfUnicodeString.h"
#include "VEKComponentCreation.h"
#include "VEKDbgPrint.h"
#include "VEKFillDictionary.h"
#include "VEKHostGreeter.h"
#include "VEKLibraryTable.h"
#include "VEKMutex.h"
#include "VEKSysElapseTime.h"
#include "VEKThreads.h"
#include "VEKUnicodeString.h"

namespace {

void ShowText() {
  // UTF-8 text in one string; its UTF-16 view is built on request and kept.
  const char* utf8 = "Grüße, 世界 \xF0\x9F\x98\x80";
  VEKUnicodeString text;
  if (text.BuildFromUTF8(utf8, static_cast<unsigned>(std::strlen(utf8))) != 0) return;
  const VEKUC2Bytes* units = text.ConvertToUCChar();
  VEKDbgPrint(stdout, "text: %zu UTF-8 bytes -> %d UTF-16 units, hash 0x%08x\n",
              std::strlen(utf8), text.GetLengthInChar(),
              QALSysUCAlgorithm::HashV3FromUCS2(units, static_cast<unsigned>(text.GetLengthInChar()), 0) &
                  0x7FFFFFFFu);
}

void ShowStrings() {
  // Value semantics with copy-on-write: the copy is changed, the original is not.
  VEKUnicodeString list("alpha;beta;gamma");
  VEKUnicodeString copy(list);
  if (FAILED(copy.ReplaceAll(VEKUnicodeString(";"), VEKUnicodeString(", ")))) return;
  (void)copy.ToUpper();
  QALVectorOfUnicodeString parts;
  if (FAILED(QAL::Split(list, VEKUnicodeString(";"), parts))) return;
  VEKDbgPrint(stdout, "strings: \"%s\" -> \"%s\", %d pieces, wild match \"*et*\": %s\n",
              list.ConvertToChar(), copy.ConvertToChar(), parts.GetLength(),
              list.WildMatch(VEKUnicodeString("*et*")) ? "yes" : "no");

  char* b64 = nullptr;
  const char* bytes = "VEKTarnel";
  if (SUCCEEDED(QALSysConverter::ConvertToBase64(reinterpret_cast<const unsigned char*>(bytes),
                                                 static_cast<unsigned>(std::strlen(bytes)), b64))) {
    unsigned char* back = nullptr;
    unsigned int n = 0;
    HRESULT hr = QALSysConverter::ConvertFromBase64(b64, back, n);
    VEKDbgPrint(stdout, "base64: %s -> \"%s\" (%s)\n", bytes, b64,
                SUCCEEDED(hr) && n == std::strlen(bytes) ? "round trip" : "failed");
    delete[] back;
    delete[] b64;
  }
}

void ShowThreads() {
  VEKMutex mutex;
  int counter = 0;
  std::thread workers[4];
  for (auto& w : workers)
    w = std::thread([&] {
      for (int i = 0; i < 1000; ++i) {
        mutex.Lock();
        ++counter;
        mutex.Unlock();
      }
    });
  for (auto& w : workers) w.join();
  VEKDbgPrint(stdout, "threads: 4 x 1000 locked increments = %d (main thread: kernel thread id %u)\n", counter,
              VEKThreads::GetCurrentThreadId());
}

void ShowTimers() {
  VEKSysElapseTime watch;
  QALSysTimer lap;
  volatile unsigned long long x = 0;
  for (int i = 0; i < 5'000'000; ++i) x = x + i;
  long long elapsed = 0, cpu = 0;
  lap.GetTime(&elapsed, &cpu);
  int parts[7];
  QALSysTimerConvert(elapsed, parts);
  QALSysTimeVal now;
  QALSysTimerGetTimeOfDay(&now);
  VEKDbgPrint(stdout, "timers: lap %lld us elapsed, %lld us CPU (%d ms %d us); %d s since 1970\n",
              elapsed, cpu, parts[5], parts[6], now.tv_sec);
}

// The host's dictionary says which library provides the example component's class
// factory; the library is loaded by the first query that needs it and registers the rest
// itself.
const VEKFillDictionary g_greeterFactory("VEKHostGreeter", "VEKICreateInstance", "VEKHostGreeter");

void ShowComponent() {
  const bool loadedBefore = QueryLoadedLib("VEKHostGreeter") != nullptr;
  void* answer = nullptr;
  const HRESULT hr = VEKInstantiateComponent("VEKHostGreeter", IID_VEKHostIGreeter, &answer);
  if (hr != S_OK) {
    VEKDbgPrint(stdout, "component: VEKHostGreeter could not be created (0x%08x)\n",
                static_cast<unsigned>(hr));
    return;
  }
  auto* greeter = static_cast<VEKHostIGreeter*>(static_cast<IUnknown*>(answer));
  char text[96];
  greeter->Greet("host", text, sizeof text);
  // The interface and the component's IUnknown are one COM object.
  void* again = nullptr;
  int same = 0;
  if (greeter->QueryInterface(IID_IUnknown, &again) == S_OK) {
    same = VEKComCmp(greeter, static_cast<IUnknown*>(again));
    static_cast<IUnknown*>(again)->Release();
  }
  const lib_chargee* library = QueryLoadedLib("VEKHostGreeter");
  VEKDbgPrint(stdout,
              "component: \"%s\" (library %s before the query, %s after; same identity: %s)\n",
              text, loadedBefore ? "loaded" : "not loaded",
              library && library->state == VEK_LIB_LOADED ? "loaded" : "not loaded",
              same ? "yes" : "no");
  greeter->Release();
}

}  // namespace

int main() {
  // A host starts the library: the command line goes to the option table and the
  // watchdog of the sibling library starts; then the life-cycle initialisation.
  QALSysMainInitialize(0);
  VEKSysNewSessionTS(0, 0, nullptr);
  VEKDbgPrint(stdout, "VEKTarnel example host\n");
  QALStringInit(1);  // pooling on for this thread
  ShowText();
  ShowStrings();
  ShowThreads();
  ShowTimers();
  ShowComponent();
  VEKDbgPrint(stdout, "debugger break for internal errors: %s\n",
              QALDebugBreakIsEnabled(1) ? "on" : "off");
  // The session ends (life-cycle finalisation, the string pool released), then the host's
  // state (the watchdog stops, the argument copy is freed).
  VEKSysEndSessionTS(0);
  QALSysMainFinalize();
  return 0;
}
