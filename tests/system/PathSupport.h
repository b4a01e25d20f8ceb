// Helpers of the path tests: UTF-8 views of paths and texts, result codes in hexadecimal,
// and a directory tree of the test's own that is removed at the end.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "QALSysPath.h"
#include "QALSysUCAlgorithm.h"
#include "VEKUnicodeString.h"
#include "platform/files.h"

namespace pathtest {

inline std::string Utf8(const char16_t* s, size_t n) {
  std::string out(3 * n + 1, '\0');
  char* end = QALSysUCAlgorithm::unchecked::utf16to8(s, s + n, out.data());
  out.resize(static_cast<size_t>(end - out.data()));
  return out;
}
inline std::string Utf8(const std::u16string& s) { return Utf8(s.data(), s.size()); }
inline std::string Utf8(const VEKUnicodeString& s) {
  const VEKUC2Bytes* units = s.ConvertToUCChar();
  return units ? Utf8(units, static_cast<size_t>(s.GetLengthInChar())) : std::string();
}

inline std::u16string U16(const std::string& utf8) {
  std::u16string out(utf8.size(), u'\0');
  VEKUC2Bytes* end = QALSysUCAlgorithm::unchecked::utf8to16(utf8.data(), utf8.data() + utf8.size(),
                                                          out.data());
  out.resize(static_cast<size_t>(end - out.data()));
  return out;
}

inline std::string Hex(HRESULT hr) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(hr));
  return buffer;
}

// The canonical text of a path, or "!<code>" when it has none.
inline std::string Text(const QALSysPath& path) {
  VEKUnicodeString text;
  const HRESULT hr = path.GetAsString(text);
  return FAILED(hr) ? "!" + Hex(hr) : Utf8(text);
}

// The canonical text a UTF-16 text builds to, or "!<code>" of the failed build.
inline std::string Built(const std::u16string& text) {
  QALSysPath path;
  const HRESULT hr = path.Set(text.c_str());
  return FAILED(hr) ? "!" + Hex(hr) : Text(path);
}

// The Windows form of a host path (the layer's mapping).
inline std::u16string WindowsPath(const std::string& host) {
  std::u16string out;
  if (vekplat::WindowsPathFromHostPath(host.data(), host.size(), out) != 0) return u"";
  return out;
}

// A directory of the test's own below the system's temporary directory, removed at the
// end with everything in it (links are removed, not followed).
class TempTree {
 public:
  TempTree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vekpath-XXXXXX").string();
    if (mkdtemp(pattern.data())) m_root = pattern;
  }
  ~TempTree() {
    std::error_code ec;
    if (m_root.empty()) return;
    for (auto& entry : std::filesystem::recursive_directory_iterator(m_root, ec))
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add |
                                       std::filesystem::perm_options::nofollow,
                                   ec);
    std::filesystem::remove_all(m_root, ec);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return m_root; }
  std::string Host(const std::string& relative) const { return m_root + "/" + relative; }
  // The Windows path of an entry below the root.
  std::u16string Win(const std::string& relative = "") const {
    return WindowsPath(relative.empty() ? m_root : Host(relative));
  }

 private:
  std::string m_root;
};

}  // namespace pathtest
