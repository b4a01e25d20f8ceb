// VEKInterUnicodeString: the shared, reference-counted, copy-on-write representation behind
// the string value classes. A string object holds one pointer to the first character of a
// representation; the header lies immediately before it, in one block from the string
// block pool (QALStringPool.h).
//
// Sharing: copies share one representation and count it atomically. A representation is
// written only while its count is below 2; a shared one changes only in its lazily built
// second view and its cached hash key, so any number of threads may read one representation
// at once. Readers take neither lock: the second view is built under a small lock of its
// own and published by an atomic store, the hash key by atomic exchange.
// One process-wide empty representation stands for every empty string; it is never
// counted, written or freed.
//
// Header, in this order, followed at once by the NUL-terminated main view:
//
//  offset  field             type              meaning
//   0      second view       pointer (8)       the other form, NUL-terminated, or null
//   8      UTF-16 length     int32             main view when UTF-16, else second view
//   12     multibyte length  int32             main view when multibyte, else second view
//   16     capacity          int32             main-view room incl. the NUL, in its units
//   20     hash key          uint32            cached 31-bit hash key
//   24     reference count   int32             copies sharing the representation
//   28     flags             uint16            bit 0 main view is UTF-16, bit 1 key stale
//   30     characters                          (GetRealSizeof() == 30)
//
// Block sizes: a multibyte representation of n bytes asks the pool for n + H + 1 bytes,
// a UTF-16 one of n units for 2n + H + 2 (H = GetRealSizeof()); the capacity is what the
// rounded block leaves after the header (in units); the block returns to the pool as
// H + capacity (multibyte) or H + 2 * capacity (UTF-16) bytes.
//
// Result contract of every member that may replace the representation (_AllocNewString*,
// Isolate, Pack, DuplicateString, CreateString, NewMBCSRep, NewUCSRep):
//  - the representation returned is the one the caller stores: the same pointer when
//    written in place; a different one means the old one has already been released;
//  - the empty representation (IsEmptyRep()) means there is nothing to write: the result
//    is empty;
//  - null means the block for the result could not be had (or its size cannot be
//    represented): nothing was changed or released, the caller keeps its representation
//    and its text and reports the failure where it has a result.
// Pack never fails this way: without memory it returns the representation unchanged.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "VEKTypes.h"
#include "VEKUnicodeChar.h"

class VEK_EXPORT VEKInterUnicodeString {
 public:
  static constexpr uint16_t kFlagUCS = 0x1;        // main view is UTF-16
  static constexpr uint16_t kFlagHashStale = 0x2;  // hash key must be recomputed
  // Longest main view, in units, a representation can hold.
  static constexpr int kMaxLength = INT32_MAX - 64;

  // Capacity as given, every other field 0, count 1, flags 0.
  explicit constexpr VEKInterUnicodeString(unsigned capacity)
      : m_secondView(nullptr),
        m_lengthUCS(0),
        m_lengthMBCS(0),
        m_capacity(static_cast<int32_t>(capacity)),
        m_hashKey(0),
        m_refCount(1),
        m_flags(0) {}
  VEKInterUnicodeString(const VEKInterUnicodeString&) = delete;
  VEKInterUnicodeString& operator=(const VEKInterUnicodeString&) = delete;

  // ---- allocation ------------------------------------------------------------------
  // New exclusive representations of n units with length n, a NUL at n and the hash key
  // stale; units [0, n) are not initialised. n < 1 gives the empty representation; null
  // when the block cannot be had or n > kMaxLength.
  static VEKInterUnicodeString* NewMBCSRep(int n);
  static VEKInterUnicodeString* NewUCSRep(int n);

  // The process-wide empty representation: multibyte, length 0, capacity 0, key 0.
  static VEKInterUnicodeString* GetEmptyString() { return _VEKSysEmptyStringPtr; }
  // Size of the header: the offset of the first character.
  static constexpr unsigned GetRealSizeof() { return kHeaderSize; }

