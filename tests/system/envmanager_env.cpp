// The environment manager's UTF-16 entries in a Windows code page, chosen for the whole
// process by its environment (envmanager.cmake).
#include <gtest/gtest.h>

#include <cstdlib>

#include "QALSysEnvironmentManager.h"

TEST(QALSysEnvironmentManagerCodePage, WideTextIsConvertedOrRefused) {
  ASSERT_NE(std::getenv("LANG"), nullptr) << "set by the test's environment";
  QALSysEnvironmentManager m;
  ASSERT_EQ(m.BuildDynamicEnviron(1), 0);
  const VEKUC2Bytes latin[] = u"W=\u00e9t\u00e9";
  ASSERT_EQ(m.BuildEnvironString(&m.DynamicEnviron[0], latin, 5), 0);
  EXPECT_STREQ(m.DynamicEnviron[0], "W=\xE9t\xE9") << "code page 1252 bytes";
  const VEKUC2Bytes han[] = u"X=\u4e00";
  EXPECT_EQ(m.BuildEnvironString(&m.DynamicEnviron[0], han, 3), -1) << "not in code page 1252";
  EXPECT_STREQ(m.DynamicEnviron[0], "W=\xE9t\xE9") << "the slot as it was";
}
