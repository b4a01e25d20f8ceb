// The library manager: functions bound by library and symbol name through two caches,
// failed libraries never loaded again, names from outside kept bare, and concurrent use.
// The component libraries (TstCompA, liblibTstPre) lie next to the test executable.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "VEKLibraryTable.h"
#include "VEKThrLibraryManager.h"
#include "platform/base.h"
#include "platform/modules.h"
#include "objectmodel/internal/VEKThrLibraryManagerTestHooks.h"

namespace {

namespace fs = std::filesystem;
using M = VEKThrLibraryManager;

int Call(FARPROC address) { return reinterpret_cast<int (*)()>(address)(); }

fs::path TestDir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// Calls in order; after each the two caches are counted.
TEST(VEKThrLibraryManager, CachesAnswerFoundSymbolsAndFailedLibraries) {
  EXPECT_EQ(vekom::test::LibraryManagerLastLoadMicroseconds(), -1);
  struct Step {
    const char* comment;
    const char* library;
    const char* symbol;
    int value;  // what the function returns; -1: no address expected
    bool module;
    int libraries;
    int symbols;
  };
  const Step steps[] = {
      {"first call loads the library", "TstCompA", "TstCompAAnswer", 42, true, 1, 1},
      {"second call: cached address, no module", "TstCompA", "TstCompAAnswer", 42, false, 1, 1},
      {"other symbol: library from its cache", "TstCompA", "TstCompAValue3", 3, true, 1, 2},
      {"missing symbol: the module, nothing cached", "TstCompA", "TstNoSuchSymbol", -1, true, 1, 2},
      {"missing symbol again: looked up again", "TstCompA", "TstNoSuchSymbol", -1, true, 1, 2},
      {"no symbol: the module only", "TstCompA", nullptr, -1, true, 1, 2},
      {"not the module's own symbol", "TstCompA", "malloc", -1, true, 1, 2},
      {"missing library: recorded as failed", "TstMissingMgr", "x", -1, false, 2, 2},
      {"missing library again: not loaded again", "TstMissingMgr", "x", -1, false, 2, 2},
      {"cached symbol again", "TstCompA", "TstCompAValue3", 3, false, 2, 2},
      {"null library", nullptr, "TstCompAAnswer", -1, false, 2, 2},
  };
  HMODULE module = nullptr;
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.comment) + ": " + (step.library ? step.library : "(null)") +
                 " / " + (step.symbol ? step.symbol : "(null)"));
    const VEKThrLibraryHandler h = M::GetFunctionAddress(step.library, step.symbol);
    EXPECT_EQ(h.address != nullptr, step.value != -1);
    if (h.address) { EXPECT_EQ(Call(h.address), step.value); }
    EXPECT_EQ(h.module != nullptr, step.module);
    if (h.module && module) { EXPECT_EQ(h.module, module); }
    if (h.module) module = h.module;
    EXPECT_EQ(vekom::test::LibraryManagerLibraryCount(), step.libraries);
    EXPECT_EQ(vekom::test::LibraryManagerSymbolCount(), step.symbols);
  }
  EXPECT_GE(vekom::test::LibraryManagerLastLoadMicroseconds(), 0) << "the load was timed";
  EXPECT_EQ(M::_FindSymbolInLibrary("TstCompAAnswer", nullptr), nullptr);
  EXPECT_EQ(M::LoadLibraryW(nullptr), nullptr);

  // The library was loaded once: dropping that one reference unloads it.
  EXPECT_TRUE(vekplat::FreeLibrary(module));
  EXPECT_EQ(vekplat::GetModuleHandleA("TstCompA"), nullptr);
}

TEST(VEKThrLibraryManager, LibraryNameIsTakenWithoutExtension) {
  struct Row {
    const char* comment;
    const char* library;
    const char* file;  // what the platform loader must find
  };
  const Row rows[] = {
      {"Foo loads Foo.dll", "TstCompA", "TstCompA.dll"},
      {"a lib prefix is kept: libTstPre loads libTstPre.dll", "libTstPre", "libTstPre.dll"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    HMODULE module = M::LoadLibraryW(row.library);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module, vekplat::GetModuleHandleA(row.file));
    EXPECT_EQ(M::LoadLibraryW(row.library), module) << "recorded";
  }
  EXPECT_EQ(M::LoadLibraryW("TstCompA.dll"), nullptr) << "TstCompA.dll.dll does not exist";
  EXPECT_EQ(vekom::test::LibraryManagerLibraryCount(), 3);
}

