// RL0GROUP, the sibling library that resolves logical names and answers for URLs, in the
// least form its callers need: libRL0GROUP.so, never linked, loaded by name through the
// library manager. Every entry point is extern "C" and may run on any thread.
//
// Logical names come from a table that hosts and tests fill (RL0GROUPSetLogicalName); the
// status of URLs from a second one (RL0GROUPSetHttpInfo). Nothing is read from the
// network or from files.
#pragma once

#include <cstdint>

#include "VEKExport.h"
#include "VEKStat64.h"
#include "VEKTypes.h"

extern "C" {

// The real path of a logical name: U+0001, U+0002, "\" and the name of a logical root, or
// "VEKDLN://" and that name, optionally followed by a separator and the rest of the path.
// The root's real path (letter case of the name ignored), then "\" and the rest as it
// stands, goes into *real, a new text of the C runtime's malloc that the caller frees with
// free. The last three arguments are recorded, not used. 0; E_INVALIDARG for a null
// argument or a text that is not a logical name; HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
// for an unknown root; E_OUTOFMEMORY.
VEK_EXPORT int32_t QALGetRealPath(const VEKUC2Bytes* path, VEKUC2Bytes** real, int reserved1,
                                  int reserved2, int reserved3);

// The status recorded for the URL (the same text, byte for byte) into *status: 0;
// E_INVALIDARG for a null argument; HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) for a URL
// without status.
VEK_EXPORT int32_t HttpInfo(const char* url, _stat64* status);

// Steering by hosts and tests. A null real path or status forgets the entry. 0, or -1 for
// a null or empty name or exhausted memory.
VEK_EXPORT int RL0GROUPSetLogicalName(const VEKUC2Bytes* name, const VEKUC2Bytes* realPath);
VEK_EXPORT int RL0GROUPSetHttpInfo(const char* url, const _stat64* status);

struct RL0GROUPRecord {
  int realPathCalls;
  int httpInfoCalls;
  // The last three arguments of the last QALGetRealPath.
  int reserved[3];
};
// What the two functions have been asked so far.
VEK_EXPORT void RL0GROUPGetRecord(RL0GROUPRecord* record);

}  // extern "C"
