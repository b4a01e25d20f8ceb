// Plain, SSE2 and AVX2 forms of the bulk text steps (text/internal/TextKernels.h). The
// AVX2 forms are compiled for that instruction set alone and called only when the
// processor reports it.
#include "text/internal/TextKernels.h"

#include <immintrin.h>

#include <atomic>
#include <cstring>

namespace vek::text {

namespace {

// ---- level ---------------------------------------------------------------------------------

KernelLevel Best() {
  // Fills the processor data that __builtin_cpu_supports reads. The call is required when this
  // runs before the runtime's constructors have filled it, and repeating it is harmless.
  __builtin_cpu_init();
  // SSE2 belongs to the x86-64 baseline, so it needs no test; the plain forms are reached only
  // through SetTextKernelLevel.
  return __builtin_cpu_supports("avx2") ? kKernelAVX2 : kKernelSSE2;
}

// -1 until the first CurrentKernelLevel or SetTextKernelLevel call. Relaxed order is enough
// throughout, because the number stands alone and publishes no other data.
constinit std::atomic<int> g_level{-1};

// ---- powers of 37 ------------------------------------------------------------------------------

constexpr uint32_t Pow37(unsigned e) {
  uint32_t r = 1;
  // Unsigned arithmetic wraps modulo 2^32, exactly as the hash does, so the powers stay consistent
  // with the element-by-element form.
  for (unsigned i = 0; i < e; ++i) r *= 37u;
  return r;
}

// 37^(k - 1 - j) for j in [0, k): the weight of element j of a block of k.
template <unsigned K>
struct BlockWeights {
  uint32_t w[K];
  constexpr BlockWeights() : w() {
    // For K = 16 this gives w[0] = 37^15 and w[15] = 1: the earlier an element stands in the
    // block, the more multiplications follow it.
    for (unsigned j = 0; j < K; ++j) w[j] = Pow37(K - 1 - j);
  }
};

// 37^e for any e, by squaring.
uint32_t Pow37Of(size_t e) {
  // b runs through 37, 37^2, 37^4 and so on, and r takes those whose bit is set in e. For e = 5
  // (binary 101) r becomes 37, skips 37^2, then takes 37^4, giving 37^5; e = 0 gives 1.
  uint32_t r = 1, b = 37u;
  while (e) {
    if (e & 1) r *= b;
    b *= b;
    e >>= 1;
  }
  return r;
}

// The reference result that the vector forms must reproduce bit for bit. From h = 0 the text "ab"
// gives 97 * 37 + 98 = 3687. Passing an earlier result as h continues that hash, which is how the
// vector forms finish their tails.
template <class T>
uint32_t Hash37Plain(const T* s, size_t n, uint32_t h) {
  for (size_t i = 0; i < n; ++i) h = h * 37u + s[i];
  return h;
}

// Returns the first match at or after from, or SIZE_MAX. The needle must have at least one unit,
// since needle[0] is read and m - 1 is computed.
size_t FindPlain(const VEKUC2Bytes* s, size_t n, const VEKUC2Bytes* needle, size_t m, size_t from) {
  // The order matters: n - m is computed only once m <= n is known, otherwise it would wrap to a
  // huge number and let from through.
  if (m > n || from > n - m) return SIZE_MAX;
  for (size_t p = from; p + m <= n; ++p) {
    if (s[p] != needle[0]) continue;
    // With a one-unit needle this compares zero bytes, which counts as equal, so the test above
    // decides alone.
    if (std::memcmp(s + p + 1, needle + 1, (m - 1) * sizeof(VEKUC2Bytes)) == 0) return p;
  }
  return SIZE_MAX;
}

// The builtin is undefined for 0, so callers test the mask first.
inline unsigned Ctz(unsigned v) { return static_cast<unsigned>(__builtin_ctz(v)); }

// Whether the units between the first and the last of a candidate match the needle's
// (short needles are compared in place, longer ones by memcmp).
inline bool MiddleMatches(const VEKUC2Bytes* at, const VEKUC2Bytes* needle, size_t m) {
  // The callers have already compared both ends, so needles of one or two units have nothing left
  // to check.
  if (m <= 2) return true;
  if (m <= 18) {
    for (size_t i = 1; i + 1 < m; ++i)
      if (at[i] != needle[i]) return false;
    return true;
  }
  // m - 2 leaves out both the first and the last unit.
  return std::memcmp(at + 1, needle + 1, (m - 2) * sizeof(VEKUC2Bytes)) == 0;
}

// ---- SSE2 ------------------------------------------------------------------------------

size_t WidenSSE2(const char* s, size_t n, VEKUC2Bytes* out) {
  // The result is the number of leading ASCII bytes, and exactly that many units are written. out
  // needs room for n units, because the input may be ASCII throughout.
  const __m128i zero = _mm_setzero_si128();
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    // One mask bit per byte, taken from its top bit; a set bit marks a byte of 0x80 or above.
    const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(b));
    if (high) {
      // The lowest set bit is the first byte that is not ASCII. With 0xE9 at offset 5 and ASCII
      // before it, high has bit 5 as its lowest, k is 5, five units are written and i + 5 is
      // returned.
      const unsigned k = Ctz(high);
      for (unsigned j = 0; j < k; ++j) out[i + j] = static_cast<unsigned char>(s[i + j]);
      return i + k;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(b, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(b, zero));
  }
  // Fewer than 16 bytes remain, so they go one at a time rather than through a load that would
  // pass the end of s.
  for (; i < n && static_cast<unsigned char>(s[i]) < 0x80; ++i) out[i] = static_cast<unsigned char>(s[i]);
  return i;
}

// The reverse of WidenSSE2 with the same contract: it stops at the first unit of 0x80 or above and
// returns how many chars were written.
size_t NarrowSSE2(const VEKUC2Bytes* s, size_t n, char* out) {
  const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
  const __m128i zero = _mm_setzero_si128();
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    // A unit is ASCII when none of the 0xFF80 bits is set. The comparison marks such units with
    // ones, so the XOR turns the mask round and leaves two set bits for each unit that is not
    // ASCII.
    const unsigned over = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(u, high), zero))) ^ 0xFFFFu;
    if (over) {
      // Two mask bits stand for one unit, hence the halving: a first offender at unit 3 sets bits
      // 6 and 7, and 6 / 2 = 3.
      const unsigned k = Ctz(over) / 2;
      for (unsigned j = 0; j < k; ++j) out[i + j] = static_cast<char>(s[i + j]);
      return i + k;
    }
    // Packing u with itself repeats the eight chars in the upper half; storing only the low 8
    // bytes keeps the write within out[i, i + 8).
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(u, u));
  }
  for (; i < n && s[i] < 0x80; ++i) out[i] = static_cast<char>(s[i]);
  return i;
}

