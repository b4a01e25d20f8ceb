// Included by a test source that is also built to run with every component-list node
// allocated on its own (VEK_TEST_REQUIRES_REPLAY_PURIFY): in that build a missing
// "ReplayPurify" fails the run instead of letting the tests pass without it, unseen.
#pragma once

#ifdef VEK_TEST_REQUIRES_REPLAY_PURIFY
#include <gtest/gtest.h>

#include <cstdlib>

#include "objectmodel/internal/VEKDictionaryTables.h"
#include "objectmodel/internal/VEKSlabPool.h"

namespace {
struct RequireReplayPurify : ::testing::Environment {
  void SetUp() override {
    ASSERT_NE(std::getenv("ReplayPurify"), nullptr) << "run by CTest with ReplayPurify=1";
    ASSERT_TRUE(vekom::internal::ComponentNodePool().OneByOne());
  }
};
[[maybe_unused]] ::testing::Environment* const g_requireReplayPurify =
    ::testing::AddGlobalTestEnvironment(new RequireReplayPurify);
}  // namespace
#endif
