// QALSysPath against peers: Python's ntpath for classification, splitting and the
// canonical form, and urllib.parse for URLs, on tables that the scripts in
// tests/system/fixtures generated (gen_ntpath_cases.py, gen_url_cases.py).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PathSupport.h"
#include "QALSysPath.h"
#include "support/TestSupport.h"

using pathtest::U16;
using pathtest::Utf8;

namespace {

std::vector<std::vector<std::string>> Table(const std::string& name) {
  std::ifstream in(vektest::DataPath("system/fixtures/" + name));
  EXPECT_TRUE(in) << name;
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
      const size_t tab = line.find('\t', start);
      fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    rows.push_back(fields);
  }
  return rows;
}

// The text without the extended-length prefix ("\\?\UNC\" as "\\").
std::string Plain(std::string text) {
  if (text.rfind("\\\\?\\UNC\\", 0) == 0 || text.rfind("\\\\?\\unc\\", 0) == 0)
    return "\\\\" + text.substr(8);
  if (text.rfind("\\\\?\\", 0) == 0) return text.substr(4);
  return text;
}

std::string PlainText(const QALSysPath& path) {
  VEKUnicodeString text;
  if (FAILED(QALSysPathImpl::ToString_NoExtendedLengthPrefix(path, text))) return "!";
  return Utf8(text);
}

// "\\server\share" of a UNC text, "X:" of a drive text.
std::string DriveOf(const std::string& plain) {
  if (plain.rfind("\\\\", 0) != 0) return plain.substr(0, 2);
  const size_t server = plain.find('\\', 2);
  if (server == std::string::npos) return plain;
  const size_t share = plain.find('\\', server + 1);
  return plain.substr(0, share);
}

bool HasDotsOrRuns(const std::string& p) {
  std::string s = p;
  for (char& c : s)
    if (c == '/') c = '\\';
  const std::string wrapped = "\\" + s + "\\";
  return wrapped.find("\\.\\") != std::string::npos || wrapped.find("\\..\\") != std::string::npos ||
         s.find("\\\\") != std::string::npos;
}

}  // namespace

// Where the library differs from ntpath, as its rules say:
//   - a path rooted without drive ("\ab") is relative, ntpath calls it absolute;
//   - a relative path keeps its "." and ".." components and runs of separators; only "/"
//     becomes "\" (ntpath.normpath resolves and collapses them);
//   - trailing separators are dropped, also after a share ("\\srv\share\" becomes
//     "\\srv\share"; ntpath keeps the one that ends a share root);
//   - the last component of "\\srv\share" is the share (parent "\\srv"); ntpath keeps the
//     share with the server as the drive and gives an empty name;
//   - the extension of a name beginning with a dot (".hidden") is the rest ("hidden"),
//     ntpath gives none; a name ending with a dot has no extension, ntpath gives ".";
//   - ntpath reads "/" as a separator of the extension's component; the library's last
//     component of a canonical path begins after the last "\", which "/" has become.
TEST(QALSysPathPeers, AgreesWithNtpath) {
  const auto rows = Table("ntpath_cases.txt");
  ASSERT_GT(rows.size(), 100u);
  for (const auto& f : rows) {
    ASSERT_EQ(f.size(), 8u) << f[0];
    const std::string& input = f[0];
    const bool ntAbs = f[1] == "1";
    const std::string ntDrive = Plain(f[2]), ntNorm = Plain(f[3]), ntExt = f[4],
                      ntJoin = Plain(f[5]), ntHead = Plain(f[6]), ntTail = f[7];
    QALSysPath path;
    const HRESULT hr = path.Set(U16(input).c_str());
    const bool rooted = (input[0] == '\\' || input[0] == '/') && !(input[1] == '\\' || input[1] == '/');
    if (input == "\\" || input == "/") continue;
    ASSERT_EQ(hr, S_OK) << input;
    const std::string plain = PlainText(path);
    const bool relative = path.IsRelative();

    // Classification.
    if (!rooted) {
      EXPECT_EQ(path.IsAbsolute(), ntAbs) << "isabs: " << input;
    } else {
      EXPECT_TRUE(relative) << "rooted without drive: " << input;
    }
    // Drive part and canonical form.
    if (!relative) {
      EXPECT_EQ(DriveOf(plain), ntDrive) << "splitdrive: " << input;
      const bool shareRoot = ntNorm.size() > 2 && ntNorm.back() == '\\' && ntNorm.rfind("\\\\", 0) == 0 &&
                             ntNorm == ntDrive + "\\";
      EXPECT_EQ(plain, shareRoot ? ntDrive : ntNorm) << "normpath: " << input;
    } else if (!HasDotsOrRuns(input) && input.back() != '\\') {
      EXPECT_EQ(plain, ntNorm) << "normpath: " << input;
    }
    // Extension.
    VEKUnicodeString ext;
    const std::string ours = SUCCEEDED(path.GetExtension(ext)) ? "." + Utf8(ext) : "";
    const size_t nameAt = input.find_last_of("\\/");
    const std::string name = nameAt == std::string::npos ? input : input.substr(nameAt + 1);
    const bool dotName = !name.empty() && (name[0] == '.' || name.back() == '.');
    if (!dotName && input.back() != '\\' && input.back() != '/') {
      EXPECT_EQ(ours, ntExt) << "splitext: " << input;
    }
    // Joining.
    QALSysPath joined(path);
    ASSERT_EQ(joined.Append(u"x"), S_OK) << input;
    if (!relative || !HasDotsOrRuns(input)) {
      if (!relative || input.back() != '\\') {
        EXPECT_EQ(PlainText(joined), ntJoin) << "join: " << input;
      }
    }
    // Splitting.
    QALSysPath parent;
    VEKUnicodeString tail;
    const HRESULT split = path.split(parent, tail);
    const bool isShareRoot = !relative && plain == DriveOf(plain) && plain.rfind("\\\\", 0) == 0;
    if (!isShareRoot && (!relative || !HasDotsOrRuns(input))) {
      ASSERT_TRUE(SUCCEEDED(split)) << input;
      if (split == S_OK) {
        std::string head = PlainText(parent);
        std::string expected = ntHead;
        if (expected.size() > 3 && expected.back() == '\\') expected.pop_back();
        EXPECT_EQ(head, expected) << "split head: " << input;
        EXPECT_EQ(Utf8(tail), ntTail) << "split tail: " << input;
      } else {
        // A root (ntpath: the root and no name) or a name alone (ntpath: no head).
        EXPECT_EQ(relative ? ntTail : ntHead, plain) << "no separator: " << input;
        EXPECT_EQ(relative ? ntHead : ntTail, "") << "no separator: " << input;
      }
    }
  }
}

