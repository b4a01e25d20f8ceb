// Paths with variables read once per process (tests/system/path.cmake): servers found
// unreachable below VEKTARNEL_UNC_ROOT and the version rules, "VEKDSTSETTING", and the
// texts computed once.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "PathSupport.h"
#include "QALSysPath.h"
#include "platform/base.h"

using pathtest::Hex;
using pathtest::U16;
using pathtest::Utf8;

namespace fs = std::filesystem;

namespace {

// Checks the parts of QALSysPath that depend on state lasting for the whole process: the list of
// servers found unreachable, the daylight-saving setting and the special-place texts. The cases
// need opposite environments, for example VEKDSTSETTING set in one and unset in another, and
// several expect a server list that holds nothing from before, so they cannot share one process.
// Base and UncTree build the tree on the host, and Unc, Times and OnDriveC then look at it through
// the library. List shows the servers marked so far, which makes the order of look-ups within a
// case part of the test.
constexpr HRESULT kUnreachable = static_cast<HRESULT>(0x80070035);
// Both codes have the form of HRESULT_FROM_WIN32: 0x8007 above, the Win32 code below, here 0x35 =
// 53 and 0x43 = 67. The cases expect the first for a server without a directory and this one for a
// missing share of a server that is there.
constexpr HRESULT kBadNetName = static_cast<HRESULT>(0x80070043);

// The test's directory, made afresh; fails the test when the variable is missing.
std::string Base() {
  const char* base = std::getenv("VEK_PATH_ENV_DIR");
  EXPECT_NE(base, nullptr) << "VEK_PATH_ENV_DIR is not set";
  // ASSERT_NE cannot be used in a function that returns a value, so the failure is only recorded
  // above, and this return keeps the null pointer away from remove_all.
  if (!base) return "/nonexistent";
  // Deletes the whole tree, so the variable must name a directory that belongs to the test alone.
  // TimesOf comes through here at each call and so starts from an empty directory.
  fs::remove_all(base);
  fs::create_directories(base);
  return base;
}

// A UNC root holding \\srv\share\file and \\srv3\share\file, without srv2.
std::string UncTree() {
  const std::string base = Base();
  // The variable is only checked, not set. It has to name the "unc" directory below Base(),
  // because that is where the servers are created.
  EXPECT_NE(std::getenv("VEKTARNEL_UNC_ROOT"), nullptr) << "VEKTARNEL_UNC_ROOT is not set";
  for (const char* server : {"srv", "srv3"}) {
    fs::create_directories(base + "/unc/" + server + "/share");
    std::ofstream(base + "/unc/" + server + "/share/file") << "x";
  }
  return base;
}

QALSysPath Unc(const char16_t* text) {
  QALSysPath path;
  EXPECT_EQ(path.Set(text), S_OK) << Utf8(std::u16string(text));
  return path;
}

// Returns only the result code. Each call uses a new path object, so no attributes kept from an
// earlier look-up can hide what the server list does.
HRESULT Times(const char16_t* text) {
  long long write = 0, access = 0;
  return Unc(text).GetTimes(write, access);
}

QALSysPath OnDriveC(const std::string& host) {
  QALSysPath path;
  EXPECT_EQ(path.Set(pathtest::OnDriveC(host).c_str()), S_OK);
  return path;
}

std::string List() { return Utf8(vek::test::UnreachableServerList()); }

// Sets the system version the library goes by. The cases call it before their first look-up, since
// the version decides which key is listed and whether a missing share marks its server.
void SetVersion(uint32_t major, uint32_t minor, uint32_t servicePack) {
  const vekplat::OsVersion v{major, minor, servicePack};
  vekplat::test::SetOsVersion(&v);
}

}  // namespace

TEST(UncServers, WholeServerNamesAreListed) {
  UncTree();
  EXPECT_EQ(List(), "");
  EXPECT_EQ(Unc(u"\\\\srv2\\share").Stat(nullptr), kUnreachable) << "no directory for srv2";
  // An entry is a colon, a backslash and the server name; the share is not part of it, which is
  // why another share of srv2 fails below.
  EXPECT_EQ(List(), ":\\srv2");
  EXPECT_EQ(Times(u"\\\\srv2\\other"), kUnreachable);
  EXPECT_EQ(Times(u"\\\\SRV2\\other"), kUnreachable) << "server names in any letter case";
  // "\srv" occurs inside "\srv2", but it is another server.
  EXPECT_EQ(Times(u"\\\\srv\\share\\file"), S_OK);
  EXPECT_EQ(Times(u"\\\\srv3\\share\\file"), S_OK) << "looked up normally";
  EXPECT_EQ(Times(u"\\\\srv\\share\\missing"), E_FAIL) << "a failed look-up";
  EXPECT_EQ(List(), ":\\srv2") << "a missing file does not list its server";
}

