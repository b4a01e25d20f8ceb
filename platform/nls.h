// Platform layer, national-language support. Every call that fails returns 0 (or FALSE)
// and sets the calling thread's last-error code; a successful call leaves it alone.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "VEKTypes.h"
#include "platform/TestExport.h"

namespace vekplat {

// ---- code pages --------------------------------------------------------------------------
// Windows code pages 874, 1250 to 1258, 932, 936, 949 and 950 from ICU's mapping tables,
// read once per process and code page into immutable tables, so every call may run on any
// thread. 65001 (UTF-8) is served too. Conventions of the Windows functions:
//  - a source length of -1 converts up to and including the terminating NUL; 0 or a
//    null source is ERROR_INVALID_PARAMETER;
//  - a capacity of 0 asks for the size only; a too small buffer gives 0 and
//    ERROR_INSUFFICIENT_BUFFER, the buffer then holds the whole characters that fit;
//  - in a double-byte page a lead byte takes the byte after it (CharNextExA's rule): a
//    pair without a mapping, a lead byte before a NUL and a lead byte at the end of the
//    input each become one '?'; so do unmapped single bytes;
//  - in the other direction a character the page lacks (also a surrogate pair or a lone
//    surrogate) becomes the default character '?'; no best-fit mappings.
// In code page 932, the single bytes 0x80, 0xA0 and 0xFD to 0xFF map to U+0080, U+F8F0 and
// U+F8F1 to U+F8F3 and back, and 0x1A, 0x1C and 0x7F to the same control codes, as
// Windows has them (ICU's table differs there).

constexpr uint32_t CP_UTF8 = 65001;
constexpr uint32_t MB_PRECOMPOSED = 0x00000001;
constexpr uint32_t MB_ERR_INVALID_CHARS = 0x00000008;
constexpr uint32_t WC_ERR_INVALID_CHARS = 0x00000080;
constexpr uint32_t WC_NO_BEST_FIT_CHARS = 0x00000400;
constexpr int MAX_DEFAULTCHAR = 2;
constexpr int MAX_LEADBYTES = 12;

struct CPINFO {
  uint32_t MaxCharSize;                // 1, 2 for double-byte pages, 4 for UTF-8
  uint8_t DefaultChar[MAX_DEFAULTCHAR];  // '?' and 0
  uint8_t LeadByte[MAX_LEADBYTES];     // pairs of inclusive ranges, ended by 0, 0
};

VEK_TEST_EXPORT BOOL IsValidCodePage(uint32_t codePage);
// FALSE with ERROR_INVALID_PARAMETER for an unknown page or a null info.
VEK_TEST_EXPORT BOOL GetCPInfo(uint32_t codePage, CPINFO* info);
VEK_TEST_EXPORT BOOL IsDBCSLeadByteEx(uint32_t codePage, uint8_t byte);
// The next character: current itself at a NUL, 2 bytes on for a lead byte that is not
// followed by a NUL, else 1. flags must be 0.
VEK_TEST_EXPORT const char* CharNextExA(uint16_t codePage, const char* current, uint32_t flags);

// flags: 0, MB_PRECOMPOSED, MB_ERR_INVALID_CHARS (an invalid sequence fails with
// ERROR_NO_UNICODE_TRANSLATION). Returns the units written (or needed).
VEK_TEST_EXPORT int MultiByteToWideChar(uint32_t codePage, uint32_t flags, const char* src,
                                   int srcLen, VEKUC2Bytes* dst, int dstCap);
// flags: 0, WC_NO_BEST_FIT_CHARS (the same here), WC_ERR_INVALID_CHARS (UTF-8 only: a lone
// surrogate fails). defaultChar: null for '?'; usedDefaultChar: set to whether it was
// used; both must be null for UTF-8. Returns the bytes written (or needed).
VEK_TEST_EXPORT int WideCharToMultiByte(uint32_t codePage, uint32_t flags, const VEKUC2Bytes* src,
                                   int srcLen, char* dst, int dstCap, const char* defaultChar,
                                   BOOL* usedDefaultChar);

// ---- collation (nls_collation.cpp) -------------------------------------------------------
// CompareStringEx through ICU collators. Each thread keeps its own collators, one per locale
// name and flag set, made on first use and closed at thread exit, so a call never shares a
// collator with another thread. The comparison is ICU's tertiary order of the locale
// (case- and accent-sensitive), normalisation-insensitive.
//  - localeName: a Windows locale name such as "en-US"; null is the user default locale
//    (GetUserDefaultLocaleName), "" the invariant locale. A name that is not a well-formed
//    language tag fails with ERROR_INVALID_PARAMETER.
//  - flags: NORM_IGNORECASE (case differences are ignored) and NORM_IGNOREWIDTH (half-width
//    and full-width forms compare as their common form, ICU's <wide> and <narrow>
//    decompositions); any other flag fails with ERROR_INVALID_FLAGS.
//  - a length of -1 reads up to the NUL unit; other negative lengths and null texts fail
//    with ERROR_INVALID_PARAMETER.
// Returns CSTR_LESS_THAN, CSTR_EQUAL or CSTR_GREATER_THAN, or 0 on failure.
constexpr uint32_t NORM_IGNORECASE = 0x00000001;
constexpr uint32_t NORM_IGNOREWIDTH = 0x00020000;
constexpr int CSTR_LESS_THAN = 1;
constexpr int CSTR_EQUAL = 2;
constexpr int CSTR_GREATER_THAN = 3;
VEK_TEST_EXPORT int CompareStringEx(const VEKUC2Bytes* localeName, uint32_t flags,
                               const VEKUC2Bytes* s1, int n1, const VEKUC2Bytes* s2, int n2);

// ---- locale names and locale data (nls_locale.cpp) ---------------------------------------
// One table of our own holds the locales the library knows: for each its Windows name
// ("en-US"), ISO 639 and ISO 3166 codes, Windows' three-letter abbreviations ("ENU",
// "USA"), English language and country names and default ANSI code page. Names compare
// without regard to letter case. The table is constant; every call may run on any thread.
// Results follow Windows: the units written including the NUL, 0 on failure with
// ERROR_INVALID_PARAMETER (unknown or malformed name, null argument), ERROR_INVALID_FLAGS
// (unknown data type) or ERROR_INSUFFICIENT_BUFFER (nothing is written then); a size of 0
// asks for the units needed.

// Room for a Windows locale name and its NUL.
constexpr int LOCALE_NAME_MAX_LENGTH = 85;
// The user's locale as a Windows name ("ll-CC"), taken on every call from "LC_ALL", else
// "LANG" (language_COUNTRY, optionally followed by "." and a code set and "@" and a
// modifier); "en-US" when neither holds one ("C", "POSIX", empty or malformed). The name
// need not be in the table. Returns the units written including the NUL; 0 with
// ERROR_INSUFFICIENT_BUFFER when `size` is too small (ERROR_INVALID_PARAMETER for a null
// name).
VEK_TEST_EXPORT int GetUserDefaultLocaleName(VEKUC2Bytes* name, int size);
namespace test {
// The Windows name ("ll-CC") that GetUserDefaultLocaleName takes from a POSIX locale value;
// empty when the value names no language.
VEK_TEST_EXPORT std::string WindowsLocaleNameFromPosix(const std::string& value);
}  // namespace test

// Data types of GetLocaleInfoEx (Windows' LCTYPE values).
constexpr uint32_t LOCALE_SABBREVLANGNAME = 0x00000003;
constexpr uint32_t LOCALE_SLOCALIZEDCOUNTRYNAME = 0x00000006;
constexpr uint32_t LOCALE_SABBREVCTRYNAME = 0x00000007;
constexpr uint32_t LOCALE_SISO639LANGNAME = 0x00000059;
constexpr uint32_t LOCALE_SISO3166CTRYNAME = 0x0000005A;
constexpr uint32_t LOCALE_SNAME = 0x0000005C;
constexpr uint32_t LOCALE_SLOCALIZEDLANGUAGENAME = 0x0000006F;
constexpr uint32_t LOCALE_SENGLISHLANGUAGENAME = 0x00001001;
constexpr uint32_t LOCALE_SENGLISHCOUNTRYNAME = 0x00001002;
constexpr uint32_t LOCALE_IDEFAULTANSICODEPAGE = 0x00001004;
// Flags handed to EnumSystemLocalesEx's callback.
constexpr uint32_t LOCALE_WINDOWS = 0x00000001;

// One datum of a locale. name: a table name, a language alone ("de": its first locale in
// the table), "" (the invariant locale) or null (the user default). SNAME, SISO639LANGNAME
// and SISO3166CTRYNAME are also answered for a well-formed name that the table lacks
// ("hy-AM"), from the name itself. The localized names are the English ones (the user
// interface is English).
VEK_TEST_EXPORT int GetLocaleInfoEx(const VEKUC2Bytes* name, uint32_t type, VEKUC2Bytes* data,
                               int size);
// The table's name that best fits: the same name (any case), else the first locale of the
// same language ("en-ZZ" gives "en-US"); "" stays the invariant "", null is the user
// default. Also the entry point "ResolveLocaleName" of the built-in "kernel32.dll".
VEK_TEST_EXPORT int ResolveLocaleName(const VEKUC2Bytes* name, VEKUC2Bytes* resolved, int size);
// TRUE for a table name (any case), a language of the table alone, and "".
VEK_TEST_EXPORT BOOL IsValidLocaleName(const VEKUC2Bytes* name);
// Calls callback(name, LOCALE_WINDOWS, param) for each locale of the table, in table order,
// until it returns FALSE; TRUE, or FALSE with ERROR_INVALID_PARAMETER for a null callback.
using LOCALE_ENUMPROCEX = BOOL (*)(VEKUC2Bytes* name, uint32_t flags, intptr_t param);
VEK_TEST_EXPORT BOOL EnumSystemLocalesEx(LOCALE_ENUMPROCEX callback, uint32_t flags, intptr_t param,
                                    void* reserved);

// ---- the C runtime's locale (nls_locale_crt.cpp) ------------------------------------------
// The Windows C runtime's locale functions over glibc's locales. Categories are the host's
// LC_ALL, LC_COLLATE, LC_CTYPE, LC_MONETARY, LC_NUMERIC and LC_TIME; any other is refused.
//
// Locale strings are the Windows runtime's:
// | string                               | meaning                                          |
// |--------------------------------------|--------------------------------------------------|
// | "C"                                  | the C locale                                     |
// | ""                                   | the user default (GetUserDefaultLocaleName)      |
// | language[_country][.code page]       | language and country by English name ("German",  |
// |                                      | "United States"), Windows abbreviation ("DEU",   |
// |                                      | "USA") or ISO code ("de", "US"), any case        |
// | ll-CC[.code page]                    | a Windows locale name of the table               |
// | .code page                           | the user default with that code page             |
// | LC_COLLATE=...;LC_CTYPE=...;...      | LC_ALL only: one string per category             |
// The code page is a number that IsValidCodePage accepts, "utf8", "UTF-8" or "ACP" (the
// locale's ANSI code page, also taken when none is given). A language without a country
// takes its first locale in the table.
//
// Each locale of the table is backed by glibc's "ll_CC.UTF-8" locale, which must be
// installed (else the string is refused); the code page is the runtime's own record: it
// gives MB_CUR_MAX (CrtMbCurMax), while glibc's multibyte functions read UTF-8. Names are
// reported as Windows reports them: "English_United States.1252", "German_Germany.utf8",
// "en-US" for a name given in that form, "C"; LC_ALL gives one name, or
// "LC_COLLATE=...;LC_CTYPE=...;LC_MONETARY=...;LC_NUMERIC=...;LC_TIME=..." when the
// categories differ. A locale set directly through glibc is reported under a name made
// from glibc's: its Windows name when the table knows it, else glibc's own.
//
// Per-thread mode (_configthreadlocale): a thread in that mode owns the locale object that
// uselocale() reports and changes only it; the libVEKSysTS switch hands a thread the same
// kind of object. Whoever switches a thread back to the process locale frees the object.
// In the process mode a change goes through glibc's setlocale, which is not safe while
// other threads use the locale: callers serialise it (the runtime-locale lock).
constexpr int _ENABLE_PER_THREAD_LOCALE = 0x1;
constexpr int _DISABLE_PER_THREAD_LOCALE = 0x2;

// setlocale: the name now in force (locale null: only the question), or null when the
// category or the string is refused (ERROR_INVALID_PARAMETER; ERROR_FILE_NOT_FOUND when the
// backing glibc locale is not installed). The text stays valid until the calling thread's
// next CrtSetLocale.
VEK_TEST_EXPORT const char* CrtSetLocale(int category, const char* locale);
// _configthreadlocale: 0 asks; _ENABLE_PER_THREAD_LOCALE or _DISABLE_PER_THREAD_LOCALE
// switches the calling thread. Returns the mode before the call, or -1 (another value:
// ERROR_INVALID_PARAMETER; no memory for the thread's copy: ERROR_NOT_ENOUGH_MEMORY).
VEK_TEST_EXPORT int CrtConfigThreadLocale(int mode);
// MB_CUR_MAX of the calling thread's LC_CTYPE: 4 for UTF-8, the code page's size for a
// Windows code page, 1 for "C"; glibc's for a locale set directly through glibc.
VEK_TEST_EXPORT int CrtMbCurMax();
// _setmbcp: the multibyte code page of the runtime, a number IsValidCodePage accepts:
// 0, or -1 with ERROR_INVALID_PARAMETER. CrtGetMbcp: the one set, 0 before any.
VEK_TEST_EXPORT int CrtSetMbcp(int codePage);
VEK_TEST_EXPORT int CrtGetMbcp();

// localeconv: the numeric and monetary conventions of the calling thread's locale (per
// thread, so no other thread changes them), with UTF-16 copies of the text fields (at most
// 15 units each). The record belongs to the calling thread and is refreshed by each call;
// it stays valid until the thread ends.
struct CrtLConv {
  const char* decimal_point;
  const char* thousands_sep;
  const char* grouping;
  const char* int_curr_symbol;
  const char* currency_symbol;
  const char* mon_decimal_point;
  const char* mon_thousands_sep;
  const char* mon_grouping;
  const char* positive_sign;
  const char* negative_sign;
  char int_frac_digits;
  char frac_digits;
  char p_cs_precedes;
  char p_sep_by_space;
  char n_cs_precedes;
  char n_sep_by_space;
  char p_sign_posn;
  char n_sign_posn;
  const VEKUC2Bytes* _W_decimal_point;
  const VEKUC2Bytes* _W_thousands_sep;
  const VEKUC2Bytes* _W_int_curr_symbol;
  const VEKUC2Bytes* _W_currency_symbol;
  const VEKUC2Bytes* _W_mon_decimal_point;
  const VEKUC2Bytes* _W_mon_thousands_sep;
  const VEKUC2Bytes* _W_positive_sign;
  const VEKUC2Bytes* _W_negative_sign;
};
VEK_TEST_EXPORT const CrtLConv* CrtLocaleConv();
// mbsrtowcs over a NUL-terminated text of the calling thread's locale into UTF-16 (a
// character above U+FFFF takes two units), at most size units with the NUL; the units
// without the NUL, or -1 at a byte sequence that is no character (dst then holds what came
// before it).
VEK_TEST_EXPORT int CrtMultiByteToWide(const char* src, VEKUC2Bytes* dst, int size);

namespace test {
// While on, _configthreadlocale(_ENABLE_PER_THREAD_LOCALE) fails as on a runtime without
// per-thread locales (ERROR_NOT_SUPPORTED), for the calling thread only.
VEK_TEST_EXPORT void SetCrtPerThreadRefused(bool refused);
}  // namespace test

// ---- the supported-languages file and the NLS printer (nls_locale_file.cpp) ---------------
// Opens a text file for reading by its Windows path (UTF-16): "\" and "/" separate, a
// leading "C:" is the host root; another drive, a UNC path and anything but a regular file
// fail (ERROR_PATH_NOT_FOUND, ERROR_BAD_NETPATH, ERROR_FILE_NOT_FOUND or the errno code).
// The stream is close-on-exec.
VEK_TEST_EXPORT std::FILE* OpenTextFileForReading(const VEKUC2Bytes* path);
// The identifier of the calling process.
VEK_TEST_EXPORT uint32_t NLSProcessId();

// ---- C runtime wide functions (nls_crt.cpp) -----------------------------------------------
// The C runtime's towlower, towupper and wcscoll in the calling thread's C runtime locale,
// on UTF-16. A case mapping that leaves the basic plane keeps the unit. The collation
// takes a high surrogate and the low one after it as one character, reads each text up to
// its length or its first NUL unit, and returns a negative, zero or positive value.
VEK_TEST_EXPORT VEKUC2Bytes CrtToLowerW(VEKUC2Bytes unit);
VEK_TEST_EXPORT VEKUC2Bytes CrtToUpperW(VEKUC2Bytes unit);
VEK_TEST_EXPORT int CrtCollateW(const VEKUC2Bytes* a, int na, const VEKUC2Bytes* b, int nb);

// Whole code points (nls_crt_chars.cpp). The C runtime's towlower and towupper of cp in the
// calling thread's locale; a value above U+10FFFF, a surrogate, and a mapping that would
// leave or enter the basic plane keep cp.
VEK_TEST_EXPORT uint32_t CrtToLowerCP(uint32_t cp);
VEK_TEST_EXPORT uint32_t CrtToUpperCP(uint32_t cp);
// The C runtime's classification (iswalnum, ..., iswxdigit) of cp: 1 or 0.
enum class CrtCharClass { kAlnum, kAlpha, kCntrl, kDigit, kGraph, kLower, kPrint, kPunct, kSpace, kUpper, kXDigit };
VEK_TEST_EXPORT int CrtIsClassW(uint32_t cp, CrtCharClass cls);
// Converts NUL-terminated multibyte text of the calling thread's C runtime locale into
// UTF-16, whole characters at a time (mbrtowc over the rest of the text), into at most
// `size` units including a NUL unit, which is always written (size > 0). A character that
// needs a surrogate pair takes two units; one that does not fit ends the copy before it.
// Returns 0 when the whole text was converted, 1 when it was cut to fit, -1 at a byte
// sequence that is not a character of the locale (or one above U+10FFFF): the text before
// it is kept. -1 without writing for a null dst or src or a size of 0.
VEK_TEST_EXPORT int CrtMultiByteToUTF16(VEKUC2Bytes* dst, uint32_t size, const char* src);

// ---- text mapping (nls_lcmap.cpp) ---------------------------------------------------------
// LCMapStringEx for LCMAP_HALFWIDTH, the same in every locale: full-width forms (U+FF01 to
// U+FF60, U+FFE0 to U+FFE6) and the ideographic space become their ordinary forms; katakana,
// hangul letters and the CJK symbols that have half-width forms take them, a voiced
// katakana as the letter and the half-width voiced mark (two units). Other units, lone
// surrogates included, are copied. localeName: null (the user default), "" or a locale
// name (not looked up: the mapping does not depend on it). srcLen -1 reads up to and
// including the NUL unit. dstCap 0 asks for the units needed. Returns the units written:
// 0 with ERROR_INVALID_FLAGS for any other flag, ERROR_INVALID_PARAMETER for a null or
// empty source, a negative capacity, or dst equal to src; ERROR_INSUFFICIENT_BUFFER when
// the result does not fit (dst then holds what fitted).
constexpr uint32_t LCMAP_HALFWIDTH = 0x00400000;
VEK_TEST_EXPORT int LCMapStringEx(const VEKUC2Bytes* localeName, uint32_t flags, const VEKUC2Bytes* src,
                             int srcLen, VEKUC2Bytes* dst, int dstCap);

// ---- numbers of the C runtime (nls_crt_num.cpp) -------------------------------------------
// wcstod over n UTF-16 units (a unit is one wide character; reading stops at the first
// that cannot continue a number) in the calling thread's C runtime locale: its leading
// blanks (iswspace), decimal point, "inf", "nan" and hexadecimal forms. *consumed takes the
// units read (0 when no number was found: the value is then 0). A text of 1024 units or
// more is copied for the runtime into a block of the allocator: false, with
// ERROR_NOT_ENOUGH_MEMORY, when that cannot be had (nothing read).
VEK_TEST_EXPORT bool CrtWcsToD(const VEKUC2Bytes* text, int n, double* value, int* consumed);

}  // namespace vekplat
