// The files module with VEKTARNEL_DRIVES and VEKTARNEL_UNC_ROOT (tests/platform/files.cmake).
#include "platform/files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "system/PathSupport.h"

using pathtest::OnDriveC;
using pathtest::U16;

namespace fs = std::filesystem;

namespace {

// The directory the settings point into, made afresh; fails the test when the variables
// are missing.
std::string Base() {
  // Checks with EXPECT_NE because the ASSERT_* macros return without a value and so do not compile
  // in a function that returns a string.
  const char* base = std::getenv("VEK_FILES_ENV_DIR");
  EXPECT_NE(base, nullptr) << "VEK_FILES_ENV_DIR is not set";
  EXPECT_NE(std::getenv("VEKTARNEL_DRIVES"), nullptr) << "VEKTARNEL_DRIVES is not set";
  EXPECT_NE(std::getenv("VEKTARNEL_UNC_ROOT"), nullptr) << "VEKTARNEL_UNC_ROOT is not set";
  if (!base) return "/nonexistent";
  // Wiping first keeps files of an earlier test or run from changing which names exist below the
  // mapped directories.
  fs::remove_all(base);
  // SRV/Share is spelled in mixed case so that lower-case requests must be matched, and srv2 gets
  // no share, which the ERROR_BAD_NET_NAME row needs.
  for (const char* d : {"d", "e", "unc/SRV/Share/sub", "unc/srv2"}) fs::create_directories(fs::path(base) / d);
  return base;
}

// Folds a failure into "!" plus its code, so that one string comparison checks both outcomes; an
// expected host path here starts with "/" and cannot be mistaken for one.
std::string HostOf(const std::u16string& path) {
  std::string host;
  const uint32_t e = vekplat::HostPathFromWindowsPath(path.data(), path.size(), host);
  return e == ERROR_SUCCESS ? host : "!" + std::to_string(e);
}

std::u16string WindowsOf(const std::string& host) {
  std::u16string out;
  return vekplat::WindowsPathFromHostPath(host.data(), host.size(), out) == 0 ? out : u"!";
}

}  // namespace

TEST(PlatformFilesSettings, DrivesMapToTheirDirectories) {
  const std::string base = Base();
  struct Row {
    std::u16string path;
    std::string host;
    const char* what;
  } rows[] = {
      {u"D:\\x\\y", base + "/d/x/y", "a mapped drive"},
      {u"d:x", base + "/d/x", "drive-relative: below its root"},
      {u"E:\\", base + "/e", "letter given in lower case, directory with a trailing slash"},
      {u"D:\\..\\..\\x", base + "/d/x", ".. stops at the drive's root"},
      {u"C:\\x", "/x", "C: stays the host root"},
      {u"X:\\x", "!" + std::to_string(ERROR_PATH_NOT_FOUND), "a relative directory is ignored"},
      {u"Q:\\x", "!" + std::to_string(ERROR_PATH_NOT_FOUND), "an entry without directory"},
      {u"F:\\x", "!" + std::to_string(ERROR_PATH_NOT_FOUND), "not mapped"},
  };
  for (const Row& r : rows) EXPECT_EQ(HostOf(r.path), r.host) << r.what;
}

// The error tells how far the lookup came: ERROR_BAD_NETPATH when the server is not found,
// ERROR_BAD_NET_NAME when the server exists but the share does not. The two rows with ".." as
// server or share would name existing directories if simply joined to the root (unc/../unc and
// unc/SRV/../SRV), so they show that ".." is turned down before any lookup.
TEST(PlatformFilesSettings, UncPathsLieBelowTheRoot) {
  const std::string base = Base();
  const std::string share = base + "/unc/SRV/Share";
  struct Row {
    std::u16string path;
    std::string host;
    const char* what;
  } rows[] = {
      {u"\\\\srv\\share\\sub\\x", share + "/sub/x", "server and share in any letter case"},
      {u"\\\\?\\UNC\\SRV\\Share", share, "extended form"},
      {u"//srv/share/../../../x", share + "/x", ".. stops at the share"},
      {u"\\\\srv", base + "/unc/SRV", "the server alone"},
      {u"\\\\srv2\\share", "!" + std::to_string(ERROR_BAD_NET_NAME), "no such share"},
      {u"\\\\nosrv\\share", "!" + std::to_string(ERROR_BAD_NETPATH), "no such server"},
      {u"\\\\..\\unc", "!" + std::to_string(ERROR_BAD_NETPATH), ".. is no server"},
      {u"\\\\.\\x", "!" + std::to_string(ERROR_PATH_NOT_FOUND), "\\\\.\\ is the device space"},
      {u"\\\\.x\\share", "!" + std::to_string(ERROR_BAD_NETPATH), "a server that is not there"},
      {u"\\\\srv\\..\\SRV", "!" + std::to_string(ERROR_BAD_NET_NAME), ".. is no share"},
  };
  for (const Row& r : rows) EXPECT_EQ(HostOf(r.path), r.host) << r.what;
}

TEST(PlatformFilesSettings, HostPathsFindTheirDrive) {
  const std::string base = Base();
  EXPECT_EQ(WindowsOf(base + "/d/a/b"), u"D:\\a\\b");
  EXPECT_EQ(WindowsOf(base + "/d"), u"D:\\");
  EXPECT_EQ(WindowsOf(base + "/e/x"), u"E:\\x");
  // Below the UNC root the first two components become server and share, in the spelling they have
  // on disk.
  EXPECT_EQ(WindowsOf(base + "/unc/SRV/Share/sub"), u"\\\\SRV\\Share\\sub");
  EXPECT_EQ(WindowsOf(base + "/unc/SRV"), u"\\\\SRV");
  EXPECT_EQ(WindowsOf(base + "/unc"), OnDriveC(base + "/unc")) << "the root itself is on C:";
  // A drive's directory must match up to a component boundary: "/d" is a textual prefix of "/dd"
  // but not its parent.
  EXPECT_EQ(WindowsOf(base + "/dd"), OnDriveC(base + "/dd")) << "not below d";
  // Round trips through a mapped drive.
  EXPECT_EQ(HostOf(WindowsOf(base + "/d/n:ame")), base + "/d/n:ame");
}