  // ---- counting --------------------------------------------------------------------
  // The new count; 1 for the empty representation, whose count never changes.
  int AddRef() {
    if (IsEmptyRep()) return 1;
    return m_refCount.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  // The new count; at 0 the second view and the block return to the pool. -1 for the
  // empty representation.
  int Release();
  bool IsShared() const { return m_refCount.load(std::memory_order_acquire) > 1; }
  int GetRefCount() const { return m_refCount.load(std::memory_order_relaxed); }
  bool IsEmptyRep() const { return this == _VEKSysEmptyStringPtr; }

  // ---- kinds and switches ----------------------------------------------------------
  bool IsUnicode() const { return (m_flags.load(std::memory_order_relaxed) & kFlagUCS) != 0; }
  bool IsUC2View() const { return IsUnicode(); }
  // Whether the environment converter is UTF-8.
  static bool IsUnicodeMBCS();
  // The development-stage flag (set at load from "VEKDevelopmentStage", by QALStringInit).
  static int GetDevStage();
  static void _SetDevStage(int stage);

  // ---- raw header access for the value classes --------------------------------------
  // The first character of the main view; a value object stores this pointer.
  void* _GetBuffer() { return reinterpret_cast<char*>(this) + kHeaderSize; }
  const void* _GetBuffer() const { return reinterpret_cast<const char*>(this) + kHeaderSize; }
  char* _GetMBCSMain() { return static_cast<char*>(_GetBuffer()); }
  VEKUC2Bytes* _GetUCSMain() { return static_cast<VEKUC2Bytes*>(_GetBuffer()); }
  // The representation whose main view starts at buffer (a value object's pointer).
  static VEKInterUnicodeString* _FromBuffer(const void* buffer) {
    return reinterpret_cast<VEKInterUnicodeString*>(
        const_cast<char*>(static_cast<const char*>(buffer)) - kHeaderSize);
  }
  int GetCapacity() const { return m_capacity; }
  // Length of the main view in its units.
  int GetMainLength() const { return IsUnicode() ? GetUCSLength() : GetMBCSLength(); }
  // The length fields as stored (a second view's field is 0 while it is not built).
  int GetUCSLength() const { return m_lengthUCS.load(std::memory_order_relaxed); }
  int GetMBCSLength() const { return m_lengthMBCS.load(std::memory_order_relaxed); }
  bool HasSecondView() const { return m_secondView.load(std::memory_order_acquire) != nullptr; }
  bool IsHashKeyStale() const {
    return (m_flags.load(std::memory_order_acquire) & kFlagHashStale) != 0;
  }
  // Ends a write into an exclusive representation returned by _AllocNewString*: sets the
  // main length, writes the NUL, drops the second view and marks the hash key stale.
  // length must lie in [0, capacity - 1]. Does nothing on the empty representation.
  void _EndWrite(int length);
  // Appends the code point c in place, as one UTF-16 unit (1 to 0xFFFF) onto a UTF-16 main
  // view or one byte (1 to 0x7F) onto a multibyte one, when this representation is
  // exclusive and has room: what an append would do without a new block. False, nothing
  // done, otherwise (the caller takes the general path).
  bool _TryAppendUnit(uint32_t c) {
    const uint16_t flags = m_flags.load(std::memory_order_relaxed);
    if (flags & kFlagUCS) [[likely]] {
      const int32_t n = m_lengthUCS.load(std::memory_order_relaxed);
      if (c - 1u >= 0xFFFFu || n >= m_capacity - 1 || m_refCount.load(std::memory_order_acquire) != 1)
        [[unlikely]] return false;
      VEKUC2Bytes* units = _GetUCSMain();
      units[n] = static_cast<VEKUC2Bytes>(c);
      units[n + 1] = 0;
      m_lengthUCS.store(n + 1, std::memory_order_relaxed);
    } else {
      if (c - 1u >= 0x7Fu) return false;
      const int32_t n = m_lengthMBCS.load(std::memory_order_relaxed);
      if (n >= m_capacity - 1 || m_refCount.load(std::memory_order_acquire) != 1) return false;
      char* bytes = _GetMBCSMain();
      bytes[n] = static_cast<char>(c);
      bytes[n + 1] = '\0';
      m_lengthMBCS.store(n + 1, std::memory_order_relaxed);
    }
    if (m_secondView.load(std::memory_order_relaxed)) [[unlikely]] _DeleteSecondView();
    if (!(flags & kFlagHashStale)) [[unlikely]] _UpdateFlagsAtomic(kFlagHashStale, 0);
    return true;
  }

  // ---- second view and hash key -----------------------------------------------------
  // Drop the second view (its buffer returns to the pool). Only on exclusive ones.
  void SecondViewUpdateNeeded() { _DeleteSecondView(); }
  void _DeleteSecondView();
  void SetHashKeyComputationNeeded();
  // flags = (flags | set) & ~clear, by compare-and-swap; no write when unchanged.
  void _UpdateFlagsAtomic(uint16_t set, uint16_t clear);
  // The cached 31-bit key, computed when stale: the multiplier-37 hash over the UTF-16
  // text, the same whichever form holds it (for a multibyte main view, the key of exactly
  // the UTF-16 view the environment converter builds from it, for any bytes). 0 for the
  // empty representation. When memory for the conversion runs out (the tables of a code
  // page) nothing is cached, the result is 0 and the last error ERROR_NOT_ENOUGH_MEMORY.
  unsigned ComputeHashKey();
  // The same value computed afresh, not stored (0 when memory ran out).
  unsigned _ComputeHashKeyValue() const;
  // The same; false when memory ran out.
  bool _TryHashKeyValue(unsigned& key) const;

  // ---- views -----------------------------------------------------------------------
  // The UTF-16 text: the main view, or the second view built on demand. The constant
  // empty UTF-16 text for empty text or when the view cannot be built.
  const VEKUC2Bytes* _GetUCSBuffer();
  const VEKUC2Bytes* ConvertToUCChar() { return _GetUCSBuffer(); }
  // The multibyte text, likewise; "" for empty text or when the view cannot be built.
  const char* ConvertToChar();
  // The UTF-8 form without a NUL, its byte count to *count when count is not null. out holds
  // 3 bytes per UTF-16 unit; a null out receives nothing (the count is then 0).
  void ConvertToUTF8(char* out, unsigned* count);
  // UTF-16 length (builds the UTF-16 view of non-empty multibyte text first).
  int GetLengthInChar();
  // Multibyte length (builds the multibyte view of UTF-16 text first).
  int GetLengthInByte();

  // ---- write preparation -----------------------------------------------------------
  // Prepares writing n units of the wanted kind (Result contract above). On a non-null,
  // non-empty result r the caller may write units [0, n) of r's main view and then calls
  // r->_EndWrite(length).
  //  - same kind, count < 2, n <= capacity - 1: this, in place; its text and length are
  //    left as they are; keep 0 drops the second view and marks the key stale now.
  //  - same kind otherwise: a new representation of n units, or with grow and n above
  //    capacity - 1 of max(n, floor(1.5 * capacity)); keep copies the first
  //    min(n, old length) units.
  //  - other kind: a new representation of exactly n units; keep copies min(n, length)
  //    units of the old one's second view of the wanted kind (built on demand).
  //  A new representation starts with the kept length (0 without keep), NUL-terminated;
  //  the old one has been released. Negative n counts as 0.
  VEKInterUnicodeString* _AllocNewStringMBCS(int length, unsigned char keep, unsigned char grow);
  VEKInterUnicodeString* _AllocNewStringUCS(int length, unsigned char keep, unsigned char grow);

  // ---- copies ----------------------------------------------------------------------
  // An exclusive representation with the same text: this when count < 2, else a new one
  // of the same kind and exactly the main length (second view not copied).
  VEKInterUnicodeString* Isolate();
  // A UTF-16 representation whose every unit is below 128 becomes a multibyte one of the
  // same text; anything else, and a failed rebuild, returns this unchanged.
  VEKInterUnicodeString* Pack();
  // A new representation of the same kind holding count copies of the main view; this is
  // not changed or released. Empty for empty text or count 0; null when the block cannot
  // be had or count * length exceeds kMaxLength.
  VEKInterUnicodeString* DuplicateString(unsigned count) const;
  // A UTF-16 representation of count copies of one code point (a surrogate pair above
  // 0xFFFF). Empty when the code point or count is 0; null when the block cannot be had,
  // the length exceeds kMaxLength or the code point lies above 0x10FFFF.
  static VEKInterUnicodeString* CreateString(unsigned codePoint, unsigned count);
  // Empty for a null representation or count 0, else rep->DuplicateString(count).
  static VEKInterUnicodeString* CreateString(const VEKInterUnicodeString* rep, unsigned count);

  // ---- text operations (text/VEKInterUnicodeStringText.cpp) -------------------------
  // The bodies of the string value classes. Members that return a representation follow
  // the Result contract above; SubString and Strip leave this alone and return a new
  // count that the caller owns. Positions and lengths count UTF-16 units. Arguments may
  // be this representation itself, or point into its text.
  enum VEKStripMode : int { VEKStripLeading = 1, VEKStripTrailing = 2, VEKStripBoth = 3, VEKStripAll = 4 };

  // The UTF-16 view and its length, or null when it cannot be built.
  const VEKUC2Bytes* _UCSView(int& length);
  // The multibyte view and its length in bytes, or null when it cannot be built.
  const char* _MBCSView(int& length);
  // Whether p points into this representation's main view or second view.
  bool _Contains(const void* p) const;

  // Multibyte main view from n bytes (n < 0: up to the NUL; null text: empty).
  VEKInterUnicodeString* BuildFromChar(const char* text, int n);
  // UTF-16 main view from n units (n < 0: up to the NUL unit; null units: empty).
  VEKInterUnicodeString* BuildFromUCChar(const VEKUC2Bytes* units, int n);
  // n bytes of UTF-8: BuildFromChar when the environment converter is UTF-8, else decoded
  // into a UTF-16 main view. Null or n 0: empty.
  VEKInterUnicodeString* BuildFromUTF8(const char* bytes, unsigned n);

  // Appends text (growth by half the capacity): UTF-16 main plus anything and multibyte
  // plus UTF-16 give UTF-16 (the latter exactly sized), multibyte plus multibyte stays
  // multibyte. Null or empty text: this.
  VEKInterUnicodeString* Append(VEKInterUnicodeString* text);
  // Appends n bytes of multibyte text (grow 0: a rebuilt representation has exactly the new
  // length); n units of UTF-16 text.
  VEKInterUnicodeString* AppendToMBCS(const char* bytes, int n, unsigned char grow = 1);
  VEKInterUnicodeString* _AppendUnits(const VEKUC2Bytes* units, int n);

  // Exact comparison: 0 for the same text (bytes when both main views are multibyte, else
  // UTF-16 units), non-zero otherwise.
  int MemCompare(VEKInterUnicodeString* other);
  // 2 identical, 1 equal ignoring letter case, 0 different: over bytes (both main views
  // multibyte) or over UTF-16 units.
  int CompareToMBCS(VEKInterUnicodeString* other);
  int CompareToUCSString(VEKInterUnicodeString* other);
  // 2 identical, 1 equal after tolower byte by byte, 0 different (also for other lengths).
  static int _CompareBytesByCase(const char* a, int na, const char* b, int nb);
  // -1, 0 or 1: mode bit 0 the user locale's order (ignoring width), else code order.
  int SortCompare(VEKInterUnicodeString* other, int mode);

  // Position of sub or -1; mode 1 forward from start, otherwise backward with start
  // counted from the end.
  int SearchSubString(VEKInterUnicodeString* sub, int start, int mode);
  // Whether sub (null: empty) occurs at UTF-16 position pos; false for a negative pos or
  // when the text is too short.
  bool IsSubStringAt(int pos, VEKInterUnicodeString* sub);
  // Hands the pieces of text between the occurrences of separator, left to right, to put,
  // which takes each piece's count and gives false when it could not keep it. Empty pieces
  // are kept; a null or empty separator, or one that does not occur, gives the whole text;
  // a null text one empty piece. S_OK; E_OUTOFMEMORY when a piece could not be made or kept
  // (the pieces handed over so far stay with put).
  using PutPiece = bool (*)(void* context, VEKInterUnicodeString* piece);
  [[nodiscard]] static HRESULT Split(VEKInterUnicodeString* text, VEKInterUnicodeString* separator, PutPiece put,
                       void* context);
  // A new UTF-16 representation of the units [start, start + count); empty when the range
  // is empty or outside the text.
  VEKInterUnicodeString* SubString(int start, int count);
  // Replaces the units [start, start + count) by the first n units of with (n limited to
  // [0, with's length]). *result: S_OK; E_FAIL (unchanged) for a null with or a range
  // outside the text; E_OUTOFMEMORY (null returned) when memory ran out or the result
  // would be longer than kMaxLength.
  VEKInterUnicodeString* ReplaceSubString(int start, int count, VEKInterUnicodeString* with,
                                          int n, HRESULT* result);
  // Replaces every non-overlapping occurrence of old, left to right. *result: S_OK; S_FALSE
  // (unchanged) for an empty or absent old; E_FAIL for a null argument; E_OUTOFMEMORY as
  // above.
  VEKInterUnicodeString* ReplaceAll(VEKInterUnicodeString* old, VEKInterUnicodeString* with,
                                    HRESULT* result);
  VEKInterUnicodeString* _ReplaceAllUnicode(VEKInterUnicodeString* old,
                                            VEKInterUnicodeString* with, HRESULT* result);
  // n < 1: empty. Otherwise a UTF-16 main view padded with whole copies of the code point
  // fill up to n units, or cut to n units when cut is non-zero. *result: S_OK; E_INVALIDARG
  // (unchanged) for a fill above 0x10FFFF; E_OUTOFMEMORY as above.
  VEKInterUnicodeString* Resize(int n, unsigned fill, int cut, HRESULT* result);
  // Case mapping of the main view in place (towlower/towupper on UTF-16 units,
  // tolower/toupper on multibyte bytes).
  VEKInterUnicodeString* ToLower();
  VEKInterUnicodeString* ToUpper();
  // The same for a multibyte main view byte by byte whatever the code page; a UTF-16 main
  // view is left alone.
  VEKInterUnicodeString* _ToLowerBytes();
  VEKInterUnicodeString* _ToUpperBytes();
  // A copy without the code point c at the ends (mode bits 0 and 1) or everywhere (mode 4).
  VEKInterUnicodeString* Strip(int mode, unsigned c);
  VEKInterUnicodeString* _StripUnicodeChar(int mode, unsigned c);
  // The same over the bytes of a multibyte main view (a UTF-16 one is returned as it is).
  VEKInterUnicodeString* _StripBytes(int mode, char c);
  // The character at UTF-16 position i (a surrogate pair there as one code point); the
  // character 0 outside the text.
  VEKUnicodeChar GetAt(unsigned i);
  // 1 when the whole text matches the whole pattern (see VEKUnicodeString::WildMatch).
  unsigned char WildMatch(VEKInterUnicodeString* pattern, unsigned anySequence, unsigned anyOne);

  // ---- the STEP text form (text/VEKUnicodeStringSTEP.cpp) ---------------------------
  // The forms of VEKUnicodeString::ConvertToSTEP and BuildFromSTEP. The writer takes the
  // UTF-16 view (made on demand). The reader returns the representation that now holds
  // the text (Result contract above: null when memory ran out, nothing changed) and sets
  // result to 0 when the text was replaced, else -1.
  void ConvertToSTEP(char* out) const;
  VEKInterUnicodeString* BuildFromSTEP(const char* in, int& result);

 protected:
  static VEKInterUnicodeString* const _VEKSysEmptyStringPtr;
  static int S_devStage;
  static VEKInterUnicodeString* _GetEmptyString();

 private:
  static constexpr unsigned kHeaderSize = 30;

  static VEKInterUnicodeString* NewRep(bool ucs, int n);
  VEKInterUnicodeString* _AllocNewString(bool ucs, int n, unsigned char keep, unsigned char grow);
  size_t BlockSize() const;
  std::atomic<int32_t>& SecondViewLength() { return IsUnicode() ? m_lengthMBCS : m_lengthUCS; }
  // The views, or null when the block for a second view cannot be had.
  const VEKUC2Bytes* EnsureUCSView();
  const char* EnsureMBCSView();
  const VEKUC2Bytes* BuildUTF16SecondView();
  const char* BuildMBCSSecondView();

  std::atomic<void*> m_secondView;
  std::atomic<int32_t> m_lengthUCS;
  std::atomic<int32_t> m_lengthMBCS;
  int32_t m_capacity;
  std::atomic<uint32_t> m_hashKey;
  std::atomic<int32_t> m_refCount;
  std::atomic<uint16_t> m_flags;

  friend struct VEKInterUnicodeStringLayout;
};

using VEKInterStringUCS = VEKInterUnicodeString;   // flag bit 0 set
using VEKInterStringMBCS = VEKInterUnicodeString;  // flag bit 0 clear
