// The files module's path mapping: Windows paths to host paths and back, the private-use
// stand-ins of names, and names that match without regard to letter case.
#include "platform/files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/base.h"
#include "support/TestSupport.h"
#include "system/PathSupport.h"

using pathtest::Hex;
using pathtest::U16;
using pathtest::Utf8;

namespace {

// Returns "!" and the decimal code on failure, so that a table row can expect a path or an error
// in the same field.
std::string HostOf(const std::u16string& path, uint32_t* error = nullptr) {
  std::string host;
  const uint32_t e = vekplat::HostPathFromWindowsPath(path.data(), path.size(), host);
  if (error) *error = e;
  return e == ERROR_SUCCESS ? host : "!" + std::to_string(e);
}

std::u16string WindowsOf(const std::string& host) {
  std::u16string out;
  const uint32_t e = vekplat::WindowsPathFromHostPath(host.data(), host.size(), out);
  return e == ERROR_SUCCESS ? out : u"!" + U16(std::to_string(e));
}

// Looks at single characters only: control characters below 32, the reserved punctuation and both
// separators. A backslash counts because one left in a name would split it into two components on
// the way back.
bool HasForbiddenCharacter(const std::u16string& name) {
  for (char16_t c : name)
    if (c < 32 || std::u16string(u"<>:\"|?*\\/").find(c) != std::u16string::npos) return true;
  return false;
}

}  // namespace

// A ".." removes the component before it. At the root of a drive an extra one is dropped, so
// C:\vekno\..\..\..\y gives /y; in a relative path it is kept, so vekno\..\..\x loses "vekno" to
// the first and keeps the second as ../x.
TEST(PlatformFilesMapping, WindowsPathsToHostPaths) {
  // Without VEKTARNEL_DRIVES and VEKTARNEL_UNC_ROOT (tests/platform/files.cmake sets them
  // for other processes). Names that exist nowhere keep their letters.
  struct Row {
    // The string carries its own length, which lets the last row hold a NUL: C, colon, backslash,
    // a, NUL and b are its 6 units.
    std::u16string path;
    std::string host;  // or "!<Win32 error>"
    const char* what;
  } rows[] = {
      {u"C:\\vekno\\Dir\\f.txt", "/vekno/Dir/f.txt", "drive C is the root"},
      {u"c:/vekno/x", "/vekno/x", "either case, either separator"},
      {u"\\\\?\\C:\\vekno\\x", "/vekno/x", "extended-length prefix"},
      {u"//?/c:/vekno", "/vekno", "extended prefix with slashes"},
      {u"C:\\", "/", "the root"},
      {u"C:\\vekno\\..\\..\\..\\y", "/y", ".. stops at the root"},
      {u"C:\\vekno\\.\\a\\\\b\\", "/vekno/a/b", ". and runs of separators"},
      {u"\\vekno\\x", "/vekno/x", "rooted: drive C"},
      {u"vekno\\x", "vekno/x", "relative"},
      {u"..\\..\\vekno", "../../vekno", "relative paths keep leading .."},
      {u"vekno\\..\\..\\x", "../x", "and resolve the others"},
      {u".", ".", "the current directory"},
      {u"C:vekno", "vekno", "drive-relative on C: is relative to the current directory"},
      {u"D:\\x", "!" + std::to_string(ERROR_PATH_NOT_FOUND), "unmapped drive"},
      {u"\\\\srv\\share\\x", "!" + std::to_string(ERROR_BAD_NETPATH), "no UNC root"},
      {u"\\\\?\\UNC\\srv\\share", "!" + std::to_string(ERROR_BAD_NETPATH), "extended UNC"},
      {u"\\\\?\\Volume{1}\\x", "!" + std::to_string(ERROR_PATH_NOT_FOUND), "volume names"},
      {u"C:\\vekno\\a\uF03Ab\uF02A", "/vekno/a:b*", "private-use stand-ins"},
      {u"C:\\vekno\\\uF0FF\uF080", "/vekno/\xFF\x80", "bytes that are not UTF-8"},
      {u"C:\\vekno\\\uF041", "/vekno/\xEF\x81\x81", "a private-use character that stands for nothing"},
      {u"C:\\vekno\\\u00E9\U0001F600", "/vekno/\xC3\xA9\xF0\x9F\x98\x80", "UTF-8"},
      {u"C:\\vekno\\\xD800x", "!" + std::to_string(ERROR_INVALID_NAME), "lone high surrogate"},
      {u"C:\\vekno\\\xDC00", "!" + std::to_string(ERROR_INVALID_NAME), "lone low surrogate"},
      {std::u16string(u"C:\\a\0b", 6), "!" + std::to_string(ERROR_INVALID_NAME), "NUL"},
  };
  for (const Row& r : rows) EXPECT_EQ(HostOf(r.path), r.host) << r.what;
}

