// Helpers of the path tests: UTF-8 views of paths and texts, result codes in hexadecimal,
// Windows forms of host paths, and the files of test trees.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// "C:" and the host path with "\\" for "/": the host file as a drive path, whatever
// drive or UNC root holds it.
inline std::u16string OnDriveC(const std::string& host) {
  std::u16string out = u"C:" + U16(host);
  for (char16_t& c : out)
    if (c == u'/') c = u'\\';
  return out;
}

// Files of the test trees.
inline void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
inline std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
// Takes every write permission away (the read-only attribute).
inline void MakeReadOnly(const std::string& path) {
  namespace fs = std::filesystem;
  fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
}
// Whether the name exists (a link itself counts).
inline bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

}  // namespace pathtest
