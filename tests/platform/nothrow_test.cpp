// Functions whose results report a failure never throw when the C++ allocator does: this
// executable replaces operator new with one that fails on request.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "VEKComponentCreation.h"
#include "VEKDbgPrint.h"
#include "platform/base.h"
#include "platform/modules.h"
#include "platform/nls.h"
#include "support/FailingNew.h"

using vektest::FailingNew;

namespace {

TEST(NoThrow, EnvGetReportsMemoryShortage) {
  // The length matters: a short value would fit inside the string object, and copying it would
  // never ask the failing allocator.
  setenv("VEK_NOTHROW_PROBE", "a value longer than any small-string buffer of std::string", 1);
  std::string value;
  bool found;
  {
    // Failure is limited to this block. The results are kept in variables and checked afterwards,
    // because the test macros may need memory themselves.
    FailingNew failing;
    found = vekplat::EnvGet("VEK_NOTHROW_PROBE", value);
  }
  EXPECT_FALSE(found);
  EXPECT_EQ(vekplat::GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_TRUE(vekplat::EnvGet("VEK_NOTHROW_PROBE", value)) << "and works again";
}

TEST(NoThrow, ModuleFunctionsReportMemoryShortage) {
  // At 25 characters the name is too long for the string object's own buffer, so a copy needs the
  // heap.
  const VEKUC2Bytes wide[] = u"libNoSuchModuleForNoThrow";
  HMODULE loaded, handle, handleW, loadedW;
  {
    FailingNew failing;
    loaded = vekplat::LoadLibraryA("libNoSuchModuleForNoThrow");
    handle = vekplat::GetModuleHandleA("libNoSuchModuleForNoThrow");
    handleW = vekplat::GetModuleHandleW(wide);
    loadedW = vekplat::LoadLibraryW(wide);
  }
  EXPECT_EQ(loaded, nullptr);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(handleW, nullptr);
  EXPECT_EQ(loadedW, nullptr);
  // Four calls ran in a row, so this is the error left by the last one, LoadLibraryW.
  EXPECT_EQ(vekplat::GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_NE(vekplat::LoadLibraryA("libVEKTarnel"), nullptr) << "and works again";
}

TEST(NoThrow, DbgPrintWithI64ReportsMemoryShortage) {
  int r;
  {
    FailingNew failing;
    const char* format = "%I64d, a format longer than a small string\n";  // not checked by the compiler
    r = VEKDbgPrint(stdout, format, 1LL);
  }
  EXPECT_EQ(r, -1);
}

TEST(NoThrow, CompareStringExReportsMemoryShortage) {
  // Full-width text longer than a small-string buffer: width folding copies it.
  const VEKUC2Bytes wide[] = u"\uFF41\uFF42\uFF43\uFF44\uFF45\uFF46\uFF47\uFF48\uFF49\uFF4A";
  const VEKUC2Bytes narrow[] = u"abcdefghij";
  // Succeeds first with the same arguments, so the failure below can only come from the missing
  // memory.
  ASSERT_EQ(vekplat::CompareStringEx(u"en-US", vekplat::NORM_IGNOREWIDTH, wide, -1, narrow, -1),
            vekplat::CSTR_EQUAL);
  int r;
  {
    FailingNew failing;
    r = vekplat::CompareStringEx(u"en-US", vekplat::NORM_IGNOREWIDTH, wide, -1, narrow, -1);
  }
  // Zero is none of the comparison results, so a shortage cannot be taken for an ordering.
  EXPECT_EQ(r, 0);
  EXPECT_EQ(vekplat::GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
}

TEST(NoThrow, ExternalObjectWithoutMemoryForItsNamesIsNotCreated) {
  // Starts as a non-null value, so the null checked below must come from the call.
  void* made = reinterpret_cast<void*>(1);
  {
    FailingNew failing;
    made = VEKCreateExternalObject("NoThrowExternalObject", nullptr, "NoThrowLibrary", nullptr);
  }
  EXPECT_EQ(made, nullptr);
}

}  // namespace