// Same scan as WidenSSE2 without output: the length of the leading ASCII run, or n when there is
// nothing else.
size_t PrefixSSE2(const char* s, size_t n) {
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const unsigned high = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i))));
    if (high) return i + Ctz(high);
  }
  while (i < n && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

// 32-bit products of four lanes (SSE2 has no 32-bit low multiply).
inline __m128i MulLo(__m128i a, __m128i b) {
  // _mm_mul_epu32 multiplies only lanes 0 and 2, into 64-bit products. Shifting both operands
  // right by 32 bits brings lanes 1 and 3 into those places for the second multiply.
  const __m128i even = _mm_mul_epu32(a, b);
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
  // The low halves of the products sit in lanes 0 and 2 of each result. The shuffles gather them
  // at the bottom and the interleave restores the order 0, 1, 2, 3.
  return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                            _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

// Adds the upper pair to the lower pair, then the two remaining lanes to each other; the total
// wraps modulo 2^32 like the hash.
inline uint32_t SumLanes(__m128i v) {
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}

// Blocks of 16 elements: lane j of the four accumulators holds the Horner sum of the
// elements at positions j mod 16, each block multiplying it by 37^16; at the end lane j
// is weighted 37^(15 - j) and the blocks' total joins h * 37^(16 * blocks).
constexpr BlockWeights<16> kWeights16;

// Gives the same value as Hash37Plain for any length. With n = 40, two blocks cover 32 elements
// and the plain form continues over the last 8.
template <class T>
uint32_t HashSSE2(const T* s, size_t n, uint32_t h) {
  const size_t blocks = n / 16;
  if (blocks == 0) return Hash37Plain(s, n, h);
  const __m128i step = _mm_set1_epi32(static_cast<int>(Pow37(16)));
  const __m128i zero = _mm_setzero_si128();
  __m128i a0 = zero, a1 = zero, a2 = zero, a3 = zero;
  for (size_t b = 0; b < blocks; ++b) {
    const T* p = s + b * 16;
    __m128i x0, x1, x2, x3;
    // Both branches zero-extend 16 elements into x0 to x3 in text order. Sign extension would give
    // bytes of 0x80 and above another hash than the plain form.
    if constexpr (sizeof(T) == 2) {
      const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
      x0 = _mm_unpacklo_epi16(lo, zero);
      x1 = _mm_unpackhi_epi16(lo, zero);
      x2 = _mm_unpacklo_epi16(hi, zero);
      x3 = _mm_unpackhi_epi16(hi, zero);
    } else {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i lo = _mm_unpacklo_epi8(v, zero);
      const __m128i hi = _mm_unpackhi_epi8(v, zero);
      x0 = _mm_unpacklo_epi16(lo, zero);
      x1 = _mm_unpackhi_epi16(lo, zero);
      x2 = _mm_unpacklo_epi16(hi, zero);
      x3 = _mm_unpackhi_epi16(hi, zero);
    }
    // Lane 0 of a0 after three blocks is (s[0] * 37^16 + s[16]) * 37^16 + s[32]. The weights
    // inside a block are still missing here and are applied once, after the loop.
    a0 = _mm_add_epi32(MulLo(a0, step), x0);
    a1 = _mm_add_epi32(MulLo(a1, step), x1);
    a2 = _mm_add_epi32(MulLo(a2, step), x2);
    a3 = _mm_add_epi32(MulLo(a3, step), x3);
  }
  // The weight table is only guaranteed the alignment of uint32_t, so it must be read with
  // unaligned loads.
  const __m128i* w = reinterpret_cast<const __m128i*>(kWeights16.w);
  __m128i sum = MulLo(a0, _mm_loadu_si128(w));
  sum = _mm_add_epi32(sum, MulLo(a1, _mm_loadu_si128(w + 1)));
  sum = _mm_add_epi32(sum, MulLo(a2, _mm_loadu_si128(w + 2)));
  sum = _mm_add_epi32(sum, MulLo(a3, _mm_loadu_si128(w + 3)));
  // The incoming h precedes all the blocks, so it moves up by one factor of 37 for each element
  // they hold.
  h = h * Pow37Of(blocks * 16) + SumLanes(sum);
  return Hash37Plain(s + blocks * 16, n - blocks * 16, h);
}

// The needle must have at least one unit, as in FindPlain. Candidates are tested in rising order,
// so the first hit returned is the leftmost.
size_t FindSSE2(const VEKUC2Bytes* s, size_t n, const VEKUC2Bytes* needle, size_t m, size_t from) {
  if (m > n || from > n - m) return SIZE_MAX;
  const __m128i first = _mm_set1_epi16(static_cast<short>(needle[0]));
  const __m128i last = _mm_set1_epi16(static_cast<short>(needle[m - 1]));
  size_t p = from;
  // Eight starting positions at a time: the first and the last unit of the needle filter
  // them, the units between are compared for the few that pass.
  for (; p + m - 1 + 8 <= n; p += 8) {
    // a holds the units at eight starting positions and b the units m - 1 further on, where the
    // needle would end. The loop bound keeps the load of b inside s.
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p + m - 1));
    // A position survives only if both ends match; each survivor sets two neighbouring bits.
    unsigned hits = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(a, first), _mm_cmpeq_epi16(b, last))));
    while (hits) {
      const unsigned k = Ctz(hits) / 2;
      if (MiddleMatches(s + p + k, needle, m)) return p + k;
      // Clears both bits of the rejected position, so that the next Ctz finds the following one; k
      // = 3 clears bits 6 and 7.
      hits &= ~(3u << (2 * k));
    }
  }
  // Takes the starts that have no full vector left. With n = 20 and m = 3 the loop handles starts
  // 0 to 15 and FindPlain tests 16 and 17. If p has passed the last start, FindPlain returns
  // SIZE_MAX.
  return FindPlain(s, n, needle, m, p);
}

