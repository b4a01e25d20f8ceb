// libVEKTarnel.so brings the sibling library VEKSysTS with it: a process linked to the
// library alone finds the module loaded, with its entry points, by name.
#include <gtest/gtest.h>

#include "platform/modules.h"

TEST(VEKSysTSLink, LoadedWithTheLibraryAndFoundByName) {
  HMODULE module = vekplat::GetModuleHandleA("VEKSysTS");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(vekplat::GetModuleHandleA("VEKSysTS.dll"), module);
  for (const char* name : {"QALSysWatchDogInitialize", "QALSysWatchDogFinalize",
                           "QALSysNeutralCoreApplicationGetEnvironmentVariableA",
                           "QALSysCLocaleSetPerThread"})
    EXPECT_NE(vekplat::GetProcAddress(module, name), nullptr) << name;
}
