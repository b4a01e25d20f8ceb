// The C runtime's locale: switching one category for the calling thread only (ThreadLC),
// the numeric and monetary conventions as UTF-16 text (LConv), and the locale the process
// had before the library first changed it.
//
// Categories are the C library's LC_ALL, LC_COLLATE, LC_CTYPE, LC_MONETARY, LC_NUMERIC and
// LC_TIME; locale strings are the Windows runtime's ("C", "", "German_Germany.1252",
// "DEU_DEU", "de-DE", ".utf8"; see docs/PORTING.md). A thread in per-thread mode changes
// only its own locale. Where the runtime cannot keep a locale per thread, a ThreadLC
// changes the process locale under the process-wide runtime-locale lock, held for the
// whole scope, so at most one thread at a time changes it that way. A ThreadLC and an
// LConv belong to one thread at a time; a scope must be undone on the thread that made it.
#pragma once

#include <clocale>
#include <cstdint>

#include "VEKTypes.h"

class VEK_EXPORT QALSysCLocale {
 public:
  // Sets one category of the calling thread's locale for the life of the scope.
  // *result (result may be null): S_OK when the locale was set; S_FALSE when it was in
  // force already; E_FAIL for a null locale; E_INVALIDARG when the runtime refuses it
  // (nothing changed); E_OUTOFMEMORY when the old name cannot be saved.
  class VEK_EXPORT ThreadLC {
   public:
    ThreadLC(int category, const char* locale, HRESULT* result);
    ~ThreadLC();
    ThreadLC(const ThreadLC&) = delete;
    ThreadLC& operator=(const ThreadLC&) = delete;

    // Undoes the scope: the old name back, per-thread mode off when the scope switched it
    // on, the lock released. A second call does nothing.
    void Reset();

   private:
    char* m_savedName = nullptr;
    int m_previousMode = 0;
    int m_category = 0;
    uint16_t m_flags = 0;
  };

  // The conventions of the thread's locale as GetLCConv last read them. In per-thread mode
  // each text is converted on its first request and kept; otherwise GetLCConv copies all
  // at once. Text accessors return null, number accessors 0, when nothing is available
  // (also before GetLCConv). A copy owns copies of the texts.
  class VEK_EXPORT LConv {
   public:
    LConv();
    LConv(const LConv& other);
    LConv& operator=(const LConv& other);
    ~LConv();

    const VEKUC2Bytes* decimal_point() const;
    const VEKUC2Bytes* thousands_sep() const;
    const VEKUC2Bytes* grouping() const;
    const VEKUC2Bytes* int_curr_symbol() const;
    const VEKUC2Bytes* currency_symbol() const;
    const VEKUC2Bytes* mon_decimal_point() const;
    const VEKUC2Bytes* mon_thousands_sep() const;
    const VEKUC2Bytes* mon_grouping() const;
    const VEKUC2Bytes* positive_sign() const;
    const VEKUC2Bytes* negative_sign() const;
    unsigned short int_frac_digits() const;
    unsigned short frac_digits() const;
    unsigned short p_cs_precedes() const;
    unsigned short p_sep_by_space() const;
    unsigned short n_cs_precedes() const;
    unsigned short n_sep_by_space() const;
    unsigned short p_sign_posn() const;
    unsigned short n_sign_posn() const;

    static constexpr int kPoolSize = 260;
    static constexpr int kFieldSlots = 24;

   private:
    friend class QALSysCLocale;
    void _ReInit();
    void _ReInitDecimalPoint();
    // Cache a field: one character, a narrow text (of the thread's locale) or a wide text;
    // null when memory runs out (nothing cached then).
    const VEKUC2Bytes* _StoreAsWideChar(int field, char value) const;
    const VEKUC2Bytes* _StoreAsWideChar(int field, const char* text) const;
    const VEKUC2Bytes* _StoreAsWideChar(int field, const VEKUC2Bytes* text) const;
    VEKUC2Bytes* _AllocWideCharPointer(int units) const;
    void _FreeWideCharPointer(const VEKUC2Bytes* p) const;
    int _BufferSpaceLeft() const;
    const void* _GetLibCLocaleConv() const;
    const VEKUC2Bytes* _Text(int field) const;
    unsigned short _Number(int field) const;
    void _CopyFrom(const LConv& other);

    mutable VEKUC2Bytes m_pool[kPoolSize];
    mutable const VEKUC2Bytes* m_fields[kFieldSlots];
    mutable int m_used;
    const void* m_lconv;  // the runtime's record, kept in per-thread mode only
  };

  // setlocale, recording the locale before load on first use. The text stays valid until
  // the calling thread's next call.
  static char* SetLocale(int category, const char* locale);
  // The same with UTF-16 text (the result lives in a buffer of the calling thread).
  static VEKUC2Bytes* _TSetLocale(int category, const VEKUC2Bytes* locale);
  // Fills conv from the runtime's conventions of the calling thread's locale.
  static void GetLCConv(LConv& conv);
  // Translates a language string of the supported-languages file ("de_DE.1252") into a C
  // runtime locale string ("DEU_DEU.1252"; "" plus the code page part when it is the
  // user's own locale) and copies it into buffer, cut so that it ends with a NUL within
  // size bytes; a null buffer or a size of 0 receives nothing. Returns buffer.
  static const char* GetLocaleStringFromLangString(const char* langString, char* buffer,
                                                   unsigned size);
};

// The process's LC_ALL locale name as it was at the first call of SetLocale, _TSetLocale,
// GetLCConv, a ThreadLC constructor or this function (recorded then); "" when the runtime
// gave none.
VEK_EXPORT const char* GetLocaleBeforeLoad();
// 1 when the calling thread is in per-thread locale mode, else 0.
VEK_EXPORT int QALSysCLocaleIsPerThread();
// Switches the calling thread's per-thread locale mode: 0 when it is in that mode already;
// else the mode before (_ENABLE_PER_THREAD_LOCALE 1 or _DISABLE_PER_THREAD_LOCALE 2), or
// -1 when the runtime refuses. Switching on also sets the thread's locale to the runtime
// locale string of the language core, when it has one.
VEK_EXPORT int QALSysCLocaleSetPerThread(bool on);
