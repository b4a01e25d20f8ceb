// The code page the process starts with, from the process locale; one process per case.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "QALSysCodePage.h"
#include "QALSysNLSCore.h"
#include "QALSysNLS.h"

namespace {

// The expected values come from the case's environment; a missing one fails the case.
std::string Expected(const char* name) {
  const char* v = std::getenv(name);
  EXPECT_NE(v, nullptr) << name << " is given by CTest (tests/text/nlscore.cmake)";
  return v ? v : "";
}

}  // namespace

TEST(NLSCoreEnvironment, CodePageOfTheProcessLocale) {
  QALSysNLSEnv env;
  ASSERT_EQ(GetEnvNLSData(&env), S_OK);
  EXPECT_EQ(std::string(env.codePage), Expected("EXPECT_CODE_PAGE"));
  EXPECT_EQ(std::string(env.languageString), Expected("EXPECT_LANGUAGE_STRING"));
  EXPECT_EQ(QALGetMultiByteCharMaxSize(), std::atoi(Expected("EXPECT_MAX_CHAR_SIZE").c_str()));
  const QALSysCodePage& cp = QALSysCodePage::GetEnvConverter();
  EXPECT_STREQ(cp.GetName(), Expected("EXPECT_CODE_PAGE").c_str());
  EXPECT_TRUE(cp.IsValid());
}
