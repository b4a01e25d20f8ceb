// The operations behind QALSysPath, shared by its text and file-system sources.
#pragma once

#include <cstddef>
#include <cstdint>

#include "QALSysPath.h"

class QALSysPathInternals {
 public:
  static bool IsSeparator(VEKUC2Bytes c) { return c == u'\\' || c == u'/'; }
  static bool IsUrl(uint32_t mask) { return (mask & (QALSysPathTypeHttp | QALSysPathTypeHttps)) != 0; }
  static QALSysPathImpl* Impl(const QALSysPath& path) { return path.m_impl; }

  // The kind of a text and the length of the prefix that tells it; false for a text
  // that is invalid from its first characters.
  static bool Classify(const VEKUC2Bytes* text, size_t n, uint32_t& mask, uint16_t& prefix);
  // Length, component and character checks of a text past its prefix.
  static HRESULT CheckText(const VEKUC2Bytes* text, size_t n, bool url, size_t prefix);

  // Room for `units` units in the path's buffer, its text kept.
  static bool Reserve(QALSysPathImpl& p, size_t units);
  // Rebuilds p from the text; on failure p is empty and invalid.
  static HRESULT Build(QALSysPathImpl& p, const VEKUC2Bytes* text, size_t n);
  static HRESULT BuildUtf8(QALSysPathImpl& p, const char* text);
  static HRESULT Canonicalize(QALSysPathImpl& p);
  // Empty (no text) and invalid.
  static void Clear(QALSysPathImpl& p);
  static HRESULT CopyInto(QALSysPathImpl& target, const QALSysPathImpl& source);
  static void SwapState(QALSysPathImpl& a, QALSysPathImpl& b);
  static bool Equal(QALSysPathImpl* a, QALSysPathImpl* b);
  // Appends a sub-path and canonicalises (QALSysPath::Append); p is unchanged on failure.
  static HRESULT AppendUnits(QALSysPathImpl& p, const VEKUC2Bytes* sub, size_t n);
  // Appends [extension, extension + n) after an optional dot (QALSysPath::AddExtension).
  static HRESULT AddExtension(QALSysPathImpl& p, const VEKUC2Bytes* extension, size_t n, bool dot);
  // Where the last component begins after splitting; see QALSysPath::split.
  static HRESULT Split(const QALSysPathImpl& p, QALSysPathImpl* parent, size_t& nameStart,
                       size_t& nameEnd);
  // Units of a UTF-16 text up to its NUL (0 for null).
  static size_t Length(const VEKUC2Bytes* text);
  // UTF-16 units of well-formed UTF-8 into a new buffer of the library's allocation
  // function: S_OK, E_INVALIDARG, E_OUTOFMEMORY.
  static HRESULT Utf8ToUnits(const char* text, VEKUC2Bytes*& units, size_t& n);
  // The UTF-16 units of a string (null and 0 for an empty one); false when memory ran out.
  static bool Units(const VEKUnicodeString& s, const VEKUC2Bytes*& units, size_t& n);
  // out = the n units; false when memory ran out.
  static bool MakeString(VEKUnicodeString& out, const VEKUC2Bytes* units, size_t n);

  // ---- file system (QALSysPathFiles.cpp) ----
  // The text the file calls get: the canonical text, or the real path of a logical name.
  static HRESULT Target(QALSysPathImpl& p, const VEKUC2Bytes*& target);
  static HRESULT Translate(QALSysPathImpl& p);
  // The look-up behind Stat (status may be null).
  static HRESULT Lookup(QALSysPathImpl& p, _stat64* status, bool refresh);
  // A canonical UNC path whose server is on the unreachable-server list.
  static bool KnownUnreachable(const QALSysPathImpl& p);
  static void AddUnreachable(const QALSysPathImpl& p);

  // The trace line "<text> : Path is <path>" (information level).
  static void TracePath(const char* text, const QALSysPathImpl* p);
};
