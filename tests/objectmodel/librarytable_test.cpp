// The loaded-library table: loads by the documented name forms, use counts, failed loads
// and retries, closes, and the symbol look-up of VEKGetEntryPoint. The component libraries
// (TstCompA, liblibTstPre) lie next to the test executable.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "VEKDictionary.h"
#include "VEKLibraryTable.h"
#include "platform/base.h"
#include "platform/modules.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// The address is called at once, as a function without parameters that returns int, so callers
// check it for null first. The value it returns proves that the look-up found the right function
// and not just some address.
int Call(FARPROC address) { return reinterpret_cast<int (*)()>(address)(); }

// Resolves the link of the running executable, so the component libraries are found whatever the
// working directory is. The overload without an error code throws when the link cannot be read.
fs::path TestDir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// A fresh directory that the test removes again.
class TempDir {
 public:
  // The name joins the random seed and the name of the running test, so two tests of one run get
  // different directories. current_test_info() is null outside a running test, so an object of
  // this class has to be created in a test body.
  TempDir() {
    m_path = fs::temp_directory_path() /
             ("vek-libtable-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
              "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Leftovers of a run with the same seed would spoil the steps that expect the library to be
    // missing, and fs::copy_file throws when its target exists.
    fs::remove_all(m_path);
    fs::create_directories(m_path);
  }
  // The overload with an error code is used because an exception that leaves a destructor ends the
  // process.
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(m_path, ec);
  }
  const fs::path& path() const { return m_path; }

 private:
  fs::path m_path;
};

// The first check holds only while TstCompA has not registered its interfaces in this process, so
// the test must not run after another one that loaded the library in the same process.
TEST(VEKGetEntryPoint, LoadsByDocumentedNameFormsAndRunsRegistrations) {
  EXPECT_EQ(QueryDictionary("TstCompA", "TstIfA"), nullptr) << "nothing registered before";
  struct Row {
    const char* comment;
    const char* name;
  };
  const Row rows[] = {
      {"bare name", "TstCompA"},
      {"lib prefix, no dot: loads TstCompA.dll", "libTstCompA"},
      {"Windows file name", "TstCompA.dll"},
  };
  HMODULE first = nullptr;
  // Nothing is closed inside this loop. The three loads leave three records that share one module,
  // each with one use, and the closes further down rely on exactly that.
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.comment) + ": " + row.name);
    const LibraryHandler h = VEKGetEntryPoint(row.name, "TstCompAAnswer", nullptr, 0, 0, 0);
    ASSERT_NE(h.module, nullptr);
    ASSERT_NE(h.address, nullptr);
    EXPECT_EQ(Call(h.address), 42);
    // The handle of the first row is what the later rows are compared with, and what the closes
    // below are given.
    if (!first) first = h.module;
    EXPECT_EQ(h.module, first) << "one file behind every form";
    // One record per name as given, each counting its own use.
    const lib_chargee* record = QueryLoadedLib(row.name);
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->name, row.name);
    EXPECT_EQ(record->module, h.module);
    EXPECT_EQ(record->useCount, 1);
    EXPECT_EQ(record->state, VEK_LIB_LOADED);
  }
  // The registrations made while the library loaded are in the dictionary.
  const info_dic* a = QueryDictionary("TstCompA", "TstIfA");
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->library, "TstCompA");
  EXPECT_NE(a->create, nullptr);
  EXPECT_NE(QueryDictionary("TstCompA", "TstIfB"), nullptr);
  EXPECT_EQ(DoesComponentSupportInterface("TstCompA", "TstIfA"), 1);

  // Each record holds one use: three closes of the one module free it record by record.
  EXPECT_EQ(VEKCloseLibrary({nullptr, first}), 0);
  // The result tells what a close did: 0 when it took the last use of a record, 1 when uses
  // remain, -1 when no loaded record has the handle. Here each record holds one use, so three
  // closes in a row give 0.
  EXPECT_EQ(VEKCloseLibrary({nullptr, first}), 0);
  EXPECT_EQ(VEKCloseLibrary({nullptr, first}), 0);
  EXPECT_EQ(VEKCloseLibrary({nullptr, first}), -1) << "no loaded record left";
  // Freeing does not remove a record. The name can still be looked up, with the state set to
  // freed, the module null and the count 0.
  for (const Row& row : rows) {
    const lib_chargee* record = QueryLoadedLib(row.name);
    ASSERT_NE(record, nullptr) << row.name;
    EXPECT_EQ(record->state, VEK_LIB_FREED) << row.name;
    EXPECT_EQ(record->module, nullptr) << row.name;
    EXPECT_EQ(record->useCount, 0) << row.name;
  }
  // This asks the platform layer instead of the table, so a module that stayed loaded would show
  // here even though the records say freed.
  EXPECT_EQ(vekplat::GetModuleHandleA("TstCompA"), nullptr) << "unloaded";
}

