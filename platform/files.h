// Platform layer, files: Windows paths and the file calls made on them.
//
// Paths stay Windows paths inside the library. HostPathFromWindowsPath and
// WindowsPathFromHostPath are the one pair of functions between them and host paths:
//   - "\" and "/" both separate; the extended-length prefixes "\\?\" and "\\?\UNC\" are
//     accepted in front of a drive path or a UNC path;
//   - drive C: is the host root "/". Another drive exists only where the variable
//     VEKTARNEL_DRIVES maps it ("D=/srv/data;E=/mnt/e": a letter, "=", an absolute host
//     directory; entries separated by ";"; read once); an unmapped drive gives
//     ERROR_PATH_NOT_FOUND. "\x" (rooted, without drive) is on drive C:; "C:x" and a
//     relative path are relative to the current directory, "D:x" to the root of D:;
//   - "\\server\share\rest" is <VEKTARNEL_UNC_ROOT>/server/share/rest (read once). An unset
//     root or a server without a directory there gives ERROR_BAD_NETPATH, a share without
//     a directory ERROR_BAD_NET_NAME; "." and ".." are never a server or a share;
//   - "." and ".." components are resolved by their text, and never climb above the root
//     of a drive or a share;
//   - names match without regard to letter case, as on Windows: an existing host name that
//     differs from the asked one only in case is found (an exact match first; among several
//     others the smallest by bytes); a name that does not exist keeps its letters;
//   - a name holds any host name: the characters Windows forbids in names but Linux
//     allows (1 to 31, " * : < > ? \ |) and the bytes that are not UTF-8 become U+F000 plus
//     the byte, and so do the three bytes of a host name's own UTF-8 form of such a
//     private-use character. Every host name maps to a Windows name and back unchanged; a
//     Windows name with a lone surrogate or a NUL has no host form (ERROR_INVALID_NAME).
//
// The file calls take NUL-terminated Windows paths, follow Windows' rules where they are
// given below and set the calling thread's last-error code through the one errno table of
// `base` (ERROR_SUCCESS on success). Nothing the layer creates for itself (the per-user
// temporary directory, temporary files) follows a link; it is created exclusively and
// owner-only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "VEKTypes.h"
#include "platform/TestExport.h"

