#include "QALSysNLSCore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "QALSysCodePage.h"
#include "QALSysNLS.h"
#include "support/TestSupport.h"
#include "text/internal/QALSysNLSCoreTestHooks.h"

namespace {

std::vector<std::string> g_calls;
void ListenerA(const QALSysNLSEnv& env) { g_calls.push_back(std::string("A:") + env.codePage); }
void ListenerB(const QALSysNLSEnv& env) { g_calls.push_back(std::string("B:") + env.codePage); }
void ListenerC(const QALSysNLSEnv&) {}
void ListenerD(const QALSysNLSEnv&) {}
void ListenerE(const QALSysNLSEnv&) {}

// Reads the state while it is being told about: it sees the new values.
void ReadingListener(const QALSysNLSEnv& env) {
  QALSysNLSEnv now;
  ASSERT_EQ(GetEnvNLSData(&now), S_OK);
  g_calls.push_back(std::string(now.codePage) + "/" + env.codePage + "/" +
                    std::to_string(QALGetMultiByteCharMaxSize()));
}

}  // namespace

TEST(QALSysNLSRegisterCallback, RefusesNullDuplicatesAndAFifth) {
  EXPECT_EQ(QALSysNLSRegisterCallback(nullptr), E_INVALIDARG);
  EXPECT_EQ(QALSysNLSRegisterCallback(ListenerA), S_OK);
  EXPECT_EQ(QALSysNLSRegisterCallback(ListenerA), 1) << "already registered";
  EXPECT_EQ(QALSysNLSRegisterCallback(ListenerB), S_OK);
  EXPECT_EQ(QALSysNLSRegisterCallback(ListenerC), S_OK);
  EXPECT_EQ(QALSysNLSRegisterCallback(ListenerD), S_OK);
  EXPECT_EQ(QALSysNLSRegisterCallback(ListenerE), E_FAIL) << "four are registered";
  EXPECT_EQ(QALSysNLSRegisterCallback(ListenerD), 1) << "a registered one is still found";
}

TEST(QALSysNLSRegisterCallback, ListenersAreCalledInRegistrationOrder) {
  ASSERT_EQ(QALSysNLSRegisterCallback(ListenerB), S_OK);
  ASSERT_EQ(QALSysNLSRegisterCallback(ListenerA), S_OK);
  vek::test::SetNLSEnvironment("932", nullptr);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"B:932", "A:932"}));
}

TEST(QALSysNLSRegisterCallback, ListenerReadsTheNewState) {
  ASSERT_EQ(QALSysNLSRegisterCallback(ReadingListener), S_OK);
  vek::test::SetNLSEnvironment("1252", nullptr);
  vek::test::SetNLSEnvironment("UTF-8", nullptr);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"1252/1252/1", "UTF-8/UTF-8/4"}));
}

TEST(GetEnvNLSData, FillsTheRecord) {
  EXPECT_EQ(GetEnvNLSData(nullptr), E_INVALIDARG);
  vek::test::SetNLSEnvironment("936", "zh_CN.936");
  QALSysNLSEnv env;
  std::memset(&env, 0x5A, sizeof env);
  ASSERT_EQ(GetEnvNLSData(&env), S_OK);
  EXPECT_STREQ(env.codePage, "936");
  EXPECT_STREQ(env.languageString, "zh_CN.936");
  EXPECT_STREQ(env.language, "English");
  EXPECT_STREQ(env.second, "");
  EXPECT_EQ(env.decimalPoint[0], u'.');
  EXPECT_EQ(env.decimalPoint[1], 0);
  EXPECT_EQ(env.maxCharSize, 2);
}

TEST(GetEnvNLSData, TextThatDoesNotFitStaysEmpty) {
  vek::test::SetNLSEnvironment("1234567890123456", std::string(31, 'x').c_str());
  QALSysNLSEnv env;
  ASSERT_EQ(GetEnvNLSData(&env), S_OK);
  EXPECT_STREQ(env.codePage, "") << "16 characters and the NUL do not fit";
  EXPECT_EQ(std::string(env.languageString), std::string(31, 'x')) << "31 and the NUL fit";
  vek::test::SetNLSEnvironment("1252", std::string(32, 'y').c_str());
  ASSERT_EQ(GetEnvNLSData(&env), S_OK);
  EXPECT_STREQ(env.languageString, "");
}