// ---- AVX2 ------------------------------------------------------------------------------

#define VEK_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt")))

// Same contract as WidenSSE2, which also takes the tail.
VEK_AVX2 size_t WidenAVX2(const char* s, size_t n, VEKUC2Bytes* out) {
  size_t i = 0;
  if (n >= 128) {  // a long run: first up to where the output is 32-byte aligned
    // At most 15 units for a unit-aligned out. From there 32-byte stores do not straddle cache
    // lines; correctness does not depend on it, since the stores are unaligned ones.
    while (i < n && (reinterpret_cast<uintptr_t>(out + i) & 31) != 0) {
      if (static_cast<unsigned char>(s[i]) >= 0x80) return i;
      out[i] = static_cast<unsigned char>(s[i]);
      ++i;
    }
  }
  // 64 bytes a step while all are ASCII, then 32 at a time up to the first other byte.
  for (; i + 64 <= n; i += 64) {
    const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 32));
    // Leaves i unchanged, so the 32-byte loop looks at the same bytes again and finds the exact
    // place.
    if (_mm256_movemask_epi8(_mm256_or_si256(b0, b1))) break;
    // Interleaving with zero within each 128-bit lane gives the units in the order
    // 0-7, 16-23 | 8-15, 24-31; the 128-bit halves are stored where they belong.
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lo0 = _mm256_unpacklo_epi8(b0, zero), hi0 = _mm256_unpackhi_epi8(b0, zero);
    const __m256i lo1 = _mm256_unpacklo_epi8(b1, zero), hi1 = _mm256_unpackhi_epi8(b1, zero);
    __m256i* o = reinterpret_cast<__m256i*>(out + i);
    // 0x20 joins the low halves into units 0-15 and 0x31 the high halves into units 16-31; without
    // this step the text would come out in the wrong order.
    _mm256_storeu_si256(o, _mm256_permute2x128_si256(lo0, hi0, 0x20));
    _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(lo0, hi0, 0x31));
    _mm256_storeu_si256(o + 2, _mm256_permute2x128_si256(lo1, hi1, 0x20));
    _mm256_storeu_si256(o + 3, _mm256_permute2x128_si256(lo1, hi1, 0x31));
  }
  for (; i + 32 <= n; i += 32) {
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    const unsigned high = static_cast<unsigned>(_mm256_movemask_epi8(b));
    if (high) {
      const unsigned k = Ctz(high);
      for (unsigned j = 0; j < k; ++j) out[i + j] = static_cast<unsigned char>(s[i + j]);
      return i + k;
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                        _mm256_cvtepu8_epi16(_mm256_castsi256_si128(b)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 16),
                        _mm256_cvtepu8_epi16(_mm256_extracti128_si256(b, 1)));
  }
  // Fewer than 32 bytes are left; the returned count is relative to s + i, so i is added.
  return i + WidenSSE2(s + i, n - i, out + i);
}

