// Cutters and copiers of NUL-terminated text: re-entrant tokenizers of narrow text that
// write NULs into it, bounded copies of narrow and UTF-16 text, the duplicate of a narrow
// text, and a string's UTF-8 form in a caller's buffer. No state; every function is
// reentrant. A new text is an array that the caller releases with delete[].
#pragma once

#include "VEKTypes.h"

class VEKUnicodeString;

// Cuts the next token out of s (or, for a null s, out of the text that *save points to):
// leading delimiters are skipped, the delimiter after the token becomes a NUL and *save
// moves past it (to null when the token ends the text). Null when delimiters or save is
// null, when s and *save are both null, or when no token is left (*save is then left as it
// was). A non-null s starts over, whatever *save holds.
VEK_EXPORT char* VEKSysStrtok(char* s, const char* delimiters, char** save);
VEK_EXPORT char* VEKSysStrtokLegacy(char* s, const char* delimiters, char** save);
VEK_EXPORT char* VEKSysTSStrtok(char* s, const char* delimiters, char** save);

// Returns the text *sp points to after putting a NUL on its first delimiter and moving *sp
// past it; with no delimiter (or null delimiters) *sp becomes null. An empty text: *sp
// becomes null and the empty text is returned. Null when sp or *sp is null.
VEK_EXPORT char* QALSysStrSep(char** sp, const char* delimiters);

// A copy of s with its NUL; null for a null s or when memory runs out.
VEK_EXPORT char* QALSysNewStrDup(const char* s);

// Bounded copies into dst, which holds size elements; the result always ends with a NUL
// within those size elements.
// Bytes: at most size - 1 bytes of src and a NUL; the last byte of dst is set to NUL too.
// 0, also when src was cut; -1 for a null dst or src or a size of 0 (nothing written).
VEK_EXPORT int QALSysStrCpy(char* dst, unsigned int size, const char* src);
// Multibyte text of the calling thread's C runtime locale to UTF-16, a whole character at a
// time: a character (one or two units) that does not fit before the NUL is left out.
// 0 when all of src was copied; 1 when it was cut to fit; -1 at a byte sequence that is no
// character of the locale (what came before it is kept), and -1 without writing for a null
// dst or src or a size of 0.
VEK_EXPORT int QALSysStrCpy(VEKUC2Bytes* dst, unsigned int size, const char* src);
// At most size - 1 units of src and a NUL unit; a surrogate pair is not split, so a high
// surrogate whose low half does not fit is left out. 0 when all of src was copied; 1 when
// it was cut; -1 for a null dst or src or a size of 0 (nothing written).
VEK_EXPORT int QALSysStrCpy(VEKUC2Bytes* dst, unsigned int size, const VEKUC2Bytes* src);

// Clears size bytes of buffer, then writes the UTF-8 form of text and a NUL: 0. -1 for a
// null buffer, and -1 with the buffer left cleared when 4 x the text's length in UTF-16
// units is size or more, or when memory for the text's UTF-16 view runs out.
VEK_EXPORT int QALSysStringConvertToUTF8(char* buffer, unsigned int size, const VEKUnicodeString& text);
