// Paths from many threads: the unreachable-server list under its lock, the one-time
// look-ups and texts, and path objects that share nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "PathSupport.h"
#include "QALSysPath.h"

using pathtest::Text;
using pathtest::U16;
using pathtest::Utf8;

namespace {

constexpr int kThreads = 8;

// Runs body(i) on kThreads threads that start together.
template <class Body>
void OnThreads(Body body) {
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      body(i);
    });
  for (std::thread& t : threads) t.join();
}

}  // namespace

TEST(QALSysPathThreads, UnreachableServersAreListedOnceEach) {
  // Without VEKTARNEL_UNC_ROOT every server is unreachable: each thread lists its own
  // servers while reading the others'.
  OnThreads([](int i) {
    for (int round = 0; round < 50; ++round) {
      const std::u16string own = u"\\\\srv" + U16(std::to_string(i * 10 + round % 5)) + u"\\share";
      QALSysPath path;
      ASSERT_EQ(path.Set(own.c_str()), S_OK);
      EXPECT_EQ(path.Stat(nullptr), static_cast<HRESULT>(0x80070035));
      long long write, access;
      const std::u16string other = u"\\\\srv" + U16(std::to_string(((i + 1) % kThreads) * 10)) + u"\\x";
      QALSysPath theirs;
      ASSERT_EQ(theirs.Set(other.c_str()), S_OK);
      const HRESULT hr = theirs.GetTimes(write, access);
      EXPECT_TRUE(hr == static_cast<HRESULT>(0x80070035) || hr == E_FAIL);
    }
  });
  const std::string list = Utf8(vek::test::UnreachableServerList());
  std::multiset<std::string> keys;
  for (size_t start = 0; start < list.size();) {
    const size_t end = list.find(':', start + 1);
    keys.insert(list.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1));
    start = end == std::string::npos ? list.size() : end;
  }
  EXPECT_EQ(keys.size(), static_cast<size_t>(kThreads * 5)) << list;
  for (const std::string& key : keys) EXPECT_EQ(keys.count(key), 1u) << key;
}

TEST(QALSysPathThreads, OneTimeLookUpsAndTextsAreShared) {
  std::vector<const VEKUC2Bytes*> temps(kThreads);
  std::vector<HRESULT> urls(kThreads);
  OnThreads([&](int i) {
    temps[i] = QALSysPathImplGetTemporaryDirectoryPathW();
    QALSysPath url(VEKUnicodeString("http://host/none"));
    urls[i] = url.Stat(nullptr);
  });
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(temps[i], temps[0]) << "one text for every thread";
    EXPECT_EQ(urls[i], HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) << "HttpInfo found by each";
  }
  ASSERT_NE(temps[0], nullptr);
}

TEST(QALSysPathThreads, PathsThatShareNothing) {
  OnThreads([](int i) {
    const std::u16string base = u"C:\\t" + U16(std::to_string(i));
    for (int round = 0; round < 500; ++round) {
      QALSysPath path;
      ASSERT_EQ(path.Set((base + u"\\a\\..\\b").c_str()), S_OK);
      ASSERT_EQ(path.Append(u"c/d"), S_OK);
      ASSERT_EQ(path.AddExtension(u"x"), S_OK);
      QALSysPath copy(path);
      EXPECT_TRUE(copy == path);
      EXPECT_EQ(Text(copy), "\\\\?\\" + Utf8(base) + "\\b\\c\\d.x");
    }
  });
}