VEK_AVX2 size_t NarrowAVX2(const VEKUC2Bytes* s, size_t n, char* out) {
  const __m256i high = _mm256_set1_epi16(static_cast<short>(0xFF80));
  size_t i = 0;
  // 32 units a step while all are ASCII, then 16 at a time up to the first other unit.
  for (; i + 32 <= n; i += 32) {
    const __m256i u0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    const __m256i u1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 16));
    // testz is true when no unit has a bit of 0xFF80 set. The break leaves this stretch to the
    // loop below, which works in smaller steps.
    if (!_mm256_testz_si256(_mm256_or_si256(u0, u1), high)) break;
    // packus works within 128-bit lanes: put the quarters back in order.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(u0, u1), _MM_SHUFFLE(3, 1, 2, 0));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), packed);
  }
  for (; i + 16 <= n; i += 16) {
    const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    // The test tells that some unit is not ASCII but not which, so the SSE2 form walks this
    // stretch again and stops at the exact unit.
    if (!_mm256_testz_si256(u, high)) return i + NarrowSSE2(s + i, n - i, out + i);
    const __m128i packed =
        _mm_packus_epi16(_mm256_castsi256_si128(u), _mm256_extracti128_si256(u, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), packed);
  }
  return i + NarrowSSE2(s + i, n - i, out + i);
}

