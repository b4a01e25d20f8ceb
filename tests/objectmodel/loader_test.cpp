// Dependency walk of 32-bit ELF shared objects: the search list, the walk and its
// reports, cycles, and the reader of the needed names (with readelf as witness).
// The search list is fixed once per process, so each test fixes its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "VEKMutex.h"
#include "VEKThrLibraryManagerAndroid.h"
#include "objectmodel/internal/ElfNeededNames.h"
#include "platform/base.h"
#include "support/TestSupport.h"
#include "tests/objectmodel/ElfWriter.h"

namespace {

namespace fs = std::filesystem;

// The value of a found object, in a report as well as in the result of a walk. A missing object
// and one where a cycle was stopped carry 0 instead.
constexpr int kFound = VEK_ANDROID_FOUND_TOKEN;

// One call of the report callback. The flags tell a missing object from a stopped cycle, and the
// depth starts at 0 for the object the walk was asked for. All four members are compared, so the
// lists of expected reports check order and content together.
struct Report {
  std::string name;
  int result;
  int flags;
  int depth;
  bool operator==(const Report&) const = default;
};

// Lets googletest print a readable record when a comparison fails. The result is written in
// hexadecimal, and the stream is set back to decimal for the flags and the depth.
std::ostream& operator<<(std::ostream& os, const Report& r) {
  return os << "{" << r.name << ", " << std::hex << r.result << std::dec << ", flags " << r.flags
            << ", depth " << r.depth << "}";
}

using Cycle = std::pair<std::string, std::string>;

// The callbacks of the first walk stay in force for the process: every test passes these.
std::mutex g_recordLock;
// Filled through RecordReport until someone clears it, and guarded by g_recordLock, since walks
// may run in several threads.
std::vector<Report> g_reports;
std::vector<Cycle> g_cycles;

void RecordReport(const char* name, int result, int flags, int depth) {
  std::lock_guard<std::mutex> lock(g_recordLock);
  g_reports.push_back({name, result, flags, depth});
}
// Both texts are copied into strings and so must not be null. A cycle without a partner arrives
// here with an empty text.
void RecordCycle(const char* name, const char* partner) {
  std::lock_guard<std::mutex> lock(g_recordLock);
  g_cycles.emplace_back(name, partner);
}

struct WalkOutcome {
  int result;
  std::vector<Report> reports;
  std::vector<Cycle> cycles;
};

// Empties the shared lists, runs one walk and returns copies of what it recorded, so a test can
// hold several outcomes side by side. The lists are shared, so two threads must not use this
// function at the same time.
WalkOutcome Walk(const char* name) {
  {
    // The lock has its own block because it must be free again before the walk starts: the
    // callbacks take the same mutex, which is not recursive, and would otherwise wait forever.
    std::lock_guard<std::mutex> lock(g_recordLock);
    g_reports.clear();
    g_cycles.clear();
  }
  WalkOutcome out;
  out.result = VEKThrLibraryManagerAndroidDlopen(name, &RecordReport, &RecordCycle);
  std::lock_guard<std::mutex> lock(g_recordLock);
  out.reports = g_reports;
  out.cycles = g_cycles;
  return out;
}

// Answers what the build decided through VEK_ELF32_FIXTURES. Tests ask through REQUIRE_FIXTURES,
// which fails the test and leaves it before a fixture path is used.
bool HaveFixtures() {
#ifdef VEK_ELF32_FIXTURES
  return true;
#else
  return false;
#endif
}

// Without fixtures the path leads to a directory that does not exist, so the tests still compile.
std::string FixtureDir(const char* sub) {
#ifdef VEK_ELF32_FIXTURES
  return std::string(VEK_ELF32_FIXTURES) + "/" + sub;
#else
  return std::string("/nonexistent/") + sub;
#endif
}

// The fixtures are built with binutils' as and ld, which the build's packages bring.
#define REQUIRE_FIXTURES() \
  ASSERT_TRUE(HaveFixtures()) << "no 32-bit capable assembler and linker: the fixtures are missing"

// A report of the object (not found, depth 1) whose name tells which directory answered.
bool Mentions(const WalkOutcome& w, const std::string& name) {
  // Compares whole names and ignores result and depth, so a missing need counts as mentioned. The
  // tests of the search order build on that.
  for (const Report& r : w.reports)
    if (r.name == name) return true;
  return false;
}

std::vector<unsigned char> ReadFile(const std::string& path) {
  // A file that cannot be opened gives an empty vector, so callers check the size or the content
  // before they index into it.
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// ---------------------------------------------------------------------------------------
// The search list.

// An environment value of directories that do not exist which, joined with ";" and `kept`,
// fills the 4096-byte directory text exactly (4095 characters and the NUL).
std::string FillBefore(const std::string& kept) {
  // Adds pieces of 13 characters while there is room. With 20 characters in `kept` the value must
  // reach 4095 - 1 - 20 = 4074: the loop stops at 12 + 312 * 13 = 4068, and six letters complete
  // it.
  std::string value = "/nonexistent";
  while (value.size() + 1 + kept.size() + 13 < 4095) value += ";/nonexistent";
  // The loop leaves at least one character open, so this count cannot fall below 1. The letters
  // lengthen the last directory name, which still names nothing that exists.
  value.append(4095 - 1 - kept.size() - value.size(), 'x');
  return value;
}

// The number of ";"-separated pieces of a non-empty text.
int PiecesOf(const std::string& text) {
  // Starts at 1 because n separators make n + 1 pieces, counting empty ones: "a;;b" gives 3.
  int pieces = 1;
  for (char c : text) pieces += c == ';';
  return pieces;
}

TEST(VEKThrLibraryManagerAndroidInit, EnvironmentDirectoriesComeFirst) {
  REQUIRE_FIXTURES();
  const std::string u = FixtureDir("u"), v = FixtureDir("v"), w = FixtureDir("w");
  vektest::ScopedEnv env("LD_LIBRARY_PATH", u + ";" + v);
  // Init returns one more than the number of pieces: u, v and w make 4. The second call gives -1
  // and leaves the list as it is.
  EXPECT_EQ(VEKThrLibraryManagerAndroidInit(w.c_str()), 4);
  EXPECT_EQ(VEKThrLibraryManagerAndroidInit(w.c_str()), -1) << "second call";

  // libFirst.so is in u and v, libOrder.so in v and w, libLast.so only in w.
  const WalkOutcome first = Walk("libFirst.so");
  // The copies of one library in different directories need differently named objects, such as
  // inU.so and inV.so. Those needs are reported even though they do not exist, and so show which
  // copy was opened.
  EXPECT_EQ(first.result, kFound);
  EXPECT_TRUE(Mentions(first, "inU.so"));
  EXPECT_FALSE(Mentions(first, "inV.so"));
  const WalkOutcome order = Walk("libOrder.so");
  EXPECT_EQ(order.result, kFound);
  // libOrder.so is in the argument's directory w as well, so finding the copy in v proves that the
  // environment goes before the argument.
  EXPECT_TRUE(Mentions(order, "inV.so"));
  EXPECT_FALSE(Mentions(order, "inW.so"));
  EXPECT_EQ(Walk("libLast.so").result, kFound);
}

// Linux search paths separate with ':': both ':' and ';' split the text.
TEST(VEKThrLibraryManagerAndroidInit, ColonSeparatesEnvironmentDirectories) {
  REQUIRE_FIXTURES();
  const std::string u = FixtureDir("u"), v = FixtureDir("v"), w = FixtureDir("w");
  vektest::ScopedEnv env("LD_LIBRARY_PATH", u + ":" + v);
  // The same count as with ';' shows that the text was split at ':' into two directories and not
  // kept as one long name.
  EXPECT_EQ(VEKThrLibraryManagerAndroidInit(w.c_str()), 4);
  const WalkOutcome first = Walk("libFirst.so");
  EXPECT_EQ(first.result, kFound);
  EXPECT_TRUE(Mentions(first, "inU.so")) << "u is searched first";
  const WalkOutcome order = Walk("libOrder.so");
  EXPECT_TRUE(Mentions(order, "inV.so")) << "then v";
  EXPECT_EQ(Walk("libLast.so").result, kFound) << "then w";
}

TEST(VEKThrLibraryManagerAndroidInit, BothSeparatorsSplitTheArgument) {
  REQUIRE_FIXTURES();
  vektest::ScopedEnv env("LD_LIBRARY_PATH", std::nullopt);
  // Three directories with one separator of each kind between them; each look-up below needs a
  // different one, so a separator that did not split would lose at least one library.
  const std::string dirs = FixtureDir("u") + ":" + FixtureDir("w") + ";" + FixtureDir("main");
  EXPECT_EQ(VEKThrLibraryManagerAndroidInit(dirs.c_str()), 4);
  EXPECT_EQ(Walk("libFirst.so").result, kFound);
  EXPECT_EQ(Walk("libLast.so").result, kFound);
  EXPECT_EQ(Walk("libP.so").result, kFound);
}

// An empty piece between two ':' ends the list as an empty piece between ';' does.
TEST(VEKThrLibraryManagerAndroidInit, EmptyPieceBetweenColonsEndsTheList) {
  REQUIRE_FIXTURES();
  vektest::ScopedEnv env("LD_LIBRARY_PATH", std::nullopt);
  const std::string dirs = FixtureDir("w") + "::" + FixtureDir("main");
  // The count covers the empty piece and the directory after it, 3 + 1, although the search stops
  // at the empty piece. The result of Init therefore does not tell how many directories are
  // searched.
  EXPECT_EQ(VEKThrLibraryManagerAndroidInit(dirs.c_str()), 4);
  EXPECT_EQ(Walk("libLast.so").result, kFound);
  // libP.so lies in main, behind the empty piece, and so is not found.
  EXPECT_EQ(Walk("libP.so").result, 0);
}

TEST(VEKThrLibraryManagerAndroidInit, ArgumentAloneWithoutEnvironment) {
  REQUIRE_FIXTURES();
  vektest::ScopedEnv env("LD_LIBRARY_PATH", std::nullopt);
  const std::string dirs = FixtureDir("w") + ";" + FixtureDir("main");
  // Two pieces give 3. With the variable unset nothing is put in front of the argument, unlike
  // with a variable that is set but empty.
  EXPECT_EQ(VEKThrLibraryManagerAndroidInit(dirs.c_str()), 3);
  EXPECT_EQ(Walk("libLast.so").result, kFound);
  EXPECT_EQ(Walk("libP.so").result, kFound);
  EXPECT_EQ(Walk("libFirst.so").result, 0) << "u is not in the list";
}

// The empty first piece (from the empty variable) ends the list: only paths are found.
TEST(VEKThrLibraryManagerAndroidInit, EmptyEnvironmentValueSearchesNothing) {
  REQUIRE_FIXTURES();
  // An empty string sets the variable to an empty value, while std::nullopt stands for no
  // variable. The difference matters, because an empty value is still joined to the argument.
  vektest::ScopedEnv env("LD_LIBRARY_PATH", std::string());
  const std::string w = FixtureDir("w");
  // ";" + w: one separator and a non-empty text make two pieces.
  EXPECT_EQ(VEKThrLibraryManagerAndroidInit(w.c_str()), 3);
  // w is in the text, but behind the empty first piece, so a bare name is not found there while
  // the full path below is.
  EXPECT_EQ(Walk("libLast.so").result, 0);
  const std::string path = w + "/libLast.so";
  EXPECT_EQ(Walk(path.c_str()).result, kFound);
}

TEST(VEKThrLibraryManagerAndroidInit, PieceCountsAndEmptyPieces) {
  REQUIRE_FIXTURES();
  vektest::ScopedEnv env("LD_LIBRARY_PATH", std::nullopt);
  const std::string dirs = FixtureDir("w") + ";;" + FixtureDir("main");
  // A null argument is refused before anything is fixed: the next call still builds the list and
  // returns 4 instead of -1.
  EXPECT_EQ(VEKThrLibraryManagerAndroidInit(nullptr), -1);
  // Three pieces, the second empty: main is never searched.
  EXPECT_EQ(VEKThrLibraryManagerAndroidInit(dirs.c_str()), 4);
  EXPECT_EQ(Walk("libLast.so").result, kFound);
  EXPECT_EQ(Walk("libP.so").result, 0);
}

TEST(VEKThrLibraryManagerAndroidInit, EmptyArgumentGivesOneEntry) {
  vektest::ScopedEnv env("LD_LIBRARY_PATH", std::nullopt);
  // An empty text gives 1 rather than 2, yet the list counts as fixed, as the -1 of the second
  // call shows.
  EXPECT_EQ(VEKThrLibraryManagerAndroidInit(""), 1);
  EXPECT_EQ(VEKThrLibraryManagerAndroidInit(""), -1);
}

// A value of 4096 characters or more is not joined: the argument alone is used.
TEST(VEKThrLibraryManagerAndroidInit, OverlongEnvironmentIsIgnored) {
  REQUIRE_FIXTURES();
  // The good directory u stands at the end of the long value. Since the value is dropped as a
  // whole and not cut, u is not searched and the count is that of the argument alone, 1 + 1.
  vektest::ScopedEnv env("LD_LIBRARY_PATH", std::string(4096, 'x') + ";" + FixtureDir("u"));
  EXPECT_EQ(VEKThrLibraryManagerAndroidInit(FixtureDir("w").c_str()), 2);
  EXPECT_EQ(Walk("libLast.so").result, kFound);
  EXPECT_EQ(Walk("libFirst.so").result, 0);
}

// Text beyond the 4096-byte buffer is cut; the list stays usable and terminated.
TEST(VEKThrLibraryManagerAndroidInit, OverlongArgumentIsCut) {
  REQUIRE_FIXTURES();
  vektest::ScopedEnv env("LD_LIBRARY_PATH", std::nullopt);
  // The one directory is repeated until the text is longer than the buffer, so whatever the cut
  // leaves still begins with a directory that holds libLast.so.
  std::string dirs = FixtureDir("w");
  while (dirs.size() < 5000) dirs += ";" + FixtureDir("w");
  // How many pieces fit depends on the length of the fixture path, so no exact count is expected.
  EXPECT_GT(VEKThrLibraryManagerAndroidInit(dirs.c_str()), 2);
  EXPECT_EQ(Walk("libLast.so").result, kFound);
}

// A directory cut short by the buffer is dropped, never searched under the shorter name.
TEST(VEKThrLibraryManagerAndroidInit, DirectoryCutByTheBufferIsDropped) {
  REQUIRE_FIXTURES();
  namespace fs = std::filesystem;
  // The process id keeps runs that go on at the same time out of each other's directory.
  const fs::path root = fs::temp_directory_path() / ("vek-android-cut-" + std::to_string(getpid()));
  fs::create_directories(root / "a");
  // The shortened name must be a directory that holds the library. Otherwise a search under the
  // wrong name would find nothing either, and the test could not tell the difference.
  fs::copy_file(FixtureDir("w") + "/libLast.so", root / "a" / "libLast.so",
                fs::copy_options::overwrite_existing);
  // The environment pieces fill the buffer up to ".../a" of the argument ".../abcdef".
  const std::string kept = (root / "a").string();
  std::string value = FillBefore(kept);
  // Checks the arithmetic of FillBefore: value, separator and ".../a" make 4095 characters, so the
  // cut falls inside ".../abcdef", right after its first letter.
  ASSERT_EQ(value.size() + 1 + kept.size(), 4095u);
  vektest::ScopedEnv env("LD_LIBRARY_PATH", value);
  const std::string argument = (root / "abcdef").string();
  const int pieces = PiecesOf(value);
  // The pieces of the environment value plus one; the cut piece of the argument is not counted.
  EXPECT_EQ(VEKThrLibraryManagerAndroidInit(argument.c_str()), pieces + 1);
  EXPECT_EQ(Walk("libLast.so").result, 0) << "the cut directory is not searched";
  fs::remove_all(root);
}

// A cut that falls on the separator after a directory leaves that directory whole: it
// stays in the list and is searched.
TEST(VEKThrLibraryManagerAndroidInit, DirectoryEndingAtTheCutIsKept) {
  REQUIRE_FIXTURES();
  const std::string kept = FixtureDir("w");  // holds libLast.so
  std::string value = FillBefore(kept);
  ASSERT_EQ(value.size() + 1 + kept.size(), 4095u);  // the buffer ends right after `kept`
  vektest::ScopedEnv env("LD_LIBRARY_PATH", value);
  const std::string argument = kept + ";/nonexistent-after-the-cut";
  // `kept` is counted here, unlike the cut directory in the test before, because it fits
  // completely. What follows the cut adds nothing to the count.
  const int pieces = PiecesOf(value) + 1;  // and `kept`
  EXPECT_EQ(VEKThrLibraryManagerAndroidInit(argument.c_str()), pieces + 1);
  EXPECT_EQ(Walk("libLast.so").result, kFound) << "the whole directory is searched";
}

// The same when the environment value alone fills the buffer: the cut falls on the
// separator before the argument, and the value's last directory stays.
TEST(VEKThrLibraryManagerAndroidInit, EnvironmentEndingAtTheCutKeepsItsLastDirectory) {
  REQUIRE_FIXTURES();
  const std::string kept = FixtureDir("w");  // holds libLast.so
  std::string value = FillBefore(kept);
  // FillBefore leaves room for the separator and `kept`. Adding both here fills the 4095
  // characters from the environment alone, so not even the separator before the argument fits.
  value += ";" + kept;
  ASSERT_EQ(value.size(), 4095u);
  vektest::ScopedEnv env("LD_LIBRARY_PATH", value);
  const int pieces = PiecesOf(value);
  // The argument lies wholly behind the cut and adds no piece.
  EXPECT_EQ(VEKThrLibraryManagerAndroidInit("/nonexistent-after-the-cut"), pieces + 1);
  EXPECT_EQ(Walk("libLast.so").result, kFound) << "the value's last directory is searched";
}

// A failed allocation leaves the list unfixed and a later call may try again.
TEST(VEKThrLibraryManagerAndroidInit, AllocationFailureLeavesNoList) {
  REQUIRE_FIXTURES();
  vektest::ScopedEnv env("LD_LIBRARY_PATH", std::nullopt);
  const std::string w = FixtureDir("w");
  // The first call makes the loader's mutex first; its allocations are not the list's.
  const long before = vekplat::test::AllocationCount();
  // A mutex is built and deleted just to count its allocations, so the loop below can begin with
  // the first one that belongs to the list.
  delete new VEKMutex(0, 1, 0);
  const long mutexAllocations = vekplat::test::AllocationCount() - before;
  int failures = 0;
  for (long n = mutexAllocations + 1; n < 50; ++n) {
    vekplat::test::FailNthAllocation(n);
    const int result = VEKThrLibraryManagerAndroidInit(w.c_str());
    vekplat::test::FailNthAllocation(0);
    // The result is 2 even when the list could not be built, so it does not show the failure. The
    // walk on the next line finds out whether a list exists.
    ASSERT_EQ(result, 2) << "failing allocation " << n;
    if (Walk("libLast.so").result == kFound) break;  // this time the list was fixed
    ++failures;
  }
  // Proves that the loop met a failing allocation of the list; without this check the test would
  // pass even if none had been hit.
  EXPECT_GT(failures, 0);
  // The successful attempt fixed the list, so from here on the call is refused like any second
  // one.
  EXPECT_EQ(VEKThrLibraryManagerAndroidInit(w.c_str()), -1);
}

// Without memory for the loader's mutex the list is still fixed; walks run unlocked.
TEST(VEKThrLibraryManagerAndroidInit, WithoutMutexWalksStillRun) {
  REQUIRE_FIXTURES();
  vektest::ScopedEnv env("LD_LIBRARY_PATH", std::nullopt);
  // The mutex is the first thing the first Init call allocates, so this failure hits the mutex and
  // not the list.
  vekplat::test::FailNthAllocation(1);
  const int result = VEKThrLibraryManagerAndroidInit(FixtureDir("main").c_str());
  vekplat::test::FailNthAllocation(0);
  EXPECT_EQ(result, 2);
  // The full walk reports libP.so, libR.so, libQ.so and libS.so, which shows that a walk gets by
  // without the lock.
  EXPECT_EQ(Walk("libP.so").reports.size(), 4u);
}

// ---------------------------------------------------------------------------------------
// The walk.

struct WalkCase {
  const char* comment;
  std::string name;
  int result;
  // In the order in which the callback must be called: the named object first, then the others in
  // the reverse of the order in which their walks ended.
  std::vector<Report> reports;
  std::vector<Cycle> cycles;
};

TEST(VEKThrLibraryManagerAndroidDlopen, WalksReportCyclesAndMissingObjects) {
  REQUIRE_FIXTURES();
  vektest::ScopedEnv env("LD_LIBRARY_PATH", std::nullopt);
  const std::string main = FixtureDir("main");
  // The list can be fixed just once, so all rows share the directory main.
  ASSERT_EQ(VEKThrLibraryManagerAndroidInit(main.c_str()), 2);
  const std::string absolute = main + "/libR.so";

  // In the first row the walks end as S, Q, R, so after P the reports run R, Q, S. The cycle rows
  // show that a repeat is stopped from depth 6 on: libSelf.so is still reported as found at depths
  // 0 to 5. libC7.so passes at depth 6 because its name is new, and libC1.so is stopped at 7. The
  // comparison leaves out three leading characters, so aaaT.so and bbbT.so both count as T.so.
  const std::vector<WalkCase> cases = {
      {"P needs Q and R, Q needs S: top first, then reverse end order",
       "libP.so",
       kFound,
       {{"libP.so", kFound, 0, 0},
        {"libR.so", kFound, 0, 1},
        {"libQ.so", kFound, 0, 1},
        {"libS.so", kFound, 0, 2}},
       {}},
      {"a name met again after its walk ended is not recorded again",
       "libD.so",
       kFound,
       {{"libD.so", kFound, 0, 0}, {"libQ.so", kFound, 0, 1}, {"libS.so", kFound, 0, 2}},
       {}},
      {"a missing need is reported with flags 1; the parent is still found",
       "libM.so",
       kFound,
       {{"libM.so", kFound, 0, 0},
        {"libR.so", kFound, 0, 1},
        {"libNotThere.so", 0, VEK_ANDROID_NOT_FOUND, 1}},
       {}},
      {"A needs B needs A: seven levels, the seventh stopped with partner B",
       "libA.so",
       kFound,
       {{"libA.so", kFound, 0, 0},
        {"libB.so", kFound, 0, 1},
        {"libA.so", kFound, 0, 2},
        {"libB.so", kFound, 0, 3},
        {"libA.so", kFound, 0, 4},
        {"libB.so", kFound, 0, 5},
        {"libA.so", 0, VEK_ANDROID_CYCLE, 6}},
       {{"libA.so", "libB.so"}}},
      {"an object that needs itself stops at depth 6 without partner",
       "libSelf.so",
       kFound,
       {{"libSelf.so", kFound, 0, 0},
        {"libSelf.so", kFound, 0, 1},
        {"libSelf.so", kFound, 0, 2},
        {"libSelf.so", kFound, 0, 3},
        {"libSelf.so", kFound, 0, 4},
        {"libSelf.so", kFound, 0, 5},
        {"libSelf.so", 0, VEK_ANDROID_CYCLE, 6}},
       {{"libSelf.so", ""}}},
      {"a cycle through seven objects ends when the first comes round again",
       "libC1.so",
       kFound,
       {{"libC1.so", kFound, 0, 0},
        {"libC2.so", kFound, 0, 1},
        {"libC3.so", kFound, 0, 2},
        {"libC4.so", kFound, 0, 3},
        {"libC5.so", kFound, 0, 4},
        {"libC6.so", kFound, 0, 5},
        {"libC7.so", kFound, 0, 6},
        {"libC1.so", 0, VEK_ANDROID_CYCLE, 7}},
       {{"libC1.so", ""}}},
      {"names that differ only in their first three characters count as a repeat",
       "aaaT.so",
       kFound,
       {{"aaaT.so", kFound, 0, 0},
        {"libH1.so", kFound, 0, 1},
        {"libH2.so", kFound, 0, 2},
        {"libH3.so", kFound, 0, 3},
        {"libH4.so", kFound, 0, 4},
        {"libH5.so", kFound, 0, 5},
        {"bbbT.so", 0, VEK_ANDROID_CYCLE, 6}},
       {{"bbbT.so", ""}}},
      {"the named object itself missing",
       "libNotThere.so",
       0,
       {{"libNotThere.so", 0, VEK_ANDROID_NOT_FOUND, 0}},
       {}},
      {"a path is found without the search list", absolute, kFound, {{absolute, kFound, 0, 0}}, {}},
      {"a path that does not exist",
       "/nonexistent/libR.so",
       0,
       {{"/nonexistent/libR.so", 0, VEK_ANDROID_NOT_FOUND, 0}},
       {}},
      {"a directory is not an object", main, 0, {{main, 0, VEK_ANDROID_NOT_FOUND, 0}}, {}},
      {"a directory found in a search directory is not an object",
       "..",
       0,
       {{"..", 0, VEK_ANDROID_NOT_FOUND, 0}},
       {}},
      {"the same walk again gives the same reports (ring emptied per walk)",
       "libA.so",
       kFound,
       {{"libA.so", kFound, 0, 0},
        {"libB.so", kFound, 0, 1},
        {"libA.so", kFound, 0, 2},
        {"libB.so", kFound, 0, 3},
        {"libA.so", kFound, 0, 4},
        {"libB.so", kFound, 0, 5},
        {"libA.so", 0, VEK_ANDROID_CYCLE, 6}},
       {{"libA.so", "libB.so"}}},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(std::string(c.comment) + ": " + c.name);
    const WalkOutcome w = Walk(c.name.c_str());
    EXPECT_EQ(w.result, c.result);
    EXPECT_EQ(w.reports, c.reports);
    EXPECT_EQ(w.cycles, c.cycles);
  }

  // Walk empties the lists first, so an empty list here means that this call reported nothing.
  const WalkOutcome none = Walk(nullptr);
  EXPECT_EQ(none.result, 0);
  EXPECT_TRUE(none.reports.empty()) << "a null name reports nothing";
}

TEST(VEKThrLibraryManagerAndroidDlopen, NothingIsFoundBeforeInit) {
  // Needs no fixtures, since without a list no file is looked for. The test depends on a process
  // in which Init has not been called.
  const WalkOutcome w = Walk("libP.so");
  EXPECT_EQ(w.result, 0);
  EXPECT_EQ(w.reports, (std::vector<Report>{{"libP.so", 0, VEK_ANDROID_NOT_FOUND, 0}}));
  // Not even a path is found without a search list.
  EXPECT_EQ(Walk("/bin/sh").result, 0);
}

// Atomic because a callback may run in whatever thread walks. It must still be 0 at the end of the
// test.
std::atomic<int> g_secondReports{0};
void SecondReport(const char*, int, int, int) { ++g_secondReports; }

TEST(VEKThrLibraryManagerAndroidDlopen, FirstCallbacksStayForTheProcess) {
  REQUIRE_FIXTURES();
  vektest::ScopedEnv env("LD_LIBRARY_PATH", std::nullopt);
  ASSERT_EQ(VEKThrLibraryManagerAndroidInit(FixtureDir("main").c_str()), 2);
  // The first call passes no callbacks: the silent defaults stay.
  EXPECT_EQ(VEKThrLibraryManagerAndroidDlopen("libSelf.so", nullptr, nullptr), kFound);
  // Real callbacks come too late here, as the first walk fixed the defaults. libSelf.so in the
  // next call would also report a cycle, so both kinds of callback are covered.
  EXPECT_EQ(VEKThrLibraryManagerAndroidDlopen("libP.so", &SecondReport, &RecordCycle), kFound);
  EXPECT_EQ(VEKThrLibraryManagerAndroidDlopen("libSelf.so", &SecondReport, &RecordCycle), kFound);
  EXPECT_EQ(g_secondReports.load(), 0);
  EXPECT_TRUE(g_cycles.empty());
}

// A report callback that starts a walk of its own: the report in progress goes on intact.
std::vector<Report> g_outer;
int g_innerResult = 0;
// Set while the nested walk runs. That walk reports to the same callback, and its records must not
// mix with those of the outer walk.
bool g_inside = false;
void ReentrantReport(const char* name, int result, int flags, int depth) {
  if (g_inside) return;
  g_outer.push_back({name, result, flags, depth});
  // True just once, right after the first outer record was stored, so a single nested walk starts
  // and it starts while further outer reports are still due.
  if (g_outer.size() == 1) {
    g_inside = true;
    // The null callbacks do not silence this walk, because those of the first walk stay in force;
    // the check of g_inside drops its reports instead.
    g_innerResult = VEKThrLibraryManagerAndroidDlopen("libA.so", nullptr, nullptr);
    g_inside = false;
  }
}

TEST(VEKThrLibraryManagerAndroidDlopen, ReportCallbackMayStartAnotherWalk) {
  REQUIRE_FIXTURES();
  vektest::ScopedEnv env("LD_LIBRARY_PATH", std::nullopt);
  ASSERT_EQ(VEKThrLibraryManagerAndroidInit(FixtureDir("main").c_str()), 2);
  EXPECT_EQ(VEKThrLibraryManagerAndroidDlopen("libP.so", &ReentrantReport, nullptr), kFound);
  EXPECT_EQ(g_innerResult, kFound);
  // The records after the first are the proof: they are delivered after the nested walk and would
  // be lost or changed if both walks shared their pending reports.
  EXPECT_EQ(g_outer, (std::vector<Report>{{"libP.so", kFound, 0, 0},
                                          {"libR.so", kFound, 0, 1},
                                          {"libQ.so", kFound, 0, 1},
                                          {"libS.so", kFound, 0, 2}}));
}

// Walks from several threads run one after the other: the reports of one walk are never
// interleaved with those of another.
TEST(VEKThrLibraryManagerAndroidDlopen, ConcurrentWalksRunOneAfterAnother) {
  REQUIRE_FIXTURES();
  vektest::ScopedEnv env("LD_LIBRARY_PATH", std::nullopt);
  ASSERT_EQ(VEKThrLibraryManagerAndroidInit(FixtureDir("main").c_str()), 2);
  {
    std::lock_guard<std::mutex> lock(g_recordLock);
    g_reports.clear();
  }
  constexpr int kThreads = 4, kWalks = 20;
  // Objects with different numbers of reports, three of them with cycles, so a mix of two walks
  // would break the block structure checked below.
  const char* names[kThreads] = {"libP.so", "libA.so", "libC1.so", "libSelf.so"};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop goes on changing it, while names is taken by reference and has
    // to outlive the threads, which the joins below make sure of.
    threads.emplace_back([t, &names] {
      for (int i = 0; i < kWalks; ++i)
        EXPECT_EQ(VEKThrLibraryManagerAndroidDlopen(names[t], &RecordReport, &RecordCycle), kFound);
    });
  }
  // After the joins no thread adds records any more, so the list is complete when it is checked.
  for (std::thread& t : threads) t.join();
  // Each walk's reports begin with its own top-level object at depth 0, and each walk of
  // these objects reports a fixed number of records.
  const std::size_t sizes[kThreads] = {4, 7, 8, 7};
  std::lock_guard<std::mutex> lock(g_recordLock);
  // 20 rounds of 4 + 7 + 8 + 7 = 26 records make 520. The check comes first because the loop below
  // indexes ahead within a block.
  ASSERT_EQ(g_reports.size(), std::size_t{kWalks} * (4 + 7 + 8 + 7));
  // Takes one walk per turn: the record at i must be a top-level object, and its name tells how
  // many records to step over.
  for (std::size_t i = 0; i < g_reports.size();) {
    ASSERT_EQ(g_reports[i].depth, 0) << "report " << i;
    int which = -1;
    for (int t = 0; t < kThreads; ++t)
      if (g_reports[i].name == names[t]) which = t;
    ASSERT_GE(which, 0) << g_reports[i];
    // The other records of a walk have a depth above 0, so a 0 inside the block would be the start
    // of another walk. The order of the walks among each other is left open.
    for (std::size_t k = 1; k < sizes[which]; ++k)
      ASSERT_GT(g_reports[i + k].depth, 0) << "walk of " << names[which] << " interleaved";
    i += sizes[which];
  }
}

// A walk that runs short of memory anywhere fails as a whole: result 0, no reports and
// ERROR_NOT_ENOUGH_MEMORY; otherwise it gives the full answer.
TEST(VEKThrLibraryManagerAndroidDlopen, AllocationFailureFailsTheWalk) {
  REQUIRE_FIXTURES();
  vektest::ScopedEnv env("LD_LIBRARY_PATH", std::nullopt);
  ASSERT_EQ(VEKThrLibraryManagerAndroidInit(FixtureDir("main").c_str()), 2);
  for (const char* name : {"libA.so", "libP.so", "libM.so"}) {
    SCOPED_TRACE(name);
    // The answer with enough memory, taken first as the measure for the run in which nothing
    // fails.
    const WalkOutcome full = Walk(name);
    int failed = 0;
    // Fails the first allocation, then the second and so on, and ends with the first walk that
    // needs fewer than n allocations. The limit of 500 keeps the loop from running forever.
    for (long n = 1;; ++n) {
      ASSERT_LT(n, 500);
      {
        // The block frees the lock before the walk, whose callbacks need it.
        std::lock_guard<std::mutex> lock(g_recordLock);
        g_reports.clear();
      }
      const long before = vekplat::test::AllocationCount();
      vekplat::test::FailNthAllocation(n);
      const int result = VEKThrLibraryManagerAndroidDlopen(name, &RecordReport, &RecordCycle);
      // Read directly after the walk, before another call can replace the error code.
      const uint32_t error = vekplat::GetLastError();
      vekplat::test::FailNthAllocation(0);
      // The walk reached the failing allocation if it asked for at least n. If it asked for fewer,
      // nothing failed and the full answer is due.
      const bool oneFailed = vekplat::test::AllocationCount() - before >= n;
      std::lock_guard<std::mutex> lock(g_recordLock);
      if (!oneFailed) {
        EXPECT_EQ(result, full.result);
        EXPECT_EQ(g_reports, full.reports);
        break;
      }
      ++failed;
      EXPECT_EQ(result, 0) << "failing allocation " << n;
      EXPECT_TRUE(g_reports.empty()) << "failing allocation " << n;
      EXPECT_EQ(error, ERROR_NOT_ENOUGH_MEMORY) << "failing allocation " << n;
    }
    // At least four failing allocations per object, so the walk was really interrupted at several
    // places.
    EXPECT_GT(failed, 3);
  }
}

// ---------------------------------------------------------------------------------------
// Walks over objects written into a temporary directory.

// A directory of its own, removed at the end of the test.
class ObjectDir {
 public:
  // The tag separates the tests and the process id separates runs at the same time. What an
  // earlier process with the same id left behind is removed first.
  explicit ObjectDir(const char* tag)
      : m_root(fs::temp_directory_path() /
               ("vek-walk-" + std::string(tag) + "-" + std::to_string(getpid()))) {
    fs::remove_all(m_root);
    fs::create_directories(m_root);
  }
  ~ObjectDir() {
    std::error_code error;
    fs::remove_all(m_root, error);
  }
  // A copy would remove the directory in its destructor while the other object still uses it.
  ObjectDir(const ObjectDir&) = delete;
  ObjectDir& operator=(const ObjectDir&) = delete;

