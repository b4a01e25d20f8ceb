// QALSysPath: the value object for a file-system path or a URL. It classifies the text it
// is built from (drive path, UNC path, relative path, "http://" or "https://" URL, or a
// logical name beginning with U+0001, U+0002, "\"), checks its length and characters and
// keeps drive and UNC paths in the canonical extended-length form ("\\?\C:\dir",
// "\\?\UNC\server\share\dir"). A copy copies the text (nothing is shared); a move swaps. A
// path object belongs to one thread at a time; the process-wide list of unreachable UNC
// servers that look-ups consult may be used from any thread.
//
// Results are HRESULT codes: S_OK, E_FAIL (no text, an invalid path, a refused
// operation), E_INVALIDARG (UTF-8 text that is not well-formed), E_POINTER (an object
// without implementation: memory ran out when it was made), E_OUTOFMEMORY, 0x80070035 (a
// UNC server known to be unreachable), 0x8007045A ("HttpInfo" of RL0GROUP not found), and
// system errors as 0x80070000 | code. A failed build leaves the object invalid (type mask
// exactly 1); any other failure leaves it as it was. Members that return a new path or the
// object itself take an optional result pointer: when it is given and already holds a
// failure they do nothing (an empty path, or the object unchanged); otherwise they store
// their result there.
//
// Canonical form (built on every successful build and after Append):
//   - "/" becomes "\"; a relative path or a logical name changes no further;
//   - a drive path gets the prefix "\\?\", a UNC path "\\?\UNC\" in place of "\\";
//   - after the prefix, runs of "\" become one; "." and ".." components are resolved
//     (".." stops at the drive root "C:\" and at the share), unless the text after the
//     prefix is 260 characters or longer, which keeps its components as they are;
//   - trailing separators are dropped, except the one of a drive root.
// Comparisons canonicalise both sides and ignore letter case as Windows does.
#pragma once

#include <cstddef>
#include <cstdint>

#include "VEKStat64.h"
#include "VEKTypes.h"
#include "VEKUnicodeString.h"

class VEKSysTSUnicodeString;
class QALSysPath;
class QALSysPathInternals;

// The low byte of the type mask.
enum QALSysPathType : unsigned char {
  QALSysPathTypeInvalid = 1,    // set on any failed build; a new object has only this bit
  QALSysPathTypeAbsolute = 2,
  QALSysPathTypeRelative = 4,
  QALSysPathTypeDrive = 8,      // prefix "C:" (2), "\\?\C:" (6) once canonical
  QALSysPathTypeUNC = 16,       // prefix "\\" (2), "\\?\UNC\" (8) once canonical
  QALSysPathTypeHttp = 32,      // prefix "http://" (7)
  QALSysPathTypeHttps = 64,     // prefix "https://" (8)
  QALSysPathTypeDLName = 128,   // prefix U+0001, U+0002, "\" (3)
};
// Mask bit: the text is in canonical form.
constexpr uint32_t QALSysPathCanonical = 0x100;
// Paths are shorter than this many UTF-16 units, also in canonical form.
constexpr size_t QALSysPathMaxLength = 32768;

// The state of one path: its text, the translation of a logical name, and the attributes
// of the last successful look-up.
class VEK_EXPORT QALSysPathImpl {
 public:
  QALSysPathImpl() = default;
  QALSysPathImpl(const QALSysPathImpl&) = delete;
  QALSysPathImpl& operator=(const QALSysPathImpl&) = delete;
  virtual ~QALSysPathImpl();

  // The canonical text of the path without its extended-length prefix: "\\?\UNC\" becomes
  // "\\", "\\?\" is dropped. E_FAIL for an empty or invalid path, E_POINTER without
  // implementation.
  static HRESULT ToString_NoExtendedLengthPrefix(const QALSysPath& path, VEKUnicodeString& text);

  // Equality with a text built as a path (as QALSysPath::operator==).
  bool operator==(const VEKUnicodeString& text);
  bool operator!=(const VEKUnicodeString& text) { return !(*this == text); }

  // `new QALSysPathImpl` yields null when memory is exhausted.
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* p) noexcept;

 private:
  friend class QALSysPath;
  friend class QALSysPathInternals;

  VEKUC2Bytes* m_path = nullptr;  // NUL-terminated, or null when empty
  VEKUnicodeString m_translatedName;
  WIN32_FILE_ATTRIBUTE_DATA m_attributes{};
  uint32_t m_typeMask = QALSysPathTypeInvalid;
  uint16_t m_length = 0;
  uint16_t m_prefixLength = 0;
  unsigned char m_cacheValid = 0;
  uint32_t m_capacity = 0;  // units m_path can hold, its NUL included
};

