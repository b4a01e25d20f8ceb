#include "QALSysEnvironment.h"

#include <atomic>
#include <cstring>

#include "QALSysLifeCycle.h"
#include "QALSysUCAlgorithm.h"
#include "VEKUnicodeString.h"
#include "collections/internal/QALSysTextCopy.h"
#include "platform/base.h"
#include "platform/modules.h"
#include "platform/siblings/VEKSysTS.h"
#include "system/internal/PublishOnce.h"

namespace {

constexpr uint32_t kFirstBuffer = 260;
constexpr uint32_t kLongestFileName = 32768;

// A buffer of units from the library's allocation function.
struct Units {
  explicit Units(uint32_t n) : data(static_cast<VEKUC2Bytes*>(vekplat::Alloc(n * sizeof(VEKUC2Bytes)))) {}
  ~Units() { vekplat::Free(data); }
  Units(const Units&) = delete;
  Units& operator=(const Units&) = delete;
  VEKUC2Bytes* data;
};

// The value of the variable named by the UTF-16 name w; false when unset or empty.
bool ReadUTF16(const VEKUC2Bytes* w, VEKUnicodeString* value) {
  VEKUC2Bytes first[kFirstBuffer];
  uint32_t n = vekplat::GetEnvironmentVariableW(w, first, kFirstBuffer);
  if (n == 0) return false;
  if (n < kFirstBuffer) {
    if (value) value->BuildFromUTF16(first, n);
    return true;
  }
  // Read again into a buffer of the reported size.
  Units again(n);
  if (!again.data) return false;
  const uint32_t m = vekplat::GetEnvironmentVariableW(w, again.data, n);
  if (m == 0 || m >= n) return false;  // gone or grown meanwhile
  if (value) value->BuildFromUTF16(again.data, m);
  return true;
}

// The process environment's value as UTF-16 into value; false when unset or empty.
bool FromProcessEnvironment(const char* name, VEKUnicodeString* value) {
  // The name as UTF-16: an ASCII name unit by unit, any other through the environment
  // code page.
  VEKUC2Bytes asciiName[128];
  size_t n = 0;
  while (n < 127 && name[n] && static_cast<unsigned char>(name[n]) < 0x80) {
    asciiName[n] = static_cast<VEKUC2Bytes>(name[n]);
    ++n;
  }
  asciiName[n] = 0;
  VEKUnicodeString wideName;
  const VEKUC2Bytes* w = asciiName;
  if (name[n]) {
    wideName = name;
    w = wideName.ConvertToUCChar();
    if (!w) return false;
  }
  return ReadUTF16(w, value);
}

// The real file name of the module as UTF-8 with its last three components removed; null
// when memory is exhausted.
char* ComputeInstallPath() {
  HMODULE module = vekplat::GetModuleHandleA("VEKSysTS");  // null: the executable
  uint32_t size = kFirstBuffer;
  uint32_t n = 0;
  VEKUC2Bytes* units = nullptr;
  for (;;) {
    units = static_cast<VEKUC2Bytes*>(vekplat::Alloc(size * sizeof(VEKUC2Bytes)));
    if (!units) return nullptr;
    n = vekplat::GetModuleRealFileNameW(module, units, size);
    if (n < size || size >= kLongestFileName) break;
    vekplat::Free(units);
    size *= 2;
  }
  if (n >= size) n = 0;  // longer than any file name: none
  auto* utf8 = static_cast<char*>(vekplat::Alloc(3 * static_cast<size_t>(n) + 1));
  if (!utf8) {
    vekplat::Free(units);
    return nullptr;
  }
  const char* end = QALSysUCAlgorithm::unchecked::utf16to8(units, units + n, utf8);
  vekplat::Free(units);
  size_t length = static_cast<size_t>(end - utf8);
  for (int cut = 0; cut < 3; ++cut) {
    size_t at = length;
    while (at > 0 && utf8[at - 1] != '/' && utf8[at - 1] != '\\') --at;
    length = at > 0 ? at - 1 : 0;
  }
  utf8[length] = '\0';
  return utf8;
}

constinit std::atomic<char*> g_installPath{nullptr};

// -1 until probed, then the flags of the probe.
constinit std::atomic<int> g_developmentFlags{-1};

}  // namespace

char* VEKGetEnv(const char* name) { return vekplat::EnvValue(name); }

int VEKGetEnvValue(const char* name, char** value) {
  const char* found = vekplat::EnvValue(name);
  if (!found) {
    if (value) *value = nullptr;
    return -1;
  }
  if (value) *value = vek::internal::CopyText(found);
  return 0;
}

bool QALGetEnvInt(const char* name, VEKUnicodeString* value) {
  if (!name) return false;
  if (FromProcessEnvironment(name, value)) return true;
  if (const char* app = QALSysNeutralCoreApplicationGetEnvironmentVariableA(name)) {
    if (value) *value = app;
    return true;
  }
  if (std::strcmp(name, "VEKInstallPath") == 0) {
    const char* path = QALGetMainInstallPath();
    if (value) value->BuildFromUTF8(path, static_cast<unsigned>(std::strlen(path)));
    return true;
  }
  return false;
}

const char* QALGetMainInstallPath() {
  char* path = vek::internal::PublishOnce(g_installPath, &ComputeInstallPath,
                                          [](char* p) { vekplat::Free(p); });
  return path ? path : "";  // memory shortage: not kept, computed again next time
}

int QALSysGetEnvA(unsigned int*, char*, unsigned int, const char*) { return -1; }

int QALSysDevelopmentStage(int* flags) {
  if (!flags) return -1;
  int found = g_developmentFlags.load(std::memory_order_acquire);
  if (found < 0) {
    found = 0;
    void* module = nullptr;
    if (QALSysLifeCycleDynamicLoad("RT0DevPhase", &module) == 0 && module) {
      if (QALSysLifeCycleDynamicGetFunction(module, "InDevPhase")) found = 2;
      QALSysLifeCycleDynamicUnload(&module);
    }
    g_developmentFlags.store(found, std::memory_order_release);
  }
  *flags = found;
  return 0;
}

void QALSysDevelopmentStageClear() { g_developmentFlags.store(-1, std::memory_order_release); }
