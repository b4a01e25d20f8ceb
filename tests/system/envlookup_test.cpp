// Look-ups of one variable: the process environment, the sibling library's values, the
// main installation path from the real file name of VEKSysTS, and the probe for the
// development-phase module. Each test runs in its own process.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "QALSysEnvironment.h"
#include "QALSysLifeCycle.h"
#include "VEKUnicodeString.h"
#include "platform/base.h"
#include "platform/modules.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

using SetAppValue = int (*)(const char*, const char*);

// The sibling library's steering entry point, looked up by name (this test is linked to
// libVEKTarnel.so only).
SetAppValue AppSetter() {
  // The sibling is found by name among the modules already in the process. The cast is not checked
  // by the compiler, so SetAppValue has to match the signature of the exported function.
  HMODULE sibling = vekplat::GetModuleHandleA("VEKSysTS");
  return reinterpret_cast<SetAppValue>(
      vekplat::GetProcAddress(sibling, "VEKSysTSSetApplicationEnvironmentVariable"));
}

std::string Narrow(const VEKUnicodeString& s) { return s.ConvertToChar(); }

// Two directory levels above the directory of libVEKSysTS.so, which lies next to
// libVEKTarnel.so, one level above the test executables.
std::string ExpectedInstallPath() {
  // The first parent_path drops the executable's name, the second reaches the libraries'
  // directory, and the last two climb the two levels. For /r/p/q/lib/tests/t the steps are
  // /r/p/q/lib/tests, /r/p/q/lib, /r/p/q and /r/p.
  return fs::canonical("/proc/self/exe").parent_path().parent_path().parent_path().parent_path().string();
}

}  // namespace

TEST(VEKGetEnv, PointsIntoTheProcessEnvironment) {
  vektest::ScopedEnv set("VEKTstLookUp", "value");
  char* v = VEKGetEnv("VEKTstLookUp");
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v, "value");
  // Two calls give the same address, so the caller must not free the result.
  EXPECT_EQ(v, VEKGetEnv("VEKTstLookUp")) << "not a copy";
  EXPECT_EQ(VEKGetEnv("VEKTstNoSuchVariable"), nullptr);
  EXPECT_EQ(VEKGetEnv(nullptr), nullptr);
}

TEST(VEKGetEnvValue, CopiesOrReportsAbsence) {
  vektest::ScopedEnv set("VEKTstLookUp", "value");
  vektest::ScopedEnv empty("VEKTstEmpty", "");
  // Starts as a non-null dummy, so the pointer checked below must come from the call.
  char* v = reinterpret_cast<char*>(1);
  ASSERT_EQ(VEKGetEnvValue("VEKTstLookUp", &v), 0);
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v, "value");
  EXPECT_NE(v, VEKGetEnv("VEKTstLookUp")) << "a copy";
  vekplat::Free(v);
  // An empty value still gets a copy of its own, which the caller frees like any other.
  EXPECT_EQ(VEKGetEnvValue("VEKTstEmpty", &v), 0) << "an empty value is present";
  EXPECT_STREQ(v, "");
  vekplat::Free(v);
  // Absence also sets the output to null, so the pointer freed just above does not survive in v.
  EXPECT_EQ(VEKGetEnvValue("VEKTstNoSuchVariable", &v), -1);
  EXPECT_EQ(v, nullptr);
  // With a null output the call only answers whether the variable exists.
  EXPECT_EQ(VEKGetEnvValue("VEKTstLookUp", nullptr), 0);
  EXPECT_EQ(VEKGetEnvValue("VEKTstNoSuchVariable", nullptr), -1);
  vekplat::test::FailNthAllocation(1);
  // The return value reports presence, not a successful copy. A caller that uses the text has to
  // test the pointer as well as the 0.
  EXPECT_EQ(VEKGetEnvValue("VEKTstLookUp", &v), 0);
  vekplat::test::FailNthAllocation(0);
  EXPECT_EQ(v, nullptr) << "no memory: present, without copy";
}

TEST(QALGetEnvInt, SourcesInOrder) {
  SetAppValue setApp = AppSetter();
  ASSERT_NE(setApp, nullptr);
  // A text that no source supplies, so it can show that a failed look-up does not write to the
  // output.
  VEKUnicodeString v("untouched");
  EXPECT_FALSE(QALGetEnvInt("VEKTstSource", &v));
  EXPECT_EQ(Narrow(v), "untouched") << "false leaves the value";
  ASSERT_EQ(setApp("VEKTstSource", "application"), 0);
  EXPECT_TRUE(QALGetEnvInt("VEKTstSource", &v));
  EXPECT_EQ(Narrow(v), "application") << "the sibling library's value";
  {
    // The sibling's value is still set here, so an empty process value has to fall through to it
    // and not end the search.
    vektest::ScopedEnv empty("VEKTstSource", "");
    EXPECT_TRUE(QALGetEnvInt("VEKTstSource", &v));
    EXPECT_EQ(Narrow(v), "application") << "an empty process value counts as unset";
  }
  {
    // The process variable now outranks the sibling's value. The bytes C3 A9 must become the
    // single unit 00E9; reading them byte by byte would give two units.
    vektest::ScopedEnv process("VEKTstSource", "process \xC3\xA9t\xC3\xA9");
    EXPECT_TRUE(QALGetEnvInt("VEKTstSource", &v));
    const VEKUC2Bytes* units = v.ConvertToUCChar();
    EXPECT_EQ(std::u16string(units), u"process \u00e9t\u00e9") << "the process value, read as UTF-8";
    EXPECT_TRUE(QALGetEnvInt("VEKTstSource", nullptr)) << "presence only";
  }
  // A null value removes the sibling's entry. The process variable ended with its scope, so no
  // source is left.
  ASSERT_EQ(setApp("VEKTstSource", nullptr), 0);
  EXPECT_FALSE(QALGetEnvInt("VEKTstSource", nullptr));
  EXPECT_FALSE(QALGetEnvInt(nullptr, &v));
}