// The name rule decides which file is loaded: proved with a library whose own file name
// begins with "lib" (liblibTstPre.so).
TEST(VEKInternLibraryLoad, NameRuleConvertsOnlyLibNamesWithoutDot) {
  struct Row {
    const char* comment;
    const char* name;
    bool loads;
  };
  // Traced for two rows: libTstPre has no dot, so it turns into TstPre.dll and finds no file,
  // while libTstPre.dll keeps its prefix and finds liblibTstPre.so. Had the prefix been cut from
  // both names, neither would load.
  const Row rows[] = {
      {"libTstPre becomes TstPre.dll, which does not exist", "libTstPre", false},
      {"libTstPre.dll has a dot: used as given", "libTstPre.dll", true},
      {"lib.TstCompA has a dot: used as given, no such file", "lib.TstCompA", false},
      {"libTstCompA becomes TstCompA.dll", "libTstCompA", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.comment) + ": " + row.name);
    HMODULE module = VEKInternLibraryLoad(row.name, 0);
    EXPECT_EQ(module != nullptr, row.loads);
    // A failed load leaves a record as well, so the look-up must succeed for the rows that do not
    // load.
    const lib_chargee* record = QueryLoadedLib(row.name);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->state, row.loads ? VEK_LIB_LOADED : VEK_LIB_LOAD_FAILED);
    // Closing inside the loop takes back the one use of the row; the result 0 shows that the load
    // counted once.
    if (module) { EXPECT_EQ(VEKCloseLibrary({nullptr, module}), 0); }
  }
}

// Loads, retries and closes as steps; after each step the record of the name is checked.
TEST(VEKCloseLibrary, RetryAndCloseSteps) {
  TempDir dir;
  // The record is kept under this text with the backslash, while the file that appears later is
  // libTstLate.so in the same directory.
  const std::string late = dir.path().string() + "\\TstLate";
  // kAppear puts the file in place without calling the table, which shows that a failed record
  // does not change by itself.
  enum Op { kLoad, kLoadRetry, kClose, kAppear };
  struct Step {
    const char* comment;
    Op op;
    const char* name;
    // The kAppear step does not read this value.
    int expected;  // load: 1 when a module comes back; close: the result
    int useCount;
    int state;
  };
  const char* comp = "TstCompA";
  // The steps keep this pointer, so the string late must live unchanged until the loop has ended.
  const char* lateName = late.c_str();
  // The rows depend on their order, since each starts from the record the one before it left. For
  // TstLate the count runs 0 while loads fail, then 1 and 2 with the two retries, then 1 and 0
  // with the two closes.
  const Step steps[] = {
      {"first load", kLoad, comp, 1, 1, VEK_LIB_LOADED},
      {"same name again: same handle, two uses", kLoad, comp, 1, 2, VEK_LIB_LOADED},
      {"first close: stays loaded", kClose, comp, 1, 1, VEK_LIB_LOADED},
      {"last close: freed", kClose, comp, 0, 0, VEK_LIB_FREED},
      {"closed once too often", kClose, comp, -1, 0, VEK_LIB_FREED},
      {"load after the last close loads again", kLoad, comp, 1, 1, VEK_LIB_LOADED},
      {"and frees again", kClose, comp, 0, 0, VEK_LIB_FREED},
      {"missing library", kLoad, lateName, 0, 0, VEK_LIB_LOAD_FAILED},
      {"close of a failed record", kClose, lateName, 1, 0, VEK_LIB_LOAD_FAILED},
      {"the file appears", kAppear, lateName, 0, 0, VEK_LIB_LOAD_FAILED},
      {"failed before: not tried without retry", kLoad, lateName, 0, 0, VEK_LIB_LOAD_FAILED},
      {"tried again with retry", kLoadRetry, lateName, 1, 1, VEK_LIB_LOADED},
      {"loaded: retry changes nothing", kLoadRetry, lateName, 1, 2, VEK_LIB_LOADED},
      {"one close of two", kClose, lateName, 1, 1, VEK_LIB_LOADED},
      {"the failed attempt counted no use: freed", kClose, lateName, 0, 0, VEK_LIB_FREED},
  };
  // Holds the last handle that a load returned for a name. A name without a successful load yields
  // null through operator[], so the close of the failed record passes a null module, which
  // VEKCloseLibrary answers with 1.
  std::map<std::string, HMODULE> modules;
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.comment) + ": " + step.name);
    switch (step.op) {
      case kLoad:
      case kLoadRetry: {
        const lib_chargee* before = QueryLoadedLib(step.name);
        // Taken before the load and kept as a plain value, because the load may change the record
        // behind the pointer.
        const bool wasLoaded = before && before->state == VEK_LIB_LOADED;
        HMODULE module = VEKInternLibraryLoad(step.name, step.op == kLoadRetry);
        EXPECT_EQ(module != nullptr, step.expected == 1);
        // The handles are compared only when the name was loaded before the call; a load after the
        // last close may return a different one.
        if (wasLoaded) { EXPECT_EQ(module, modules[step.name]) << "the recorded handle"; }
        if (module) modules[step.name] = module;
        break;
      }
      case kClose:
        // The map keeps the handle after the last close, so the step that closes once too often
        // passes a handle whose record is already freed and gets -1.
        EXPECT_EQ(VEKCloseLibrary({nullptr, modules[step.name]}), step.expected);
        break;
      case kAppear:
        fs::copy_file(TestDir() / "libTstCompA.so", dir.path() / "libTstLate.so");
        break;
    }
    const lib_chargee* record = QueryLoadedLib(step.name);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->useCount, step.useCount);
    EXPECT_EQ(record->state, step.state);
    EXPECT_EQ(record->module == nullptr, step.state != VEK_LIB_LOADED);
  }
  EXPECT_EQ(vekplat::GetModuleHandleA("TstCompA"), nullptr) << "unloaded";
}

