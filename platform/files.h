// Platform layer, files: the file-system calls of the trace streams.
//
// Paths are Windows paths: "\" and "/" both separate, and a leading "C:" (drive C) is the
// host root "/"; another drive letter is refused with ERROR_PATH_NOT_FOUND. A path without
// drive is taken relative to the current directory, or to the root when it begins with a
// separator, as Windows takes it on drive C.
//
// What these calls create is owner-only: directories 0700, files 0600; a new file is
// created exclusively (O_EXCL) and no call follows a symbolic link in the last component
// (O_NOFOLLOW). The temporary directory is a per-user directory of its own (below).
//
// Every call sets the calling thread's last-error code through the one errno table of
// `base` (ERROR_SUCCESS on success).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "VEKTypes.h"

namespace vekplat {

struct SECURITY_ATTRIBUTES;

// The per-user temporary directory, with a trailing "/": "<TMPDIR or /tmp>/vektarnel-<uid>/".
// It is created owner-only when missing; an existing one must be a directory (not a link)
// of the calling user that no one else can enter, else the call fails with
// ERROR_ACCESS_DENIED. Returns the length without the NUL; when the buffer is too small,
// the length needed with the NUL and nothing is written; 0 on failure.
VEK_EXPORT uint32_t GetTempPathA(uint32_t size, char* buffer);
// The current directory, without trailing separator; the same length rules.
VEK_EXPORT uint32_t GetCurrentDirectoryA(uint32_t size, char* buffer);

// Whether the path names an existing file or directory (links followed), as _stat64 tells.
VEK_EXPORT bool PathExists(const char* path);
// Creates the directory owner-only; FALSE with ERROR_ALREADY_EXISTS when the name exists.
VEK_EXPORT BOOL CreateDirectoryA(const char* path, SECURITY_ATTRIBUTES* attributes);
// Whether the path names a directory of the calling user, the name itself not a link.
VEK_EXPORT bool IsOwnDirectory(const char* path);
// Removes an empty directory.
VEK_EXPORT BOOL RemoveDirectoryA(const char* path);
// Removes a file (a link itself, never its target).
VEK_EXPORT BOOL DeleteFileA(const char* path);
// The size of a regular file, the name itself not a link; false otherwise.
VEK_EXPORT bool GetRegularFileSize(const char* path, uint64_t* size);

// Opens the file for reading and appending, as fopen mode "a+": a new file is created
// exclusively (created set), an existing regular file is opened as it is (created
// cleared). Null when the file cannot be opened or the name is a link or not a regular
// file.
VEK_EXPORT FILE* OpenFileForAppend(const char* path, bool* created);

// Writes all n bytes straight to the file's descriptor, past the stream's buffer (which
// must hold nothing unwritten): for a stream that only this call writes. false when a
// write fails (an interrupted one is repeated).
VEK_EXPORT bool WriteAllUnbuffered(FILE* file, const void* data, size_t n);

// Creates the file (an existing regular file is emptied), sizes it to size bytes and maps
// all of it for reading and writing, shared with every process that maps or reads the
// file. The view stays mapped until UnmapFileView or process end. Null on failure.
VEK_EXPORT void* MapNewFileShared(const char* path, size_t size);
VEK_EXPORT BOOL UnmapFileView(void* view, size_t size);

// The host path of a Windows path (see above); false for a path that cannot be mapped.
VEK_EXPORT bool HostPathOf(const char* path, char* buffer, size_t size);

// ---- Rotated trace files and option files ------------------------------------------------

// Whether anything of that name exists: a file, a directory or a link (not followed, so a
// dangling link counts).
VEK_EXPORT bool NameExists(const char* path);
// Opens the file as fopen mode "w+": an existing regular file is emptied, a new one is
// created exclusively; never through a link. Null otherwise.
VEK_EXPORT FILE* OpenFileForRewrite(const char* path, bool* created);
// Opens an existing file for reading, as fopen mode "rb".
VEK_EXPORT FILE* OpenFileForReading(const char* path);
// Renames a file; never replaces what exists at the target (ERROR_ALREADY_EXISTS), and
// does not move across file systems (ERROR_NOT_SAME_DEVICE).
VEK_EXPORT BOOL MoveFileA(const char* from, const char* to);
// Copies the bytes of a regular file into a new file created exclusively and owner-only
// (an existing target gives ERROR_FILE_EXISTS). A copy that fails part-way (a full file
// system, a file size limit) removes what it wrote of the target.
VEK_EXPORT BOOL CopyFileNoReplaceA(const char* from, const char* to);
// Drops the file's buffered output (what a failed write left there), then cuts the file
// to size bytes.
VEK_EXPORT BOOL TruncateOpenFile(FILE* file, uint64_t size);
// Calls each with the name of every entry of the directory ("." and ".." left out), in the
// order the system lists them, until it returns false. ERROR_SUCCESS, or the Win32 error
// of opening or reading the directory.
VEK_EXPORT uint32_t ListDirectory(const char* path, bool (*each)(const char* name, void* context),
                                  void* context);

}  // namespace vekplat
