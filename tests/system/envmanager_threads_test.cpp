// Look-ups while other threads set values: the manager's name table, and the sibling
// library's values read through QALGetEnvInt. Run under TSan in the thread-sanitizer
// build.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "QALSysEnvironment.h"
#include "QALSysEnvironmentManager.h"
#include "VEKUnicodeString.h"
#include "platform/modules.h"

namespace {

constexpr int kReaders = 8;
constexpr int kRounds = 2000;

}  // namespace

TEST(QALSysEnvironmentManagerThreads, LookUpsWhileAnotherThreadSetsValues) {
  QALSysEnvironmentManager m;
  ASSERT_EQ(m.BuildStaticEnviron(1), 0);
  ASSERT_EQ(m.BuildEnvironString(&m.StaticEnviron[0], "FIXED=static"), 0);
  for (int k = 0; k < 8; ++k) ASSERT_EQ(m.PutEnvInTable(("K" + std::to_string(k)).c_str(), "0"), 0);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < kRounds; ++i) {
      const std::string name = "K" + std::to_string(i % 8);
      const std::string value = std::to_string(i);
      if (i % 2)
        EXPECT_EQ(m.PutEnvInTable(name.c_str(), value.c_str()), 0);
      else
        EXPECT_EQ(m.ReplaceEnvInTable(name.c_str(), value.c_str()), 0);
      m.PutEnvInTable(("New" + std::to_string(i)).c_str(), "v");
    }
    done = true;
  });
  std::vector<std::thread> readers;
  std::atomic<long> seen{0};
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&, r] {
      while (!done) {
        const std::string name = "K" + std::to_string(r % 8);
        const char* v = m.GetEnv(name.c_str());
        ASSERT_NE(v, nullptr);
        seen += static_cast<long>(std::strlen(v));  // the value stays readable
        ASSERT_STREQ(m.GetEnv("FIXED"), "static");
        (void)m.GetEnvInTable("Absent");
      }
    });
  }
  writer.join();
  for (std::thread& t : readers) t.join();
  EXPECT_GT(seen.load(), 0);
}

TEST(QALGetEnvIntThreads, LookUpsWhileTheSiblingValuesChange) {
  using SetAppValue = int (*)(const char*, const char*);
  auto setApp = reinterpret_cast<SetAppValue>(vekplat::GetProcAddress(
      vekplat::GetModuleHandleA("VEKSysTS"), "VEKSysTSSetApplicationEnvironmentVariable"));
  ASSERT_NE(setApp, nullptr);
  ASSERT_EQ(setApp("VEKTstThreaded", "start"), 0);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < kRounds; ++i) setApp("VEKTstThreaded", std::to_string(i).c_str());
    done = true;
  });
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&] {
      VEKUnicodeString v;
      while (!done) {
        ASSERT_TRUE(QALGetEnvInt("VEKTstThreaded", &v));
        ASSERT_GT(v.GetLengthInChar(), 0);
        (void)QALGetMainInstallPath();
      }
    });
  }
  writer.join();
  for (std::thread& t : readers) t.join();
}