TEST(UncServers, ListedServersFailWithoutALookUp) {
  const std::string base = UncTree();
  QALSysPath file = Unc(u"\\\\srv2\\share\\file");
  // This failing look-up puts srv2 on the list; the rest of the case depends on it.
  EXPECT_FALSE(file.Exists());
  // The server appears now; the list only grows, so it stays unreachable.
  fs::create_directories(base + "/unc/srv2/share");
  std::ofstream(base + "/unc/srv2/share/file") << "x";
  // Passing true asks for a refresh, so an answer kept in the object cannot explain the failure.
  EXPECT_FALSE(file.Exists(true));
  EXPECT_EQ(file.Stat(nullptr, true), kUnreachable);
  EXPECT_EQ(Times(u"\\\\srv2\\share\\file"), kUnreachable);
  EXPECT_EQ(file.SetTimes(1, 1), kUnreachable);
  EXPECT_EQ(List(), ":\\srv2") << "listed once";
  // Proves that the file really is on the host, so the failures above come from the list and not
  // from a missing file.
  EXPECT_TRUE(OnDriveC(base + "/unc/srv2/share/file").Exists()) << "the same file by its drive path";
}

TEST(UncServers, OldSystemsShareOneServerKey) {
  SetVersion(5, 0, 2);
  const std::string base = UncTree();
  EXPECT_EQ(Unc(u"\\\\srv2\\share").Stat(nullptr), kUnreachable);
  // The key is empty, so the entry is the colon alone and matches every server: srv and srv3 exist
  // in the tree and still fail below.
  EXPECT_EQ(List(), ":") << "one empty key";
  EXPECT_EQ(Times(u"\\\\srv\\share\\file"), kUnreachable) << "every UNC path now";
  EXPECT_EQ(Times(u"\\\\srv3\\share\\file"), kUnreachable);
  EXPECT_TRUE(OnDriveC(base + "/unc/srv/share/file").Exists()) << "drive paths are not concerned";
}

TEST(UncServers, PatchedOldSystemKeepsServerKeys) {
  SetVersion(5, 0, 2);  // with VEKSysPatchedWin2000SP2: service pack 3
  UncTree();
  EXPECT_EQ(Unc(u"\\\\srv2\\share").Stat(nullptr), kUnreachable);
  EXPECT_EQ(List(), ":\\srv2");
  EXPECT_EQ(Times(u"\\\\srv\\share\\file"), S_OK);
  // srv3 has a directory but no share "missing", so the code differs from that for srv2, yet the
  // server is listed all the same.
  EXPECT_EQ(Unc(u"\\\\srv3\\missing").Stat(nullptr), kBadNetName);
  EXPECT_EQ(List(), ":\\srv2:\\srv3") << "a missing share marks its server on this system";
}

TEST(UncServers, BadNetNameMarksServersOnSomeSystems) {
  SetVersion(5, 1, 1);
  UncTree();
  EXPECT_EQ(Unc(u"\\\\srv\\missing").Stat(nullptr), kBadNetName);
  EXPECT_EQ(List(), ":\\srv");
  // The file exists in the tree; only the mark left by the missing share makes it fail.
  EXPECT_EQ(Times(u"\\\\srv\\share\\file"), kUnreachable);
}

TEST(UncServers, BadNetNameLeavesServersOnNewSystems) {
  UncTree();
  EXPECT_EQ(Unc(u"\\\\srv\\missing").Stat(nullptr), kBadNetName);
  EXPECT_EQ(List(), "");
  EXPECT_EQ(Times(u"\\\\srv\\share\\file"), S_OK);
}

TEST(UncServers, WithoutRootEveryServerIsUnreachable) {
  Base();
  EXPECT_EQ(std::getenv("VEKTARNEL_UNC_ROOT"), nullptr);
  EXPECT_EQ(Unc(u"\\\\any\\share\\x").Stat(nullptr), kUnreachable);
  EXPECT_EQ(List(), ":\\any");
}