// Where the library differs from urllib.parse, as its rules say:
//   - only "http://" and "https://" texts are URLs (the scheme in any letter case); other
//     schemes do not build (":" is forbidden in a path);
//   - a query or a fragment is text of the last component; only characters 32 to 125
//     build ("~" does not);
//   - the parent of an entry at the root of the host has no trailing "/".
TEST(QALSysPathPeers, UrlsSplitAsUrllibSplitsThem) {
  const auto rows = Table("url_cases.txt");
  ASSERT_GT(rows.size(), 10u);
  for (const auto& f : rows) {
    ASSERT_EQ(f.size(), 9u) << f[0];
    const std::string &url = f[0], &scheme = f[1], &netloc = f[2], &urlPath = f[3];
    const std::string &query = f[4], &fragment = f[5], &base = f[6], &ext = f[7], &dir = f[8];
    QALSysPath path;
    const HRESULT hr = path.Set(url.c_str());
    const bool web = (scheme == "http" || scheme == "https") && !netloc.empty() &&
                     url.find("://") == scheme.size();
    if (!web || url.find('~') != std::string::npos) {
      EXPECT_TRUE(FAILED(hr) || !path.IsUrl()) << "not a URL of the library: " << url;
      continue;
    }
    ASSERT_EQ(hr, S_OK) << url;
    EXPECT_EQ(path.getType(), scheme == "http" ? QALSysPathTypeHttp : QALSysPathTypeHttps) << url;
    if (!query.empty() || !fragment.empty()) continue;
    QALSysPath parent;
    VEKUnicodeString name;
    const HRESULT split = path.split(parent, name);
    if (urlPath.empty()) {
      EXPECT_EQ(split, S_FALSE) << "no path: " << url;
      continue;
    }
    ASSERT_EQ(split, S_OK) << url;
    EXPECT_EQ(Utf8(name), base) << "basename: " << url;
    VEKUnicodeString extension;
    EXPECT_EQ(SUCCEEDED(path.GetExtension(extension)) ? "." + Utf8(extension) : "", ext)
        << "splitext: " << url;
    const std::string prefix = url.substr(0, scheme.size() + 3) + netloc;
    EXPECT_EQ(pathtest::Text(parent), dir == "/" ? prefix : prefix + dir) << "parent: " << url;
  }
}