// The library is loaded afresh after its last close: its registrations run again.
TEST(VEKCloseLibrary, ReloadRunsRegistrationsAgain) {
  for (int round = 0; round < 2; ++round) {
    // Both rounds use the same name, so the second one goes through the record that the first one
    // left freed.
    const LibraryHandler h = VEKGetEntryPoint("TstCompA", "TstCompALoads", nullptr, 0, 0, 0);
    ASSERT_NE(h.address, nullptr);
    // Round 1 must give the same 1 as round 0. A library that had stayed in memory would have kept
    // its data from the first round.
    EXPECT_EQ(Call(h.address), 1) << "a new copy of the library in round " << round;
    EXPECT_EQ(VEKCloseLibrary(h), 0);
  }
}

TEST(VEKCloseLibrary, RefusesHandlesNotInTheTable) {
  struct Row {
    const char* comment;
    HMODULE module;
    int expected;
  };
  // Loaded through the platform layer and so past the table: the handle is valid, but no record
  // knows it.
  HMODULE foreign = vekplat::LoadLibraryA("TstCompA");
  ASSERT_NE(foreign, nullptr);
  // These rows run before the first table load of this test, which is what makes the table empty
  // for them.
  const Row rows[] = {
      {"null module", nullptr, 1},
      {"all bits set", reinterpret_cast<HMODULE>(static_cast<intptr_t>(-1)), -1},
      {"loaded elsewhere, table empty", foreign, -1},
  };
  for (const Row& row : rows)
    EXPECT_EQ(VEKCloseLibrary({nullptr, row.module}), row.expected) << row.comment;

  // With records in the table, a module loaded elsewhere is still not the table's.
  EXPECT_EQ(VEKInternLibraryLoad("TstMissingLib", 0), nullptr);
  // The table now holds a failed record with a null module and a loaded record with another
  // module; neither may match the foreign handle.
  HMODULE pre = VEKInternLibraryLoad("libTstPre.dll", 0);
  ASSERT_NE(pre, nullptr);
  EXPECT_EQ(VEKCloseLibrary({nullptr, foreign}), -1) << "loaded elsewhere, table in use";
  EXPECT_EQ(VEKCloseLibrary({nullptr, pre}), 0);
  // The refused closes must leave the foreign module alone, so its owner can still free it here.
  EXPECT_TRUE(vekplat::FreeLibrary(foreign));
}