// Counts like PrefixSSE2, which finishes the last bytes that do not fill 32.
VEK_AVX2 size_t PrefixAVX2(const char* s, size_t n) {
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const unsigned high = static_cast<unsigned>(
        _mm256_movemask_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i))));
    if (high) return i + Ctz(high);
  }
  return i + PrefixSSE2(s + i, n - i);
}

// Folds the upper four lanes onto the lower four and leaves the rest to SumLanes.
VEK_AVX2 inline uint32_t SumLanes256(__m256i v) {
  const __m128i x = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  return SumLanes(x);
}

// As the SSE2 form, with blocks of 32 elements in four accumulators of eight lanes.
constexpr BlockWeights<32> kWeights32;

// Must equal HashSSE2 and Hash37Plain for the same input. For n = 100, three blocks cover 96
// elements, and HashSSE2 passes the last 4 on to the plain form.
template <class T>
VEK_AVX2 uint32_t HashAVX2(const T* s, size_t n, uint32_t h) {
  const size_t blocks = n / 32;
  if (blocks == 0) return HashSSE2(s, n, h);
  // Each lane meets its next element 32 positions later, so the step is 37^32 instead of 37^16.
  const __m256i step = _mm256_set1_epi32(static_cast<int>(Pow37(32)));
  __m256i a0 = _mm256_setzero_si256(), a1 = a0, a2 = a0, a3 = a0;
  for (size_t b = 0; b < blocks; ++b) {
    const T* p = s + b * 32;
    __m256i x0, x1, x2, x3;
    if constexpr (sizeof(T) == 2) {
      x0 = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
      x1 = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)));
      x2 = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)));
      x3 = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 24)));
    } else {
      // Each load reads just 8 bytes, so the last one ends exactly at byte 32 of the block; a
      // 16-byte load there could read past the end of s.
      x0 = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
      x1 = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 8)));
      x2 = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 16)));
      x3 = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 24)));
    }
    a0 = _mm256_add_epi32(_mm256_mullo_epi32(a0, step), x0);
    a1 = _mm256_add_epi32(_mm256_mullo_epi32(a1, step), x1);
    a2 = _mm256_add_epi32(_mm256_mullo_epi32(a2, step), x2);
    a3 = _mm256_add_epi32(_mm256_mullo_epi32(a3, step), x3);
  }
  const __m256i* w = reinterpret_cast<const __m256i*>(kWeights32.w);
  __m256i sum = _mm256_mullo_epi32(a0, _mm256_loadu_si256(w));
  sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(a1, _mm256_loadu_si256(w + 1)));
  sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(a2, _mm256_loadu_si256(w + 2)));
  sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(a3, _mm256_loadu_si256(w + 3)));
  h = h * Pow37Of(blocks * 32) + SumLanes256(sum);
  return HashSSE2(s + blocks * 32, n - blocks * 32, h);
}

// Sixteen starts a step with the same two-ended filter as FindSSE2; the needle again needs at
// least one unit.
VEK_AVX2 size_t FindAVX2(const VEKUC2Bytes* s, size_t n, const VEKUC2Bytes* needle, size_t m,
                         size_t from) {
  if (m > n || from > n - m) return SIZE_MAX;
  const __m256i first = _mm256_set1_epi16(static_cast<short>(needle[0]));
  const __m256i last = _mm256_set1_epi16(static_cast<short>(needle[m - 1]));
  size_t p = from;
  for (; p + m - 1 + 16 <= n; p += 16) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + p + m - 1));
    unsigned hits = static_cast<unsigned>(_mm256_movemask_epi8(
        _mm256_and_si256(_mm256_cmpeq_epi16(a, first), _mm256_cmpeq_epi16(b, last))));
    while (hits) {
      const unsigned k = Ctz(hits) / 2;
      if (MiddleMatches(s + p + k, needle, m)) return p + k;
      hits &= ~(3u << (2 * k));
    }
  }
  // The remaining starts go down through FindSSE2 to FindPlain, each beginning at p, so no start
  // is skipped and the leftmost match still wins.
  return FindSSE2(s, n, needle, m, p);
}

