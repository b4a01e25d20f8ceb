// Test component "TstLife" TST_LIFE_LETTER: while it loads it registers two ordinary
// registrations and one with priority 0xA005; each callback writes "<letter><n>.<what>"
// through the TstLifeLog context that its init callback receives.
#include <string>

#include "QALSysLifeCycle.h"
#include "VEKExport.h"
#include "TstLifeLog.h"

namespace {

TstLifeLog* g_log = nullptr;

void Write(const char* reg, const char* what) {
  if (!g_log) return;
  const std::string line = std::string(TST_LIFE_LETTER) + reg + "." + what;
  g_log->write(line.c_str());
}

template <char N>
void Init(void* context) {
  g_log = static_cast<TstLifeLog*>(context);
  const char reg[2] = {N, '\0'};
  Write(reg, "init");
}

template <char N>
void StateChange(int value) {
  const char reg[2] = {N, '\0'};
  Write(reg, ("state" + std::to_string(value)).c_str());
}

struct Registration {
  Registration() {
    QALSysLifeCycleGlobalFactory(&Init<'1'>, &StateChange<'1'>, nullptr);
    QALSysLifeCycleGlobalFactory(&Init<'2'>, &StateChange<'2'>, nullptr);
    QALSysLifeCycleGlobalFactoryPrivate(0xA005, &Init<'P'>, &StateChange<'P'>, nullptr);
  }
} g_registration;

}  // namespace

VEK_EXTERN_C const char* TstLifeLetter() { return TST_LIFE_LETTER; }