// With a directory the file is directory\name, and the record is kept under that name.
TEST(VEKGetEntryPoint, FailedLoadWithDirectoryIsRetriedOnlyOnRequest) {
  TempDir dir;
  const std::string file = dir.path().string() + "\\TstLate";
  struct Row {
    const char* comment;
    bool appear;
    int retry;
    bool loads;
  };
  // In a row the file appears before the load. The second row therefore fails with the file
  // already in place, and the third succeeds just because retry is set.
  const Row rows[] = {
      {"missing", false, 0, false},
      {"present now, but no retry", true, 0, false},
      {"retry", false, 1, true},
  };
  HMODULE module = nullptr;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    if (row.appear) fs::copy_file(TestDir() / "libTstCompA.so", dir.path() / "libTstLate.so");
    const LibraryHandler h =
        VEKGetEntryPoint("TstLate", "TstCompAAnswer", dir.path().c_str(), 0, 0, row.retry);
    EXPECT_EQ(h.module != nullptr, row.loads);
    EXPECT_EQ(h.address != nullptr, row.loads);
    if (h.address) { EXPECT_EQ(Call(h.address), 42); }
    // After the loop this is the handle of the last row, the one that loads.
    module = h.module;
    const lib_chargee* record = QueryLoadedLib(file.c_str());
    ASSERT_NE(record, nullptr) << "recorded under directory\\name";
    EXPECT_EQ(record->state, row.loads ? VEK_LIB_LOADED : VEK_LIB_LOAD_FAILED);
  }
  // The result 0 shows a single use: the two failed attempts before it were not counted.
  EXPECT_EQ(VEKCloseLibrary({nullptr, module}), 0);
}

TEST(VEKGetEntryPoint, MissingSymbolIsReportedWhenVerbose) {
  struct Row {
    const char* comment;
    int verbose;
    const char* output;
  };
  const Row rows[] = {
      {"verbose", 1, "Invalid Symbol TstNoSuchSymbol in DLL\n"},
      {"quiet", 0, ""},
  };
  int uses = 0;
  HMODULE module = nullptr;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    // Made anew for each row and before the call, so the text that is compared comes from this
    // look-up alone.
    vektest::CaptureStderr capture;
    const LibraryHandler h =
        VEKGetEntryPoint("TstCompA", "TstNoSuchSymbol", nullptr, row.verbose, 0, 0);
    EXPECT_EQ(capture.Finish(), row.output);
    EXPECT_EQ(h.address, nullptr);
    ASSERT_NE(h.module, nullptr) << "the module is still returned";
    module = h.module;
    // The failed symbol look-up does not give its use back: the count is 1 after the first row and
    // 2 after the second.
    EXPECT_EQ(QueryLoadedLib("TstCompA")->useCount, ++uses) << "and stays counted";
  }
  // Symbols of the libraries it depends on are not the module's own.
  EXPECT_EQ(VEKGetEntryPoint("TstCompA", "malloc", nullptr, 0, 0, 0).address, nullptr);
  ++uses;
  // With the malloc look-up uses is 3, so this loop closes twice with uses left over, and the
  // close after it takes the last one.
  for (int i = uses; i > 1; --i) EXPECT_EQ(VEKCloseLibrary({nullptr, module}), 1);
  EXPECT_EQ(VEKCloseLibrary({nullptr, module}), 0);
}