namespace vekplat {

// ---- Mapping ------------------------------------------------------------------------------

// The host path of the Windows path [path, path + length): 0, or the Win32 error.
[[nodiscard]] VEK_TEST_EXPORT uint32_t HostPathFromWindowsPath(const VEKUC2Bytes* path, size_t length,
                                                          std::string& host) noexcept;
// The Windows path of the host path [host, host + length): an absolute path is put on the
// drive whose directory holds it (the longest match, VEKTARNEL_UNC_ROOT included, which
// gives "\\server\share\..."), else on C:; a relative path stays relative. 0, or the
// Win32 error.
[[nodiscard]] VEK_TEST_EXPORT uint32_t WindowsPathFromHostPath(const char* host, size_t length,
                                                          std::u16string& path) noexcept;

// Name comparison as Windows makes it: unit by unit through the simple upper-case mapping
// of the basic plane (surrogates unchanged).
[[nodiscard]] VEK_TEST_EXPORT VEKUC2Bytes UpcaseNameUnit(VEKUC2Bytes unit);
[[nodiscard]] VEK_TEST_EXPORT bool NamesEqualIgnoreCase(const VEKUC2Bytes* a, const VEKUC2Bytes* b,
                                                   size_t length);

// ---- File calls ---------------------------------------------------------------------------

// Attributes of the named object: FILE_ATTRIBUTE_DIRECTORY for a directory,
// FILE_ATTRIBUTE_READONLY for a file without the owner's write permission,
// FILE_ATTRIBUTE_REPARSE_POINT for a symbolic link, FILE_ATTRIBUTE_NORMAL when none of
// these applies. A link reports its target's kind, times and size (its own when it
// dangles). Creation time is the birth time where the file system keeps it, else the
// status-change time; a directory has size 0.
VEK_TEST_EXPORT BOOL GetFileAttributesExW(const VEKUC2Bytes* path, WIN32_FILE_ATTRIBUTE_DATA* data);

// A new directory (permissions 0777 less the umask); ERROR_ALREADY_EXISTS when the name
// exists, ERROR_PATH_NOT_FOUND when its parent does not.
VEK_TEST_EXPORT BOOL CreateDirectoryW(const VEKUC2Bytes* path);
// Removes an empty directory, or a link to a directory (the link only). ERROR_DIRECTORY
// for anything else, ERROR_DIR_NOT_EMPTY.
VEK_TEST_EXPORT BOOL RemoveDirectoryW(const VEKUC2Bytes* path);
// Removes a file or a link (the link only). ERROR_ACCESS_DENIED for a directory and for a
// read-only file, as Windows refuses to delete them.
VEK_TEST_EXPORT BOOL DeleteFileW(const VEKUC2Bytes* path);
// Renames a file, a directory or a link; never replaces an existing target
// (ERROR_ALREADY_EXISTS), but changes the letter case of a name. Across file systems a
// regular file or a link is copied and the source removed; a directory gives
// ERROR_NOT_SAME_DEVICE.
VEK_TEST_EXPORT BOOL MoveFileW(const VEKUC2Bytes* from, const VEKUC2Bytes* to);
// Removes a directory (not a link) with what it holds. Not recursive: only an empty
// directory, otherwise ERROR_DIR_NOT_EMPTY and nothing is removed. Recursive: each file
// and link is removed (a link itself, never what it points to), each directory after its
// entries; the walk works on directory descriptors opened without following links, so a
// link never leads it out of the tree, also one put in place while it runs. The first
// failure stops it (a read-only file gives ERROR_ACCESS_DENIED) and is returned; what was
// removed before stays removed.
VEK_TEST_EXPORT BOOL RemoveDirectoryTreeW(const VEKUC2Bytes* path, bool recursive);
// Whether the file opens for reading or for writing (CreateFileW with OPEN_EXISTING and
// every sharing mode, then CloseHandle). The open does not block (a FIFO without writer).
VEK_TEST_EXPORT BOOL CanOpenFileW(const VEKUC2Bytes* path, bool forWriting);
// _wchmod: mode with _S_IWRITE (0x80) gives the owner write permission back, mode without
// it takes every write permission away (the read-only attribute). 0, or -1 with the last
// error set.
VEK_TEST_EXPORT int WChmod(const VEKUC2Bytes* path, int mode);
// _wutime64: sets the access and modification times (seconds since 1970). 0, or the C
// runtime's errno number (MSVC numbering) of the failure.
VEK_TEST_EXPORT int WUtime64(const VEKUC2Bytes* path, long long accessTime, long long modificationTime);

// ---- Special places -----------------------------------------------------------------------

// GetTempPathW: the per-user temporary directory "<TMPDIR or /tmp>/vektarnel-<uid>" as a
// Windows path with a trailing "\". It is created owner-only when missing; an existing one
// must be a directory (not a link) of the calling user that no one else may enter
// (ERROR_ACCESS_DENIED otherwise). Returns the length without the NUL; when the buffer is
// too small, the length needed with the NUL and nothing is written; 0 on failure.
VEK_TEST_EXPORT uint32_t GetTempPathW(uint32_t size, VEKUC2Bytes* buffer);
// A new empty temporary file in the directory, created exclusively, without following a
// link and owner-only (0600), named "<up to 3 units of prefix><16 hex digits>.TMP" with a
// random number from the kernel; a name that exists is passed over. A prefix holding a
// separator is refused (ERROR_INVALID_PARAMETER). path receives the file's Windows path.
VEK_TEST_EXPORT BOOL CreateTempFileW(const VEKUC2Bytes* directory, const VEKUC2Bytes* prefix,
                                std::u16string& path);
// The user's home directory ($HOME, else the password database) as a Windows path.
VEK_TEST_EXPORT BOOL GetProfileDirectoryW(std::u16string& path);

// SHGetFolderPathW for the documents folder (folder 0x2E, with 0x8000: created when
// missing): the host directory VEKTARNEL_COMMON_DOCUMENTS when set, else the user's
// "$HOME/Documents", as a Windows path. S_OK, E_INVALIDARG for another folder, or the
// failure as HRESULT_FROM_WIN32.
constexpr int CSIDL_COMMON_DOCUMENTS = 0x2E;
constexpr int CSIDL_FLAG_CREATE = 0x8000;
VEK_TEST_EXPORT HRESULT SHGetFolderPathW(int folder, std::u16string& path);

// ---- Narrow calls of the trace streams --------------------------------------------------
// Paths are narrow Windows paths (UTF-8; a byte that is not part of UTF-8 stands for
// itself), mapped as above. What these calls create is owner-only: directories 0700,
// files 0600; a new file is created exclusively (O_EXCL) and no call follows a symbolic
// link in the last component (O_NOFOLLOW).

struct SECURITY_ATTRIBUTES;

// The per-user temporary directory of GetTempPathW as a host path with a trailing "/",
// with the same checks. Returns the length without the NUL; when the buffer is too small,
// the length needed with the NUL and nothing is written; 0 on failure.
VEK_TEST_EXPORT uint32_t GetTempPathA(uint32_t size, char* buffer);
// The current directory, without trailing separator; the same length rules.
VEK_TEST_EXPORT uint32_t GetCurrentDirectoryA(uint32_t size, char* buffer);

// Whether the path names an existing file or directory (links followed), as _stat64 tells.
VEK_TEST_EXPORT bool PathExists(const char* path);
// Creates the directory owner-only; FALSE with ERROR_ALREADY_EXISTS when the name exists.
VEK_TEST_EXPORT BOOL CreateDirectoryA(const char* path, SECURITY_ATTRIBUTES* attributes);
// Whether the path names a directory of the calling user, the name itself not a link.
VEK_TEST_EXPORT bool IsOwnDirectory(const char* path);
// Removes an empty directory.
VEK_TEST_EXPORT BOOL RemoveDirectoryA(const char* path);
// Removes a file (a link itself, never its target).
VEK_TEST_EXPORT BOOL DeleteFileA(const char* path);
// The size of a regular file, the name itself not a link; false otherwise.
VEK_TEST_EXPORT bool GetRegularFileSize(const char* path, uint64_t* size);

// Opens the file for reading and appending, as fopen mode "a+": a new file is created
// exclusively (created set), an existing regular file is opened as it is (created
// cleared). Null when the file cannot be opened or the name is a link or not a regular
// file.
VEK_TEST_EXPORT FILE* OpenFileForAppend(const char* path, bool* created);

// Writes all n bytes straight to the file's descriptor, past the stream's buffer (which
// must hold nothing unwritten): for a stream that only this call writes. false when a
// write fails (an interrupted one is repeated).
VEK_TEST_EXPORT bool WriteAllUnbuffered(FILE* file, const void* data, size_t n);

// Creates the file (an existing regular file is emptied), sizes it to size bytes and maps
// all of it for reading and writing, shared with every process that maps or reads the
// file. The view stays mapped until UnmapFileView or process end. Null on failure.
VEK_TEST_EXPORT void* MapNewFileShared(const char* path, size_t size);
VEK_TEST_EXPORT BOOL UnmapFileView(void* view, size_t size);

// The host path of a narrow Windows path (HostPathFromWindowsPath) into the buffer; false
// for a path that cannot be mapped or does not fit (ERROR_FILENAME_EXCED_RANGE).
VEK_TEST_EXPORT bool HostPathOf(const char* path, char* buffer, size_t size);

// ---- Rotated trace files and option files (narrow Windows paths) ---------------------

// Opens the file as fopen mode "w+": an existing regular file is emptied, a new one is
// created exclusively and owner-only; never through a link. Null otherwise.
VEK_TEST_EXPORT FILE* OpenFileForRewrite(const char* path, bool* created);
// Opens an existing file for reading, as fopen mode "rb".
VEK_TEST_EXPORT FILE* OpenFileForReading(const char* path);
// CopyFile failing when the target exists: the bytes of a regular file into a new file
// created exclusively and owner-only (an existing target gives ERROR_FILE_EXISTS). A copy
// that fails part-way (a full file system, a file size limit) removes what it wrote.
VEK_TEST_EXPORT BOOL CopyFileNoReplaceA(const char* from, const char* to);
// Drops the file's buffered output (what a failed write left there), then cuts the file
// to size bytes.
VEK_TEST_EXPORT BOOL TruncateOpenFile(FILE* file, uint64_t size);
// Calls each with the name of every entry of the directory ("." and ".." left out), in the
// order the system lists them, until it returns false. ERROR_SUCCESS, or the Win32 error
// of opening (a missing directory: ERROR_PATH_NOT_FOUND) or reading the directory.
VEK_TEST_EXPORT uint32_t ListDirectory(const char* path, bool (*each)(const char* name, void* context),
                                  void* context);

namespace test {
// The numbers of the next temporary names, instead of the kernel's (null or count 0:
// the kernel's again). The numbers are copied.
VEK_TEST_EXPORT void SetTempNameNumbers(const uint64_t* numbers, size_t count);
}  // namespace test

}  // namespace vekplat
