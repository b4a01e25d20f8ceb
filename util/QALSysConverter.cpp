#include "QALSysConverter.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr unsigned char kPad = 0xFE;      // "="
constexpr unsigned char kInvalid = 0xFF;  // outside the alphabet

struct DecodeTable {
  unsigned char value[256];
  constexpr DecodeTable() : value() {
    for (int i = 0; i < 256; ++i) value[i] = kInvalid;
    for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
    value[static_cast<unsigned char>('=')] = kPad;
  }
};
constexpr DecodeTable kDecode;

// Two output characters for each 12-bit value, so that three bytes take two look-ups.
struct PairTable {
  char pair[4096][2];
  constexpr PairTable() : pair() {
    for (int v = 0; v < 4096; ++v) {
      pair[v][0] = kAlphabet[v >> 6];
      pair[v][1] = kAlphabet[v & 63];
    }
  }
};
constexpr PairTable kPairs;

// The four characters of a quartet, each already shifted to its place in the 24 bits;
// anything outside the alphabet (the pad included) sets bit 24 instead.
constexpr uint32_t kBad = 1u << 24;
struct QuartetTables {
  uint32_t at[4][256];
  constexpr QuartetTables() : at() {
    for (int k = 0; k < 4; ++k)
      for (int c = 0; c < 256; ++c) {
        const unsigned v = kDecode.value[c];
        at[k][c] = v < 64 ? static_cast<uint32_t>(v) << (18 - 6 * k) : kBad;
      }
  }
};
constexpr QuartetTables kQuartets;

}  // namespace

namespace QALSysConverter {

HRESULT ConvertToBase64(const unsigned char* data, unsigned int length, char*& text) {
  text = nullptr;
  if (!data) return E_FAIL;
  // At most 4 * 1431655765 + 1 characters: computed in size_t, it cannot wrap.
  const size_t groups = (static_cast<size_t>(length) + 2) / 3;
  char* out = new (std::nothrow) char[groups * 4 + 1];
  if (!out) return E_OUTOFMEMORY;
  char* o = out;
  size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    const uint32_t v = static_cast<uint32_t>(data[i]) << 16 | static_cast<uint32_t>(data[i + 1]) << 8 | data[i + 2];
    std::memcpy(o, kPairs.pair[v >> 12], 2);
    std::memcpy(o + 2, kPairs.pair[v & 4095], 2);
    o += 4;
  }
  if (length - i == 2) {
    const unsigned b0 = data[i], b1 = data[i + 1];
    *o++ = kAlphabet[b0 >> 2];
    *o++ = kAlphabet[(b0 & 3) << 4 | b1 >> 4];
    *o++ = kAlphabet[(b1 & 15) << 2];
    *o++ = '=';
  } else if (length - i == 1) {
    const unsigned b0 = data[i];
    *o++ = kAlphabet[b0 >> 2];
    *o++ = kAlphabet[(b0 & 3) << 4];
    *o++ = '=';
    *o++ = '=';
  }
  *o = '\0';
  text = out;
  return S_OK;
}

HRESULT ConvertFromBase64(const char* text, unsigned char*& data, unsigned int& length) {
  data = nullptr;
  length = 0;
  if (!text) return E_FAIL;
  const size_t n = std::strlen(text);
  if (n == 0) return S_OK;
  if (n % 4 != 0) return E_FAIL;
  // n / 4 * 3 bytes; texts whose result does not fit the 32-bit length are refused.
  const size_t size = n / 4 * 3;
  if (size > 0xFFFFFFFFu) return E_FAIL;
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  size_t produced = size;
  if (s[n - 1] == '=') --produced;
  if (s[n - 2] == '=') --produced;
  unsigned char* out = new (std::nothrow) unsigned char[size];
  if (!out) return E_OUTOFMEMORY;
  unsigned char* o = out;
  const size_t last = n - 4;
  // Every quartet but the last: four look-ups, and an invalid character (a pad here
  // included) shows in bit 24.
  for (size_t q = 0; q < last; q += 4) {
    const uint32_t v = kQuartets.at[0][s[q]] | kQuartets.at[1][s[q + 1]] | kQuartets.at[2][s[q + 2]] |
                       kQuartets.at[3][s[q + 3]];
    if (v & kBad) {
      delete[] out;
      return E_FAIL;
    }
    o[0] = static_cast<unsigned char>(v >> 16);
    o[1] = static_cast<unsigned char>(v >> 8);
    o[2] = static_cast<unsigned char>(v);
    o += 3;
  }
  for (size_t q = last; q < n; q += 4) {
    const unsigned v0 = kDecode.value[s[q]], v1 = kDecode.value[s[q + 1]];
    unsigned v2 = kDecode.value[s[q + 2]], v3 = kDecode.value[s[q + 3]];
    bool ok = v0 < 64 && v1 < 64;
    if (q == last) {
      // The last quartet may end in "=" or "==".
      if (v3 == kPad) {
        v3 = 0;
        if (v2 == kPad) v2 = 0;
        else ok = ok && v2 < 64;
      } else {
        ok = ok && v2 < 64 && v3 < 64;
      }
    } else {
      ok = ok && v2 < 64 && v3 < 64;
    }
    if (!ok) {
      delete[] out;
      return E_FAIL;
    }
    *o++ = static_cast<unsigned char>(v0 << 2 | v1 >> 4);
    *o++ = static_cast<unsigned char>((v1 & 15) << 4 | v2 >> 2);
    *o++ = static_cast<unsigned char>((v2 & 3) << 6 | v3);
  }
  data = out;
  length = static_cast<unsigned int>(produced);
  return S_OK;
}

}  // namespace QALSysConverter