#undef VEK_AVX2

}  // namespace

KernelLevel CurrentKernelLevel() {
  int level = g_level.load(std::memory_order_relaxed);
  if (level < 0) {
    level = Best();
    int expected = -1;
    // Only an unset level is replaced. If another thread stored one meanwhile, expected receives
    // it and is returned, so a level chosen by SetTextKernelLevel is not overwritten by a late
    // detection.
    if (!g_level.compare_exchange_strong(expected, level, std::memory_order_relaxed)) level = expected;
  }
  return static_cast<KernelLevel>(level);
}

// Each form stops at the first byte of 0x80 or above, so the caller gets the same count at every
// level and can convert the rest itself.
size_t WidenASCII(const char* s, size_t n, VEKUC2Bytes* out) {
  switch (CurrentKernelLevel()) {
    case kKernelAVX2: return WidenAVX2(s, n, out);
    case kKernelSSE2: return WidenSSE2(s, n, out);
    default: {
      size_t i = 0;
      for (; i < n && static_cast<unsigned char>(s[i]) < 0x80; ++i) out[i] = static_cast<unsigned char>(s[i]);
      return i;
    }
  }
}

size_t NarrowASCII(const VEKUC2Bytes* s, size_t n, char* out) {
  switch (CurrentKernelLevel()) {
    case kKernelAVX2: return NarrowAVX2(s, n, out);
    case kKernelSSE2: return NarrowSSE2(s, n, out);
    default: {
      size_t i = 0;
      for (; i < n && s[i] < 0x80; ++i) out[i] = static_cast<char>(s[i]);
      return i;
    }
  }
}

// The result equals what WidenASCII would return for the same bytes.
size_t ASCIIPrefix(const char* s, size_t n) {
  switch (CurrentKernelLevel()) {
    case kKernelAVX2: return PrefixAVX2(s, n);
    case kKernelSSE2: return PrefixSSE2(s, n);
    default: {
      size_t i = 0;
      while (i < n && static_cast<unsigned char>(s[i]) < 0x80) ++i;
      return i;
    }
  }
}

// The value must not depend on the level, because keys computed at different levels may be
// compared.
uint32_t Hash37(const VEKUC2Bytes* s, size_t n, uint32_t h) {
  switch (CurrentKernelLevel()) {
    case kKernelAVX2: return HashAVX2(s, n, h);
    case kKernelSSE2: return HashSSE2(s, n, h);
    default: return Hash37Plain(s, n, h);
  }
}

// Bytes are hashed as zero-extended units, so ASCII text gets the same value here as in its UTF-16
// form.
uint32_t Hash37(const unsigned char* s, size_t n, uint32_t h) {
  switch (CurrentKernelLevel()) {
    case kKernelAVX2: return HashAVX2(s, n, h);
    case kKernelSSE2: return HashSSE2(s, n, h);
    default: return Hash37Plain(s, n, h);
  }
}

size_t FindUnits(const VEKUC2Bytes* s, size_t n, const VEKUC2Bytes* needle, size_t m, size_t from) {
  switch (CurrentKernelLevel()) {
    case kKernelAVX2: return FindAVX2(s, n, needle, m, from);
    case kKernelSSE2: return FindSSE2(s, n, needle, m, from);
    default: return FindPlain(s, n, needle, m, from);
  }
}

}  // namespace vek::text

// Returns the level actually set. Changing it affects later calls only, as each public function
// reads the level once.
int vek::test::SetTextKernelLevel(int level) {
  using namespace vek::text;
  const int best = Best();
  // A negative request means the best level, and one above the best is lowered to it, so AVX2 code
  // is never selected on a processor without it. This relies on the level numbers rising with the
  // instruction set.
  const int chosen = level < 0 || level > best ? best : level;
  g_level.store(chosen, std::memory_order_relaxed);
  return chosen;
}