TEST(QALGetEnvInt, LongValuesAreReadWhole) {
  // Long enough to show a look-up that cuts values at a smaller fixed buffer.
  const std::string longValue(5000, 'x');
  vektest::ScopedEnv process("VEKTstLong", longValue);
  VEKUnicodeString v;
  ASSERT_TRUE(QALGetEnvInt("VEKTstLong", &v));
  EXPECT_EQ(v.GetLengthInChar(), 5000);
}

TEST(QALGetEnvInt, InstallPathIsTheLastSource) {
  // nullopt takes the variable out of the environment for this test, so a value set on the machine
  // cannot hide the later sources.
  vektest::ScopedEnv unset("VEKInstallPath", std::nullopt);
  const std::string expected = ExpectedInstallPath();
  EXPECT_EQ(std::string(QALGetMainInstallPath()), expected);
  EXPECT_EQ(QALGetMainInstallPath(), QALGetMainInstallPath()) << "computed once";
  VEKUnicodeString v;
  // Neither the process nor the sibling has a value yet, so the computed path answers. This has to
  // come before the sibling's value is set, which outranks it.
  ASSERT_TRUE(QALGetEnvInt("VEKInstallPath", &v));
  EXPECT_EQ(Narrow(v), expected);
  SetAppValue setApp = AppSetter();
  ASSERT_EQ(setApp("VEKInstallPath", "/from/sibling"), 0);
  ASSERT_TRUE(QALGetEnvInt("VEKInstallPath", &v));
  EXPECT_EQ(Narrow(v), "/from/sibling");
  {
    vektest::ScopedEnv process("VEKInstallPath", "/from/process");
    ASSERT_TRUE(QALGetEnvInt("VEKInstallPath", &v));
    EXPECT_EQ(Narrow(v), "/from/process");
  }
  EXPECT_FALSE(QALGetEnvInt("VEKInstallPathX", nullptr)) << "the name exactly";
}

TEST(QALGetMainInstallPath, RealFileNameThroughALink) {
  // A module loaded through a symbolic link in another directory is named by the file it
  // really is.
  const fs::path dir = fs::temp_directory_path() / ("vek_realname_" + std::to_string(::getpid()));
  // The link gets a directory of its own, so the real name and the link name differ in more than
  // the file part.
  fs::create_directories(dir / "a" / "b");
  const fs::path target = fs::canonical("/proc/self/exe").parent_path() / "libRT0DevPhase.so";
  const fs::path link = dir / "a" / "b" / "libRT0DevPhase.so";
  fs::create_symlink(target, link);
  HMODULE m = vekplat::LoadLibraryA(link.c_str());
  ASSERT_NE(m, nullptr);
  VEKUC2Bytes name[4096];
  // Returns the number of UTF-16 units written, which is passed on as the length. Zero means
  // failure.
  const uint32_t n = vekplat::GetModuleRealFileNameW(m, name, 4096);
  ASSERT_GT(n, 0u);
  VEKUnicodeString real;
  real.BuildFromUTF16(name, n);
  EXPECT_EQ(fs::path(real.ConvertToChar()), fs::canonical(target));
  const uint32_t plain = vekplat::GetModuleFileNameW(m, name, 4096);
  real.BuildFromUTF16(name, plain);
  EXPECT_EQ(fs::path(real.ConvertToChar()), link) << "the loader's name is the link";
  EXPECT_TRUE(vekplat::FreeLibrary(m));
  fs::remove_all(dir);
}

TEST(QALSysGetEnvA, ReadsNothing) {
  char buffer[8] = "keep";
  unsigned int size = 0;
  // Even for PATH, which is normally set, the call reports -1 and leaves the buffer alone.
  EXPECT_EQ(QALSysGetEnvA(&size, buffer, sizeof buffer, "PATH"), -1);
  EXPECT_STREQ(buffer, "keep");
}

TEST(QALSysDevelopmentStage, ProbesTheModuleOnceUntilCleared) {
  EXPECT_EQ(QALSysDevelopmentStage(nullptr), -1);
  int flags = -1;
  ASSERT_EQ(QALSysDevelopmentStage(&flags), 0);
  // This first probe fails to load the module, and its 0 is kept.
  EXPECT_EQ(flags, 0) << "before the initialise dispatch the module cannot be loaded";
  ASSERT_EQ(QALSysLifeCycleDispatchInitialization(), 0);
  // The module could be loaded by now, but the kept 0 is returned without a new probe.
  ASSERT_EQ(QALSysDevelopmentStage(&flags), 0);
  EXPECT_EQ(flags, 0) << "the result is kept";
  // Drops the kept result. Without this call the next one would still give 0 and not 2.
  QALSysDevelopmentStageClear();
  ASSERT_EQ(QALSysDevelopmentStage(&flags), 0);
  EXPECT_EQ(flags, 2) << "RT0DevPhase loads and exports InDevPhase";
  EXPECT_EQ(vekplat::GetModuleHandleA("RT0DevPhase"), nullptr) << "unloaded again";
}