// A character that Windows forbids, or a byte that is not part of valid UTF-8, becomes U+F000 plus
// the byte: ":" (0x3A) turns into U+F03A. A host name that already holds U+F03A would then read
// back as ":", so its three bytes EF 80 BA are mapped one by one to U+F0EF, U+F080 and U+F0BA.
// U+F041 would stand for "A", which needs no replacement, so it passes unchanged.
TEST(PlatformFilesMapping, HostPathsToWindowsPaths) {
  struct Row {
    std::string host;
    std::u16string path;
    const char* what;
  } rows[] = {
      {"/", u"C:\\", "the root"},
      {"/tmp/a/", u"C:\\tmp\\a", "on drive C"},
      {"//tmp//a", u"C:\\tmp\\a", "runs of slashes"},
      {"rel/a", u"rel\\a", "relative"},
      {"/a:b/c*d/e\\f", u"C:\\a\uF03Ab\\c\uF02Ad\\e\uF05Cf", "forbidden characters"},
      {"/\x01\x1F", u"C:\\\uF001\uF01F", "control characters"},
      {"/\xC3\x28", u"C:\\\uF0C3(", "a byte that is not UTF-8"},
      {"/\xEF\x80\xBA", u"C:\\\uF0EF\uF080\uF0BA", "the host's own U+F03A"},
      {"/\xEF\x81\x81", u"C:\\\uF041", "U+F041 stands for nothing: kept"},
  };
  for (const Row& r : rows) EXPECT_EQ(WindowsOf(r.host), r.path) << r.what;
  // An empty host path is an error and not the current directory, which is written ".".
  EXPECT_EQ(WindowsOf(""), u"!" + U16(std::to_string(ERROR_INVALID_PARAMETER)));
}

TEST(PlatformFilesMapping, EveryHostNameRoundTrips) {
  // Generated names: every byte but "/" and NUL alone and around letters, the UTF-8 forms
  // of every private-use character U+F000 to U+F0FF, cut sequences, and random bytes.
  std::vector<std::string> names;
  // The counter is an int because an 8-bit type could not reach 256 and the loop would not end.
  for (int b = 1; b < 256; ++b) {
    if (b == '/') continue;
    names.push_back(std::string(1, static_cast<char>(b)));
    names.push_back("a" + std::string(1, static_cast<char>(b)) + "z");
  }
  for (int c = 0xF000; c <= 0xF0FF; ++c) {
    // Builds the three-byte UTF-8 form by hand: for U+F03A the top four bits give 0xEF, the middle
    // six 0x80 and the low six 0xBA.
    std::string s;
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
    names.push_back(s);
    names.push_back(s.substr(0, 2));  // cut short
  }
  // After one valid character come sequences a decoder must reject: a four-byte form cut short, an
  // encoded surrogate, an overlong "/" and a code point above U+10FFFF. Decoding the surrogate
  // would give a lone unit, which the way back refuses; decoding the overlong form would bring in
  // a separator.
  names.insert(names.end(), {"\xF0\x9F\x98\x80", "\xF0\x9F\x98", "\xED\xA0\x80", "\xC0\xAF",
                             "\xF4\x90\x80\x80", "..a", "a.", " "});
  // The fixed seed gives the same names in every run, since the standard defines the output of
  // mt19937. The names are 1 to 12 bytes long.
  std::mt19937 random(19);
  for (int i = 0; i < 5000; ++i) {
    std::string s(1 + random() % 12, '\0');
    for (char& ch : s) {
      // Draws again on "/" and NUL, the two bytes a host file name cannot contain.
      do ch = static_cast<char>(random() % 256);
      while (ch == '/' || ch == '\0');
    }
    names.push_back(s);
  }
  for (const std::string& name : names) {
    // The directory is expected not to exist, so that matching against existing names cannot
    // change the letter case of a generated one.
    const std::string host = "/vekno/" + name;
    const std::u16string windows = WindowsOf(host);
    ASSERT_EQ(windows.substr(0, 9), u"C:\\vekno\\") << Hex(static_cast<HRESULT>(name[0]));
    const std::u16string component = windows.substr(9);
    EXPECT_FALSE(HasForbiddenCharacter(component)) << "a Windows name";
    // These two are path steps and not names: the way back resolves them, so "/vekno/.." could not
    // come out as it went in.
    if (name != "." && name != "..") {
      EXPECT_EQ(HostOf(windows), host) << "round trip of a name of " << name.size() << " bytes";
    }
  }
}

TEST(PlatformFilesMapping, ExistingNamesMatchWithoutRegardToCase) {
  vektest::TempDir tmp;
  ASSERT_EQ(mkdir((tmp / "Alpha").c_str(), 0755), 0);
  std::ofstream(tmp / "Alpha/Beta.TXT") << "x";
  // Needs a file system that tells letter case apart; otherwise the second write would replace the
  // first file and the rows for "dup" would have nothing to choose between.
  std::ofstream(tmp / "dup") << "1";
  std::ofstream(tmp / "DUP") << "2";
  std::ofstream(tmp / "\xC3\x89t\xC3\xA9") << "3";  // Été
  std::ofstream(tmp / "a:b") << "4";
  // The root goes through the mapping under test as well, so the rows work wherever the temporary
  // directory lies.
  const std::u16string root = WindowsOf(tmp.Path());
  struct Row {
    std::u16string relative;
    std::string host;  // below the root
    const char* what;
  } rows[] = {
      {u"alpha\\beta.txt", "Alpha/Beta.TXT", "each component found in its own case"},
      {u"ALPHA\\BETA.TXT", "Alpha/Beta.TXT", "upper case"},
      {u"Alpha\\Beta.TXT", "Alpha/Beta.TXT", "exact"},
      {u"alpha\\New", "Alpha/New", "a missing name keeps its letters"},
      {u"alpha\\new\\deeper", "Alpha/new/deeper", "below a missing name"},
      {u"dup", "dup", "two names differ only in case: the exact one"},
      {u"DUP", "DUP", "and the other exact one"},
      {u"Dup", "DUP", "neither exact: the smaller by bytes"},
      {u"\u00E9T\u00C9", "\xC3\x89t\xC3\xA9", "case outside ASCII"},
      {u"A\uF03AB", "a:b", "a private-use stand-in in another case"},
  };
  for (const Row& r : rows) EXPECT_EQ(HostOf(root + u"\\" + r.relative), tmp / r.host) << r.what;
}