// A failed library is recorded with a null module and never loaded again, also when the
// file appears afterwards.
TEST(VEKThrLibraryManager, FailedLibraryIsNotLoadedAgain) {
  const fs::path dir =
      fs::temp_directory_path() /
      ("vek-libmgr-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string library = (dir / "TstLate").string();
  EXPECT_EQ(M::LoadLibraryW(library.c_str()), nullptr);
  fs::copy_file(TestDir() / "libTstCompA.so", dir / "libTstLate.so");
  for (int call = 0; call < 3; ++call) {
    const VEKThrLibraryHandler h = M::GetFunctionAddress(library.c_str(), "TstCompAAnswer");
    EXPECT_EQ(h.address, nullptr) << call;
    EXPECT_EQ(h.module, nullptr) << call;
  }
  EXPECT_EQ(vekom::test::LibraryManagerLibraryCount(), 1);
  EXPECT_EQ(vekom::test::LibraryManagerSymbolCount(), 0);
  fs::remove_all(dir);
}

// Names from outside the process are bare names: anything that could be a path is refused
// before the caches are asked, even when that path was recorded by a trusted caller.
TEST(VEKThrLibraryManager, BareNamesOnlyWhenAsked) {
  const std::string path = (TestDir() / "TstCompA").string();
  const VEKThrLibraryHandler trusted = M::GetFunctionAddress(path.c_str(), "TstCompAAnswer");
  ASSERT_NE(trusted.address, nullptr) << "a path is fine for the library's own callers";

  struct Row {
    const char* comment;
    std::string library;
  };
  const Row rows[] = {
      {"recorded absolute path", path},
      {"relative path", "./TstCompA"},
      {"parent directory", "..TstCompA"},
      {"backslash path", "tests\\TstCompA"},
      {"empty name", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.comment) + ": " + row.library);
    const VEKThrLibraryHandler h = M::GetFunctionAddress(row.library.c_str(), "TstCompAAnswer", 1);
    EXPECT_EQ(h.address, nullptr);
    EXPECT_EQ(h.module, nullptr);
    EXPECT_EQ(M::LoadLibraryW(row.library.c_str(), 1), nullptr);
  }
  EXPECT_EQ(vekom::test::LibraryManagerLibraryCount(), 1) << "refused names are not recorded";

  const VEKThrLibraryHandler bare = M::GetFunctionAddress("TstCompA", "TstCompAAnswer", 1);
  ASSERT_NE(bare.address, nullptr);
  EXPECT_EQ(Call(bare.address), 42);
}

// Past 10 and 20 records both caches grow and stay sorted: every cached address is the
// one of its own symbol.
TEST(VEKThrLibraryManager, CachesGrowAndStaySorted) {
  for (int i = 0; i < 25; ++i) {
    const std::string name = "TstMissingMgr" + std::to_string(i);
    EXPECT_EQ(M::LoadLibraryW(name.c_str()), nullptr) << name;
  }
  for (int i = 11; i >= 0; --i) {
    const std::string symbol = "TstCompAValue" + std::to_string(i);
    const VEKThrLibraryHandler h = M::GetFunctionAddress("TstCompA", symbol.c_str());
    ASSERT_NE(h.module, nullptr) << symbol;
    EXPECT_EQ(Call(h.address), i);
  }
  EXPECT_EQ(vekom::test::LibraryManagerLibraryCount(), 26);
  EXPECT_EQ(vekom::test::LibraryManagerSymbolCount(), 12);
  for (int i = 0; i < 12; ++i) {
    const std::string symbol = "TstCompAValue" + std::to_string(i);
    const VEKThrLibraryHandler h = M::GetFunctionAddress("TstCompA", symbol.c_str());
    EXPECT_EQ(h.module, nullptr) << symbol << " from the cache";
    ASSERT_NE(h.address, nullptr) << symbol;
    EXPECT_EQ(Call(h.address), i) << symbol;
  }
  for (int i = 0; i < 25; ++i) {
    const std::string name = "TstMissingMgr" + std::to_string(i);
    EXPECT_EQ(M::GetFunctionAddress(name.c_str(), "x").module, nullptr) << name;
  }
  EXPECT_EQ(vekom::test::LibraryManagerLibraryCount(), 26);
}