class VEK_EXPORT QALSysPath {
 public:
  // ---- construction ------------------------------------------------------------------
  // An empty path (type mask 1).
  QALSysPath();
  // Built as Set(text) builds.
  explicit QALSysPath(const VEKUnicodeString& text);
  // A deep copy; when memory runs out the copy has no implementation.
  QALSysPath(const QALSysPath& other);
  // Takes other's state; other is left empty.
  QALSysPath(QALSysPath&& other) noexcept;
  // A deep copy; when memory runs out this path is left empty and invalid.
  QALSysPath& operator=(const QALSysPath& other);
  // Swaps the two states.
  QALSysPath& operator=(QALSysPath&& other) noexcept;
  virtual ~QALSysPath();

  // ---- building (each rebuilds the object from scratch) --------------------------------
  // E_FAIL for an empty text, a text that does not classify, a text no longer than its
  // kind's prefix, 32768 units or more, a component of more than 255 units followed by a
  // separator in a text of 256 units or more, or a forbidden character after the prefix
  // (URLs: outside 32 to 125; others: < > : " | ? * and everything below 32).
  HRESULT Set(const VEKUnicodeString& text);
  HRESULT Set(const VEKSysTSUnicodeString& text);
  // UTF-8 text: E_FAIL for null, E_INVALIDARG for "" or text that is not well-formed.
  HRESULT Set(const char* utf8);
  // UTF-16 up to the NUL unit; null counts as empty.
  HRESULT Set(const VEKUC2Bytes* text);
  HRESULT BuildFromTSString(const VEKSysTSUnicodeString& text) { return Set(text); }
  HRESULT BuildFromUTF8(const char* utf8) { return Set(utf8); }
  HRESULT BuildFromWCHAR(const VEKUC2Bytes* text) { return Set(text); }

  // ---- comparison --------------------------------------------------------------------
  // Two empty paths are equal, an empty and a non-empty one are not, a text that does not
  // build and an invalid path are unequal to anything; otherwise both canonical texts are
  // compared without regard to letter case.
  bool operator==(const QALSysPath& other) const;
  bool operator!=(const QALSysPath& other) const { return !(*this == other); }
  bool operator==(const char* utf8) const;
  bool operator!=(const char* utf8) const { return !(*this == utf8); }
  bool operator==(const VEKUC2Bytes* text) const;
  bool operator!=(const VEKUC2Bytes* text) const { return !(*this == text); }

  // ---- text --------------------------------------------------------------------------
  // The canonical text with its prefix; E_FAIL for an empty or invalid path.
  HRESULT GetAsString(VEKUnicodeString& text) const;
  HRESULT getAsString(VEKUnicodeString& text) const { return GetAsString(text); }
  HRESULT GetAsString(VEKSysTSUnicodeString& text) const;
  HRESULT getAsString(VEKSysTSUnicodeString& text) const { return GetAsString(text); }
  VEKUnicodeString ToString(HRESULT* result = nullptr) const;
  // Prints "<text> : Path is <path>" at the information level of the trace "QALSysPath";
  // returns 0.
  int PrintInTrace(const char* text, int level) const;

  // ---- queries -----------------------------------------------------------------------
  bool IsValid() const;
  bool IsAbsolute() const;
  bool IsRelative() const;
  bool IsUrl() const;
  // 0 without implementation.
  uint32_t GetTypeMask() const;
  QALSysPathType getType() const;
  // The type mask becomes 1.
  void SetInvalid();

  // ---- composition -------------------------------------------------------------------
  // Appends a sub-path: "." alone changes nothing; the sub-path is checked as a path is
  // (length, components, forbidden characters); one leading and one trailing separator of
  // it are dropped; it is joined with "\" ("/" for a URL) unless the path ends with one,
  // and the result is canonicalised. E_FAIL for an empty path or a result of 32768 units
  // or more. The UTF-8 form: E_INVALIDARG for null or text that is not well-formed.
  HRESULT Append(const QALSysPath& sub);
  HRESULT Append(const VEKUnicodeString& sub);
  HRESULT Append(const char* utf8);
  HRESULT Append(const VEKUC2Bytes* sub);
  QALSysPath& Add(const QALSysPath& sub, HRESULT* result = nullptr);
  QALSysPath& Add(const VEKUnicodeString& sub, HRESULT* result = nullptr);
  QALSysPath& Add(const char* utf8, HRESULT* result = nullptr);
  QALSysPath& Add(const VEKUC2Bytes* sub, HRESULT* result = nullptr);