TEST(QALGetMultiByteCharMaxSize, FollowsTheCodePage) {
  struct Row {
    const char* codePage;
    int size;
    const char* what;
  } rows[] = {
      {"UTF-8", 4, "UTF-8 by name"}, {"65001", 4, "UTF-8 by number"},
      {"1252", 1, "single-byte page"}, {"932", 2, "double-byte page"},
      {"950", 2, "Big5"}, {"", 1, "no code page"},
      {"latin1", 1, "not a number"}, {"437", 1, "a page the platform does not serve"},
  };
  for (const Row& r : rows) {
    vek::test::SetNLSEnvironment(r.codePage, nullptr);
    EXPECT_EQ(QALGetMultiByteCharMaxSize(), r.size) << r.what;
  }
  vek::test::SetNLSEnvironment("932", nullptr, 1);
  EXPECT_EQ(QALGetMultiByteCharMaxSize(), 1) << "as the runtime reports it";
}

TEST(QALSysNLSRegisterCallback, FourHostListenersLeaveRoomForTheConverter) {
  ASSERT_EQ(QALSysNLSRegisterCallback(ListenerA), S_OK);
  ASSERT_EQ(QALSysNLSRegisterCallback(ListenerB), S_OK);
  ASSERT_EQ(QALSysNLSRegisterCallback(ListenerC), S_OK);
  ASSERT_EQ(QALSysNLSRegisterCallback(ListenerD), S_OK);
  vek::test::SetNLSEnvironment("1252", nullptr);
  EXPECT_EQ(QALSysCodePage::GetEnvConverter().GetCodePage(), 1252u);
  vek::test::SetNLSEnvironment("932", nullptr);
  EXPECT_EQ(QALSysCodePage::GetEnvConverter().GetCodePage(), 932u) << "the converter heard of it";
  EXPECT_EQ(QALSysNLSRegisterCallback(ListenerE), E_FAIL) << "still four for hosts";
  g_calls.clear();
  vek::test::SetNLSEnvironment("UTF-8", nullptr);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"A:UTF-8", "B:UTF-8"}));
  EXPECT_TRUE(QALSysCodePage::GetEnvConverter().IsUTF8());
}

TEST(QALSysNLSRegisterCallback, ARefusedConverterListenerIsReportedAndTriedAgain) {
  // The library's room is full: the converter is told no and says so, publishes nothing
  // that a change would miss, and registers on a later call once there is room.
  for (QALSysNLSCallback l : {ListenerA, ListenerB, ListenerC, ListenerD})
    ASSERT_EQ(vek::test::RegisterLibraryNLSListener(l), S_OK);
  EXPECT_EQ(vek::test::RegisterLibraryNLSListener(ListenerE), E_FAIL);
  vek::test::SetNLSEnvironment("1252", nullptr);
  auto err = std::make_unique<vektest::CaptureStderr>();
  const QALSysCodePage& first = QALSysCodePage::GetEnvConverter();
  (void)QALSysCodePage::GetEnvConverter();
  EXPECT_EQ(err->Finish(),
            "ERROR: QALSysCodePage::GetEnvConverter - the NLS core refused the language-change "
            "listener!\n")
      << "reported once";
  EXPECT_EQ(first.GetCodePage(), 1252u);
  vek::test::SetNLSEnvironment("932", nullptr);
  EXPECT_EQ(QALSysCodePage::GetEnvConverter().GetCodePage(), 932u)
      << "without the listener each call follows the settings";
  EXPECT_EQ(first.GetCodePage(), 1252u) << "an earlier reference stays valid";

  err = std::make_unique<vektest::CaptureStderr>();
  vek::test::RemoveNLSListener(ListenerD);
  EXPECT_EQ(QALSysCodePage::GetEnvConverter().GetCodePage(), 932u);  // registers now
  EXPECT_EQ(vek::test::RegisterLibraryNLSListener(ListenerE), E_FAIL) << "the converter took the room";
  vek::test::SetNLSEnvironment("949", nullptr);
  EXPECT_EQ(QALSysCodePage::GetEnvConverter().GetCodePage(), 949u);
  EXPECT_EQ(err->Finish(), "");
}