// The clean-up run at process exit empties both caches; the manager still works after it.
TEST(VEKThrLibraryManager, CleanupEmptiesTheCaches) {
  ASSERT_NE(M::GetFunctionAddress("TstCompA", "TstCompAAnswer").address, nullptr);
  EXPECT_EQ(M::LoadLibraryW("TstMissingClean"), nullptr);
  vekom::test::LibraryManagerCleanup();
  EXPECT_EQ(vekom::test::LibraryManagerLibraryCount(), 0);
  EXPECT_EQ(vekom::test::LibraryManagerSymbolCount(), 0);
  const VEKThrLibraryHandler h = M::GetFunctionAddress("TstCompA", "TstCompAAnswer");
  EXPECT_NE(h.module, nullptr) << "looked up afresh";
  EXPECT_EQ(Call(h.address), 42);
}

// Allocation failures: a library whose record cannot be made is still returned, and
// nothing that was not tried is recorded as failed.
TEST(VEKThrLibraryManager, AllocationFailuresAreReportedAsUnavailable) {
  for (long n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    vekom::test::LibraryManagerCleanup();
    vekplat::test::FailNthAllocation(n);
    const VEKThrLibraryHandler h = M::GetFunctionAddress("TstCompA", "TstCompAAnswer");
    vekplat::test::FailNthAllocation(0);
    if (h.address) { EXPECT_EQ(Call(h.address), 42); }
    // Whatever failed, the next call finds the function.
    const VEKThrLibraryHandler next = M::GetFunctionAddress("TstCompA", "TstCompAAnswer");
    ASSERT_NE(next.address, nullptr);
    EXPECT_EQ(Call(next.address), 42);
  }
}

// One library loaded through both the manager and the table is counted by each.
TEST(VEKThrLibraryManager, IndependentOfTheLoadedLibraryTable) {
  const VEKThrLibraryHandler mine = M::GetFunctionAddress("TstCompA", "TstCompAAnswer");
  ASSERT_NE(mine.address, nullptr);
  const LibraryHandler table = VEKGetEntryPoint("TstCompA", "TstCompAAnswer", nullptr, 0, 0, 0);
  ASSERT_EQ(table.module, mine.module);
  EXPECT_EQ(VEKCloseLibrary(table), 0) << "the table's last use";
  EXPECT_NE(vekplat::GetModuleHandleA("TstCompA"), nullptr) << "the manager's use remains";
  EXPECT_EQ(Call(M::GetFunctionAddress("TstCompA", "TstCompAAnswer").address), 42);
}

TEST(VEKThrLibraryManager, ConcurrentCallersAgree) {
  constexpr int kThreads = 8, kCalls = 200;
  std::vector<std::thread> threads;
  std::vector<FARPROC> seen(kThreads * 2, nullptr);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &seen] {
      for (int i = 0; i < kCalls; ++i) {
        const std::string symbol = "TstCompAValue" + std::to_string((t + i) % 12);
        const VEKThrLibraryHandler h = M::GetFunctionAddress("TstCompA", symbol.c_str());
        ASSERT_NE(h.address, nullptr);
        ASSERT_EQ(Call(h.address), (t + i) % 12);
        const VEKThrLibraryHandler missing = M::GetFunctionAddress("TstMissingThreads", "x");
        ASSERT_EQ(missing.address, nullptr);
      }
      seen[2 * t] = M::GetFunctionAddress("TstCompA", "TstCompAAnswer").address;
      seen[2 * t + 1] = M::GetFunctionAddress("TstCompA", "TstCompAAnswer").address;
    });
  }
  for (std::thread& t : threads) t.join();
  for (FARPROC p : seen) EXPECT_EQ(p, seen[0]);
  EXPECT_EQ(vekom::test::LibraryManagerLibraryCount(), 2) << "each name recorded once";
}

}  // namespace