namespace {

// 2021-07-01 12:00 and 2021-01-15 12:00 UTC: summer and winter time in the zone of the
// test (TZ=CET-1CEST,M3.5.0,M10.5.0/3).
constexpr long long kSummer = 1625140800;
constexpr long long kWinter = 1610712000;

// Sets both times of a new file to t and reads them back through Stat and GetTimes. A failing
// ASSERT leaves only this function, so the caller goes on and compares whatever its variables held
// before.
void TimesOf(long long t, long long& stat, long long& times) {
  const std::string base = Base();
  std::ofstream(base + "/f") << "x";
  QALSysPath path;
  ASSERT_EQ(path.Set(pathtest::WindowsPath(base + "/f").c_str()), S_OK);
  ASSERT_EQ(path.SetTimes(t, t), S_OK);
  _stat64 st{};
  ASSERT_EQ(path.Stat(&st, true), S_OK);
  stat = st.st_mtime;
  EXPECT_EQ(st.st_atime, st.st_mtime);
  long long access = 0;
  ASSERT_EQ(path.GetTimes(times, access), S_OK);
}

}  // namespace

TEST(FileTimes, DaylightSavingSettingAddsItsSeconds) {
  ASSERT_NE(std::getenv("VEKDSTSETTING"), nullptr) << "VEKDSTSETTING is not set";
  long long stat = 0, times = 0;
  TimesOf(kSummer, stat, times);
  // SetTimes stores t as it is and the reading side adds the hour: 1625140800 comes back as
  // 1625144400.
  EXPECT_EQ(stat, kSummer + 3600) << "summer time";
  EXPECT_EQ(times, kSummer + 3600);
  TimesOf(kWinter, stat, times);
  EXPECT_EQ(stat, kWinter) << "winter time";
  EXPECT_EQ(times, kWinter);
}

TEST(FileTimes, WithoutTheSettingTimesAreUniversal) {
  ASSERT_EQ(std::getenv("VEKDSTSETTING"), nullptr);
  // The zone has to be set here too, to show that the zone alone does not shift the times.
  ASSERT_NE(std::getenv("TZ"), nullptr) << "TZ is not set";
  long long stat = 0, times = 0;
  TimesOf(kSummer, stat, times);
  EXPECT_EQ(stat, kSummer);
  EXPECT_EQ(times, kSummer);
}

TEST(SpecialPlaces, TextsAreComputedOnce) {
  const std::string base = Base();
  ASSERT_NE(std::getenv("USERPROFILE"), nullptr) << "USERPROFILE is not set";
  fs::create_directories(base + "/tmp");
  ASSERT_STREQ(QALSysPathImplGetHomeDirectoryPathA(), "C:\\Users\\tester");
  ASSERT_STREQ(QALSysPathImplGetResourceDirectoryPathA(), "C:\\inst\\one\\");
  // The directory name ends in the effective user id, so the expected text has to be built at run
  // time.
  const std::string temp = base + "/tmp/vektarnel-" + std::to_string(geteuid());
  const std::u16string tempWide = pathtest::WindowsPath(temp);
  ASSERT_NE(QALSysPathImplGetTemporaryDirectoryPathW(), nullptr);
  EXPECT_EQ(std::u16string(QALSysPathImplGetTemporaryDirectoryPathW()), tempWide);
  EXPECT_EQ(std::string(QALSysPathImplGetTemporaryDirectoryPathA()), Utf8(tempWide));
  EXPECT_STREQ(QALSysPathImplGetDocumentDirectoryPathA(),
               Utf8(pathtest::WindowsPath(base + "/docs")).c_str());
  EXPECT_TRUE(fs::is_directory(base + "/docs")) << "created";
  // Later changes of the variables do not change the texts, nor where they are.
  const char* home = QALSysPathImplGetHomeDirectoryPathA();
  setenv("USERPROFILE", "C:\\other", 1);
  setenv("VEKInstallPath", "C:\\elsewhere", 1);
  // Compares the pointers, not the characters: callers may hold on to the address. The next line
  // compares the text.
  EXPECT_EQ(QALSysPathImplGetHomeDirectoryPathA(), home);
  EXPECT_STREQ(QALSysPathImplGetHomeDirectoryPathA(), "C:\\Users\\tester");
  EXPECT_STREQ(QALSysPathImplGetResourceDirectoryPathA(), "C:\\inst\\one\\");
  QALSysPath now;
  ASSERT_EQ(QALSysPath::QALSysPathHome(now), S_OK);
  EXPECT_EQ(pathtest::Text(now), "\\\\?\\C:\\other") << "the path object reads it each time";
}

TEST(SpecialPlaces, ResourceDirectoryNeedsAFirstEntry) {
  Base();
  ASSERT_NE(std::getenv("VEKInstallPath"), nullptr) << "VEKInstallPath is not set";
  EXPECT_EQ(QALSysPathImplGetResourceDirectoryPathA(), nullptr);
  setenv("VEKInstallPath", "C:\\later", 1);
  // The null result is kept as well, so a usable value that arrives later has no effect.
  EXPECT_EQ(QALSysPathImplGetResourceDirectoryPathA(), nullptr) << "computed once";
}
