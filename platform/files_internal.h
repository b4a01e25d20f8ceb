// Pieces shared by the sources of the files module (not part of the layer's interface).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "VEKTypes.h"

namespace vekplat {

struct ResolvedPath {
  std::string host;
  // A component before the last one does not exist: ERROR_PATH_NOT_FOUND rather than
  // ERROR_FILE_NOT_FOUND for a call that finds nothing there.
  bool missingParent = false;
};

// HostPathFromWindowsPath with what the calls need to know besides the path. May throw
// std::bad_alloc.
uint32_t ResolveHostPath(const VEKUC2Bytes* path, size_t length, ResolvedPath& out);

// Appends the host form of one Windows name ([name, name + length), no separator); false
// when it has none (a lone surrogate, a NUL). May throw std::bad_alloc.
bool AppendHostName(const VEKUC2Bytes* name, size_t length, std::string& out);

// Appends the UTF-16 form of a narrow Windows path: UTF-8, a byte that is not part of it
// as U+F000 plus the byte (which maps back to the byte). May throw std::bad_alloc.
void AppendWidePath(const char* path, size_t length, std::u16string& out);

// The calling user's own directory in the host's temporary directory (see GetTempPathW),
// created when missing; false with the Win32 error.
bool PerUserTempDirectory(std::string& dir, uint32_t& error);

// Appends the Windows form of one host name (no "/" in it). May throw std::bad_alloc.
void AppendWindowsName(const char* name, size_t length, std::u16string& out);

// The host form of a NUL-terminated Windows path for one call. A failure to map it is
// already the last error when the object tests false.
class HostPath {
 public:
  explicit HostPath(const VEKUC2Bytes* path);
  // A narrow Windows path (AppendWidePath).
  explicit HostPath(const char* path);
  explicit operator bool() const { return m_error == ERROR_SUCCESS; }
  const char* c_str() const { return m_resolved.host.c_str(); }
  const std::string& str() const { return m_resolved.host; }
  uint32_t error() const { return m_error; }
  // Sets the last error for the errno of a call made on the path and returns FALSE; a
  // missing name below a missing directory is ERROR_PATH_NOT_FOUND.
  BOOL Fail(int err) const;

 private:
  void Resolve(const VEKUC2Bytes* path, size_t length);

  ResolvedPath m_resolved;
  uint32_t m_error = ERROR_SUCCESS;
};

// Windows' limit on the length of a path, in UTF-16 units.
constexpr size_t kMaxWindowsPath = 32767;

}  // namespace vekplat