TEST(VEKGetFunctionAddress, AppendsDllAndJoinsDirectory) {
  const std::string dir = TestDir().string();
  struct Row {
    const char* comment;
    const char* library;
    const char* directory;
    std::string record;
  };
  // The suffix is added before the name rule is applied. libTstCompA becomes libTstCompA.dll,
  // which has a dot and so keeps its prefix, unlike the same name given to VEKGetEntryPoint.
  const Row rows[] = {
      {"bare name gets .dll", "TstCompA", nullptr, "TstCompA.dll"},
      {"lib name with .dll appended is used as given", "libTstCompA", nullptr, "libTstCompA.dll"},
      {"directory joined with a backslash", "TstCompA", dir.c_str(), dir + "\\TstCompA.dll"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    const LibraryHandler h =
        VEKGetFunctionAddress(row.library, "TstCompAValue7", row.directory, 0, 0, 0);
    ASSERT_NE(h.address, nullptr);
    EXPECT_EQ(Call(h.address), 7);
    const lib_chargee* record = QueryLoadedLib(row.record.c_str());
    ASSERT_NE(record, nullptr) << row.record;
    EXPECT_EQ(record->useCount, 1);
    // The rows load under three different record names, so each close takes the one use of its own
    // record and gives 0.
    EXPECT_EQ(VEKCloseLibrary(h), 0);
  }
  // A null name is refused by each of these four functions with a null result, even when a retry
  // is asked for.
  EXPECT_EQ(VEKGetFunctionAddress(nullptr, "x", nullptr, 0, 0, 0).module, nullptr);
  EXPECT_EQ(VEKGetEntryPoint(nullptr, "x", nullptr, 0, 0, 0).module, nullptr);
  EXPECT_EQ(VEKInternLibraryLoad(nullptr, 1), nullptr);
  EXPECT_EQ(QueryLoadedLib(nullptr), nullptr);
}

// Past 50 and 100 records the arrays grow; every record stays reachable by name and by
// module.
TEST(VEKInternLibraryLoad, TableGrowsPastItsBlocks) {
  std::vector<std::string> names;
  // Failed loads take up records too, so 120 names without a file pass both block limits without
  // any further library.
  for (int i = 0; i < 120; ++i) names.push_back("TstMissingGrow" + std::to_string(i));
  // Its record is made before the table grows and the one of late after it, so both ends of the
  // grown arrays are looked up.
  HMODULE early = VEKInternLibraryLoad("TstCompA", 0);
  ASSERT_NE(early, nullptr);
  for (const std::string& n : names) EXPECT_EQ(VEKInternLibraryLoad(n.c_str(), 0), nullptr) << n;
  HMODULE late = VEKInternLibraryLoad("libTstPre.dll", 0);
  ASSERT_NE(late, nullptr);
  for (const std::string& n : names) {
    const lib_chargee* record = QueryLoadedLib(n.c_str());
    ASSERT_NE(record, nullptr) << n;
    EXPECT_EQ(record->state, VEK_LIB_LOAD_FAILED) << n;
  }
  // The same handle and a count of 2 show that the growth kept the first record whole instead of
  // starting a second one. The closes below then give 1 and 0.
  EXPECT_EQ(VEKInternLibraryLoad("TstCompA", 0), early);
  EXPECT_EQ(QueryLoadedLib("TstCompA")->useCount, 2);
  EXPECT_EQ(VEKCloseLibrary({nullptr, late}), 0);
  EXPECT_EQ(VEKCloseLibrary({nullptr, early}), 1);
  EXPECT_EQ(VEKCloseLibrary({nullptr, early}), 0);
}

// Reloading a known name while the library's own load-time code grows the table updates
// the record of that name, not the place where it stood before.
TEST(VEKInternLibraryLoad, ReloadSurvivesTableGrowthDuringTheLoad) {
  HMODULE first = VEKInternLibraryLoad("TstNestedLoad", 0);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(VEKCloseLibrary({nullptr, first}), 0);
  // Leaves a known but freed name, so the next load has to update an existing record while other
  // records are being added.
  ASSERT_EQ(QueryLoadedLib("TstNestedLoad")->state, VEK_LIB_FREED);
  HMODULE again = VEKInternLibraryLoad("TstNestedLoad", 0);
  ASSERT_NE(again, nullptr);
  // Looked up by name after the load. A write to a place remembered from before the growth would
  // leave this record in the freed state.
  const lib_chargee* record = QueryLoadedLib("TstNestedLoad");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->state, VEK_LIB_LOADED);
  EXPECT_EQ(record->module, again);
  EXPECT_EQ(record->useCount, 1);
  EXPECT_EQ(VEKCloseLibrary({nullptr, again}), 0);
}

// Two libraries whose load-time code loads each other (A loads B, B loads A again): one
// record per name, counting every use.
TEST(VEKInternLibraryLoad, LibrariesLoadingEachOtherKeepOneRecordPerName) {
  HMODULE a = VEKInternLibraryLoad("TstMutualA", 0);
  ASSERT_NE(a, nullptr);
  const lib_chargee* record = QueryLoadedLib("TstMutualA");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->module, a);
  EXPECT_EQ(record->useCount, 2) << "the load and B's load from inside it";
  EXPECT_EQ(QueryLoadedLib("TstMutualB")->useCount, 1);
  EXPECT_EQ(VEKCloseLibrary({nullptr, a}), 1) << "one use is left";
  EXPECT_EQ(QueryLoadedLib("TstMutualA")->state, VEK_LIB_LOADED);
  EXPECT_EQ(VEKCloseLibrary({nullptr, a}), 0);
  EXPECT_EQ(QueryLoadedLib("TstMutualA")->state, VEK_LIB_FREED);
  EXPECT_EQ(vekplat::GetModuleHandleA("TstMutualA"), nullptr) << "the last close unloads it";
  // The use that A's load-time code took on B outlives A, so B needs a close of its own. Its
  // handle is read from the record, because the test did not load B itself.
  EXPECT_EQ(VEKCloseLibrary({nullptr, QueryLoadedLib("TstMutualB")->module}), 0);
  EXPECT_EQ(vekplat::GetModuleHandleA("TstMutualB"), nullptr);
}

