// QAL::ConvertToNumEx: a strict text-to-double conversion, and QAL::NumConvertCtx, its
// options (flags and the decimal separator). A NumConvertCtx is a plain value: a copy owns
// a copy of everything the original owns; it is not shared between threads by the library.
// ConvertToNumEx changes only the calling thread's C runtime locale state: it leaves the
// thread in per-thread locale mode.
#pragma once

#include "VEKTypes.h"
#include "VEKUnicodeString.h"

namespace QAL {

class VEK_EXPORT NumConvertCtx {
 public:
  // Flag bits; other bits are kept and have no effect.
  // Bit 0: the decimal separator, and the locale of the retry, come from the
  // national-language environment (GetEnvNLSData, QALSysCLocaleEnvironGet).
  static constexpr int kFromEnvironment = 0x1;
  // Bit 4: full-width characters are folded to half-width before parsing.
  static constexpr int kHalfWidth = 0x10;

  // An object that a context may own (nothing in the library attaches one). The context
  // deletes it; a copy of the context owns a Clone() of it.
  class VEK_EXPORT Impl {
   public:
    virtual ~Impl();
    // A new copy, or null when memory ran out.
    virtual Impl* Clone() const = 0;
  };

  // No owned object; Reset, then SetFlags(flags).
  NumConvertCtx();
  explicit NumConvertCtx(int flags);
  // Copy the flags and the separator, and own a Clone() of the other's object (none when
  // it has none or the clone cannot be had).
  NumConvertCtx(const NumConvertCtx& other);
  NumConvertCtx& operator=(const NumConvertCtx& other);
  // Deletes the owned object.
  ~NumConvertCtx();

  // Flags 0, separator '.'.
  void Reset();
  // Stores the flags. With bit 0 the separator becomes the first character of the
  // environment's decimal point ('.' when it has none).
  void SetFlags(int flags);
  // False, nothing changed, when flag bit 0 is set or c does not fit 16 bits; otherwise
  // the separator becomes c ('.' for 0) and true.
  bool SetDecimalSeparator(int c);
  int GetFlags() const { return m_flags; }
  // One UTF-16 unit, never 0.
  int GetDecimalSeparator() const { return m_separator; }

 protected:
  // For subclasses: the owned object (null when none); _SetImpl takes impl (null: none)
  // and deletes the one owned before.
  Impl* _GetImpl() const { return m_impl; }
  void _SetImpl(Impl* impl);

 private:
  Impl* m_impl;
  int m_flags;
  int m_separator;
};

// Converts the whole text to a double. ctx null: flags 0 and separator '.'. Steps:
//  1. with flag bit 4 the text is mapped to half-width (LCMapStringEx, the user's locale);
//  2. the calling thread is switched to per-thread locale mode (and stays there);
//  3. the separator is swapped for the decimal point of the thread's C runtime locale
//     when they differ: a text with two separators, or with the locale's decimal point
//     besides the separator, is refused; then wcstod reads the text; leading blanks, and
//     blanks after the number (C runtime isspace, units up to 255), are allowed;
//  4. a refused text that holds the separator is parsed once more with LC_NUMERIC set,
//     for this thread and the retry only, to the environment's runtime locale (flag bit 0)
//     or "C".
// Results: S_OK when the whole text was read (an empty text reads as 0.0);
// E_INVALIDARG when the text is not one number in that form, also for a number too large
// for a double (value then holds infinity, as wcstod gives it); E_OUTOFMEMORY; the HRESULT
// of the Windows error when the half-width mapping fails (value then not written).
// Otherwise value holds what the last parse read.
VEK_EXPORT HRESULT ConvertToNumEx(double& value, const VEKUnicodeString& text, NumConvertCtx* ctx);

}  // namespace QAL