  std::string Path() const { return m_root.string(); }
  void Write(const std::string& name, const std::vector<unsigned char>& bytes) const {
    std::ofstream out(m_root / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Writes a generated 32-bit object that needs the given names in the given order, so these tests
  // do not depend on an assembler or a linker.
  void Object(const std::string& name, const std::vector<std::string>& needed) const {
    Write(name, elfwriter::Object(needed));
  }

 private:
  fs::path m_root;
};

std::string ChainName(int i) {
  // Fixed width with leading zeros: 7 becomes n000007.so, so the names for 0 to 99999 are distinct
  // and equally long.
  char name[32];
  std::snprintf(name, sizeof name, "n%06d.so", i);
  return name;
}

// A chain far deeper than any machine stack: each object needs the next.
TEST(VEKThrLibraryManagerAndroidDlopen, ChainOf100000ObjectsIsWalked) {
  vektest::ScopedEnv env("LD_LIBRARY_PATH", std::nullopt);
  // A walk that called itself for each level would need 100000 nested calls here and run out of
  // stack.
  constexpr int kObjects = 100000;
  ObjectDir dir("chain");
  for (int i = 0; i < kObjects; ++i)
    dir.Object(ChainName(i), i + 1 < kObjects ? std::vector<std::string>{ChainName(i + 1)}
                                              : std::vector<std::string>{});
  ASSERT_EQ(VEKThrLibraryManagerAndroidInit(dir.Path().c_str()), 2);
  const WalkOutcome w = Walk(ChainName(0).c_str());
  EXPECT_EQ(w.result, kFound);
  // Stops the test when records are missing, because the loop below indexes up to the last object.
  ASSERT_EQ(w.reports.size(), static_cast<size_t>(kObjects));
  // The top first, then the others in the reverse order in which their walks ended: the
  // deepest ended first.
  EXPECT_EQ(w.reports.front(), (Report{ChainName(0), kFound, 0, 0}));
  // The reverse end order puts the object of depth i at index i, so one index checks name, depth
  // and place together.
  for (int i = 1; i < kObjects; ++i)
    ASSERT_EQ(w.reports[i], (Report{ChainName(i), kFound, 0, i})) << i;
}

// Objects beyond the caps of the reader end the walk with ERROR_FILE_TOO_LARGE; an object
// at the caps is walked, the name its entries share once.
TEST(VEKThrLibraryManagerAndroidDlopen, ObjectsBeyondTheCapsFailTheWalk) {
  vektest::ScopedEnv env("LD_LIBRARY_PATH", std::nullopt);
  ObjectDir dir("caps");
  // Two such names with their NULs take two bytes more than the byte cap, although each one alone
  // stays below it.
  const std::string big(vekom::internal::kMaxNeededNameBytes / 2, 'b');
  dir.Object("atCap.so", std::vector<std::string>(vekom::internal::kMaxNeededNames, "leaf.so"));
  dir.Object("tooMany.so",
             std::vector<std::string>(vekom::internal::kMaxNeededNames + 1, "leaf.so"));
  dir.Object("tooLong.so", {big, big});
  // This object keeps to the caps itself; the one it needs does not. The whole walk must fail, not
  // just the branch below.
  dir.Object("below.so", {"tooMany.so"});
  dir.Object("leaf.so", {});
  ASSERT_EQ(VEKThrLibraryManagerAndroidInit(dir.Path().c_str()), 2);
  const WalkOutcome atCap = Walk("atCap.so");
  EXPECT_EQ(atCap.result, kFound);
  EXPECT_EQ(atCap.reports,
            (std::vector<Report>{{"atCap.so", kFound, 0, 0}, {"leaf.so", kFound, 0, 1}}));
  for (const char* name : {"tooMany.so", "tooLong.so", "below.so"}) {
    SCOPED_TRACE(name);
    // Clears the error code, so the one read after the walk cannot come from the name before.
    vekplat::SetLastError(0);
    const WalkOutcome w = Walk(name);
    EXPECT_EQ(vekplat::GetLastError(), ERROR_FILE_TOO_LARGE);
    EXPECT_EQ(w.result, 0);
    EXPECT_TRUE(w.reports.empty());
  }
}

// Only regular files are objects, and none is waited for: a FIFO without writer is not
// found, and its bytes are not read.
TEST(VEKThrLibraryManagerAndroidDlopen, FifoIsNotAnObject) {
  vektest::ScopedEnv env("LD_LIBRARY_PATH", std::nullopt);
  ObjectDir dir("fifo");
  const std::string fifo = dir.Path() + "/pipe.so";
  // Opening a FIFO for reading normally waits for a writer, and there is none here, so a reader
  // that opened it that way would hang this test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  dir.Object("needsPipe.so", {"pipe.so"});
  std::vector<std::string> names;
  EXPECT_FALSE(vekom::test::ElfNeededNamesOfFile(fifo.c_str(), names));
  ASSERT_EQ(VEKThrLibraryManagerAndroidInit(dir.Path().c_str()), 2);
  EXPECT_EQ(Walk("needsPipe.so").reports,
            (std::vector<Report>{{"needsPipe.so", kFound, 0, 0},
                                 {"pipe.so", 0, VEK_ANDROID_NOT_FOUND, 1}}));
  // The same holds when the FIFO is named by its path, past the search list.
  EXPECT_EQ(Walk(fifo.c_str()).result, 0);
}

// Files that are not 32-bit little-endian ELF objects need nothing, whatever their bytes
// say; cycles through generated objects end as with the fixtures.
TEST(VEKThrLibraryManagerAndroidDlopen, OnlyElf32ObjectsHaveNeeds) {
  vektest::ScopedEnv env("LD_LIBRARY_PATH", std::nullopt);
  ObjectDir dir("class");
  // The files below differ from this one in a single identification byte. Each change is undone
  // before the next, so each file shows the effect of one byte.
  std::vector<unsigned char> bytes = elfwriter::Object({"leaf.so"});
  dir.Write("good.so", bytes);
  bytes[4] = 2;  // ELFCLASS64
  dir.Write("class64.so", bytes);
  bytes[4] = 1;
  bytes[5] = 2;  // big-endian
  dir.Write("bigEndian.so", bytes);
  bytes[5] = 1;
  bytes[0] = 'X';
  dir.Write("noMagic.so", bytes);
  dir.Object("leaf.so", {});
  ASSERT_EQ(VEKThrLibraryManagerAndroidInit(dir.Path().c_str()), 2);
  // The unchanged object reports itself and leaf.so, which proves that the need is there to be
  // read.
  EXPECT_EQ(Walk("good.so").reports.size(), 2u);
  for (const char* name : {"class64.so", "bigEndian.so", "noMagic.so"}) {
    SCOPED_TRACE(name);
    // These files are still found, because any regular file counts as an object. They just have no
    // needs, so the report of leaf.so is absent.
    EXPECT_EQ(Walk(name).reports, (std::vector<Report>{{name, kFound, 0, 0}}));
  }
}

// ---------------------------------------------------------------------------------------
// The reader of needed names, with readelf as witness.

// readelf's NEEDED names of a file, or nullopt when readelf cannot be run.
std::optional<std::vector<std::string>> ReadelfNeeded(const std::string& path) {
  const std::string command = "readelf -d --wide '" + path + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string output;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  const int status = pclose(pipe);
  // The exit code stands in the second byte of the status, and 127 is the shell's code for a
  // command it cannot find. Other failures of readelf still count as an answer, possibly without
  // names.
  if (status == -1 || (status >> 8) == 127) return std::nullopt;
  std::vector<std::string> names;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("(NEEDED)") == std::string::npos) continue;
    // The name stands between the first '[' and the last ']' of the line: "(NEEDED) Shared
    // library: [libQ.so]" gives libQ.so.
    const size_t open = line.find('['), close = line.rfind(']');
    if (open != std::string::npos && close != std::string::npos && close > open)
      names.push_back(line.substr(open + 1, close - open - 1));
  }
  return names;
}

bool IsElf32(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // One byte more than the magic, for the class. A file shorter than this makes the read fail, and
  // the stream test in the return then gives false.
  char ident[5] = {};
  in.read(ident, 5);
  // The magic is written as two literals because a hexadecimal escape takes in all the hex digits
  // that follow, and the E of ELF is one. Class 1 means 32-bit.
  return in &&
         std::memcmp(ident,
                     "\x7f"
                     "ELF",
                     4) == 0 &&
         ident[4] == 1;
}

// Drops the status of the reader, so a file that cannot be read and an object without needs both
// give an empty list.
std::vector<std::string> Needed(const std::string& path) {
  std::vector<std::string> names;
  vekom::test::ElfNeededNamesOfFile(path.c_str(), names);
  return names;
}

// Asks just whether the tool can be started; what it says about the file does not matter.
bool ReadelfWorks() { return ReadelfNeeded("/bin/sh").has_value(); }

TEST(ElfNeededNames, MatchReadelfOnFixtures) {
  REQUIRE_FIXTURES();
  ASSERT_TRUE(ReadelfWorks()) << "readelf (binutils) is not available";
  int compared = 0;
  for (const char* dir : {"main", "u", "v", "w"}) {
    for (const fs::directory_entry& e : fs::directory_iterator(FixtureDir(dir))) {
      const std::string path = e.path().string();
      const auto expected = ReadelfNeeded(path);
      ASSERT_TRUE(expected.has_value()) << path;
      EXPECT_EQ(Needed(path), *expected) << path;
      ++compared;
    }
  }
  // Guards against passing on empty directories, where the loop would compare nothing.
  EXPECT_GE(compared, 28);
  // One list is written out, so the test does not rest on the comparison with readelf alone.
  EXPECT_EQ(Needed(FixtureDir("main") + "/libP.so"),
            (std::vector<std::string>{"libQ.so", "libR.so"}));
}

TEST(ElfNeededNames, MatchReadelfOnSystem32BitLibraries) {
  ASSERT_TRUE(ReadelfWorks()) << "readelf (binutils) is not available";
  int compared = 0;
  for (const char* dir :
       {"/lib32", "/usr/lib32", "/usr/lib/i386-linux-gnu", "/lib/i386-linux-gnu"}) {
    std::error_code error;
    // With the error code a directory that does not exist is passed over instead of throwing,
    // since these paths differ between systems.
    if (!fs::is_directory(dir, error)) continue;
    for (const fs::directory_entry& e : fs::directory_iterator(dir, error)) {
      if (!e.is_regular_file(error)) continue;
      const std::string path = e.path().string();
      // The directories may hold other files, such as linker scripts, which readelf cannot serve
      // as witness for.
      if (!IsElf32(path)) continue;
      const auto expected = ReadelfNeeded(path);
      ASSERT_TRUE(expected.has_value()) << path;
      EXPECT_EQ(Needed(path), *expected) << path;
      ++compared;
    }
  }
  // A machine without 32-bit libraries is normal, so the test is skipped rather than failed.
  if (compared == 0) GTEST_SKIP() << "no 32-bit libraries on this machine";
}

TEST(ElfNeededNames, UnreadableFilesHaveNoNeeds) {
  REQUIRE_FIXTURES();
  // The old entry shows that the reader empties the list even when it cannot open the file.
  std::vector<std::string> names{"stale"};
  EXPECT_FALSE(vekom::test::ElfNeededNamesOfFile("/nonexistent/libP.so", names));
  EXPECT_TRUE(names.empty());
  EXPECT_FALSE(vekom::test::ElfNeededNamesOfFile(FixtureDir("main").c_str(), names));
  EXPECT_FALSE(vekom::test::ElfNeededNamesOfFile("/dev/null", names));
  // An object that reads well but needs nothing gives the same empty list.
  EXPECT_TRUE(Needed(FixtureDir("main") + "/libS.so").empty());
}

// Every prefix of an object lacks its section headers (they come last): no names, and
// nothing read beyond the data.
TEST(ElfNeededNames, TruncatedObjectsYieldNothing) {
  REQUIRE_FIXTURES();
  const std::vector<unsigned char> bytes = ReadFile(FixtureDir("main") + "/libP.so");
  // An ELF32 header takes 52 bytes, so the prefixes below end both inside the header and behind
  // it.
  ASSERT_GT(bytes.size(), 52u);
  std::vector<std::string> names;
  for (size_t size = 0; size < bytes.size(); ++size) {
    // The copy holds exactly `size` bytes, so a read past the end leaves its memory block, where a
    // memory checker can notice it. At size 0 the data pointer may be null.
    std::vector<unsigned char> prefix(bytes.begin(), bytes.begin() + size);
    EXPECT_FALSE(vekom::test::ElfNeededNamesOfBuffer(prefix.data(), prefix.size(), names))
        << "prefix of " << size << " bytes";
  }
  // The complete object must still be read, otherwise a reader that refused everything would pass
  // the loop above.
  EXPECT_TRUE(vekom::test::ElfNeededNamesOfBuffer(bytes.data(), bytes.size(), names));
  EXPECT_EQ(names, (std::vector<std::string>{"libQ.so", "libR.so"}));
}

// A small ELF32 layout reader for the damage table (the witness for the layout is
// readelf, above).
uint32_t Get32(const std::vector<unsigned char>& b, size_t at) {
  // Least significant byte first: 78 56 34 12 gives 0x12345678. The top byte is widened before the
  // shift, because a value from 0x80 on would not fit an int. There is no range check, so `at`
  // must leave four bytes.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
void Put32(std::vector<unsigned char>& b, size_t at, uint32_t v) {
  // The reverse of Get32; it overwrites four bytes in place and does not change the size of the
  // object.
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}
void Put16(std::vector<unsigned char>& b, size_t at, uint16_t v) {
  b[at] = static_cast<unsigned char>(v);
  b[at + 1] = static_cast<unsigned char>(v >> 8);
}

// Positions of the places that the damage cases overwrite. The members ending in Header are file
// offsets of section headers, to which a case adds the offset of the field it changes.
struct Layout {
  size_t shoff, shnum;
  size_t shstrtabHeader, dynstrHeader, dynamicHeader;
  size_t dynstrSize, dynamicOffset, dynamicEnd;
  std::vector<size_t> neededEntries;  // file offsets of the DT_NEEDED entries
};

// Finds the sections by name, as in the ELF32 standard, and checks no bounds, so it is meant for
// the undamaged object. Its offsets stay valid for the damaged copies, which have the same size.
Layout Analyse(const std::vector<unsigned char>& b) {
  Layout l{};
  l.shoff = Get32(b, 0x20);
  l.shnum = b[0x30] | b[0x31] << 8;
  const size_t shstrndx = b[0x32] | b[0x33] << 8;
  // A section header takes 40 bytes. In it the type is at 0x04, the file offset at 0x10 and the
  // size at 0x14; the cases use the same numbers.
  l.shstrtabHeader = l.shoff + shstrndx * 40;
  const size_t names = Get32(b, l.shstrtabHeader + 0x10);
  for (size_t i = 0; i < l.shnum; ++i) {
    const size_t h = l.shoff + i * 40;
    const char* name = reinterpret_cast<const char*>(&b[names + Get32(b, h)]);
    if (std::strcmp(name, ".dynstr") == 0) l.dynstrHeader = h;
    if (std::strcmp(name, ".dynamic") == 0) l.dynamicHeader = h;
  }
  l.dynstrSize = Get32(b, l.dynstrHeader + 0x14);
  l.dynamicOffset = Get32(b, l.dynamicHeader + 0x10);
  const size_t dynamicSize = Get32(b, l.dynamicHeader + 0x14);
  // Rounds down to whole entries of 8 bytes, so dynamicEnd - 8 is the start of the last complete
  // entry.
  l.dynamicEnd = l.dynamicOffset + dynamicSize / 8 * 8;
  // An entry is a 4-byte tag and a 4-byte value. Tag 1 marks a needed name, and its value, at
  // offset 4, is the place of the name in .dynstr.
  for (size_t e = 0; e + 8 <= dynamicSize; e += 8)
    if (Get32(b, l.dynamicOffset + e) == 1) l.neededEntries.push_back(l.dynamicOffset + e);
  return l;
}

struct DamageCase {
  const char* comment;
  // A plain function pointer, so the lambdas in the table cannot capture anything and get the
  // layout as a parameter.
  void (*damage)(std::vector<unsigned char>&, const Layout&);
  std::vector<std::string> expected;
};

TEST(ElfNeededNames, DamagedObjectsAreReadWithinTheirBounds) {
  REQUIRE_FIXTURES();
  const std::vector<unsigned char> original = ReadFile(FixtureDir("main") + "/libP.so");
  const Layout layout = Analyse(original);
  // The cases index the entries 0 and 1, so the test must stop here if there are fewer.
  ASSERT_EQ(layout.neededEntries.size(), 2u);
  // One case writes a needed entry over the last slot and relies on it being free.
  ASSERT_EQ(Get32(original, layout.dynamicEnd - 8), 0u) << "the last dynamic entry is null";
  using B = std::vector<unsigned char>;
  using L = Layout;
  const std::vector<std::string> both = {"libQ.so", "libR.so"};
  const std::vector<DamageCase> cases = {
      {"undamaged", [](B&, const L&) {}, both},
      {"section headers beyond the end",
       [](B& b, const L&) { Put32(b, 0x20, static_cast<uint32_t>(b.size())); },
       {}},
      {"section headers at the largest offset",
       [](B& b, const L&) { Put32(b, 0x20, 0xFFFFFFFFu); },
       {}},
      {"section-name table index beyond the headers",
       [](B& b, const L&) { Put16(b, 0x32, 0xFFFF); },
       {}},
      {"section-name table beyond the end",
       [](B& b, const L& l) { Put32(b, l.shstrtabHeader + 0x10, 0xFFFFFF00u); },
       {}},
      {"section-name table of 4 GiB",
       [](B& b, const L& l) { Put32(b, l.shstrtabHeader + 0x14, 0xFFFFFFFFu); },
       {}},
      {".dynstr name outside the section-name table",
       [](B& b, const L& l) { Put32(b, l.dynstrHeader, 0xFFFFFFF0u); },
       {}},
      {".dynstr not of string-table type",
       [](B& b, const L& l) { Put32(b, l.dynstrHeader + 0x04, 1); },
       {}},
      {".dynstr beyond the end",
       [](B& b, const L& l) { Put32(b, l.dynstrHeader + 0x10, static_cast<uint32_t>(b.size())); },
       {}},
      {".dynstr running past the end",
       [](B& b, const L& l) { Put32(b, l.dynstrHeader + 0x14, static_cast<uint32_t>(b.size())); },
       {}},
      {"no dynamic section", [](B& b, const L& l) { Put32(b, l.dynamicHeader + 0x04, 1); }, {}},
      {"dynamic section beyond the end",
       [](B& b, const L& l) { Put32(b, l.dynamicHeader + 0x10, 0xFFFFFFF8u); },
       {}},
      {"dynamic section of 4 GiB",
       [](B& b, const L& l) { Put32(b, l.dynamicHeader + 0x14, 0xFFFFFFFFu); },
       {}},
      {"dynamic size not a multiple of 8: whole entries only",
       [](B& b, const L& l) {
         // Four bytes less cut the last entry in half, and rounding down drops it. It is the null
         // entry, so both names are still found.
         Put32(b, l.dynamicHeader + 0x14, Get32(b, l.dynamicHeader + 0x14) - 4);
       },
       both},
      {"first needed string at the end of .dynstr: passed over",
       [](B& b, const L& l) {
         // An offset equal to the size is the first one outside the table: the smallest value that
         // must be refused.
         Put32(b, l.neededEntries[0] + 4, static_cast<uint32_t>(l.dynstrSize));
       },
       {"libR.so"}},
      {"first needed string far outside .dynstr: passed over",
       [](B& b, const L& l) { Put32(b, l.neededEntries[0] + 4, 0xFFFFFFFFu); },
       {"libR.so"}},
      {"both needed strings outside .dynstr",
       [](B& b, const L& l) {
         Put32(b, l.neededEntries[0] + 4, 0xFFFFFFFFu);
         // A large value different from the first entry's, so both entries are out of range in
         // their own way.
         Put32(b, l.neededEntries[1] + 4, 0x7FFFFFFFu);
       },
       {}},
      {"unterminated string at the end of .dynstr: passed over",
       [](B& b, const L& l) {
         const size_t dynstr = Get32(b, l.dynstrHeader + 0x10);
         // Overwrites the closing NUL of the table. The first name then starts at this last byte
         // and has no end inside the table, so it must not be read on into what follows.
         b[dynstr + l.dynstrSize - 1] = 'x';
         Put32(b, l.neededEntries[0] + 4, static_cast<uint32_t>(l.dynstrSize - 1));
       },
       {"libR.so"}},
      {"a null entry does not end the scan: a needed entry behind it is read",
       [](B& b, const L& l) {
         const uint32_t libQ = Get32(b, l.neededEntries[0] + 4);
         // The first entry becomes null and its name moves to the last slot. The names come in the
         // order of the entries, hence libR.so before libQ.so.
         Put32(b, l.neededEntries[0], 0);
         Put32(b, l.dynamicEnd - 8, 1);
         Put32(b, l.dynamicEnd - 4, libQ);
       },
       {"libR.so", "libQ.so"}},
      {"no sections at all", [](B& b, const L&) { Put16(b, 0x30, 0); }, {}},
      {"no ELF magic", [](B& b, const L&) { b[1] = 'e'; }, {}},
      {"64-bit class", [](B& b, const L&) { b[4] = 2; }, {}},
      {"no class", [](B& b, const L&) { b[4] = 0; }, {}},
      {"big-endian", [](B& b, const L&) { b[5] = 2; }, {}},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.comment);
    // Each case starts from a fresh copy, so the damage does not add up.
    B bytes = original;
    c.damage(bytes, layout);
    std::vector<std::string> names;
    // The status is left aside here; what counts is which names come out.
    vekom::test::ElfNeededNamesOfBuffer(bytes.data(), bytes.size(), names);
    EXPECT_EQ(names, c.expected);
  }
}


// The caps on the names an object yields: in number and in bytes (NULs included).
TEST(ElfNeededNames, NamesAreCappedInNumberAndBytes) {
  using vekom::internal::ElfNeeds;
  using vekom::internal::kMaxNeededNameBytes;
  using vekom::internal::kMaxNeededNames;
  struct Row {
    const char* what;
    std::vector<std::string> needed;
    ElfNeeds expected;
    // The default lets most rows leave it out. The rows that set it are over the caps, so the
    // comparison with `needed` below fits the others.
    size_t repeat = 1;  // the entries of `needed` this many times
  };
  // One character less than the cap, since the NUL counts too.
  const std::string name64k(kMaxNeededNameBytes - 1, 'n');  // with its NUL: the byte cap
  // The last two rows in numbers: substr(10) leaves the cap less 11 characters, with its NUL the
  // cap less 10. Ten digits and a NUL add 11 and end one byte over; nine digits and a NUL add 10
  // and end exactly at the cap.
  const std::vector<Row> rows = {
      {"as many names as the cap", std::vector<std::string>(kMaxNeededNames, "a.so"),
       ElfNeeds::kNames},
      {"one name more", std::vector<std::string>(kMaxNeededNames + 1, "a.so"), ElfNeeds::kOverCaps},
      {"thousands of entries naming one string", {"a.so"}, ElfNeeds::kOverCaps,
       16 * kMaxNeededNames},
      {"one name of exactly the byte cap", {name64k}, ElfNeeds::kNames},
      {"one byte more", {name64k + "n"}, ElfNeeds::kOverCaps},
      {"16384 entries naming one 64 KiB string", {name64k}, ElfNeeds::kOverCaps, 16384},
      {"two names one byte over the cap together", {name64k.substr(10), "0123456789"},
       ElfNeeds::kOverCaps},
      {"two names at the cap together", {name64k.substr(10), "012345678"}, ElfNeeds::kNames},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::vector<unsigned char> bytes = elfwriter::Object(row.needed, row.repeat);
    std::vector<std::string> names;
    EXPECT_EQ(vekom::test::ElfNeededNamesStatusOfBuffer(bytes.data(), bytes.size(), names),
              row.expected);
    if (row.expected == ElfNeeds::kNames) {
      EXPECT_EQ(names, row.needed);
    } else {
      // An object over the caps yields no partial list; the names read up to that point are
      // dropped.
      EXPECT_TRUE(names.empty());
    }
  }
}

// The reader reports a shortage as such, whichever allocation fails.
TEST(ElfNeededNames, ShortageIsReported) {
  using vekom::internal::ElfNeeds;
  const std::vector<std::string> needed = {"a.so", "b.so", "c.so"};
  const std::vector<unsigned char> bytes = elfwriter::Object(needed);
  // Moves the failure one allocation further on each turn, until the reader finishes with fewer
  // than n. The limit of 100 ends the test if that does not happen.
  for (long n = 1;; ++n) {
    ASSERT_LT(n, 100);
    std::vector<std::string> names;
    const long before = vekplat::test::AllocationCount();
    vekplat::test::FailNthAllocation(n);
    const ElfNeeds result = vekom::test::ElfNeededNamesStatusOfBuffer(bytes.data(), bytes.size(), names);
    vekplat::test::FailNthAllocation(0);
    // Fewer than n allocations mean that nothing failed, so the complete list is due and the loop
    // ends.
    if (vekplat::test::AllocationCount() - before < n) {
      EXPECT_EQ(result, ElfNeeds::kNames);
      EXPECT_EQ(names, needed);
      break;
    }
    EXPECT_EQ(result, ElfNeeds::kNoMemory) << "failing allocation " << n;
    // Names collected before the failure must not remain in the list, or a caller could take them
    // for the whole answer.
    EXPECT_TRUE(names.empty());
  }
}

// readelf reads the written objects as the linker's own.
TEST(ElfNeededNames, WrittenObjectsMatchReadelf) {
  ASSERT_TRUE(ReadelfWorks()) << "readelf (binutils) is not available";
  ObjectDir dir("readelf");
  // An object without needs, one name, a name that comes twice, and forty entries with the same
  // name. Repeats must come back as often as they were written.
  const std::vector<std::vector<std::string>> cases = {
      {}, {"libc.so.6"}, {"a.so", "b.so", "a.so"}, std::vector<std::string>(40, "shared.so")};
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string path = dir.Path() + "/w" + std::to_string(i) + ".so";
    dir.Object("w" + std::to_string(i) + ".so", cases[i]);
    const auto expected = ReadelfNeeded(path);
    ASSERT_TRUE(expected.has_value());
    // Comparing readelf with the input first tells the causes apart: a failure here points to the
    // writer, one in the next check alone to the reader.
    EXPECT_EQ(*expected, cases[i]) << path;
    EXPECT_EQ(Needed(path), cases[i]) << path;
  }
}

}  // namespace
