// Behaviour of the string representation and pool that depends on environment variables
// read once per process: each test runs in its own process with its own environment
// (stringenv.cmake).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "QALStringPool.h"
#include "VEKInterUnicodeString.h"
#include "text/internal/QALStringPoolTestHooks.h"

namespace {
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string("\"") + v + "\"" : "unset";
}
}  // namespace

// "VEKDevelopmentStage" is exactly "FALSE": the flag is 0.
TEST(StringDevStage, ExactFalseSwitchesItOff) {
  SCOPED_TRACE(Env("VEKDevelopmentStage"));
  EXPECT_EQ(VEKInterUnicodeString::GetDevStage(), 0);
}

// Any other value, or no variable: the flag is 1.
TEST(StringDevStage, AnythingElseLeavesItOn) {
  SCOPED_TRACE(Env("VEKDevelopmentStage"));
  const char* value = std::getenv("VEKDevelopmentStage");
  ASSERT_TRUE(value == nullptr || std::string(value) != "FALSE");
  EXPECT_EQ(VEKInterUnicodeString::GetDevStage(), 1);
}

TEST(StringDevStage, UnsetLeavesItOn) {
  ASSERT_EQ(std::getenv("VEKDevelopmentStage"), nullptr);
  EXPECT_EQ(VEKInterUnicodeString::GetDevStage(), 1);
}

// QALStringInit overwrites the flag whatever the environment said.
TEST(StringDevStage, StringInitOverwritesIt) {
  ASSERT_EQ(VEKInterUnicodeString::GetDevStage(), 0);
  QALStringInit(1);
  EXPECT_EQ(VEKInterUnicodeString::GetDevStage(), 1);
}

TEST(StringInit, ReplayPurifyStoresTheStageAndLeavesPoolingOff) {
  ASSERT_NE(std::getenv("ReplayPurify"), nullptr);
  QALStringInit(5);
  EXPECT_EQ(VEKInterUnicodeString::GetDevStage(), 5);
  EXPECT_FALSE(vek::stringpool::test::IsPoolingOn());
  StringPoolFree(StringPoolAlloc(24, nullptr), 24);
  EXPECT_EQ(vek::stringpool::test::HeldBlocks(2), 0);
}

TEST(StringInit, WithoutReplayPurifyPoolingGoesOn) {
  ASSERT_EQ(std::getenv("ReplayPurify"), nullptr);
  QALStringInit(0);
  EXPECT_EQ(VEKInterUnicodeString::GetDevStage(), 0);
  EXPECT_TRUE(vek::stringpool::test::IsPoolingOn());
  StringPoolFree(StringPoolAlloc(24, nullptr), 24);
  EXPECT_EQ(vek::stringpool::test::HeldBlocks(2), 1);
  EXPECT_EQ(QALStringDeInit(), 0);
}
