// The string representation while C++ allocations fail: its second views, their build
// locks and the code-page tables need none, so a failing operator new changes nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "QALSysCodePage.h"
#include "QALSysNLSCore.h"
#include "VEKInterUnicodeString.h"
#include "support/FailingNew.h"
#include "text/internal/QALSysNLSCoreTestHooks.h"
#include "support/TextFixtures.h"

namespace {

using vektest::MakeMBCS;

using Rep = VEKInterUnicodeString;

}  // namespace

TEST(VEKInterUnicodeStringNoNew, FirstSecondViewOfTheProcessNeedsNoCppAllocation) {
  (void)QALSysCodePage::GetEnvConverter();  // the converter exists; no view has been built
  Rep* rep = MakeMBCS("abc");
  ASSERT_NE(rep, nullptr);
  const char16_t* view = nullptr;
  {
    vektest::FailingNew failing;
    EXPECT_NO_THROW(view = rep->ConvertToUCChar());
  }
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(std::u16string(view), u"abc");
  EXPECT_TRUE(rep->HasSecondView());
  EXPECT_EQ(rep->Release(), 0);
}

TEST(VEKInterUnicodeStringNoNew, CodePageTablesNeedNoCppAllocation) {
  // Page 950 is first used while operator new fails: its tables come from the library's
  // allocation function, so the view is built and the key computed as usual.
  vek::test::SetNLSEnvironment("950", nullptr);
  (void)QALSysCodePage::GetEnvConverter();
  Rep* rep = MakeMBCS("\xA4\xA4\xA4\xE5");  // two Han characters
  ASSERT_NE(rep, nullptr);
  int length = -1;
  unsigned key = 0;
  {
    vektest::FailingNew failing;
    EXPECT_NO_THROW(key = rep->ComputeHashKey());
    EXPECT_NO_THROW(length = rep->GetLengthInChar());
  }
  EXPECT_EQ(length, 2);
  EXPECT_EQ(std::u16string(rep->ConvertToUCChar()), u"\u4E2D\u6587");
  EXPECT_EQ(key, (0x4E2Du * 37u + 0x6587u) & 0x7FFFFFFFu);
  EXPECT_FALSE(rep->IsHashKeyStale());
  EXPECT_EQ(rep->Release(), 0);
}