  // Appends an extension: the UTF-8 and UTF-16 forms put "." first unless it begins with
  // one; the VEKUnicodeString form appends the text as it is. E_FAIL for an empty path, a
  // null or (VEKUnicodeString) empty extension, a path that ends with a separator, an
  // extension holding a separator or a character forbidden in the path, or a result of
  // 32768 units or more; E_INVALIDARG for UTF-8 that is not well-formed.
  HRESULT AddExtension(const VEKUnicodeString& extension);
  HRESULT AddExtension(const char* utf8);
  HRESULT AddExtension(const VEKUC2Bytes* extension);
  // The text after the last "." of the last component (after the last "\", or "/" for a
  // URL; a relative path without "\" is its own last component). E_FAIL without a
  // separator (except relative paths), without a dot, or for a dot at the end.
  HRESULT GetExtension(VEKUnicodeString& extension) const;
  HRESULT getExtension(VEKUnicodeString& extension) const { return GetExtension(extension); }
  // Drops the last "." and what follows it and rebuilds the path. E_FAIL when a separator
  // comes before any dot, when nothing would remain, when a separator stands before the
  // dot, or for the second dot of a ".." component.
  QALSysPath& RemExtension(HRESULT* result = nullptr);
  // Drops the given extension ("." put first unless it has one) from the name, compared
  // exactly. E_FAIL when the name does not end with it, when nothing of the name would
  // remain, or when the path ends with a separator.
  HRESULT RemExtension(const VEKUnicodeString& extension);
  HRESULT removeExtension(const VEKUnicodeString& extension) { return RemExtension(extension); }

  // Splits at the last separator after the prefix: parent (classified, not canonicalised;
  // the parent of an entry of a drive root is that root, "\\?\C:\") and name; 0. Without
  // such a separator the name is the whole text, parent is left as it was and the result
  // is 1. E_FAIL for an empty or invalid path.
  HRESULT split(QALSysPath& parent, VEKUnicodeString& name) const;
  // The same with the name cut at its last "." into base and extension; directory gets
  // the parent's text (empty when the result is 1). E_FAIL without extension.
  HRESULT split(QALSysPath& parent, VEKUnicodeString& directory, VEKUnicodeString& base,
                VEKUnicodeString& extension) const;
  QALSysPath GetParent(HRESULT* result = nullptr) const;
  // The name as a path when the path has a parent, else a copy of the path.
  QALSysPath GetName(HRESULT* result = nullptr) const;
  // base + "." + extension of the four-part split.
  HRESULT QALSysPathBaseName(VEKUnicodeString& name) const;

  // ---- file system -------------------------------------------------------------------
  // Each works on the canonical text; a logical name is translated first (through
  // "QALGetRealPath" of RL0GROUP) and fails when it cannot be. URLs are looked up through
  // "HttpInfo" of RL0GROUP and refused by the operations that change files (E_FAIL).
  // The attributes of a successful look-up are kept; a kept answer is used unless refresh
  // is asked. A UNC path on a server that a look-up found unreachable fails with
  // 0x80070035 from then on, without a look-up.
  bool Exists(bool refresh = false);
  bool IsDirectory(bool refresh = false);
  bool IsFile(bool refresh = false);
  // A directory or a read-only file is readable; another file must open for reading.
  bool CanRead(bool refresh = false);
  // False for URLs and read-only files; a directory is writable when a temporary file can
  // be created in it; another file must open for writing.
  bool CanWrite(bool refresh = false);
  // The look-up into *status (may be null): size, times (access, modification and
  // change from last access, last write and creation, in seconds since 1970), mode 0x4000
  // for a directory or 0x8000, with 0x100 for a read-only file or 0x1C0. With the
  // variable "VEKDSTSETTING" set, times go through local time and its integer value in
  // seconds is added while daylight saving time is in force.
  HRESULT Stat(_stat64* status, bool refresh = false);
  HRESULT stat(_stat64* status, bool refresh = false) { return Stat(status, refresh); }
  // The kept times, looked up when none are kept; E_FAIL when the look-up fails.
  HRESULT GetTimes(long long& lastWrite, long long& lastAccess);
  // Sets the times (seconds since 1970); the C runtime's errno as 0x80030000 | errno.
  HRESULT SetTimes(long long modification, long long access);
  // mode with 0x80 (_S_IWRITE) makes the file writable again, without it read-only.
  HRESULT Chmod(int mode);
  // Creates the directory and every missing parent. An existing directory is success;
  // an existing file of that name gives 0x800700B7.
  HRESULT MakeDir();
  HRESULT createDirectory() { return MakeDir(); }
  // Renames to target. E_FAIL when either path is empty, invalid, a logical name or a URL;
  // an existing target is never replaced (0x800700B7).
  HRESULT Move(const QALSysPath& target);
  // A file (or a link: the link itself) is deleted; a directory is removed, with what it
  // holds when recursive is 1 (links in it are removed, never followed); without
  // recursion only an empty directory is removed (0x80070091 otherwise, nothing deleted).
  // A read-only file is not deleted (0x80070005). E_FAIL when the path names nothing.
  HRESULT Remove(int recursive = 0);
  HRESULT removeFile() { return Remove(0); }
  HRESULT removeDirectory(int recursive) { return Remove(recursive); }
  // The real path of a logical name; false for other paths or when none can be had.
  bool getTranslatedPath(VEKUnicodeString& real);