// A loaded name is counted without converting it again, so a shortage of memory does not
// refuse it; a load that cannot build its file name tries nothing and changes no record.
TEST(VEKInternLibraryLoad, MemoryShortageAndTheNameRule) {
  enum Op { kLoad, kLoadNoMemory, kClose };
  struct Row {
    const char* comment;
    Op op;
    int result;  // load: 1 for the module, 0 for null; close: VEKCloseLibrary's answer
    int useCount;
    int32_t state;
  };
  // The rows build on each other. A shortage does no harm in the second row, where the name is
  // loaded and is just counted, but stops the load in the fifth, where the file name must be built
  // again.
  const Row rows[] = {
      {"first load converts libTstCompA", kLoad, 1, 1, VEK_LIB_LOADED},
      {"a loaded name is counted without memory", kLoadNoMemory, 1, 2, VEK_LIB_LOADED},
      {"first close", kClose, 1, 1, VEK_LIB_LOADED},
      {"last close frees it", kClose, 0, 0, VEK_LIB_FREED},
      {"reload without memory tries nothing", kLoadNoMemory, 0, 0, VEK_LIB_FREED},
      {"reload", kLoad, 1, 1, VEK_LIB_LOADED},
      {"close again", kClose, 0, 0, VEK_LIB_FREED},
  };
  HMODULE current = nullptr;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    if (row.op == kClose) {
      EXPECT_EQ(VEKCloseLibrary({nullptr, current}), row.result);
    } else {
      // Makes the next allocation fail; the call with 0 after the load ends this, so the checks
      // that follow have memory again.
      if (row.op == kLoadNoMemory) vekplat::test::FailNthAllocation(1);
      HMODULE module = VEKInternLibraryLoad("libTstCompA", 0);
      vekplat::test::FailNthAllocation(0);
      EXPECT_EQ(module != nullptr, row.result == 1);
      if (module && row.op == kLoadNoMemory) { EXPECT_EQ(module, current); }
      // A load that returns null leaves the old handle here; the reload in the next row replaces
      // it before the following close uses it.
      if (module) current = module;
    }
    const lib_chargee* record = QueryLoadedLib("libTstCompA");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->useCount, row.useCount);
    EXPECT_EQ(record->state, row.state);
  }
}

// When the table cannot grow the library is loaded but not recorded. (liblibTstPre.so
// registers nothing, so the first allocation is the table's.)
TEST(VEKInternLibraryLoad, AllocationFailureLeavesLibraryUnrecorded) {
  // Fifty failed loads fill the first block of 50 records, so the next new name forces the arrays
  // to grow.
  for (int i = 0; i < 50; ++i)
    EXPECT_EQ(VEKInternLibraryLoad(("TstMissingFull" + std::to_string(i)).c_str(), 0), nullptr);
  EXPECT_EQ(QueryLoadedLib("libTstPre.dll"), nullptr);  // interns the name beforehand
  // The name is already interned by the look-up above. Without that, the interning would use up
  // the failing allocation and the growth would succeed.
  vekplat::test::FailNthAllocation(1);
  HMODULE module = VEKInternLibraryLoad("libTstPre.dll", 0);
  vekplat::test::FailNthAllocation(0);
  ASSERT_NE(module, nullptr) << "the handle is still returned";
  EXPECT_EQ(QueryLoadedLib("libTstPre.dll"), nullptr) << "but not recorded";
  EXPECT_EQ(VEKCloseLibrary({nullptr, module}), -1) << "not a library of the table";
  // An unrecorded module cannot be closed through the table, so the caller has to give it back to
  // the platform layer.
  EXPECT_TRUE(vekplat::FreeLibrary(module));

  // The next load records it.
  module = VEKInternLibraryLoad("libTstPre.dll", 0);
  ASSERT_NE(QueryLoadedLib("libTstPre.dll"), nullptr);
  EXPECT_EQ(VEKCloseLibrary({nullptr, module}), 0);
}

}  // namespace
