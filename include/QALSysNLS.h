// National-language queries: the settings that the language core chose for the process,
// the entries of the supported-languages file, and fixed tables of code pages.
//
// State queries first let the core choose (InitNLSCore with the default language), then
// read the state. List queries read the supported-languages file while they use it (it is
// read again by the next use when nobody else uses it) and do not run the core. Every
// function may run on any thread. Functions that copy into a caller's buffer never write
// past the size they document and always end the copy with a NUL within it.
#pragma once

#include <cstddef>
#include <locale>
#include <set>
#include <string>

#include "QALSysNLSCore.h"
#include "VEKTypes.h"

// Room for a Windows locale name or a runtime locale string and its NUL.
constexpr int QALSysNLSLocaleNameSize = 85;

// Which entries GetNLSInformationA takes. Mode 0: those that agree with `entry` on every
// field that is not empty in it (language name equal, the entry's language string found
// within the template's, code page equal; the second field is never compared). Mode 1:
// those for which match(entry, argument) returns non-zero.
struct QALSysNLSFilter {
  const QALSysNLSEntry* entry = nullptr;
  int (*match)(const QALSysNLSEntry& entry, const char* argument) = nullptr;
  const char* argument = nullptr;
};

// One entry of a result list. The caller deletes every node (`delete node`); nodes come
// from the library's allocation function.
struct VEK_EXPORT QALSysNLSNode {
  QALSysNLSEntry entry;
  QALSysNLSNode* next = nullptr;

  static void* operator new(size_t size) noexcept;
  static void operator delete(void* p) noexcept;
};

// ---- the current state ---------------------------------------------------------------------

// Copies the Windows locale name of the applied language string ("en-US"; empty until an
// entry is applied) into buffer, which holds QALSysNLSLocaleNameSize units, and returns
// buffer (null for a null buffer).
VEK_EXPORT const VEKUC2Bytes* QALGetUserDefaultLocaleName(VEKUC2Bytes* buffer);
// Copies the C runtime locale string the core set (empty when none was accepted) into
// buffer, which holds QALSysNLSLocaleNameSize bytes, and returns buffer (null for a null
// buffer).
VEK_EXPORT char* QALSysCLocaleEnvironGet(char* buffer);
// Bytes of one multibyte character of the environment code page at most (4 for UTF-8).
VEK_EXPORT int QALGetMultiByteCharMaxSize();
// Replaces the contents of languages with the language names of the file's entries as the
// core last applied them (cleared when memory runs out).
VEK_EXPORT void GetSupportedLanguageList(std::set<std::string>& languages);

// ---- the supported-languages file ----------------------------------------------------------

// count: on entry the most nodes wanted (0 or less: none); on return the number of entries
// that match (all of them, also beyond the nodes made). *list (when list is not null)
// receives the first node, or stays as it was when no node was made. Results:
// E_INVALIDARG for a mode other than 0 or 1 (count 0); E_UNEXPECTED when the file gives no
// entry (count 0); E_FAIL in mode 0 without a template or in mode 1 without a function
// (count 0); E_OUTOFMEMORY when a node or a copy cannot be made (count 0, no node kept);
// else S_OK.
VEK_EXPORT HRESULT GetNLSInformationA(QALSysNLSFilter filter, char mode, int& count,
                                      QALSysNLSNode** list);
// The code page of the first entry of that language name, with *result S_OK; otherwise
// (null language, no such entry, no entry at all) "" and E_FAIL, or "" and E_OUTOFMEMORY.
// result may be null.
VEK_EXPORT std::string GetCodePageByLanguage(const char* language, HRESULT* result);
// The entry the core would choose from the environment ("LANG" and the user's locale), in
// entry; true when one was found. Nothing is applied.
VEK_EXPORT bool DetectNLSCoreFromEnvironment(QALSysNLSEntry& entry);
// 1 "Japanese", 2 "Korean", 3 "Traditional_Chinese", 4 "Simplified_Chinese": the kind of
// the last entry with that code page and one of these names; 0 when none.
VEK_EXPORT int GetLocaleTypeFromCP(const char* codePage);

// ---- tables and conversions ----------------------------------------------------------------

// The Windows ANSI code page of a language name (exact, case-sensitive: "English" ...
// "Icelandic" 1252, "Japanese" 932, "Simplified_Chinese" 936, "Korean" 949, "Czech" and
// "Polish" 1250, "Russian" 1251, "Traditional_Chinese" 950). The two-argument form writes
// the text and its NUL, at most QALSysNLSCodePageTextSize bytes; the other at most size
// bytes (E_INVALIDARG when the text and NUL do not fit). E_INVALIDARG for a null
// language or buffer, 0x80070002 for a name not in the table (nothing written), else S_OK.
constexpr size_t QALSysNLSCodePageTextSize = 5;
VEK_EXPORT HRESULT QALGetANSICodePageByLanguage(const char* language, char* codePage);
VEK_EXPORT HRESULT QALGetANSICodePageByLanguage(const char* language, char* codePage,
                                                size_t size);
// The Windows locale name of the C runtime locale of a category (LC_COLLATE, LC_CTYPE,
// LC_MONETARY, LC_NUMERIC or LC_TIME) in buffer, which holds size units (at least
// QALSysNLSLocaleNameSize); the empty string for LC_ALL, a null buffer, a smaller size or
// a locale that no Windows name fits. Answers are remembered per runtime name.
VEK_EXPORT const VEKUC2Bytes* QALGetNormalizedLocaleNameFromCLocale(int category,
                                                                    VEKUC2Bytes* buffer, int size);
// One process-wide std::locale, made on the first call from the global C++ locale.
VEK_EXPORT const std::locale& QALGetCxxLocale();