  // ---- special places ----------------------------------------------------------------
  // The per-user temporary directory (platform/files.h), without trailing separator.
  static HRESULT getTempDirectory(QALSysPath& directory);
  // A new empty file with an unpredictable name "<prefix: up to 3 units><16 hex>.TMP" in
  // directory (the temporary directory when null), created exclusively, owner-only and
  // without following a link; path receives it.
  static HRESULT GetTempFilePath(QALSysPath& path, const VEKUC2Bytes* prefix = nullptr,
                                 const QALSysPath* directory = nullptr);
  static HRESULT getTempFilePath(QALSysPath& path, const VEKUC2Bytes* prefix = nullptr,
                                 const QALSysPath* directory = nullptr) {
    return GetTempFilePath(path, prefix, directory);
  }
  // The home directory: "USERPROFILE", else the user's home directory of the system.
  static HRESULT QALSysPathHome(QALSysPath& home);
  // The documents folder (platform/files.h, SHGetFolderPathW), created when missing.
  static HRESULT QALSysPathDocument(QALSysPath& documents);

  // `new QALSysPath` yields null when memory is exhausted.
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* p) noexcept;

 private:
  friend class QALSysPathImpl;
  friend class QALSysPathInternals;
  QALSysPathImpl* m_impl;
};

VEK_EXPORT bool operator==(const char* utf8, const QALSysPath& path);
VEK_EXPORT bool operator!=(const char* utf8, const QALSysPath& path);
VEK_EXPORT bool operator==(const VEKUC2Bytes* text, const QALSysPath& path);
VEK_EXPORT bool operator!=(const VEKUC2Bytes* text, const QALSysPath& path);

// Texts computed once per process and kept for its life (null when there is none): the
// home directory, the documents folder, the temporary directory (UTF-8 and UTF-16, without
// trailing separator) and the resource directory (the first ";"-separated entry of
// "VEKInstallPath", when the value does not begin with ";").
VEK_EXPORT const char* QALSysPathImplGetHomeDirectoryPathA();
VEK_EXPORT const char* QALSysPathImplGetDocumentDirectoryPathA();
VEK_EXPORT const char* QALSysPathImplGetTemporaryDirectoryPathA();
VEK_EXPORT const VEKUC2Bytes* QALSysPathImplGetTemporaryDirectoryPathW();
VEK_EXPORT const char* QALSysPathImplGetResourceDirectoryPathA();

// Indexes of the official path variables.
enum QALSysOfficialPathVariable : int {};
constexpr int QALSysOfficialPathVariableCount = 9;

// Nine paths, one per official variable; copyable and movable member by member.
class VEK_EXPORT QALSysOfficialVariableManager {
 public:
  // Stores a copy of path when it names an existing directory: 0; E_FAIL otherwise or for
  // an index outside 0 to 8; E_OUTOFMEMORY.
  HRESULT setOfficialVariable(QALSysOfficialPathVariable index, const QALSysPath& path);
  // Copies the stored path: 0; E_FAIL for an index outside 0 to 8; E_OUTOFMEMORY.
  HRESULT getPathFromOfficialVariable(QALSysOfficialPathVariable index, QALSysPath& path) const;

 private:
  QALSysPath m_paths[QALSysOfficialPathVariableCount];
};

namespace vek::test {
// The library in which logical names and URLs are looked up, instead of "RL0GROUP";
// effective before the first look-up of the process.
VEK_EXPORT void SetPathSiblingLibrary(const char* name);
// The unreachable-server list: each entry ("\server", or "" for the key that old
// systems use) preceded by ":"; empty while no server is listed.
VEK_EXPORT VEKUnicodeString UnreachableServerList();
}  // namespace vek::test
