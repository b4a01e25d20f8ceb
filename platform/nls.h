// Platform layer, national-language support. Every call that fails returns 0 (or FALSE)
// and sets the calling thread's last-error code; a successful call leaves it alone.
#pragma once

#include <cstdint>
#include <string>

#include "VEKTypes.h"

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

VEK_EXPORT BOOL IsValidCodePage(uint32_t codePage);
// FALSE with ERROR_INVALID_PARAMETER for an unknown page or a null info.
VEK_EXPORT BOOL GetCPInfo(uint32_t codePage, CPINFO* info);
VEK_EXPORT BOOL IsDBCSLeadByteEx(uint32_t codePage, uint8_t byte);
// The next character: current itself at a NUL, 2 bytes on for a lead byte that is not
// followed by a NUL, else 1. flags must be 0.
VEK_EXPORT const char* CharNextExA(uint16_t codePage, const char* current, uint32_t flags);

// flags: 0, MB_PRECOMPOSED, MB_ERR_INVALID_CHARS (an invalid sequence fails with
// ERROR_NO_UNICODE_TRANSLATION). Returns the units written (or needed).
VEK_EXPORT int MultiByteToWideChar(uint32_t codePage, uint32_t flags, const char* src,
                                   int srcLen, VEKUC2Bytes* dst, int dstCap);
// flags: 0, WC_NO_BEST_FIT_CHARS (the same here), WC_ERR_INVALID_CHARS (UTF-8 only: a lone
// surrogate fails). defaultChar: null for '?'; usedDefaultChar: set to whether it was
// used; both must be null for UTF-8. Returns the bytes written (or needed).
VEK_EXPORT int WideCharToMultiByte(uint32_t codePage, uint32_t flags, const VEKUC2Bytes* src,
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
VEK_EXPORT int CompareStringEx(const VEKUC2Bytes* localeName, uint32_t flags,
                               const VEKUC2Bytes* s1, int n1, const VEKUC2Bytes* s2, int n2);

// ---- locale names (nls_locale.cpp) --------------------------------------------------------
// Room for a Windows locale name and its NUL.
constexpr int LOCALE_NAME_MAX_LENGTH = 85;
// The process locale as the POSIX variables give it, read on every call: "LC_ALL" when
// it is set and not empty, else "LANG"; empty when neither holds a value.
std::string PosixLocaleValue();
// The user's locale as a Windows name ("ll-CC"), taken on every call from "LC_ALL", else
// "LANG" (language_COUNTRY, optionally followed by "." and a code set and "@" and a
// modifier); "en-US" when neither holds one ("C", "POSIX", empty or malformed). Returns
// the units written including the NUL; 0 with ERROR_INSUFFICIENT_BUFFER when `size` is
// too small (ERROR_INVALID_PARAMETER for a null name).
VEK_EXPORT int GetUserDefaultLocaleName(VEKUC2Bytes* name, int size);
namespace test {
// The Windows name ("ll-CC") that GetUserDefaultLocaleName takes from a POSIX locale value;
// empty when the value names no language.
VEK_EXPORT std::string WindowsLocaleNameFromPosix(const std::string& value);
}  // namespace test

// ---- C runtime wide functions (nls_crt.cpp) -----------------------------------------------
// The C runtime's towlower, towupper and wcscoll in the calling thread's C runtime locale,
// on UTF-16. A case mapping that leaves the basic plane keeps the unit. The collation
// takes a high surrogate and the low one after it as one character, reads each text up to
// its length or its first NUL unit, and returns a negative, zero or positive value.
VEK_EXPORT VEKUC2Bytes CrtToLowerW(VEKUC2Bytes unit);
VEK_EXPORT VEKUC2Bytes CrtToUpperW(VEKUC2Bytes unit);
VEK_EXPORT int CrtCollateW(const VEKUC2Bytes* a, int na, const VEKUC2Bytes* b, int nb);

// Whole code points (nls_crt_chars.cpp). The C runtime's towlower and towupper of cp in the
// calling thread's locale; a value above U+10FFFF, a surrogate, and a mapping that would
// leave or enter the basic plane keep cp.
VEK_EXPORT uint32_t CrtToLowerCP(uint32_t cp);
VEK_EXPORT uint32_t CrtToUpperCP(uint32_t cp);
// The C runtime's classification (iswalnum, ..., iswxdigit) of cp: 1 or 0.
enum class CrtCharClass { kAlnum, kAlpha, kCntrl, kDigit, kGraph, kLower, kPrint, kPunct, kSpace, kUpper, kXDigit };
VEK_EXPORT int CrtIsClassW(uint32_t cp, CrtCharClass cls);
// Converts NUL-terminated multibyte text of the calling thread's C runtime locale into
// UTF-16, whole characters at a time (mbrtowc over the rest of the text), into at most
// `size` units including a NUL unit, which is always written (size > 0). A character that
// needs a surrogate pair takes two units; one that does not fit ends the copy before it.
// Returns 0 when the whole text was converted, 1 when it was cut to fit, -1 at a byte
// sequence that is not a character of the locale (or one above U+10FFFF): the text before
// it is kept. -1 without writing for a null dst or src or a size of 0.
VEK_EXPORT int CrtMultiByteToUTF16(VEKUC2Bytes* dst, uint32_t size, const char* src);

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
VEK_EXPORT int LCMapStringEx(const VEKUC2Bytes* localeName, uint32_t flags, const VEKUC2Bytes* src,
                             int srcLen, VEKUC2Bytes* dst, int dstCap);

// ---- numbers of the C runtime (nls_crt_num.cpp) -------------------------------------------
// wcstod over n UTF-16 units (a unit is one wide character; reading stops at the first
// that cannot continue a number) in the calling thread's C runtime locale: its leading
// blanks (iswspace), decimal point, "inf", "nan" and hexadecimal forms. *consumed takes the
// units read (0 when no number was found: the value is then 0). Returns false, with
// ERROR_NOT_ENOUGH_MEMORY, when the copy for the runtime cannot be had (nothing read).
VEK_EXPORT bool CrtWcsToD(const VEKUC2Bytes* text, int n, double* value, int* consumed);

}  // namespace vekplat
